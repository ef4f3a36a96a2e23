#include "Panemoor/WebViewHelpers/WebView/KRTCookieTransferController.h"

#include <algorithm>
#include <system_error>

#include "Outside/Base/Coding.h"
#include "Outside/Base/FileSystem.h"
#include "Outside/Base/HighLevelDomain.h"
#include "Outside/Base/URL.h"
#include "Outside/Base/UUID.h"
#include "Outside/Log/Log.h"
#include "Panemoor/WebViewHelpers/WebView/_WebAppsLog.h"

using namespace outside;
using outside::webengine::HTTPCookie;

namespace {

std::string removingWwwDotPrefix(const std::string& s) { return s.rfind("www.", 0) == 0 ? s.substr(4) : s; }

}  // namespace

std::shared_ptr<KRTCookieTransferController> KRTCookieTransferController::sharedController() {
    static const auto controller = std::make_shared<KRTCookieTransferController>();
    return controller;
}

const std::vector<std::string>& KRTCookieTransferController::domainsToDisableCookieCopying() {
    // Sites whose sign-in spans several of their own domains: a web app given a copy of only
    // one of them ends up half signed in.
    static const std::vector<std::string> domains = {"zanticid.com", "zantic-account.com"};
    return domains;
}

KRTCookieTransferController::KRTCookieTransferController()
    : internalQueue_(dispatch::Queue::makeSerial("com.zantic.Velloway.cookieTransferQueue", dispatch::QoS::Utility)) {}

void KRTCookieTransferController::copyCookiesFromWebView(const std::shared_ptr<webengine::WebView>& webView,
                                                         const std::filesystem::path& folder,
                                                         std::function<void(bool)> completionHandler) {
    auto store = webView ? webView->configuration().websiteDataStore : nullptr;
    std::string domain;
    if (webView) {
        if (auto url = URL::parse(webView->url()); url && url->host()) domain = highLevelDomain(*url->host()).value_or(*url->host());
    }
    if (!store) {
        webAppsLog().error("Unable to find cookie store");
        internalQueue_->async([completionHandler] { completionHandler(false); });
        return;
    }
    const auto& excluded = domainsToDisableCookieCopying();
    if (std::find(excluded.begin(), excluded.end(), removingWwwDotPrefix(domain)) != excluded.end()) {
        webAppsLog().info("Skipping cookie copying due to quirks");
        internalQueue_->async([completionHandler] { completionHandler(false); });
        return;
    }
    _copyCookiesFromCookieStore(store, domain, folder, std::move(completionHandler));
}

void KRTCookieTransferController::_copyCookiesFromCookieStore(const std::shared_ptr<webengine::WebsiteDataStore>& store,
                                                              const std::string& matchingDomain, const std::filesystem::path& folder,
                                                              std::function<void(bool)> completionHandler) {
    // The staging folder holds credentials: only the owner may enter it.
    if (!createDirectories(folder, kOwnerOnlyDirectoryMode)) return completionHandler(false);
    auto queue = internalQueue_;
    store->httpCookieStore().getAllCookies([queue, matchingDomain, folder, completionHandler](std::vector<HTTPCookie> cookies) {
        queue->async([cookies = std::move(cookies), matchingDomain, folder, completionHandler] {
            for (const auto& cookie : cookies) {
                if (!cookie.belongsToDomain(matchingDomain)) continue;
                auto encoded = plist::encode(Value(cookie.properties()), plist::Format::XML);
                Status written = encoded ? writeFileAtomically(folder / (UUID::random().uuidString() + ".plist"), *encoded, kOwnerOnlyFileMode)
                                         : Status(encoded.error());
                if (!written) webAppsLog().error("Unable to write cookie to plist: {}", {log::Pub(written.error().localizedDescription())});
            }
            completionHandler(true);
        });
    });
}

void KRTCookieTransferController::copyCookiesFromFolderAtURL(const std::filesystem::path& folder,
                                                             const std::shared_ptr<webengine::WebsiteDataStore>& dataStore) {
    std::error_code ec;
    if (!std::filesystem::is_directory(std::filesystem::symlink_status(folder, ec))) return;
    std::vector<std::filesystem::path> entries;
    for (std::filesystem::directory_iterator it(folder, ec), end; !ec && it != end; it.increment(ec)) entries.push_back(it->path());
    if (ec) {
        webAppsLog().error("Unable to enumerate staged cookies directory: {}", {log::Pub(ec.message())});
        return;
    }
    for (const auto& entry : entries) {
        if (entry.extension() != ".plist") continue;
        if (std::filesystem::is_symlink(entry, ec)) continue;  // not ours: removed with the folder
        auto bytes = readFile(entry, kMaxStagedCookieBytes);
        Result<Value> properties = bytes ? plist::decode(*bytes) : Result<Value>(bytes.error());
        if (!properties) {
            webAppsLog().error("Unable to read cookie plist: {}", {log::Pub(properties.error().localizedDescription())});
            continue;
        }
        auto cookie = HTTPCookie::fromProperties(*properties);
        if (!cookie) {
            webAppsLog().error("Unable to initialize cookie with plist");
            continue;
        }
        if (dataStore) dataStore->httpCookieStore().setCookie(std::move(*cookie));
        if (!std::filesystem::remove(entry, ec) && ec)
            webAppsLog().error("Unable to remove cookie plist: {}", {log::Pub(ec.message())});
    }
    std::filesystem::remove_all(folder, ec);
    if (ec) webAppsLog().error("Unable to remove staged cookie directory: {}", {log::Pub(ec.message())});
}
