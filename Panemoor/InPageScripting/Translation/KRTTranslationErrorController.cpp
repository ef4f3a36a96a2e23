/*
 * Each error raises the count of its kind, and the delegate is told once that count reaches the
 * kind's threshold.
 */
#include "Panemoor/InPageScripting/Translation/KRTTranslationErrorController.h"

#include "Outside/Base/Defaults.h"
#include "Outside/WebEngine/TextManipulation.h"
#include "Panemoor/InPageScripting/Translation/KRTTranslationPreferences.h"

void KRTTranslationErrorController::addError(const outside::Error& error) {
    std::string kind = error.domain + ":" + std::to_string(error.code);
    std::size_t count = ++errorCounter_[kind];
    std::size_t threshold = overriddenThresholdForError(error).value_or(
        outside::Defaults::standard()->boolForKey(KRTTranslationLowErrorAlertThresholdSettingsKey) ? 1 : 5);
    // The order matters: a kind is marked as reported only after its count is high enough. With a
    // threshold of 5, errors one to four stop at the first test, the fifth is inserted and
    // reported, and the sixth finds the kind already there.
    if (count < threshold || !errorKeysReachingThreshold_.insert(kind).second) return;
    if (auto delegate = delegate_.lock()) delegate->errorControllerDidReachThresholdForError(*this, error);
}

std::optional<std::size_t> KRTTranslationErrorController::overriddenThresholdForError(const outside::Error& error) {
    if (error.domain == outside::webengine::kTextManipulationItemErrorDomain) return 15;
    return std::nullopt;
}

void KRTTranslationErrorController::invalidate() {
    errorCounter_.clear();
    errorKeysReachingThreshold_.clear();
}
