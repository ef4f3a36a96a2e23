// The page text the controller itself extracts: at the start of a run, for the finish tool's
// retries and before a repeated click. Only pages of the allowed domains are read, and an
// extraction whose document came from elsewhere is thrown away.
#include <algorithm>

#include "Outside/Velloway/AgentTools/VellowayIntelligenceLog.h"
#include "Panemoor/PageInteraction/KRTElementTextResult.h"
#include "Panemoor/PageInteraction/WebViewPageLoadWaits.h"
#include "Panemoor/PageInteractionAgent/KRTPageInteractionAgentInternals.h"
#include "Panemoor/PageInteractionAgent/WebViewFrameHelpers.h"

using outside::log::Priv;
namespace dispatch = outside::dispatch;
using Controller = KRTPageInteractionAgentController;
using WebView = outside::webengine::WebView;

namespace {

constexpr std::size_t kSettledTextBytes = 300;
constexpr auto kSettleLimit = std::chrono::seconds(5);
constexpr auto kSettleRetryDelay = std::chrono::seconds(1);
constexpr auto kAllowedDomainDelay = std::chrono::seconds(10);

std::string joinedDomains(const std::optional<std::set<std::string>>& domains) {
    if (!domains) return "<nil>";
    std::string joined;
    for (const auto& domain : *domains) {  // a std::set is sorted ascending
        if (!joined.empty()) joined += ",";
        joined += domain;
    }
    return joined;
}

}  // namespace

void Controller::Impl::allowedSubframeInfos(const ControllerPtr& self, WebView& webView,
                                            std::function<void(std::optional<std::vector<outside::webengine::FrameInfo>>)> completion) {
    const auto& domains = self->allowedHighLevelDomains();
    if (!domains || domains->empty()) return completion(std::nullopt);
    lumora_collectSubframeInfoMatchingHighLevelDomains(webView, *domains, [completion](std::vector<outside::webengine::FrameInfo> frames) {
        if (frames.empty()) return completion(std::nullopt);
        completion(std::move(frames));
    });
}

void Controller::Impl::extractElementText(const ControllerPtr& self, WebView& webView, TextCompletion completion) {
    std::weak_ptr<WebView> weakView = webView.shared_from_this();
    self->allowedSubframeInfos(webView, [self, weakView, completion](std::optional<std::vector<outside::webengine::FrameInfo>> frames) {
        auto view = weakView.lock();
        if (!view || !lumora_isTextExtractionSupported(*view))
            return completion(TextExtractionError::textExtractionFailed(false).toError());
        KRTTextExtractionConfiguration configuration;
        configuration.rect = {0, 0, view->frame().width, view->frame().height};
        configuration.nodeIdentifierInclusion = 2;
        configuration.useMarkdownFormat = false;
        configuration.includeOffscreenPasswordFields = self->hasAutoFillContextProvider();
        configuration.urlRepresentation = KRTTextExtractionURLRepresentation::shortenedURLs;
        configuration.includeClickEventListeners = self->includeClickEventListeners();
        configuration.includeSelectOptions = false;
        configuration.includeTagName = false;
        configuration.maxWordsPerParagraph = self->maxWordsPerParagraph();
        if (self->replacementStringsForContextUpdates()) configuration.replacementStrings = *self->replacementStringsForContextUpdates();
        configuration.disableFiltering = true;
        if (frames) configuration.additionalFrames = *frames;
        textExtractionResult(*view, configuration, [self, weakView, completion](outside::Result<KRTTextExtractionResultPtr> extracted) {
            if (!extracted) return completion(extracted.error());
            auto view = weakView.lock();
            std::optional<outside::URL> url;
            if (view) url = lumora_committedURL(*view);
            KRTElementTextResult result(KRTElementTextRegion::viewport(), url, (*extracted)->textContent, *extracted);
            if (!result.originMatches(self->allowedHighLevelDomains())) return completion(TextExtractionError::originMismatch().toError());
            completion(std::move(result));
        });
    });
}

void Controller::Impl::extractElementTextOnAllowedDomain(const ControllerPtr& self, WebView& webView, TextCompletion completion) {
    if (self->runCancellation_ && self->runCancellation_->isCancelled()) return completion(KRTTaskCancellation::error());
    std::weak_ptr<WebView> weakView = webView.shared_from_this();
    waitForNavigationToAllowedDomain(webView, self->allowedHighLevelDomains(), kAllowedDomainDelay, [self, weakView, completion](bool allowed) {
        auto view = weakView.lock();
        if (!view) return completion(TextExtractionError::textExtractionFailed(false).toError());
        if (allowed) return self->extractElementText(*view, completion);
        auto url = lumora_committedURL(*view);
        std::optional<std::string> host;
        if (url && url->host() && !url->host()->empty()) host = *url->host();
        Velloway::intelligenceLog().error("\u26d4\ufe0f Navigation to allowed domain timed out \u2014 committed host: {}; allowed: {}",
                                          {Priv(host.value_or("<nil>")), Priv(joinedDomains(self->allowedHighLevelDomains()))});
        completion(TextExtractionError::navigationToAllowedDomainTimedOut(host, self->allowedHighLevelDomains()).toError());
    }, self->runCancellation_);
}

namespace {

struct Settling : std::enable_shared_from_this<Settling> {
    // One extraction on an allowed domain, through the controller (which may override it).
    std::function<void(WebView&, Controller::Impl::TextCompletion)> extractOnAllowedDomain;
    std::weak_ptr<WebView> webView;
    dispatch::TimePoint start;
    Controller::Impl::TextCompletion completion;
    std::function<void(const KRTElementTextResult&)> report;
    // The run's: it cuts the pause between two extractions short.
    KRTTaskCancellationPtr cancellation;

    void attempt() {
        auto view = webView.lock();
        if (!view) return completion(TextExtractionError::textExtractionFailed(false).toError());
        extractOnAllowedDomain(*view, [me = shared_from_this()](outside::Result<KRTElementTextResult> result) {
            if (!result) return me->completion(result.error());
            if (result->content().size() < kSettledTextBytes && dispatch::now() - me->start < kSettleLimit) {
                return sleepUnlessCancelled(me->cancellation, kSettleRetryDelay, [me](bool elapsed) {
                    if (!elapsed) return me->completion(KRTTaskCancellation::error());
                    me->attempt();
                });
            }
            me->report(*result);
            me->completion(std::move(*result));
        });
    }
};

}  // namespace

void Controller::Impl::extractSettledElementText(const ControllerPtr& self, WebView& webView, TextCompletion completion) {
    auto settling = std::make_shared<Settling>();
    settling->extractOnAllowedDomain = [self](WebView& view, TextCompletion done) { self->extractElementTextOnAllowedDomain(view, std::move(done)); };
    settling->webView = webView.shared_from_this();
    settling->start = dispatch::now();
    settling->cancellation = self->runCancellation_;
    settling->completion = std::move(completion);
    settling->report = [self](const KRTElementTextResult& result) {
        if (auto handler = self->didExtractElementTextHandler()) handler(result);
    };
    settling->attempt();
}
