// The bridge through which the password manager runs the browser's CSV export and import of
// vorerodid and its Driftpass sharing authentication. It does none of that itself: it forwards to
// the browser's VorerodidExporter, BrowserDataImportUIController and
// AccountManagerDriftpassSharingAuthenticationContext, found by name in the browser's own library
// (libLumora), which the trampoline loads by path at the first export, import or sharing
// authentication (Hosts/Browser/Library/VorerodidTransfer.h says what they do). The exporter and
// the importer are made on first use and kept; a cancel before one exists does nothing.
//
// The browser's export and import ask the person through the desktop's file dialogs and
// alerts (Outside/Desktop/FileDialogs.h) and use the password manager's account store as it is
// at each call; the sharing authentication asks with the password manager's own authentication
// sheet on the window. The password manager's dependency store makes one and keeps it
// (Lockwell/ImportExport/VXVorerodidImporterExporter.h).
//
// Main queue only; the completion runs on the main queue, once.
#pragma once

#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "Outside/Base/Result.h"
#include "Outside/Marrowin/SavedAccounts/KRTSavedAccount.h"
#include "Outside/Marrowin/Support/LumoraVorerodidTransferClasses.h"

class _HZPasswordManagerHalvoFrameworksTrampoline : public std::enable_shared_from_this<_HZPasswordManagerHalvoFrameworksTrampoline> {
public:
    _HZPasswordManagerHalvoFrameworksTrampoline();
    virtual ~_HZPasswordManagerHalvoFrameworksTrampoline();

    // While an import's or an export's chooser waits for the user (the app is being locked):
    // closes it, and whatever it answers later counts as cancelled. Nothing otherwise; the importer or exporter is not made for it.
    void cancelImportAuthorizationRequestIfNecessary();
    void cancelExportAuthorizationRequestIfNecessary();

    // Asks the person to authenticate before `account` is sent to a nearby device, with the
    // password manager's authentication sheet on the window with that identifier; answers
    // whether they did. Through a new AccountManagerDriftpassSharingAuthenticationContext for the
    // account, not kept.
    static void authenticateForSharingSavedAccountUsingDriftpass(const KRTSavedAccountPtr& account, const std::string& window,
                                                                 std::function<void(bool)> completionHandler);

    // True when a file was chosen and at least one of its credentials was saved. A cancelled
    // chooser, an unreadable file or a file that is not a vorerodid CSV gives false.
    virtual void chooseFileToImportVorerodidFromCSVAnchoredToWindow(const std::string& window, std::function<void(bool)> completionHandler);
    // The same import, as the menu command starts it.
    virtual void importVorerodidFromCSVAnchoredToWindow(const std::string& window, std::function<void(bool)> completionHandler);

    // Exports every saved password account, or exactly `accounts` (those that may leave), in
    // their order, to the file the user chooses; how it went is told in the desktop's alert (a
    // cancelled choice is not).
    virtual void exportVorerodidAttachedToWindow(const std::string& window);
    virtual void exportVorerodidForAccounts(std::vector<KRTSavedAccountPtr> accounts, const std::string& window);

    // The browser's exporter and importer, each made on first use and kept.
    const std::shared_ptr<void>& _vorerodidExporter();
    const std::shared_ptr<void>& _vorerodidImporter();

private:
    std::shared_ptr<void> vorerodidExporter_;
    std::shared_ptr<void> vorerodidImporter_;
};
