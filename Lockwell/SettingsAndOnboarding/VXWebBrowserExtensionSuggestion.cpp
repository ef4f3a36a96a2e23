/*
 * Picks a browser by asking each candidate two questions, whether it lacks the extension and
 * whether its page is known, and stops at the first that passes both.
 */
#include "Lockwell/SettingsAndOnboarding/VXWebBrowserExtensionSuggestion.h"

#include "Lockwell/BrowserExtensions/VXBrowserExtensionInstallationState.h"
#include "Outside/Desktop/Workspace.h"

using outside::desktop::Workspace;

std::optional<KRTKnownWebBrowser> suggestedWebBrowser(const KRTKnownWebBrowserManager& manager) {
    // Every state other than installed counts as lacking the extension.
    auto lacksExtension = [](const KRTKnownWebBrowser& browser) {
        return browser.extensionInstallationState() != VXBrowserExtensionInstallationState::installed;
    };
    auto hasPage = [&manager](const KRTKnownWebBrowser& browser) { return manager.extensionStorefrontForWebBrowser(browser).has_value(); };
    // The default browser is not required to be running. If it fails either test, the search goes
    // on to the known browsers.
    if (auto preferred = manager.defaultWebBrowser(); preferred && lacksExtension(*preferred) && hasPage(*preferred)) return preferred;
    auto workspace = Workspace::shared();
    // The manager's order decides: when two running browsers both qualify, the earlier one is
    // returned.
    for (const auto& browser : manager.knownWebBrowsers()) {
        // Only a browser that runs now: one merely installed is not what the person uses.
        if (workspace->runningApplicationsWithBundleIdentifier(browser.bundleIdentifier).empty()) continue;
        if (lacksExtension(browser) && hasPage(browser)) return browser;
    }
    return std::nullopt;
}

std::optional<KRTKnownWebBrowser> suggestedWebBrowser() {
    auto manager = VXDependency<std::shared_ptr<KRTKnownWebBrowserManager>>(VXDependencyKeyPaths::knownWebBrowserManager).get();
    // Without a manager there is no suggestion, so hasSuggestedWebBrowser answers false.
    return manager ? suggestedWebBrowser(*manager) : std::nullopt;
}

bool hasSuggestedWebBrowser() { return suggestedWebBrowser().has_value(); }
