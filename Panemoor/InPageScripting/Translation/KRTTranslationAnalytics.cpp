/*
 * Turns the facts of a language detection or a translation request into event values, passes them
 * to the shared analytics logger when there is one, and describes text samples by length. The make
 * functions only compute; sending is left to the record functions. The scroll helper gathers its
 * measurements under one mutex from construction on, and its destructor hands the totals to
 * whichever submission handler is set by then.
 */
#include "Panemoor/InPageScripting/Translation/KRTTranslationAnalytics.h"

#include <algorithm>
#include <cmath>

#include "Outside/Log/Log.h"
#include "Outside/Marrowin/Support/KRTAnalyticsLogger.h"
#include "Panemoor/InPageScripting/Translation/ApertiumTranslator.h"
#include "Panemoor/InPageScripting/Translation/KRTTranslationPreferences.h"
#include "Panemoor/InPageScripting/Translation/KRTPerformWithLock.h"
#include "Panemoor/WebViewHelpers/Interface/LocaleAndDefaultsPanemoorExtras.h"

using outside::log::Pub;

namespace {

const outside::log::Handle& translationAnalyticsLog() {
    static const outside::log::Handle handle("com.zantic.Panemoor", "Translation");
    return handle;
}

}  // namespace

// One unit per UTF-8 sequence, two for those beyond the basic plane.
std::size_t KRTTranslationUTF16Length(std::string_view text) {
    // For "aé" followed by an emoji beyond the basic plane, the sequences take 1, 2 and 4 bytes
    // and add 1, 1 and 2, so the length is 4.
    std::size_t length = 0;
    for (unsigned char c : text) {
        // Continuation bytes (10xxxxxx) add nothing, since their lead byte has already counted the
        // whole character.
        if ((c & 0xC0) == 0x80) continue;
        length += c >= 0xF0 ? 2 : 1;
    }
    return length;
}

KRTTranslationDetectionAnalytics KRTTranslationDetectionAnalytics::make(std::string webpageLocale,
                                                                        const std::vector<std::string>& preferredTargetLocales,
                                                                        const std::vector<std::string>& availableTargetLocales,
                                                                        std::uint64_t notificationLevel) {
    KRTTranslationDetectionAnalytics event;
    event.webpageLocale = std::move(webpageLocale);
    event.primaryLocale = preferredTargetLocales.empty() ? std::string() : preferredTargetLocales.front();
    event.webpageCanBeTranslatedToPrimaryLocale =
        !event.primaryLocale.empty() && preferredBaseLocalesContainBaseLocaleIdentifier(availableTargetLocales, event.primaryLocale);
    // Stays unset when the primary locale can be served or when nothing is available, so a value
    // here means another language had to stand in.
    if (!event.webpageCanBeTranslatedToPrimaryLocale && !availableTargetLocales.empty())
        event.firstNonPrimaryLocaleThatCanBeTranslatedTo = availableTargetLocales.front();
    event.canOfferTranslation = !availableTargetLocales.empty();
    event.numberOfPreferredLocales = preferredTargetLocales.size();
    // Any nonzero argument is recorded as 2, even 1; only a zero argument lets the availability of
    // a target choose between 1 and 0.
    event.notificationLevel = notificationLevel != 0 ? 2 : event.canOfferTranslation ? 1 : 0;
    return event;
}

KRTTranslationRequestAnalytics KRTTranslationRequestAnalytics::make(std::string webpageLocale, std::string targetLocale, std::int64_t requestType,
                                                                    const std::vector<std::string>& preferredTargetLocales) {
    KRTTranslationRequestAnalytics event;
    // Has to be computed before targetLocale is moved from below. Only the first preferred locale
    // counts, and by base language, so a regional variant of it is still primary.
    event.isTargetLocalePrimaryLocale =
        !preferredTargetLocales.empty() &&
        lumora_baseLanguageFromLanguage(preferredTargetLocales.front()) == lumora_baseLanguageFromLanguage(targetLocale);
    event.targetLocale = std::move(targetLocale);
    event.webpageLocale = std::move(webpageLocale);
    event.isAutomaticContinuation = requestType != 0;
    return event;
}

void KRTRecordTranslationAnalytics(const KRTTranslationDetectionAnalytics& e) {
    if (auto logger = KRTAnalyticsLogger::sharedLogger())
        logger->didDetectLanguageOfWebpage(e.webpageLocale, e.primaryLocale, e.webpageCanBeTranslatedToPrimaryLocale, e.canOfferTranslation,
                                           e.firstNonPrimaryLocaleThatCanBeTranslatedTo, e.numberOfPreferredLocales, e.notificationLevel);
}

