/*
 * Keeps the states of a page's translation as two tables indexed by state number, one of names and
 * one of permitted targets, so a change to the enum has to be matched in both.
 */
#include "Panemoor/InPageScripting/Translation/KRTTranslationState.h"

#include <algorithm>
#include <array>
#include <initializer_list>
#include <vector>

namespace {

const char* const kTranslationStateNames[] = {"Unknown", "DetectedWebpageLanguage", "ExtractingOriginalText", "TranslationPending",
                                              "ShowingTranslation", "ContinueTranslationPendingDetection", "Error", "Count"};

// Allowed targets per source state; the index is the source state.
const std::array<std::vector<std::uint64_t>, 8>& allowedTranslationStateTargets() {
    // Row 3 is {0, 4, 5, 6}: 3 to 4 is allowed, 3 to 2 is not. Row 7 is empty, so nothing leaves
    // it.
    static const std::array<std::vector<std::uint64_t>, 8> table = {{
        {0, 1},
        {0, 2},
        {0, 3, 5, 6},
        {0, 4, 5, 6},
        {0, 3, 5, 6},
        {0, 1},
        {0},
        {},
    }};
    return table;
}

}  // namespace

std::string KRTTranslationStateDescription(std::uint64_t state) {
    return state <= KRTTranslationStateCount ? kTranslationStateNames[state] : "Unknown";
}

bool canTransitionFromStateToState(std::uint64_t from, std::uint64_t to) {
    // Only the source needs a bound, as it is the index; an unknown target is simply not found.
    if (from > KRTTranslationStateCount) return false;
    const auto& targets = allowedTranslationStateTargets()[from];
    return std::find(targets.begin(), targets.end(), to) != targets.end();
}

bool KRTTranslationStateHasStartedTranslating(std::uint64_t state) {
    return state == 2 || state == 3 || state == 4 || state == 6 || state == 7;
}
