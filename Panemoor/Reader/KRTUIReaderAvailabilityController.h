// Decides, for one web view of the browser, when to ask the loaded page whether it can be
// shown in reader, and what else to learn from it on the way: its search engine optimisation
// metadata, its text samples for translation (retried on a ladder while none appear) and its
// canonical link. For a reader-available page that finished loading it extracts the article
// text for the host five seconds later, then clears the article finder out of the page.
//
// The host forwards the web view's navigation events and hears the answers through its
// delegate. Main queue.
#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>

#include "Outside/Base/Result.h"
#include "Outside/Base/URL.h"
#include "Outside/Base/Value.h"
#include "Outside/Dispatch/Timer.h"
#include "Outside/Velloway/Reader/KRTReaderAvailabilityCheckResult.h"
#include "Outside/Velloway/Reader/KRTReaderDefaultsKeys.h"
#include "Outside/WebEngine/WebView.h"
#include "Panemoor/Reader/KRTUIArticleFinder.h"
#include "Panemoor/Reader/KRTUIReaderAvailabilityDetectionScheduler.h"

enum class KRTUIReaderAvailabilityControllerEvent : std::uint8_t {
    didCommitLoad = 0,
    didFirstMeaningfulPaint = 1,
    didFinishDocumentLoad = 2,
    didFinishLoad = 3,
    didSameDocumentNavigation = 4,
};

class KRTUIReaderAvailabilityControllerDataSource {
public:
    virtual ~KRTUIReaderAvailabilityControllerDataSource() = default;
    virtual void determineAvailabilityWithCheckOptions(KRTUIReaderAvailabilityCheckOptions options,
                                       std::function<void(outside::Result<KRTReaderAvailabilityCheckResult>)> completion) = 0;
    virtual void fetchReaderTextIncludingArticleMetadata(bool includeArticleMetadata, std::function<void(outside::Result<std::string>)> completion) = 0;
    virtual void clearArticleFinderWithCompletionHandler(std::function<void(outside::Status)> completion) = 0;
    virtual bool isPrivateBrowsing() const = 0;
};

class KRTUIReaderAvailabilityControllerDelegate {
public:
    virtual ~KRTUIReaderAvailabilityControllerDelegate() = default;
    virtual void didDetermineReaderAvailability(const KRTReaderAvailabilityCheckResult&) {}
    // The page metadata is always none from this controller.
    virtual void didExtractReaderText(const std::optional<std::string>& /*text*/, const std::optional<outside::Value::Dictionary>& /*pageMetadata*/,
                                      bool /*wasDeterminingAvailability*/) {}
    virtual void didDetermineAdditionalTextSamples(const KRTReaderAvailabilityCheckResult&) {}
};

// The data source of a browser web view: every request goes to the shared article finder.
class KRTUIReaderAvailabilityControllerWebViewSource : public KRTUIReaderAvailabilityControllerDataSource {
public:
    KRTUIReaderAvailabilityControllerWebViewSource(std::shared_ptr<outside::webengine::WebView> webView, bool isPrivateBrowsing)
        : webView_(std::move(webView)), isPrivateBrowsing_(isPrivateBrowsing) {}
    void determineAvailabilityWithCheckOptions(KRTUIReaderAvailabilityCheckOptions options,
                                               std::function<void(outside::Result<KRTReaderAvailabilityCheckResult>)> completion) override;
    void fetchReaderTextIncludingArticleMetadata(bool includeArticleMetadata, std::function<void(outside::Result<std::string>)> completion) override;
    void clearArticleFinderWithCompletionHandler(std::function<void(outside::Status)> completion) override;
    bool isPrivateBrowsing() const override { return isPrivateBrowsing_; }

private:
    const std::shared_ptr<outside::webengine::WebView> webView_;
    const bool isPrivateBrowsing_;
};

