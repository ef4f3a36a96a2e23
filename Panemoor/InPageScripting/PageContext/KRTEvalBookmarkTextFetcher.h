// The text of one page for evaluation runs: the page is loaded in an off-screen web view of its
// own, without its scripts and without fetching anything but its document, and sampled once, as the page context data fetcher samples an off-screen page, whether its
// navigation succeeded or not (a page that failed still shows something to read).
//
// Main queue; the completion runs at most once, on the main queue.
#pragma once

#include <functional>
#include <memory>
#include <optional>
#include <string>

#include "Outside/WebEngine/WebView.h"
#include "Panemoor/InPageScripting/PageContext/KRTPageContextDataFetcher.h"

// Hears the end of one navigation, either way, and passes it on once.
class _KRTEvalNavDelegate : public outside::webengine::NavigationDelegate {
public:
    using Completion = std::function<void(std::optional<outside::Error>)>;
    static std::shared_ptr<_KRTEvalNavDelegate> delegateWithCompletion(Completion completion);

    void didFinishNavigation(outside::webengine::WebView&) override { finish(std::nullopt); }
    void didFailProvisionalNavigation(outside::webengine::WebView&, const outside::Error& error) override { finish(error); }
    void finish(std::optional<outside::Error> error);

private:
    explicit _KRTEvalNavDelegate(Completion completion) : completion_(std::move(completion)) {}
    // Emptied by the first call.
    Completion completion_;
};

class KRTEvalBookmarkTextFetcher : public KRTPageContextDataFetcherDelegate, public std::enable_shared_from_this<KRTEvalBookmarkTextFetcher> {
public:
    // The page's text samples and its title; both none when nothing could be read.
    using Completion = std::function<void(std::optional<std::string> text, std::optional<std::string> title)>;
    static std::shared_ptr<KRTEvalBookmarkTextFetcher> initWithURL(std::string url, Completion completion);

    void startFetching();

    void pageContextDataFetcherDidFinishFetching(KRTPageContextDataFetcher&, const std::string& url, const std::optional<outside::Error>& error) override;
    std::optional<bool> pageContextDataFetcherPageHasReaderText(KRTPageContextDataFetcher&) override { return false; }
    bool takesTextSamples() const override { return true; }
    void pageContextDataFetcherDidFetchTextSamples(KRTPageContextDataFetcher&, const std::string& sample, const std::string& url,
                                                   const std::string& title) override;
    std::shared_ptr<outside::webengine::WebView> webViewForPageContextDataFetcher(KRTPageContextDataFetcher&) override { return webView_; }

private:
    KRTEvalBookmarkTextFetcher(std::string url, Completion completion) : url_(std::move(url)), completion_(std::move(completion)) {}
    void navigationEnded();
    void finish(std::optional<std::string> text, std::optional<std::string> title);

    std::string url_;
    // Emptied once it ran, together with the data fetcher.
    Completion completion_;
    std::shared_ptr<outside::webengine::WebView> webView_;
    std::shared_ptr<_KRTEvalNavDelegate> navigationDelegate_;
    std::shared_ptr<KRTPageContextDataFetcher> pageContextDataFetcher_;
};
