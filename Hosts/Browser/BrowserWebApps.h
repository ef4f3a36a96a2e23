// Web apps made from the browser's page (`--add-web-app`) and run by it (`--web-app BUNDLE`).
//
// Adding: the page's manifest is asked of the engine once (`KRTApplicationManifestFetcher`; a
// page without one gets a manifest of its title and address), its icons are downloaded and
// chosen, and the web app's template bundle is written into the user's Applications folder
// (<data home>/lumora/Applications/<identifier>): its Info.plist holds the identifier, the name
// and the manifest under "Manifest", "WevManifestURL" and "WevManifestIconKind", its
// Resources the chosen icon. A desktop entry in $XDG_DATA_HOME/applications starts it. The
// site's cookies are staged for the web app's store (`KRTCookieTransferController`), which
// takes them in when the web app first makes it, so the web app starts signed in.
//
// What a site declares never steers a path or a command: the bundle's folder and the desktop
// entry's file are named by an identifier made here (a fresh UUID), the name goes only into
// the Info.plist (encoded) and the entry's Name= (escaped, one line), and the Exec line quotes
// the program's and the bundle's paths.
//
// Running: the web app process reads its manifest from its bundle and, once its page has
// loaded, writes a changed manifest back (`lumora_persistUpdatedManifestIfNeeded`).
//
// Main queue.
#pragma once

#include <filesystem>
#include <functional>
#include <string>

#include "Outside/Base/Result.h"
#include "Outside/WebEngine/ApplicationManifest.h"
#include "Outside/WebEngine/WebView.h"

namespace lumora::browser {

struct WebAppInstallation {
    std::string identifier;
    std::string name;
    std::filesystem::path bundle;
    std::filesystem::path desktopEntry;
};

// Where a web app goes: its bundle under `applications`, its desktop entry under
// `desktopEntries`, started by `program`.
struct WebAppPlaces {
    std::filesystem::path applications;
    std::filesystem::path desktopEntries;
    std::filesystem::path program;
    // The user's Applications folder, $XDG_DATA_HOME/applications and this program.
    static outside::Result<WebAppPlaces> user();
};

// Adds the page of `view` as a web app; the completion gets what was written or why nothing was.
void addPageAsWebApp(const outside::webengine::WebViewPtr& view, const WebAppPlaces& places,
                     std::function<void(outside::Result<WebAppInstallation>)> completion);

// Writes the web app of `manifest` (its name, icon kind and images already chosen).
outside::Result<WebAppInstallation> writeWebApp(outside::webengine::ApplicationManifest& manifest, const WebAppPlaces& places);

// After the web app's page has loaded: its manifest and icons asked of the page again, and the
// bundle's manifest replaced when it changed, its icon with it. The completion gets whether the
// bundle was written.
void updateWebAppManifestFromPage(const outside::webengine::WebViewPtr& view, std::function<void(bool)> completion);

}  // namespace lumora::browser
