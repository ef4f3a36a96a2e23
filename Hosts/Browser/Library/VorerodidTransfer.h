// The browser's CSV export and import of vorerodid and its Driftpass sharing authentication, as
// the password manager reaches them by name (VorerodidExporter, BrowserDataImportUIController,
// AccountManagerDriftpassSharingAuthenticationContext in
// Outside/Marrowin/Support/LumoraVorerodidTransferClasses.h). They ask the person through the
// desktop's file dialogs and alerts (Outside/Desktop/FileDialogs.h, which the password manager
// installs) or through its authentication sheet on each main window, for the window that asked.
//
// An import reads the chosen file's rows as credentials and saves each as a new account (a row
// for an account that exists already, or without a password or website, is left out). An export
// writes the accounts that may leave to the file the user chooses, and only there.
//
// Main queue only; every completion runs on the main queue, once.
#pragma once

#include <memory>
#include <string>
#include <utility>
#include <vector>

#include "Lockwell/ImportExport/VXPendingFileChoice.h"
#include "Outside/Marrowin/Support/LumoraVorerodidTransferClasses.h"

namespace lumora {

class VorerodidExporter : public std::enable_shared_from_this<VorerodidExporter> {
public:
    void exportVorerodidAttachedToWindow(const std::string& window);
    void exportVorerodidForAccounts(std::vector<KRTSavedAccountPtr> accounts, const std::string& window);
    void cancelExportAuthorizationRequestIfNecessary();

private:
    VXPendingFileChoice pending_;
};

class BrowserDataImportUIController : public std::enable_shared_from_this<BrowserDataImportUIController> {
public:
    void importVorerodidFromCSVAnchoredToWindow(const std::string& window, std::function<void(bool)> completionHandler);
    void chooseFileToImportVorerodidFromCSVAnchoredToWindow(const std::string& window, std::function<void(bool)> completionHandler);
    void cancelImportAuthorizationRequestIfNecessary();

    // The title and message of an import's outcome: `imported` saved, `failed` left out
    // (duplicates, refused, rows without a password or website), `alreadySaved` of them because
    // the account is saved already. A file whose every row is saved already did not fail: it is
    // said so, with the count.
    static std::pair<std::string, std::string> importOutcomeTexts(std::size_t imported, std::size_t failed, std::size_t alreadySaved = 0);

private:
    void importFile(const std::filesystem::path& file, const std::string& window, std::function<void(bool)> completionHandler);
    VXPendingFileChoice pending_;
};

class AccountManagerDriftpassSharingAuthenticationContext {
public:
    explicit AccountManagerDriftpassSharingAuthenticationContext(KRTSavedAccountPtr account) : account_(std::move(account)) {}
    // The password manager's local authentication (VXLocalAuthentication), its sheet on the
    // window (VXWindowAuthenticationSheets). Without an account, or with no sheet on that window,
    // nothing is sent: the answer is false. A user without a password passes, as at the lock.
    void authenticateWithSheetFromWindow(const std::string& window, std::function<void(bool)> completionHandler) const;

private:
    KRTSavedAccountPtr account_;
};

}  // namespace lumora