void KRTRecordTranslationAnalytics(const KRTTranslationRequestAnalytics& e) {
    if (auto logger = KRTAnalyticsLogger::sharedLogger())
        logger->didRequestTranslatingToLocale(e.targetLocale, e.webpageLocale, e.isAutomaticContinuation, e.isTargetLocalePrimaryLocale);
}

std::string loggingStringForTextSampleArray(const std::vector<std::string>& samples) {
    std::string out = "[";
    for (std::size_t i = 0; i < samples.size(); ++i) out += (i ? "," : "") + std::to_string(KRTTranslationUTF16Length(samples[i]));
    return out + "]";
}

void logTextSamplesIfNeededPreservingPrivacy(const std::vector<std::string>& samples) {
    for (std::size_t i = 0; i < samples.size(); ++i) {
        std::string escaped;
        // Line feeds are escaped so that a sample with several lines stays on one line of the log.
        for (char c : samples[i]) escaped += c == '\n' ? std::string("\\n") : std::string(1, c);
        translationAnalyticsLog().debug("Sample {}: {}", {Pub(i), outside::log::Priv(escaped)});
    }
}

// An empty clock is replaced by the steady clock. The start time is read through clock_, which
// works because clock_ is declared first and members are initialised in the order of declaration.
KRTTranslationScrollInteractionAnalyticsHelper::KRTTranslationScrollInteractionAnalyticsHelper(Clock clock)
    : clock_(clock ? std::move(clock) : Clock([] { return std::chrono::steady_clock::now(); })), translationStartTime_(clock_()) {
    submissionHandler_ = [](std::int64_t delay, float percentage) {
        translationAnalyticsLog().info("First interaction {} ms after translation; at most {} of the page height visible",
                                       {Pub(delay), Pub(static_cast<double>(percentage))});
        if (auto logger = KRTAnalyticsLogger::sharedLogger()) logger->reportFirstInteractionAfterTranslation(delay, percentage);
    };
}

// The handler is fetched in a lock of its own and the totals in a second one; the mutex is not
// recursive, so the two must not be nested.
KRTTranslationScrollInteractionAnalyticsHelper::~KRTTranslationScrollInteractionAnalyticsHelper() {
    calculateFirstInteractionDelayAndMaxPercentageWithCompletion(submissionHandler());
}

void KRTTranslationScrollInteractionAnalyticsHelper::calculateFirstInteractionDelayAndMaxPercentageWithCompletion(
    const SubmissionHandler& completion) {
    std::int64_t delay;
    float percentage;
    performWithLock(mutex_, [&] {
        // The delay is kept in seconds: 0.25 becomes 250. The flag, not the value, tells whether
        // there was an interaction, because a delay of 0 is a real one.
        delay = webViewHasInteraction_ ? static_cast<std::int64_t>(std::llround(firstInteractionDelayFromTranslation_ * 1000)) : -1;
        // Larger values are stored as they came and capped only here, so 1.3 is submitted as 1.
        percentage = static_cast<float>(std::min(maxVisibleHeightPercentage_, 1.0));
    });
    if (completion) completion(delay, percentage);
}

void KRTTranslationScrollInteractionAnalyticsHelper::recordFirstInteractionIfNeeded() {
    performWithLock(mutex_, [&] {
        // Leaves only the lambda, which is the whole work; later interactions never overwrite the
        // first delay.
        if (webViewHasInteraction_) return;
        firstInteractionDelayFromTranslation_ = std::chrono::duration<double>(clock_() - translationStartTime_).count();
        webViewHasInteraction_ = true;
    });
}

void KRTTranslationScrollInteractionAnalyticsHelper::updateMaxVisibleHeightPercentage(double percentage) {
    performWithLock(mutex_, [&] {
        // Values 0.6 then 0.4 before the interaction leave 0.4; after it, 0.3 changes nothing and
        // 0.7 raises the maximum to 0.7.
        maxVisibleHeightPercentage_ = webViewHasInteraction_ ? std::max(maxVisibleHeightPercentage_, percentage) : percentage;
    });
}

KRTTranslationScrollInteractionAnalyticsHelper::SubmissionHandler KRTTranslationScrollInteractionAnalyticsHelper::submissionHandler() {
    // Returns a copy, so the caller can run the handler without holding the mutex.
    return performWithLock(mutex_, [&] { return submissionHandler_; });
}

void KRTTranslationScrollInteractionAnalyticsHelper::setSubmissionHandler(SubmissionHandler handler) {
    // An empty handler is allowed and turns the submission off, as the calculation checks it
    // before calling.
    performWithLock(mutex_, [&] {
        submissionHandler_ = std::move(handler);
    });
}
