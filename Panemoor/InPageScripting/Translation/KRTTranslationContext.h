// Translates one web page in place: finds the page's language from text samples the host
// hands over, says whether translation should be offered, asks for consent the first time,
// extracts the page's paragraphs, sends them to the translation service, writes the
// translations back, reacts to errors, and keeps or drops the translation across
// navigations (continued translation within a site, snapshots for pages the engine keeps).
//
// Every flow runs on the work queue "com.zantic.Lumora.TranslationContext"; the state and the
// other fields the properties read are guarded by one lock, so the properties may be read on
// any thread. User-interface delegate calls are made on the main queue.
#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <set>
#include <string>
#include <string_view>
#include <vector>

#include "Outside/Dispatch/Subscription.h"
#include "Panemoor/WebViewHelpers/Interface/KRTFluidProgressController.h"
#include "Panemoor/InPageScripting/Translation/KRTLocalePair.h"
#include "Panemoor/InPageScripting/Translation/KRTTranslationAvailability.h"
#include "Panemoor/InPageScripting/Translation/KRTTranslationContentProtocols.h"
#include "Panemoor/InPageScripting/Translation/KRTTranslationDiagnosticData.h"
#include "Panemoor/InPageScripting/Translation/KRTTranslationErrorController.h"
#include "Panemoor/InPageScripting/Translation/KRTTranslationState.h"

namespace outside::dispatch {
class Queue;
}
namespace outside::webengine {
class WebView;
struct NavigationAction;
}

inline constexpr std::string_view KRTTranslationStateDidChangeNotificationName = "translationStateDidChange";
inline constexpr std::string_view KRTTranslationStateDidChangeNotificationPreviousStateUserInfoKey = "previousState";
inline constexpr std::string_view KRTTranslationStateDidChangeNotificationNewStateUserInfoKey = "newState";
inline constexpr std::string_view KRTTranslationDetectionDidChangeNotificationName = "translationDetectionDidChange";
inline constexpr std::string_view KRTTranslationDetectionDidChangeNotificationWebpageLanguageUserInfoKey = "webpageLanguage";
inline constexpr std::string_view KRTTranslationDetectionDidChangeNotificationNotificationLevelUserInfoKey = "notificationLevel";

class KRTTranslationContext;
class KRTTranslationScrollInteractionAnalyticsHelper;

// The host. Operations that answer false (or none) are ones the host does not implement.
class KRTTranslationContextDelegate {
public:
    virtual ~KRTTranslationContextDelegate() = default;
    virtual void translationContextWillRequestTranslatingWebpage(KRTTranslationContext&) {}
    virtual void translationContextNeedsScrollHeightVisibilityUpdate(KRTTranslationContext&) {}
    virtual bool translationContextURLForCurrentPage(KRTTranslationContext&, std::function<void(std::string)>) { return false; }
    virtual bool translationContextReloadPageInOriginalLanguage(KRTTranslationContext&) { return false; }
    virtual bool translationContextShowFirstTimeConsentAlert(KRTTranslationContext&, std::function<void(bool)>) { return false; }
    virtual bool translationContextShowTranslationErrorAlert(KRTTranslationContext&, const std::string& /*title*/, const std::string& /*message*/) {
        return false;
    }
    virtual std::optional<bool> translationContextIsUsingPrivateBrowsing(KRTTranslationContext&) { return std::nullopt; }
    virtual void translationContextShouldReportProgressInUnifiedField(KRTTranslationContext&, bool) {}
    // Asks the person whether the page's texts may go with their feedback; false when the host
    // shows no such question (no feedback is then sent). Asked on the context's work queue, as
    // the first translation's question is; the answer may come on any queue.
    virtual bool translationContextShowFeedbackConsentAlert(KRTTranslationContext&, std::function<void(bool)>) { return false; }
    virtual std::optional<std::string> lumoraApplicationVersionForTranslationContext(KRTTranslationContext&) { return std::nullopt; }
};

