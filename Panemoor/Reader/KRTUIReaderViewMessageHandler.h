// The one native endpoint of every reader page. For each reader view it keeps a registration
// (the article web view the reader shows, the reader view's context, an optional delegate and
// the article's content frame once known) and answers the reader page's commands through the
// article finder in the article web view: "initialize", "callArticleFinder", "fetchArticle"
// (the next page of an article, loaded in a hidden web view of its own), "logError",
// "didScroll" and "replaceSimpleTweetsWithRichTweets". It also drives the reader page: its
// configuration, active state, locale, article loading and summary.
//
// Article content handed to a reader page is sanitised first (KRTReaderArticleSanitizer.h).
// Main queue; registrations go with their reader views.
#pragma once

#include <map>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "Outside/Base/Result.h"
#include "Outside/Base/Value.h"
#include "Outside/WebEngine/ScriptMessage.h"
#include "Outside/WebEngine/WebView.h"
#include "Panemoor/Reader/KRTUIReaderViewContext.h"

class KRTUIReaderViewDelegate {
public:
    virtual ~KRTUIReaderViewDelegate() = default;
    virtual void readerView(outside::webengine::WebView& /*readerView*/, const outside::Value::Dictionary& /*didScroll*/) {}
};

struct ArticleViewAndFrameInfoPair {
    std::shared_ptr<outside::webengine::WebView> webView;
    std::shared_ptr<KRTUIReaderViewContext> context;
    std::weak_ptr<KRTUIReaderViewDelegate> delegate;
    std::optional<outside::webengine::FrameInfo> frameInfo;
};

class KRTUIReaderViewMessageHandler : public outside::webengine::ScriptMessageHandlerWithReply {
public:
    using WebViewPtr = std::shared_ptr<outside::webengine::WebView>;
    // A reply value or an error text.
    using Answer = outside::Result<outside::Value>;

    static std::shared_ptr<KRTUIReaderViewMessageHandler> sharedInstance();

    // Replaces any earlier registration of the reader view (and the frame recorded there).
    void setArticleWebView(WebViewPtr articleWebView, std::shared_ptr<KRTUIReaderViewContext> context,
                           std::weak_ptr<KRTUIReaderViewDelegate> delegate, const WebViewPtr& readerView);
    // The registration of a reader view; none once the view is gone or when it has none.
    ArticleViewAndFrameInfoPair* registration(const outside::webengine::WebView& readerView);

    void didReceiveScriptMessage(const outside::webengine::ScriptMessage& message, outside::webengine::ScriptReply reply) override;
    // The handling itself; `completion` gets the reply value or the error text.
    void handleMessage(const outside::webengine::ScriptMessage& message, std::function<void(Answer)> completion);

    // Calls into the reader page; failures are logged and dropped.
    void updateConfiguration(outside::Value::Dictionary configuration, const WebViewPtr& readerView);
    void updateIsActive(bool isActive, const WebViewPtr& readerView);
    void updateLocale(const std::string& languageTag, const WebViewPtr& readerView);
    void loadNewArticleInReaderView(const WebViewPtr& readerView);
    void stopLoadingNextPageInReaderView(const WebViewPtr& readerView);
    void setArticleSummary(const std::string& summary, const std::string& summaryHeader, std::int32_t tableOfContentsType,
                           const std::string& tableOfContentsHeader, const std::vector<std::string>& tableOfContentsTitles,
                           const std::vector<std::string>& tableOfContentsPaths, const std::vector<std::string>& tableOfContentsTrailingTexts,
                           const std::optional<std::string>& attribution, const std::string& readerURLString, const WebViewPtr& readerView);
    void updateSummaryOnDeviceButtonWithTitle(const std::string& title, const WebViewPtr& readerView);
    void updateSummaryTextVisibility(bool isVisible, const WebViewPtr& readerView);
    void insertSummaryTextPlaceholderInReaderView(const WebViewPtr& readerView);
    void resetToSummarizeButtonInReaderView(const WebViewPtr& readerView);
    void beginReaderSummarizationInReaderView(const WebViewPtr& readerView);
    void scrollToSummaryInReaderView(const WebViewPtr& readerView);

private:
    struct Entry {
        std::weak_ptr<outside::webengine::WebView> readerView;
        ArticleViewAndFrameInfoPair pair;
    };
    void pruneRegistrations();
    void prepareFrame(const WebViewPtr& readerView, std::function<void(std::optional<std::string> error)> completion);
    void runCommand(const std::string& command, const outside::Value::Dictionary& body, const WebViewPtr& readerView,
                    std::function<void(Answer)> completion);
    void callArticleFinder(const ArticleViewAndFrameInfoPair& pair, const std::string& method, const outside::Value::Array* arguments,
                           std::function<void(outside::Result<outside::Value>)> completion);
    void fetchArticle(const ArticleViewAndFrameInfoPair& pair, const outside::URL& url,
                      std::optional<outside::Value::Dictionary> pageInformation, std::function<void(Answer)> completion);
    void runInReaderView(const WebViewPtr& readerView, const std::string& script, std::optional<outside::Value::Dictionary> arguments,
                         const char* failureMessage);

    std::map<const outside::webengine::WebView*, Entry> readerViewToArticleViewMap_;
};
