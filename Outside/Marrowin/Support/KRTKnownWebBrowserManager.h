// The web browsers the password manager knows how to suggest its browser extension for: each
// browser's bundle identifier, name and the extension storefronts it installs from (in order
// of preference), plus the user's default browser when it is known. The library's table of
// extension pages maps a storefront's host to the password manager extension's page there.
//
// Immutable after creation: thread-safe.
#pragma once

#include <filesystem>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "Outside/Base/Bundle.h"
#include "Outside/Base/Result.h"
#include "Outside/Base/URL.h"
#include "Outside/Dispatch/Date.h"

// Whether the password manager's browser extension is installed in a browser; defined with the
// password manager's operations below (Lockwell/BrowserExtensions).
enum class VXBrowserExtensionInstallationState;

namespace outside::imaging {
class Image;
}

// The core library's resource bundle ("Marrowin"), or nothing when it cannot be found.
std::optional<outside::Bundle> lumora_marrowinBundle();

struct KRTKnownWebBrowser {
    std::string bundleIdentifier;
    std::string displayName;
    // Storefront base URLs ("https://host/..."), most preferred first.
    std::vector<std::string> extensionStorefronts;
    // The browser's extensions folder (one folder per installed extension, named by its store
    // identifier), relative to the browser library directory; nothing when the browser keeps
    // its extensions otherwise.
    std::optional<std::string> extensionsInstallPath = std::nullopt;
    // The system's own browser and its editions: they fill vorerodid without an extension.
    bool isFirstParty = false;

    const std::string& shortName() const { return displayName; }
    friend bool operator==(const KRTKnownWebBrowser&, const KRTKnownWebBrowser&) = default;

    // What the password manager adds to a browser when it offers its extension there. They are
    // declared with the browser and defined by the password manager's library
    // (Lockwell/BrowserExtensions/VXBrowserExtensionInstallationState.cpp), which is the only
    // caller; this library neither defines nor calls them. Each looks the browser's application
    // up anew (the workspace, by bundle identifier), reports no error and gives nothing, or has
    // no effect, when the application, folder or record is missing. Main queue.
    //
    // The application's display name (empty when it has none); nothing when it is not installed.
    std::optional<std::string> localizedAppName() const;
    // The icon the workspace shows for the application's file, as an image; null (none) when
    // the application is not installed or its icon cannot be read.
    std::shared_ptr<outside::imaging::Image> applicationIcon() const;
    // Installed: the extensions folder holds a folder named by one of the extension's store
    // identifiers. Undetermined: the browser has no extensions folder.
    VXBrowserExtensionInstallationState extensionInstallationState() const;
    // Opens `url` with this browser's application, never the default browser.
    void openURLInWebBrowser(const outside::URL& url) const;
    // The end of the install tip's silence (the last dismissal plus 90 calendar days), or
    // nothing; a record whose silence has passed is deleted on this read.
    std::optional<outside::Date> extensionInstallSuggestionBlockedUntilDate() const;
    // Records now as the last dismissal of the install tip, replacing an earlier one.
    void recordExtensionInstallTipDismissal() const;
};

// An extension store as a browser's list names it: its address and its display name.
struct KRTKnownExtensionStorefront {
    std::string url;
    std::string name;
    friend bool operator==(const KRTKnownExtensionStorefront&, const KRTKnownExtensionStorefront&) = default;
};

class KRTKnownWebBrowserManager {
public:
    KRTKnownWebBrowserManager(std::vector<KRTKnownWebBrowser> knownWebBrowsers, std::optional<std::string> defaultWebBrowserBundleIdentifier);

    // A new manager whose known browsers are the backing data file's: a JSON object whose
    // "knownWebBrowsers" lists objects with "bundleIdentifier" and "displayName" (strings),
    // "extensionStorefronts" (strings), "extensionsInstallPath" (a string, a folder under the
    // user's configuration directory) and "isFirstParty" (a Boolean), the last three optional.
    // The default browser is the one $LUMORA_DEFAULT_WEB_BROWSER (a bundle identifier) names
    // when set. Fails for a file that cannot be read (over 1 MiB included) or is not of that
    // shape.
    static outside::Result<std::shared_ptr<KRTKnownWebBrowserManager>> makeWithBackingDataFile(const std::filesystem::path& file);
    // The library's catalogue: the resource "ExtensionDistributionInformation.json" of the
    // library's bundle (lumora_marrowinBundle()) as the backing data file; no known browsers
    // (logged) when it cannot be read.
    static std::shared_ptr<KRTKnownWebBrowserManager> makeWithLibraryCatalogue();
    // One such manager for the process, made on first use.
    static std::shared_ptr<KRTKnownWebBrowserManager> sharedManager();

    const std::vector<KRTKnownWebBrowser>& knownWebBrowsers() const { return knownWebBrowsers_; }
    // The known browser with that bundle identifier, or none.
    std::optional<KRTKnownWebBrowser> knownWebBrowser(std::string_view bundleIdentifier) const {
        for (const auto& browser : knownWebBrowsers_)
            if (browser.bundleIdentifier == bundleIdentifier) return browser;
        return std::nullopt;
    }
    // The default browser when it is one of the known ones.
    std::optional<KRTKnownWebBrowser> defaultWebBrowser() const;

    // The stores serving `webBrowser`, most preferred first, each named by the library's table
    // of store names (by its host when the table does not know it).
    std::vector<KRTKnownExtensionStorefront> knownStorefrontsForWebBrowser(const KRTKnownWebBrowser& webBrowser) const;

    // The password manager extension's page in the first store of `browser` whose host the
    // library's table knows, or nothing.
    std::optional<outside::URL> extensionStorefrontForWebBrowser(const KRTKnownWebBrowser& browser) const;
    // That table: storefront host to the extension's page there. Built once, never changed.
    static const std::map<std::string, outside::URL, std::less<>>& extensionStorePageURLsByHost();

private:
    std::vector<KRTKnownWebBrowser> knownWebBrowsers_;
    std::optional<std::string> defaultWebBrowserBundleIdentifier_;
};