// Settings and availability answers the context reads; the context answers them itself from
// the user defaults and the shared availability unless the host sets another provider.
class KRTTranslationContextPreferenceProviding : public KRTTranslationAvailabilityProviding {
public:
    virtual bool isTranslationEnabled() = 0;
    virtual bool hasConsentedToFirstTimeAlert() = 0;
    virtual void setConsentedToFirstTimeAlert(bool consented) = 0;
    virtual bool isContinuedTranslationEnabled() = 0;
    virtual bool debugAlwaysShowConsentAlert() = 0;
    virtual bool hideMessageInUnifiedField() = 0;
    virtual bool debugDelayLanguageDetection() = 0;
};

// What a back/forward list item keeps of a translated page.
struct KRTTranslationContextSnapshot {
    std::uint64_t state = 0;
    std::string targetLocale;
    std::string webpageLocale;
    std::string webpageURL;
};

class KRTTranslationContextSnapshotStoring {
public:
    virtual ~KRTTranslationContextSnapshotStoring() = default;
    virtual std::optional<KRTTranslationContextSnapshot> _lumora_translationContextSnapshot() = 0;
    virtual void _lumora_setTranslationContextSnapshot(std::optional<KRTTranslationContextSnapshot> snapshot) = 0;
};

class KRTTranslationContext;

// Translates the paragraphs a context extracted from its page, calling `handler` once per item
// (from any thread) with the translated item or none, its identifier and an error or none. The
// context is its own, unless another is set with `setContentTranslator`.
class KRTTranslationContextTranslating {
public:
    using TranslationHandler = std::function<void(std::optional<KRTTextManipulationItem>, std::string identifier, std::optional<outside::Error>)>;
    virtual ~KRTTranslationContextTranslating() = default;
    virtual void translationContextTranslateWebpageContents(KRTTranslationContext& context, std::vector<KRTTextManipulationItem> items,
                                                            std::string targetLocale, TranslationHandler handler) = 0;
};

// Identifies the language of a page's text samples: the dominant locale, or "" and the code of
// a language no pair serves. The context is always its own.
class KRTTranslationContextLanguageDetecting {
public:
    virtual ~KRTTranslationContextLanguageDetecting() = default;
    virtual void dominantLocaleForTextSamples(std::vector<std::string> samples, std::optional<std::string> url,
                                              std::function<void(std::string locale, std::string unsupportedLanguage)> completion) = 0;
};

