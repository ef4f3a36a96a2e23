// Moves a site's cookies from the browser into a standalone web app's data store through a
// staging folder: one property list file per cookie, written 0600 into a folder made 0700, and
// read back, handed to the web app's store and deleted (folder and all) when the web app's
// store takes them in. Cookie values are never logged.
//
// Writing runs on the controller's serial queue, one transfer after another; reading a folder
// into a store runs on the caller's thread (the main thread in practice).
#pragma once

#include <filesystem>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "Outside/Dispatch/Queue.h"
#include "Outside/WebEngine/WebView.h"

class KRTCookieTransferController {
public:
    static std::shared_ptr<KRTCookieTransferController> sharedController();
    // High-level domains (no "www.") whose cookies are never copied.
    static const std::vector<std::string>& domainsToDisableCookieCopying();

    KRTCookieTransferController();

    void copyCookiesFromWebView(const std::shared_ptr<outside::webengine::WebView>& webView, const std::filesystem::path& folder,
                                std::function<void(bool)> completionHandler);
    void _copyCookiesFromCookieStore(const std::shared_ptr<outside::webengine::WebsiteDataStore>& store,
                                     const std::string& matchingDomain, const std::filesystem::path& folder,
                                     std::function<void(bool)> completionHandler);
    void copyCookiesFromFolderAtURL(const std::filesystem::path& folder,
                                    const std::shared_ptr<outside::webengine::WebsiteDataStore>& dataStore);

    const std::shared_ptr<outside::dispatch::Queue>& internalQueue() const { return internalQueue_; }

    // The largest staged cookie file read back; a larger one is not a cookie we wrote.
    static constexpr std::size_t kMaxStagedCookieBytes = 64 * 1024;

private:
    std::shared_ptr<outside::dispatch::Queue> internalQueue_;
};
