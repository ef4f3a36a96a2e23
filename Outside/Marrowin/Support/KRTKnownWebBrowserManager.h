// The web browsers the password manager knows how to suggest its browser extension for: each
// browser's bundle identifier, name and the extension storefronts it installs from (in order
// of preference), plus the user's default browser when it is known. The library's table of
// extension pages maps a storefront's host to the password manager extension's page there.
//
// Immutable after creation: thread-safe.
#pragma once

#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

struct KRTKnownWebBrowser {
    std::string bundleIdentifier;
    std::string displayName;
    // Storefront base URLs ("https://host/..."), most preferred first.
    std::vector<std::string> extensionStorefronts;
    friend bool operator==(const KRTKnownWebBrowser&, const KRTKnownWebBrowser&) = default;
};

class KRTKnownWebBrowserManager {
public:
    KRTKnownWebBrowserManager(std::vector<KRTKnownWebBrowser> knownWebBrowsers, std::optional<std::string> defaultWebBrowserBundleIdentifier);

    // The browsers of the built-in table, with the default browser named by
    // $LUMORA_DEFAULT_WEB_BROWSER (a bundle identifier) when set.
    static std::shared_ptr<KRTKnownWebBrowserManager> sharedManager();

    const std::vector<KRTKnownWebBrowser>& knownWebBrowsers() const { return knownWebBrowsers_; }
    // The default browser when it is one of the known ones.
    std::optional<KRTKnownWebBrowser> defaultWebBrowser() const;

    // The extension's page for a storefront host of the library's table, or nothing.
    static std::optional<std::string> extensionPageForStorefrontHost(std::string_view host);

private:
    std::vector<KRTKnownWebBrowser> knownWebBrowsers_;
    std::optional<std::string> defaultWebBrowserBundleIdentifier_;
};
