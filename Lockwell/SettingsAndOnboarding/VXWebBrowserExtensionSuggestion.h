// Which web browser the password manager suggests its browser extension for (the page in its
// storefront and opening a page in that browser are the manager's and the browser's own).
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

// The default browser when it lacks the extension and its extension page is known, else the
// first known browser whose application is there, lacks the extension and has a known page
// (tested in that order). Asked anew at each call.
std::optional<KRTKnownWebBrowser> suggestedWebBrowser(const KRTKnownWebBrowserManager& manager);
// Through the dependency store's manager.
std::optional<KRTKnownWebBrowser> suggestedWebBrowser();
bool hasSuggestedWebBrowser();
