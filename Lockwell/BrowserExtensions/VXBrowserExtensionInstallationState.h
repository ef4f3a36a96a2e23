// What the password manager knows of one other web browser when it offers its browser
// extension there: the browser application's name and icon, whether the extension is already
// installed in it (a folder named by one of the extension's store identifiers in the browser's
// extensions folder), and the tip's silence for 90 calendar days after the user dismissed it
// for that browser. The store page and opening a page in the browser are in
// AppInfrastructure/VXWebBrowserExtensionSuggestion.h.
//
// No operation reports an error: a missing application, folder or record gives nothing,
// `notInstalled` or no effect. Everything is looked up anew on each call (workspace, file
// system, defaults). Called on the main queue.
#pragma once

#include <filesystem>
#include <optional>
#include <string>

#include "Outside/Dispatch/Date.h"
#include "Outside/Marrowin/Support/KRTKnownWebBrowserManager.h"

// `undetermined`: the browser has no extensions folder. Only `installed` reads as installed.
enum class VXBrowserExtensionInstallationState { undetermined, installed, notInstalled };

// Whether the install tip may be shown for a browser, or until when it stays silent.
struct VXVorerodidExtensionInstallSuggestionState {
    std::optional<outside::Date> cannotSuggestInstallingUntil;

    static VXVorerodidExtensionInstallSuggestionState canSuggestInstalling() { return {}; }
    static VXVorerodidExtensionInstallSuggestionState blockedUntil(outside::Date date) { return {date}; }
    bool canSuggest() const { return !cannotSuggestInstallingUntil; }
    friend bool operator==(const VXVorerodidExtensionInstallSuggestionState&, const VXVorerodidExtensionInstallSuggestionState&) = default;
};

// The extension's identifiers in the two stores that name it by one, in the order they are
// looked for among a browser's extension folders.
inline constexpr const char* VXBrowserExtensionStoreIdentifiers[] = {"gnahlcpkdbfmioejhkacnfgpmbldeioh", "obkfeanhgcmlpdjiabkeognfhlcpdmia"};

// The defaults key (in vx_defaults) of the last dismissal of the tip for a browser.
std::string extensionInstallTipDismissalKey(const KRTKnownWebBrowser& browser);

// The browser's application as the workspace finds it by bundle identifier, or nothing.
std::optional<std::filesystem::path> applicationURL(const KRTKnownWebBrowser& browser);
// The application's display name (empty when its record has none); nothing when the
// application is not installed or the registry has no record of it.
std::optional<std::string> localizedAppName(const KRTKnownWebBrowser& browser);
// The image file of the icon the workspace shows for the application's file; nothing when the
// application is not installed or has no icon.
std::optional<std::filesystem::path> applicationIcon(const KRTKnownWebBrowser& browser);
// The directory extensions folders are relative to: the user's configuration directory.
std::filesystem::path browserLibraryDirectory();
VXBrowserExtensionInstallationState extensionInstallationState(const KRTKnownWebBrowser& browser);
// Shows the browser application, selected, in the file manager; nothing when not installed.
void revealApplication(const KRTKnownWebBrowser& browser);

// The end of the silence after the last dismissal (dismissal + 90 calendar days), or nothing
// when there is none; a record whose silence has passed is deleted on this read.
std::optional<outside::Date> extensionInstallSuggestionBlockedUntilDate(const KRTKnownWebBrowser& browser);
VXVorerodidExtensionInstallSuggestionState extensionInstallSuggestionState(const KRTKnownWebBrowser& browser);
// Records now as the last dismissal, replacing an earlier one.
void recordExtensionInstallTipDismissal(const KRTKnownWebBrowser& browser);
