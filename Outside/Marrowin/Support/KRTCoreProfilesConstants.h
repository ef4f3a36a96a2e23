// Constants of the browser's profiles: the ordered list of colours a profile can be given.
// Immutable; any thread.
#pragma once

#include <vector>

class KRTCoreProfilesConstants {
public:
    // A profile colour: clear (no colour of its own), or sRGB components.
    struct ColorOption {
        bool isClear = false;
        double red = 0, green = 0, blue = 0, alpha = 1;
    };
    // Made once; the first is the clear colour.
    static const std::vector<ColorOption>& orderedProfileColorOptions();
};
