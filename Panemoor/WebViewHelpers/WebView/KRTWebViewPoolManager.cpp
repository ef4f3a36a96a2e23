/*
 * Hands out web views and tracks them in two sets, used and reusable, over one lazily made process
 * pool. A finished view moves to the reusable set for a grace period, in which a new view may be
 * created as related to it, taking over its data store and process pool; the old view itself is
 * not handed out again. Once both sets are empty after a grace period, the pool is dropped.
 */
#include "Panemoor/WebViewHelpers/WebView/KRTWebViewPoolManager.h"

#include <thread>

#include "Outside/Dispatch/Queue.h"
#include "Panemoor/WebViewHelpers/WebView/WebsiteDataStoreVellowayExtras.h"

using namespace outside;
using namespace outside::webengine;

std::shared_ptr<KRTWebViewPoolManager> KRTWebViewPoolManager::make(std::optional<std::string> injectedBundleURL,
                                                                   std::optional<std::vector<std::string>> additionalReadAccessAllowedURLs) {
    std::shared_ptr<KRTWebViewPoolManager> manager(new KRTWebViewPoolManager());
    manager->injectedBundleURL_ = std::move(injectedBundleURL);
    manager->additionalReadAccessAllowedURLs_ = std::move(additionalReadAccessAllowedURLs);
    return manager;
}

std::size_t KRTWebViewPoolManager::preferredNumberOfConcurrentWebViews() {
    // hardware_concurrency() may return 0 when the number is unknown; that case gets 2, like a
    // machine with several cores.
    static const std::size_t count = std::thread::hardware_concurrency() == 1 ? 1 : 2;
    return count;
}

ProcessPoolPtr KRTWebViewPoolManager::_processPool() {
    if (processPool_) return processPool_;
    ProcessPoolConfiguration configuration;
    if (injectedBundleURL_) configuration.injectedBundleURL = injectedBundleURL_;
    if (additionalReadAccessAllowedURLs_) configuration.additionalReadAccessAllowedURLs = *additionalReadAccessAllowedURLs_;
    processPool_ = std::make_shared<ProcessPool>(std::move(configuration));
    return processPool_;
}

KRTWebViewPoolManager::WebViewPtr KRTWebViewPoolManager::_popReusableWebView() {
    // Reuse starts only at the preferred number. With a limit of 2, one reusable view and none in
    // use makes 1, so a fresh view is made; one reusable and one in use makes 2, so the reusable
    // one is taken.
    if (usedWebViews_.size() + reusableWebViews_.size() < preferredNumberOfConcurrentWebViews()) return nullptr;
    if (reusableWebViews_.empty()) return nullptr;
    auto view = *reusableWebViews_.begin();
    reusableWebViews_.erase(reusableWebViews_.begin());
    return view;
}

void KRTWebViewPoolManager::getWebViewOfSize(double width, double height, WebViewConfiguration configuration,
                                             std::function<void(WebViewPtr)> completionHandler) {
    configuration.processPool = _processPool();
    WebsiteDataStorePtr storeToClear;
    if (auto reusable = _popReusableWebView()) {
        configuration.relatedWebView = reusable;
        configuration.websiteDataStore = reusable->configuration().websiteDataStore;
        configuration.processPool = reusable->configuration().processPool;
        // The store still holds what the previous page left, so it is emptied before the new view
        // is created.
        storeToClear = configuration.websiteDataStore;
    } else if (!configuration.websiteDataStore || configuration.websiteDataStore->isPersistent()) {
        // Off-screen work never touches the user's persistent data.
        configuration.websiteDataStore = lumora_nonPersistentDataStore();
    }
    std::weak_ptr<KRTWebViewPoolManager> weak = weak_from_this();
    // Clearing ends later, so the closure keeps its own copy of the configuration, and with it the
    // store, but holds the manager only weakly. If the manager is gone by then, the handler still
    // hears back, with null.
    auto goOn = [weak, width, height, configuration, completionHandler]() {
        auto self = weak.lock();
        if (!self) return completionHandler(nullptr);
        auto view = WebView::make({0, 0, width, height}, configuration);
        view->setInspectable(false);
        // Recorded as used before the handler runs, so the handler may call
        // didFinishUsingWebView() straight away.
        self->usedWebViews_.insert(view);
        completionHandler(view);
    };
    if (storeToClear) {
        storeToClear->removeAllData([goOn](Status) { goOn(); });
    } else {
        // With nothing to clear, the handler runs before getWebViewOfSize() returns, so callers
        // must be ready for that.
        goOn();
    }
}

void KRTWebViewPoolManager::didFinishUsingWebView(const WebViewPtr& webView) {
    if (!webView) return;
    reusableWebViews_.insert(webView);
    usedWebViews_.erase(webView);
    _discardWebViewSoon(webView);
}

void KRTWebViewPoolManager::_discardWebViewSoon(const WebViewPtr& webView) {
    std::weak_ptr<KRTWebViewPoolManager> weak = weak_from_this();
    dispatch::Queue::main()->after(std::chrono::duration_cast<dispatch::Duration>(std::chrono::duration<double>(kGracePeriodSeconds)),
                                   [weak, webView] {
                                       auto self = weak.lock();
                                       if (!self) return;
                                       // The view may have been taken for reuse in the meantime;
                                       // erasing it then simply finds nothing.
                                       self->reusableWebViews_.erase(webView);
                                       if (self->usedWebViews_.empty() && self->reusableWebViews_.empty()) self->processPool_.reset();
                                   });
}
