// Which web browser the password manager suggests its browser extension for, where that
// extension's page is in the browser's storefront, and opening a page in a given browser.
// Browsers come from the known web browser manager; whether a browser is there comes from
// the workspace. Main queue only.
#pragma once

#include <memory>
#include <optional>
#include <string>

#include "Lockwell/Model/VXAccountStore.h"
#include "Lockwell/Model/VXDependency.h"
#include "Outside/Marrowin/Support/KRTKnownWebBrowserManager.h"

namespace VXDependencyKeyPaths {
// The known web browser manager the account store hands out (the process's shared one while
// there is no account store).
inline constexpr VXDependencyKeyPath<std::shared_ptr<KRTKnownWebBrowserManager>> knownWebBrowserManager{
    "knownWebBrowserManager", [](VXDependencyStore& s) {
        auto store = s.accountStore();
        return store ? store->knownWebBrowserManager() : KRTKnownWebBrowserManager::sharedManager();
    }};
}  // namespace VXDependencyKeyPaths

// The page of the password manager's extension in the first of the browser's storefronts that
// the library's table knows, or nothing.
std::optional<std::string> extensionStorefrontForWebBrowser(const KRTKnownWebBrowser& browser, const KRTKnownWebBrowserManager& manager);

// Opens `url` with the browser's application when the workspace finds it; otherwise nothing.
void openURLInWebBrowser(const std::string& url, const KRTKnownWebBrowser& browser);

// The default browser when it lacks the extension and its extension page is known, else the
// first known browser whose application is there, lacks the extension and has a known page
// (tested in that order). Asked anew at each call.
std::optional<KRTKnownWebBrowser> suggestedWebBrowser(const KRTKnownWebBrowserManager& manager);
// Through the dependency store's manager.
std::optional<KRTKnownWebBrowser> suggestedWebBrowser();
bool hasSuggestedWebBrowser();
