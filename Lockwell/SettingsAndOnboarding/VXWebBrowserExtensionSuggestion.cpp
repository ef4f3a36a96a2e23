#include "Lockwell/SettingsAndOnboarding/VXWebBrowserExtensionSuggestion.h"

#include "Lockwell/BrowserExtensions/VXBrowserExtensionInstallationState.h"
#include "Outside/Base/URL.h"
#include "Outside/Desktop/Workspace.h"

using outside::desktop::Workspace;

std::optional<std::string> extensionStorefrontForWebBrowser(const KRTKnownWebBrowser& browser, const KRTKnownWebBrowserManager& manager) {
    for (const auto& storefront : manager.knownStorefrontsForWebBrowser(browser)) {
        auto url = outside::URL::parse(storefront.url);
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

std::optional<KRTKnownWebBrowser> suggestedWebBrowser(const KRTKnownWebBrowserManager& manager) {
    auto lacksExtension = [](const KRTKnownWebBrowser& browser) {
        return extensionInstallationState(browser) != VXBrowserExtensionInstallationState::installed;
    };
    auto hasPage = [&manager](const KRTKnownWebBrowser& browser) { return extensionStorefrontForWebBrowser(browser, manager).has_value(); };
    if (auto preferred = manager.defaultWebBrowser(); preferred && lacksExtension(*preferred) && hasPage(*preferred)) return preferred;
    auto workspace = Workspace::shared();
    for (const auto& browser : manager.knownWebBrowsers()) {
        // Only a browser that runs now: one merely installed is not what the person uses.
        if (workspace->runningApplicationsWithBundleIdentifier(browser.bundleIdentifier).empty()) continue;
        if (lacksExtension(browser) && hasPage(browser)) return browser;
    }
    return std::nullopt;
}

std::optional<KRTKnownWebBrowser> suggestedWebBrowser() {
    auto manager = VXDependency<std::shared_ptr<KRTKnownWebBrowserManager>>(VXDependencyKeyPaths::knownWebBrowserManager).get();
    return manager ? suggestedWebBrowser(*manager) : std::nullopt;
}

bool hasSuggestedWebBrowser() { return suggestedWebBrowser().has_value(); }
