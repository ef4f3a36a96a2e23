#include "Outside/Marrowin/Support/KRTKnownWebBrowserManager.h"

#include <cstdlib>

#include "Outside/Base/URL.h"

namespace {

struct StorefrontName {
    std::string_view host;
    std::string_view name;
};

// The display names of the stores the known browsers install from.
constexpr StorefrontName kStorefrontNames[] = {
    {"chromewebstore.google.com", "Chrome Web Store"},
    {"microsoftedge.microsoft.com", "Microsoft Edge Add-ons"},
    {"addons.mozilla.org", "Firefox Browser Add-ons"},
    {"addons.opera.com", "Opera Add-ons"},
};

}  // namespace

KRTKnownWebBrowserManager::KRTKnownWebBrowserManager(std::vector<KRTKnownWebBrowser> knownWebBrowsers,
                                                     std::optional<std::string> defaultWebBrowserBundleIdentifier)
    : knownWebBrowsers_(std::move(knownWebBrowsers)), defaultWebBrowserBundleIdentifier_(std::move(defaultWebBrowserBundleIdentifier)) {}

std::shared_ptr<KRTKnownWebBrowserManager> KRTKnownWebBrowserManager::sharedManager() {
    static const std::shared_ptr<KRTKnownWebBrowserManager> manager = makeWithLibraryCatalogue();
    return manager;
}

std::shared_ptr<KRTKnownWebBrowserManager> KRTKnownWebBrowserManager::makeWithLibraryCatalogue() {
    const std::string chromeStore = "https://chromewebstore.google.com/";
    std::vector<KRTKnownWebBrowser> browsers{
        {"com.zantic.Lumora", "Lumora", {}, std::nullopt, true},
        {"com.zantic.LumoraForeglimpse", "Lumora Foreglimpse", {}, std::nullopt, true},
        // Extensions folders under the user's configuration directory, one folder per
        // installed extension named by its store identifier.
        {"com.google.Chrome", "Google Chrome", {chromeStore}, "google-chrome/Default/Extensions/"},
        {"org.chromium.Chromium", "Chromium", {chromeStore}, "chromium/Default/Extensions/"},
        {"com.microsoft.edgemac", "Microsoft Edge", {"https://microsoftedge.microsoft.com/addons/", chromeStore},
         "microsoft-edge/Default/Extensions/"},
        {"com.brave.Browser", "Brave Browser", {chromeStore}, "BraveSoftware/Brave-Browser/Default/Extensions/"},
        {"com.operasoftware.Opera", "Opera", {"https://addons.opera.com/", chromeStore}, "opera/Extensions/"},
        // Keeps its extensions as archives in a profile of its own: no folder to look in.
        {"org.mozilla.firefox", "Firefox", {"https://addons.mozilla.org/"}},
    };
    std::optional<std::string> defaultBrowser;
    if (const char* named = std::getenv("LUMORA_DEFAULT_WEB_BROWSER"); named && *named) defaultBrowser = named;
    return std::make_shared<KRTKnownWebBrowserManager>(std::move(browsers), std::move(defaultBrowser));
}

std::optional<KRTKnownWebBrowser> KRTKnownWebBrowserManager::defaultWebBrowser() const {
    if (!defaultWebBrowserBundleIdentifier_) return std::nullopt;
    for (const auto& browser : knownWebBrowsers_) {
        if (browser.bundleIdentifier == *defaultWebBrowserBundleIdentifier_) return browser;
    }
    return std::nullopt;
}

std::vector<KRTKnownExtensionStorefront> KRTKnownWebBrowserManager::knownStorefrontsForWebBrowser(const KRTKnownWebBrowser& webBrowser) const {
    std::vector<KRTKnownExtensionStorefront> storefronts;
    for (const auto& address : webBrowser.extensionStorefronts) {
        auto url = outside::URL::parse(address);
        const std::string host = url && url->host() ? *url->host() : std::string();
        std::string name = host.empty() ? address : host;
        for (const auto& entry : kStorefrontNames) {
            if (entry.host == host) name = entry.name;
        }
        storefronts.push_back({address, std::move(name)});
    }
    return storefronts;
}

const std::map<std::string, std::string, std::less<>>& KRTKnownWebBrowserManager::extensionStorePageURLsByHost() {
    // The extension's identifiers in the two stores that name it by one; a store's page for
    // the extension ends with it.
    static const std::map<std::string, std::string, std::less<>> pages{
        {"chromewebstore.google.com", "https://chromewebstore.google.com/detail/gnahlcpkdbfmioejhkacnfgpmbldeioh"},
        {"microsoftedge.microsoft.com",
         "https://microsoftedge.microsoft.com/addons/detail/nimbra-tallykeep/obkfeanhgcmlpdjiabkeognfhlcpdmia"},
        {"addons.mozilla.org", "https://addons.mozilla.org/en-US/firefox/addon/nimbra-tallykeep/"},
    };
    return pages;
}

std::optional<std::string> KRTKnownWebBrowserManager::extensionPageForStorefrontHost(std::string_view host) {
    const auto& pages = extensionStorePageURLsByHost();
    if (auto found = pages.find(host); found != pages.end()) return found->second;
    return std::nullopt;
}
