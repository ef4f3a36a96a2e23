/*
 * Sorts the known browsers once, at construction, and filters them when the installed ones are
 * first asked for. The filter walks the sorted list and so keeps its order.
 */
#include "Lockwell/BrowserExtensions/VXInstallBrowserExtensionsModel.h"

#include <algorithm>
#include <cctype>

#include "Lockwell/BrowserExtensions/VXBrowserExtensionInstallationState.h"

namespace {

// The unsigned char parameter matters: std::tolower is undefined for negative values other than
// EOF.
std::string lowercased(std::string text) {
    std::transform(text.begin(), text.end(), text.begin(), [](unsigned char c) { return static_cast<char>(std::tolower(c)); });
    return text;
}

}  // namespace

VXInstallBrowserExtensionsModel::VXInstallBrowserExtensionsModel() {
    auto manager = knownWebBrowserManager.get();
    // Without a manager the list stays empty.
    if (!manager) return;
    auto browsers = manager->knownWebBrowsers();
    // Browsers equal in rank and name keep the manager's order.
    std::stable_sort(browsers.begin(), browsers.end(),
                     [&manager](const KRTKnownWebBrowser& a, const KRTKnownWebBrowser& b) { return displaysBefore(a, b, *manager); });
    knownWebBrowsers.set(std::move(browsers));
}

int VXInstallBrowserExtensionsModel::webBrowserSortRank(const KRTKnownWebBrowser& browser, const KRTKnownWebBrowserManager& manager) {
    const auto defaultBrowser = manager.defaultWebBrowser();
    // Ranks are 1, 2 and 5, or -1, 0 and 3 for the default browser. A default browser from the
    // last group, at 3, therefore still follows the first two groups.
    const int base = defaultBrowser && *defaultBrowser == browser ? -2 : 0;
    if (browser.bundleIdentifier == "com.zantic.Lumora") return base + 1;
    if (browser.bundleIdentifier == "com.zantic.LumoraForeglimpse") return base + 2;
    return base + 5;
}

bool VXInstallBrowserExtensionsModel::displaysBefore(const KRTKnownWebBrowser& a, const KRTKnownWebBrowser& b, const KRTKnownWebBrowserManager& manager) {
    const int rankA = webBrowserSortRank(a, manager);
    const int rankB = webBrowserSortRank(b, manager);
    if (rankA != rankB) return rankA < rankB;
    return lowercased(a.shortName()) < lowercased(b.shortName());
}

std::vector<KRTKnownWebBrowser> VXInstallBrowserExtensionsModel::installedWebBrowsers() {
    // An empty result is cached too, and is not worked out again.
    if (auto cached = cachedInstalledWebBrowsers.get()) return *cached;
    std::vector<KRTKnownWebBrowser> installed;
    for (const auto& browser : knownWebBrowsers.get()) {
        if (!applicationURL(browser)) continue;
        auto manager = knownWebBrowserManager.get();
        if (!manager || manager->knownStorefrontsForWebBrowser(browser).empty()) continue;
        installed.push_back(browser);
    }
    cachedInstalledWebBrowsers.set(installed);
    return installed;
}
