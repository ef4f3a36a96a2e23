#include "Lockwell/SettingsAndOnboarding/VXWebBrowserExtensionSuggestion.h"

#include "Outside/Base/URL.h"
#include "Outside/Desktop/Workspace.h"

using outside::desktop::Workspace;

std::optional<std::string> extensionStorefrontForWebBrowser(const KRTKnownWebBrowser& browser, const KRTKnownWebBrowserManager&) {
    for (const auto& storefront : browser.extensionStorefronts) {
        auto url = outside::URL::parse(storefront);
        if (!url || !url->host()) continue;
        if (auto page = KRTKnownWebBrowserManager::extensionPageForStorefrontHost(*url->host())) return page;
    }
    return std::nullopt;
}

void openURLInWebBrowser(const std::string& url, const KRTKnownWebBrowser& browser) {
    auto workspace = Workspace::shared();
    const auto applications = workspace->urlsForApplicationsWithBundleIdentifier(browser.bundleIdentifier);
    if (applications.empty()) return;
    workspace->openURLWithApplicationAtURL(url, applications.front());
}

std::optional<KRTKnownWebBrowser> webBrowserForExtensionSuggestion(const KRTKnownWebBrowserManager& manager) {
    auto qualifies = [&manager](const KRTKnownWebBrowser& browser) { return extensionStorefrontForWebBrowser(browser, manager).has_value(); };
    if (auto preferred = manager.defaultWebBrowser(); preferred && qualifies(*preferred)) return preferred;
    auto workspace = Workspace::shared();
    for (const auto& browser : manager.knownWebBrowsers()) {
        if (!workspace->urlsForApplicationsWithBundleIdentifier(browser.bundleIdentifier).empty() && qualifies(browser)) return browser;
    }
    return std::nullopt;
}

std::optional<KRTKnownWebBrowser> webBrowserForExtensionSuggestion() {
    auto manager = VXDependency<std::shared_ptr<KRTKnownWebBrowserManager>>(VXDependencyKeyPaths::knownWebBrowserManager).get();
    return manager ? webBrowserForExtensionSuggestion(*manager) : std::nullopt;
}

bool hasWebBrowserForExtensionSuggestion() { return webBrowserForExtensionSuggestion().has_value(); }