class KRTUIReaderAvailabilityController : public std::enable_shared_from_this<KRTUIReaderAvailabilityController> {
public:
    static std::shared_ptr<KRTUIReaderAvailabilityController> make(std::shared_ptr<outside::webengine::WebView> webView, bool isPrivateBrowsing);
    static std::shared_ptr<KRTUIReaderAvailabilityController> make(std::shared_ptr<KRTUIReaderAvailabilityControllerDataSource> dataSource);

    std::shared_ptr<KRTUIReaderAvailabilityControllerDelegate> delegate() const { return delegate_.lock(); }
    void setDelegate(std::weak_ptr<KRTUIReaderAvailabilityControllerDelegate> delegate) { delegate_ = std::move(delegate); }
    const std::shared_ptr<KRTUIReaderAvailabilityControllerDataSource>& dataSource() const { return dataSource_; }

    bool shouldDetectReaderAvailability = false;
    bool cachedAvailability = false;
    bool didDetermineAvailability = false;
    bool isPageLoadedEnoughForAvailabilityCheck() const;
    bool isLastEventSameDocumentNavigation() const { return lastEvent_ == KRTUIReaderAvailabilityControllerEvent::didSameDocumentNavigation; }

    void webViewDidCommitLoadForMainFrame(const outside::URL& committedURL);
    void webViewDidSameDocumentNavigation();
    void webViewDidFirstMeaningfulPaint();
    void webViewDidFinishDocumentLoad();
    void webViewDidFinishLoading();
    void webViewDidFailLoading();
    void webViewDidFailProvisionalLoad();

    // Within seven days after the last activation (or when it lies ahead).
    static bool readerOrTranslationRecentlyActivated();
    static void didActivateReaderOrTranslation();
    // The process keeps the activation date once read; tests that change the stored date make
    // it read again.
    static void forgetActivationForTesting();

private:
    explicit KRTUIReaderAvailabilityController(std::shared_ptr<KRTUIReaderAvailabilityControllerDataSource> dataSource)
        : dataSource_(std::move(dataSource)) {}
    KRTUIReaderAvailabilityDetectionScheduler& navigationScheduler();
    KRTUIReaderAvailabilityDetectionScheduler& textSampleDetectionScheduler();
    void resetPageState();
    void earlyCheck();
    void navigationDetectionRun(std::function<void(KRTUIReaderAvailabilityDetectionScheduler::Result)> done);
    void additionalTextSampleCheck(std::function<void(KRTUIReaderAvailabilityDetectionScheduler::Result)> done);
    void checkAvailability(std::function<void(outside::Result<KRTReaderAvailabilityCheckResult>)> completion);
    bool isExtractionAllowed() const;
    void extractPageMetadataAndTextIfNeeded(bool wasDeterminingAvailability);
    void extractPageMetadataAndText();
    void clearArticleFinderIfPossible(std::function<void()> completion);
    void tellExtracted(const std::optional<std::string>& text, bool wasDeterminingAvailability);

    const std::shared_ptr<KRTUIReaderAvailabilityControllerDataSource> dataSource_;
    std::weak_ptr<KRTUIReaderAvailabilityControllerDelegate> delegate_;
    KRTUIReaderAvailabilityControllerEvent lastEvent_ = KRTUIReaderAvailabilityControllerEvent::didCommitLoad;
    bool hasFinishedLoad_ = false;
    std::optional<std::string> lastCommittedSite_;
    std::optional<std::string> currentCommittedSite_;
    std::optional<bool> cachedDoesPageUseSearchEngineOptimizationMetadata_;
    std::shared_ptr<KRTUIReaderAvailabilityDetectionScheduler> navigationScheduler_;
    bool didRunInitialTextSampleCheck_ = false;
    std::shared_ptr<KRTUIReaderAvailabilityDetectionScheduler> textSampleDetectionScheduler_;
    bool didAttemptPageMetadataAndTextExtraction_ = false;
    // The pending delayed text extraction.
    std::shared_ptr<outside::dispatch::Timer> extractPageMetadataAndTextTask_;
};
