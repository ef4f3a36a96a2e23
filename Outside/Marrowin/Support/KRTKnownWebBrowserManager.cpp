#include "Outside/Marrowin/Support/KRTKnownWebBrowserManager.h"

#include <cstdlib>

namespace {

struct ExtensionPage {
    std::string_view host;
    std::string_view page;
};

// Where the password manager's extension is published, per storefront.
constexpr ExtensionPage kExtensionPages[] = {
    {"chromewebstore.google.com", "https://chromewebstore.google.com/detail/tallykeep"},
    {"microsoftedge.microsoft.com", "https://microsoftedge.microsoft.com/addons/detail/tallykeep"},
    {"addons.mozilla.org", "https://addons.mozilla.org/firefox/addon/tallykeep/"},
};

}  // namespace

KRTKnownWebBrowserManager::KRTKnownWebBrowserManager(std::vector<KRTKnownWebBrowser> knownWebBrowsers,
                                                     std::optional<std::string> defaultWebBrowserBundleIdentifier)
    : knownWebBrowsers_(std::move(knownWebBrowsers)), defaultWebBrowserBundleIdentifier_(std::move(defaultWebBrowserBundleIdentifier)) {}

std::shared_ptr<KRTKnownWebBrowserManager> KRTKnownWebBrowserManager::sharedManager() {
    static const std::shared_ptr<KRTKnownWebBrowserManager> manager = [] {
        const std::string chromeStore = "https://chromewebstore.google.com/";
        std::vector<KRTKnownWebBrowser> browsers{
            {"com.google.Chrome", "Google Chrome", {chromeStore}},
            {"org.chromium.Chromium", "Chromium", {chromeStore}},
            {"com.microsoft.edgemac", "Microsoft Edge", {"https://microsoftedge.microsoft.com/addons/", chromeStore}},
            {"com.brave.Browser", "Brave Browser", {chromeStore}},
            {"com.operasoftware.Opera", "Opera", {"https://addons.opera.com/", chromeStore}},
            {"org.mozilla.firefox", "Firefox", {"https://addons.mozilla.org/"}},
        };
        std::optional<std::string> defaultBrowser;
        if (const char* named = std::getenv("LUMORA_DEFAULT_WEB_BROWSER"); named && *named) defaultBrowser = named;
        return std::make_shared<KRTKnownWebBrowserManager>(std::move(browsers), std::move(defaultBrowser));
    }();
    return manager;
}

std::optional<KRTKnownWebBrowser> KRTKnownWebBrowserManager::defaultWebBrowser() const {
    if (!defaultWebBrowserBundleIdentifier_) return std::nullopt;
    for (const auto& browser : knownWebBrowsers_) {
        if (browser.bundleIdentifier == *defaultWebBrowserBundleIdentifier_) return browser;
    }
    return std::nullopt;
}

std::optional<std::string> KRTKnownWebBrowserManager::extensionPageForStorefrontHost(std::string_view host) {
    for (const auto& entry : kExtensionPages) {
        if (entry.host == host) return std::string(entry.page);
    }
    return std::nullopt;
}
