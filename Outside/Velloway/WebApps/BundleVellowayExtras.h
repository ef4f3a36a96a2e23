// The template application bundle of a standalone web app: the folder the web app runs from,
// whose "Contents/Info.plist" holds what the app knows of itself (its manifest among others).
// Its place is $LUMORA_WEB_APP_BUNDLE, unless a host sets it.
//
// Writing into the bundle happens between a begin and a finalize: begin takes an exclusive lock
// on the bundle (so two processes of the app never write it at once), finalize flushes the
// folder and lets go. Thread-safe.
#pragma once

#include <filesystem>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "Outside/Base/Bundle.h"

namespace outside {
class Defaults;
}

// The bundle of this shared library: the resources it ships (page scripts, lists, templates).
outside::Result<outside::Bundle> lumora_lumoraSharedBundle();

// The information property list key of the application's category type.
extern const char* const KRTDesqBundleLSApplicationCategoryTypeKey;

std::optional<std::filesystem::path> lumora_templateApplicationBundlePath();
// None goes back to the environment's answer.
void lumora_setTemplateApplicationBundlePath(std::optional<std::filesystem::path> path);

// The bundle's identifier ("CFBundleIdentifier" of its Info.plist). It names the web app's
// folders, so an identifier that could not be one folder's name (anything but letters, digits,
// ".", "-" and "_", or one starting with ".") counts as none. None without a bundle.
std::optional<std::string> lumora_templateApplicationBundleIdentifier();
// The name of the web application this process runs ("CFBundleName" of the bundle's
// Info.plist); none in the browser itself.
std::optional<std::string> lumora_currentTemplateApplicationName();
// Whether this process is a standalone web app: it runs from a template application bundle
// that has an identifier.
bool lumora_isWebAppProxy();
// The Info.plist boolean that marks a web app bundle the guided-browsing service starts.
extern const char* const KRTWebAppProxyForGuidedBrowsingKey;
// Whether this process is a standalone web app started for guided browsing: a web app whose
// bundle's Info.plist holds KRTWebAppProxyForGuidedBrowsingKey true. Such a process never takes
// over the browser's extensions and never gives an extension the app's site by itself.
bool lumora_isWebAppProxyForGuidedBrowsing();
// The library folder of a web app's container: "<data home>/lumora/Containers/<identifier>/Library".
// None for an identifier that cannot name a folder.
std::optional<std::filesystem::path> lumora_webAppContainerLibraryDirectory(const std::string& bundleIdentifier);
// The running web app's settings folder, "Settings" in its container's library; none outside
// a web app.
std::optional<std::filesystem::path> lumora_webAppSettingsDirectoryURL();

// The defaults of the template application this process runs (the domain named by its bundle
// identifier); null outside a web app.
std::shared_ptr<outside::Defaults> lumora_templateApplicationDefaults();
// The folder of the released browser's extension settings (its default profile's,
// "<data home>/lumora/Browser/Extensions"), as a web app sees it.
std::filesystem::path lumora_webExtensionsSettingsDirectoryURLForProductionLumora();
// The folder of this browser's settings: "<data home>/lumora/Browser" unless the process chose
// another (a browser run on another profile folder; empty chooses the default again).
std::filesystem::path lumora_browserSettingsDirectoryURL();
void lumora_setBrowserSettingsDirectoryURL(std::filesystem::path directory);
// The settings folder of the browser's container: the browser's settings folder. The engine's
// extension storage lives beside it ("Wevcore/WebExtensions" in the folder that holds it).
std::filesystem::path lumora_containerSettingsDirectory();
// The folder of the default profile's extension settings: "Extensions" in the browser's settings.
std::filesystem::path lumora_webExtensionsSettingsDirectoryURL();
// The folder of a named profile, "Profiles/<identifier>" in the browser's settings, made when
// missing and asked to; none for an identifier that cannot name a folder, or one that could not
// be made.
std::optional<std::filesystem::path> lumora_profileDirectoryURLWithID(const std::string& identifier, bool createIfNeeded);
// The extension settings file of every web app there is: "<directory>/<settingsFileName>" in
// the settings folder of each web app container (see above), in the order of the containers'
// names. Containers whose file does not exist are left out.
std::vector<std::filesystem::path> lumora_webAppExtensionSettingsURLsWithDirectory(std::string_view directory, std::string_view settingsFileName);

// False when there is no bundle, its Contents folder is missing, or another update of it is in
// progress (in this process or another).
bool lumora_updateTemplateApplicationBundle();
// False when no update is in progress or the folder could not be flushed.
bool lumora_finalizeTemplateApplicationBundle();
