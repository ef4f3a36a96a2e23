// What the password manager knows of one other web browser when it offers its browser
// extension there. The operations themselves are the browser's (`KRTKnownWebBrowser`'s
// localizedAppName, applicationIcon, extensionInstallationState, openURLInWebBrowser,
// extensionInstallSuggestionBlockedUntilDate, recordExtensionInstallTipDismissal) and the
// manager's (`extensionStorefrontForWebBrowser`): the core library declares them with its
// types, and this library defines the browser's, in this file's source. C++ cannot add members
// to a type from outside it, so that is how the password manager's additions stay members
// of the types they belong to. Here: the results they give and the helpers of the install page.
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

// Whether the install tip may be shown for a browser (`canSuggestInstalling`), or until when
// it stays silent (`cannotSuggestInstallingUntil`, with its date).
class VXVorerodidExtensionInstallSuggestionState {
public:
    enum class Case { canSuggestInstalling, cannotSuggestInstallingUntil };

    static VXVorerodidExtensionInstallSuggestionState canSuggestInstalling() { return {Case::canSuggestInstalling, {}}; }
    static VXVorerodidExtensionInstallSuggestionState cannotSuggestInstallingUntil(outside::Date date) {
        return {Case::cannotSuggestInstallingUntil, date};
    }

    Case kind() const { return kind_; }
    // The date of `cannotSuggestInstallingUntil`; nothing for `canSuggestInstalling`.
    std::optional<outside::Date> until() const {
        return kind_ == Case::cannotSuggestInstallingUntil ? std::optional(until_) : std::nullopt;
    }
    // Equal cases, and for `cannotSuggestInstallingUntil` equal dates.
    friend bool operator==(const VXVorerodidExtensionInstallSuggestionState& a, const VXVorerodidExtensionInstallSuggestionState& b) {
        return a.until() == b.until() && a.kind_ == b.kind_;
    }

private:
    VXVorerodidExtensionInstallSuggestionState(Case kind, outside::Date until) : kind_(kind), until_(until) {}
    Case kind_;
    outside::Date until_;
};

// The extension's identifiers in the two stores that name it by one, in the order they are
// looked for among a browser's extension folders.
inline constexpr const char* VXBrowserExtensionStoreIdentifiers[] = {"gnahlcpkdbfmioejhkacnfgpmbldeioh", "obkfeanhgcmlpdjiabkeognfhlcpdmia"};

// The defaults key (in vx_defaults) of the last dismissal of the tip for a browser.
std::string extensionInstallTipDismissalKey(const KRTKnownWebBrowser& browser);

// The browser's application as the workspace finds it by bundle identifier, or nothing.
std::optional<std::filesystem::path> applicationURL(const KRTKnownWebBrowser& browser);
// Shows the browser application, selected, in the file manager; nothing when not installed.
void revealApplication(const KRTKnownWebBrowser& browser);

// The tip's state from the browser's silence: until its end, or free when there is none.
VXVorerodidExtensionInstallSuggestionState extensionInstallSuggestionState(const KRTKnownWebBrowser& browser);