class KRTTranslationContext final : public KRTTranslationContextPreferenceProviding,
                                    public KRTTranslationContentExtractionDelegate,
                                    public KRTTranslationContentFillingDelegate,
                                    public KRTTranslationErrorControllerDelegate,
                                    public KRTFluidProgressStateSource,
                                    public KRTTranslationContextTranslating,
                                    public KRTTranslationContextLanguageDetecting,
                                    public std::enable_shared_from_this<KRTTranslationContext> {
public:
    // None when no translation service can be loaded.
    static std::shared_ptr<KRTTranslationContext> make(std::shared_ptr<KRTTranslationContentExtracting> extractor,
                                                       std::shared_ptr<KRTTranslationContentFilling> filler,
                                                       std::weak_ptr<KRTTranslationContextDelegate> delegate);
    static std::shared_ptr<KRTTranslationContext> translationContextWithWebView(std::shared_ptr<outside::webengine::WebView> webView,
                                                                                std::weak_ptr<KRTTranslationContextDelegate> delegate);
    ~KRTTranslationContext() override;

    std::uint64_t state() const;
    std::string webpageLocale() const;
    bool hasStartedTranslating() const;
    // The host belongs to the work queue: this waits for the queue to read it, so it must not be
    // called from work running there (that work reads the field itself).
    std::weak_ptr<KRTTranslationContextDelegate> delegate() const;
    void setPreferenceProvider(std::weak_ptr<KRTTranslationContextPreferenceProviding> provider);

    // Language detection.
    void cacheTextSamples(std::vector<std::string> samples);
    void setWebpageLocaleUsingCachedTextSamplesIfNeeded(std::function<void(std::string)> completion);
    void setWebpageLocaleWithExtractedTextSamples(std::vector<std::string> samples, std::optional<std::string> url,
                                                  std::function<void(std::string)> completion);

    // Translation.
    void requestTranslatingWebpageToLocale(std::string targetLocale, std::function<void()> completion);
    void reloadPageInOriginalLanguage();

    // Target lists and validation.
    std::vector<std::string> availableTargetLocaleIdentifiers();
    std::vector<std::string> allowedTargetLocaleIdentifiers();
    bool shouldOfferTranslationUI();
    std::uint64_t detectionNotificationLevel();
    bool validateTargetLocale(const std::string& targetLocale);
    // The same check made on the work queue; the answer is given there.
    void validateTargetLocale(std::string targetLocale, std::function<void(bool)> completion);

    // Navigation. The host calls the first after deciding a navigation's policy, with the back/forward
    // list item current then; only a main-frame navigation saves the page's snapshot there.
    void owningWebViewDidDecidePolicy(std::int64_t policy, const outside::webengine::NavigationAction& action,
                                      std::shared_ptr<KRTTranslationContextSnapshotStoring> currentBackForwardListItem);
    void owningWebViewWillNavigateToBackForwardListItem(std::shared_ptr<KRTTranslationContextSnapshotStoring> item, bool inPageCache);
    void owningWebViewWillNavigateAndSaveCurrentSnapshotToStore(std::shared_ptr<KRTTranslationContextSnapshotStoring> store,
                                                                bool isEligibleForContinuedTranslation);
    void owningWebViewWillNavigateToBackForwardListItemWithSnapshotStore(std::shared_ptr<KRTTranslationContextSnapshotStoring> store, bool inPageCache);
    void owningWebViewDidCommitNavigationWithURL(std::string url, std::function<void()> completion);

    // The preference provider the context is by default.
    bool isTranslationEnabled() override;
    bool hasConsentedToFirstTimeAlert() override;
    void setConsentedToFirstTimeAlert(bool consented) override;
    bool isContinuedTranslationEnabled() override;
    bool debugAlwaysShowConsentAlert() override;
    bool hideMessageInUnifiedField() override;
    bool debugDelayLanguageDetection() override;
    void isTranslationSupportedForCurrentRegionWithCompletionHandler(std::function<void(bool)> completion) override;
    void supportedLocalePairsWithCompletionHandler(std::function<void(std::optional<std::vector<KRTLocalePairPtr>>)> completion) override;
    std::vector<std::string> userPreferredTargetLocales() override;

    // Extractor, filler and error controller callbacks.
    void contentExtractorDidExtractContent(KRTTranslationContentExtracting&, std::vector<KRTTextManipulationItem> items) override;
    void contentExtractorDidFinishExtractingInitialContent(KRTTranslationContentExtracting&) override;
    std::optional<std::string> targetLocaleForContentExtractor(KRTTranslationContentExtracting&) override;
    std::optional<std::string> sourceLocaleForContentExtractor(KRTTranslationContentExtracting&) override;
    void contentFillerDidCompleteFillingItem(KRTTranslationContentFilling&, const KRTTextManipulationItem& item,
                                             const std::optional<outside::Error>& error) override;
    void errorControllerDidReachThresholdForError(KRTTranslationErrorController&, const outside::Error& error) override;

    // The default content translator: the page's paragraphs through the translation service.
    void translateWebpageContents(std::vector<KRTTextManipulationItem> items, std::string targetLocale, TranslationHandler handler);
    void translationContextTranslateWebpageContents(KRTTranslationContext&, std::vector<KRTTextManipulationItem> items, std::string targetLocale,
                                                    TranslationHandler handler) override {
        translateWebpageContents(std::move(items), std::move(targetLocale), std::move(handler));
    }
    // Another content translator (held weakly; none gone: nothing is translated). Work queue.
    void setContentTranslator(std::weak_ptr<KRTTranslationContextTranslating> translator);
    // The default language detector: the translation service's identification (the URL is not
    // read).
    void dominantLocaleForTextSamples(std::vector<std::string> samples, std::optional<std::string> /*url*/,
                                      std::function<void(std::string, std::string)> completion) override {
        dominantLocaleForTextSamples(std::move(samples), std::move(completion));
    }

    // Progress: the context is the source the browser's progress bar reads while a page is
    // translated; scope 1 counts the paragraphs first seen in view, scope 0 all first extracted.
    bool createFluidProgressState() override;
    void clearFluidProgressState() override;
    std::shared_ptr<KRTFluidProgressState> progressState() override;
    std::optional<outside::URL> expectedOrCurrentURL() override { return std::nullopt; }
    double estimatedProgress() override { return estimatedProgressWithScope(1); }
    bool hasFailedURL() override { return state() == KRTTranslationStateError; }
    double estimatedProgressWithScope(int scope);
    std::weak_ptr<KRTFluidProgressController> fluidProgressController() const;
    void setFluidProgressController(std::weak_ptr<KRTFluidProgressController> controller);

    // A copy of the page's diagnostic data with its JSON texts (purpose 0 for feedback, 1 for
    // diagnostic files); the completion runs on the work queue.
    void generateDiagnosticDataForPurpose(int purpose, std::function<void(KRTTranslationDiagnosticData)> completion);
    // The paragraph JSON of the records for the purpose (with the page's address for purpose 1)
    // and the error JSON; "" (logged) when they cannot be written. The completion is called
    // before these return.
    void generateJSONVersionOfContent(const std::vector<outside::Value>& records, int purpose, const std::function<void(std::string)>& completion);
    void generateJSONVersionOfErrors(const std::vector<outside::Value>& records, const std::function<void(std::string)>& completion);
    // How far the page was seen since the translation began (a fraction of its height), and
    // whether the user scrolled; kept for the translation's scroll analytics. Work queue.
    void updateMaxVisibleHeightPercentageIfNeeded(double percentage, bool userDriven);
    // Sends the page's diagnostic data as feedback about an issue (bits of the service's issue
    // kinds, joined to the report's own category). Work queue; no answer.
    void requestSendFeedbackForTranslationIssue(std::int64_t issue);
    // Asks the person first (through the delegate); the completion, on the work queue, says
    // whether feedback was handed to the service.
    void requestSendFeedbackWithCompletionHandler(std::function<void(bool)> completion);

    // The work queue (tests wait on it).
    const std::shared_ptr<outside::dispatch::Queue>& internalQueue() const { return internalQueue_; }

    // Mapping of an error to the message a person is shown; none for errors not worth showing.
    static std::optional<std::string> userVisibleErrorMessageForError(const outside::Error& error);

private:
    KRTTranslationContext() = default;
    void setState(std::uint64_t state, bool usingLock, bool validating = true);
    void updateCachedAPISupportedValues();
    std::shared_ptr<KRTTranslationContextPreferenceProviding> preferenceProvider() const;
    std::shared_ptr<KRTTranslationContextPreferenceProviding> preferenceProviderLocked() const;
    void dominantLocaleForTextSamples(std::vector<std::string> samples, std::function<void(std::string, std::string)> completion);
    void applyDetection(std::string detected, std::string unsupported, std::vector<std::string> samples, std::optional<std::string> url,
                        std::function<void(std::string)> completion);
    void requestTranslating(std::string targetLocale, int requestType, std::function<void()> completion);
    // The detection and request events for the analytics logger (and the translation log), on
    // the caller's thread.
    void reportLanguageDetectionAnalyticsForWebpageLocale(const std::string& webpageLocale, std::uint64_t notificationLevel);
    void reportRequestedTranslationAnalyticsForWebpageLocale(const std::string& webpageLocale, const std::string& targetLocale, int requestType);
    void promptIfNeededToConsent(std::function<void(bool)> completion);
    // Builds the feedback from purpose-0 diagnostic data and hands it to the service. Work queue.
    void sendFeedback(std::optional<std::int64_t> issue, std::weak_ptr<KRTTranslationContextDelegate> delegate, std::function<void()> then);
    std::shared_ptr<outside::translation::TranslationSession> currentSession();
    std::vector<std::string> availableTargetLocaleIdentifiersConsideringCurrentWebpageLocale(bool considering);
    bool translationSupportedInCurrentRegionLocked() const;
    // One consistent copy of the guarded fields the target lists and validation read.
    struct GuardedFields {
        std::shared_ptr<KRTTranslationContextPreferenceProviding> provider;
        std::string webpageLocale;
        std::vector<std::string> filteredTargets;
        std::optional<std::vector<KRTLocalePairPtr>> pairs;
        std::uint64_t state;
        bool supportedInRegion;
    };
    GuardedFields guardedFields() const;
    bool nextURLIsEligibleForContinuedTranslation(const std::string& url);
    void cancelProgressForNavigation(bool resetCounters);
    void startProgressForExtractingContent();
    void updateProgressWithExtractedParagraphCount(std::size_t count);
    void notifyDelegateToReportProgressInUnifiedField(bool report);
    // How the progress lines name this context.
    std::string progressDescription() const;
    void updateProgressWithTranslatedParagraphCount(std::size_t count);
    void updateProgressForFinishingInitialContentExtraction();
    void reportFilledFirstParagraphIfNeeded();
    void reportFinishedFillingInitialPageContentIfNeeded();
    void reportFinishedFillingInitialVisiblePageContentIfNeeded();
    void computeVisibleParagraphsIfDuringInitialExtraction(const std::vector<KRTTextManipulationItem>& items);
    // The host read directly on the work queue, else by waiting for the queue.
    std::weak_ptr<KRTTranslationContextDelegate> delegateOnAnyQueue() const;
    void onMainWithProgressController(std::function<void(KRTFluidProgressController&, const std::shared_ptr<KRTFluidProgressStateSource>&)> work);

    std::shared_ptr<outside::dispatch::Queue> internalQueue_;
    std::shared_ptr<outside::translation::Translator> translator_;
    // Work queue (set before the context is handed out).
    std::weak_ptr<KRTTranslationContextTranslating> contentTranslator_;
    std::weak_ptr<KRTTranslationContextLanguageDetecting> languageDetector_;
    // Work queue only.
    std::weak_ptr<KRTTranslationContextDelegate> delegate_;
    std::shared_ptr<outside::translation::TranslationSession> cachedSession_;
    std::shared_ptr<KRTTranslationContentExtracting> contentExtractor_;
    std::shared_ptr<KRTTranslationContentFilling> contentFiller_;
    std::optional<std::string> targetLocale_;
    // One per translation; replacing it submits the previous one's analytics. Work queue.
    std::shared_ptr<KRTTranslationScrollInteractionAnalyticsHelper> scrollInteractionAnalyticsHelper_;
    std::optional<bool> cachedClientIsUsingPrivateBrowsingValue_;
    std::optional<std::string> cachedWebViewURL_;
    std::shared_ptr<KRTTranslationErrorController> errorController_ = std::make_shared<KRTTranslationErrorController>();
    KRTTranslationDiagnosticData diagnosticData_;
    std::optional<KRTTranslationContextSnapshot> snapshotToRestoreOnNextNavigation_;
    std::optional<std::vector<std::string>> cachedTextSamples_;
    std::optional<std::string> previousPageTargetLocale_;
    std::optional<std::string> previousPageSourceLocale_;
    std::optional<std::string> previousPageHighLevelDomain_;
    bool nextNavigationIsEligibleForContinuedTranslation_ = false;
    bool hasReportedFirstParagraphFinishedFillingForAnalytics_ = false;
    bool hasReportedInitialPageFinishedFillingForAnalytics_ = false;
    bool hasReportedInitialVisibleParagraphsFinishedFillingForAnalytics_ = false;
    outside::Subscription availabilityObservation_;

    // Held while a diagnostic callback runs, so two never overlap; recursive, so a callback may
    // call back into the context on the same thread.
    std::recursive_mutex objectMonitor_;
    mutable std::mutex synchronousIvarLock_;
    // Guarded by synchronousIvarLock_.
    std::uint64_t state_ = KRTTranslationStateNone;
    std::string webpageLocale_;
    std::weak_ptr<KRTTranslationContextPreferenceProviding> preferenceProvider_;
    bool preferenceProviderIsSelf_ = true;
    std::optional<std::vector<KRTLocalePairPtr>> cachedSupportedLocalePairs_;
    std::optional<bool> cachedTranslationSupportedInCurrentRegion_;
    std::optional<std::vector<std::string>> cachedAllowedTargetLocaleIdentifiers_;
    std::vector<std::string> cachedAvailablePreferredTargetLocalesFilteredBySupportedLocales_;
    std::size_t initiallyExtractedParagraphCount_ = 0;
    std::size_t translatedParagraphCount_ = 0;
    bool hasFinishedInitialExtraction_ = false;
    std::optional<std::set<std::string>> initiallyVisibleParagraphIdentifiersQueuedForTranslation_;
    std::size_t initiallyVisibleParagraphCount_ = 0;
    std::shared_ptr<KRTFluidProgressState> fluidProgressState_;
    std::weak_ptr<KRTFluidProgressController> fluidProgressController_;
};
