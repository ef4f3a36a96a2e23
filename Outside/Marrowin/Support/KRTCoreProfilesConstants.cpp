#include "Outside/Marrowin/Support/KRTCoreProfilesConstants.h"

const std::vector<KRTCoreProfilesConstants::ColorOption>& KRTCoreProfilesConstants::orderedProfileColorOptions() {
    static const std::vector<ColorOption> options = {
        {true, 0, 0, 0, 0},           // none
        {false, 0.20, 0.48, 0.96, 1},  // blue
        {false, 0.56, 0.35, 0.85, 1},  // purple
        {false, 0.93, 0.38, 0.62, 1},  // pink
        {false, 0.90, 0.26, 0.25, 1},  // red
        {false, 0.96, 0.58, 0.20, 1},  // orange
        {false, 0.98, 0.80, 0.22, 1},  // yellow
        {false, 0.36, 0.74, 0.35, 1},  // green
        {false, 0.91, 0.95, 0.56, 1},  // lime, the accent colour
        {false, 0.30, 0.78, 0.76, 1},  // teal
        {false, 0.38, 0.75, 0.93, 1},  // cyan
        {false, 0.36, 0.36, 0.84, 1},  // indigo
        {false, 0.62, 0.48, 0.36, 1},  // brown
        {false, 0.55, 0.56, 0.58, 1},  // grey
        {false, 0.80, 0.42, 0.30, 1},  // terracotta
        {false, 0.42, 0.50, 0.30, 1},  // olive
    };
    return options;
}
