// What translation records about itself on this machine: the events of a language detection
// and of a translation request (locales and counts only, never page text), written to the
// translation log, and descriptions of text samples that reveal their lengths but not their
// text (the text only at debug level, as private data).
#pragma once

#include <chrono>
#include <cstdint>
#include <functional>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

struct KRTTranslationDetectionAnalytics {
    std::string webpageLocale;
    std::string primaryLocale;  // the first preferred target locale ("" without one)
    bool webpageCanBeTranslatedToPrimaryLocale = false;
    bool canOfferTranslation = false;
    std::optional<std::string> firstNonPrimaryLocaleThatCanBeTranslatedTo;
    std::size_t numberOfPreferredLocales = 0;
    // 2 a notification was shown, 1 translation could be offered, 0 neither.
    std::uint64_t notificationLevel = 0;

    static KRTTranslationDetectionAnalytics make(std::string webpageLocale, const std::vector<std::string>& preferredTargetLocales,
                                                 const std::vector<std::string>& availableTargetLocales, std::uint64_t notificationLevel);
};

struct KRTTranslationRequestAnalytics {
    std::string targetLocale;
    std::string webpageLocale;
    bool isAutomaticContinuation = false;  // any request type other than 0
    bool isTargetLocalePrimaryLocale = false;

    static KRTTranslationRequestAnalytics make(std::string webpageLocale, std::string targetLocale, std::int64_t requestType,
                                               const std::vector<std::string>& preferredTargetLocales);
};

// Writes the event to the translation log (locales and flags only) and reports it to the
// shared analytics logger, when the app set one.
void KRTRecordTranslationAnalytics(const KRTTranslationDetectionAnalytics& event);
void KRTRecordTranslationAnalytics(const KRTTranslationRequestAnalytics& event);

// The length of UTF-8 text in UTF-16 code units, as the lengths of page texts are told in logs.
std::size_t KRTTranslationUTF16Length(std::string_view text);
// "[120,45,300]": the samples' lengths in UTF-16 code units.
std::string loggingStringForTextSampleArray(const std::vector<std::string>& samples);
// At debug level only, each sample as private data with line feeds written as "\n".
void logTextSamplesIfNeededPreservingPrivacy(const std::vector<std::string>& samples);

// For one translation: how long after its start the user first interacted with the page, and
// the largest fraction of the page height seen. Submitted once, when the object is destroyed.
// Thread-safe; the submission runs on the destroying thread.
class KRTTranslationScrollInteractionAnalyticsHelper {
public:
    using Clock = std::function<std::chrono::steady_clock::time_point()>;
    // Delay in milliseconds (-1 without an interaction), fraction capped at 1.
    using SubmissionHandler = std::function<void(std::int64_t delayMilliseconds, float maxVisibleHeightPercentage)>;

    // By default the submission is written to the translation log and reported to the shared
    // analytics logger, when the app set one.
    explicit KRTTranslationScrollInteractionAnalyticsHelper(Clock clock = {});
    ~KRTTranslationScrollInteractionAnalyticsHelper();
    KRTTranslationScrollInteractionAnalyticsHelper(const KRTTranslationScrollInteractionAnalyticsHelper&) = delete;
    KRTTranslationScrollInteractionAnalyticsHelper& operator=(const KRTTranslationScrollInteractionAnalyticsHelper&) = delete;

    void recordFirstInteractionIfNeeded();
    // Before the first interaction the value replaces the stored one; after it, the larger wins.
    void updateMaxVisibleHeightPercentage(double percentage);
    SubmissionHandler submissionHandler();
    void setSubmissionHandler(SubmissionHandler handler);
    // Computes the delay (milliseconds, halves away from zero; -1 without an interaction) and
    // the fraction (capped at 1) under the lock, then calls `completion` outside it. The
    // destructor calls it with the submission handler.
    void calculateFirstInteractionDelayAndMaxPercentageWithCompletion(const SubmissionHandler& completion);

private:
    Clock clock_;
    std::mutex mutex_;
    std::chrono::steady_clock::time_point translationStartTime_;
    double firstInteractionDelayFromTranslation_ = 0;
    bool webViewHasInteraction_ = false;
    double maxVisibleHeightPercentage_ = 0;
    SubmissionHandler submissionHandler_;
};
