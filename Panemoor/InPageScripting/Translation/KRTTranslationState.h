// The states of one page's translation and the changes allowed between them.
#pragma once

#include <cstdint>
#include <string>

enum KRTTranslationState : std::uint64_t {
    KRTTranslationStateNone = 0,
    KRTTranslationStateDetectedWebpageLanguage = 1,
    KRTTranslationStateExtractingOriginalText = 2,
    KRTTranslationStateTranslationPending = 3,
    KRTTranslationStateShowingTranslation = 4,
    KRTTranslationStateContinueTranslationPendingDetection = 5,
    KRTTranslationStateError = 6,
    KRTTranslationStateCount = 7,
};

// "Unknown" for 0 and for every value above 7.
std::string KRTTranslationStateDescription(std::uint64_t state);
bool canTransitionFromStateToState(std::uint64_t from, std::uint64_t to);
// States 2, 3, 4, 6 and 7: a translation was asked for on this page.
bool KRTTranslationStateHasStartedTranslating(std::uint64_t state);
