// Hands out off-screen web views for icon, metadata and image work, bounding the engine
// processes in use: its web views share one process pool, and once enough are alive a new one
// is made related to a web view just given back (its data store emptied first). A given-back
// web view stays reusable for a short grace period; when none is left the pool is dropped.
//
// Main queue only.
#pragma once

#include <functional>
#include <memory>
#include <optional>
#include <set>
#include <string>
#include <vector>

#include "Outside/WebEngine/WebView.h"

class KRTWebViewPoolManager : public std::enable_shared_from_this<KRTWebViewPoolManager> {
public:
    using WebViewPtr = std::shared_ptr<outside::webengine::WebView>;

    static std::shared_ptr<KRTWebViewPoolManager> make(std::optional<std::string> injectedBundleURL = std::nullopt,
                                                       std::optional<std::vector<std::string>> additionalReadAccessAllowedURLs = std::nullopt);

    // 1 on a machine with one processor, else 2; computed once per process.
    static std::size_t preferredNumberOfConcurrentWebViews();
    static constexpr double kGracePeriodSeconds = 0.1;

    const std::optional<std::string>& injectedBundleURL() const { return injectedBundleURL_; }
    const std::optional<std::vector<std::string>>& additionalReadAccessAllowedURLs() const { return additionalReadAccessAllowedURLs_; }
    void setAdditionalReadAccessAllowedURLs(std::optional<std::vector<std::string>> urls) { additionalReadAccessAllowedURLs_ = std::move(urls); }

    // `configuration` is completed (process pool, related web view, data store) and used for
    // the new web view; the completion gets the web view, or null when the manager went away.
    void getWebViewOfSize(double width, double height, outside::webengine::WebViewConfiguration configuration,
                          std::function<void(WebViewPtr)> completionHandler);
    void didFinishUsingWebView(const WebViewPtr& webView);

    // For tests.
    std::size_t usedWebViewCount() const { return usedWebViews_.size(); }
    std::size_t reusableWebViewCount() const { return reusableWebViews_.size(); }
    bool hasProcessPool() const { return processPool_ != nullptr; }

    outside::webengine::ProcessPoolPtr _processPool();
    WebViewPtr _popReusableWebView();
    void _discardWebViewSoon(const WebViewPtr& webView);

private:
    KRTWebViewPoolManager() = default;

    outside::webengine::ProcessPoolPtr processPool_;
    std::set<WebViewPtr> usedWebViews_;
    std::set<WebViewPtr> reusableWebViews_;
    std::optional<std::string> injectedBundleURL_;
    std::optional<std::vector<std::string>> additionalReadAccessAllowedURLs_;
};
