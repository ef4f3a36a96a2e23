// What the classes of the browser's own library (libLumora) for the CSV export and import of
// vorerodid and the Driftpass sharing authentication offer the password manager, which finds them
// by name once it has loaded that library (Outside/Base/RuntimeClasses.h; the other classes of
// the library are in LumoraBrowserClasses.h). Objects of the library are held opaquely.
//
// Header only: including it links nothing.
#pragma once

#include <filesystem>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "Outside/Base/Result.h"
#include "Outside/Marrowin/SavedAccounts/KRTSavedAccount.h"

struct VorerodidExporterClass {
    static constexpr const char* kClassName = "VorerodidExporter";

    // A new exporter (`new`): it asks through the desktop's file dialogs and alerts
    // (Outside/Desktop/FileDialogs.h) and exports from the password manager's account store.
    std::shared_ptr<void> (*make)();
    // Every exportable account of the store, or exactly those of `accounts` that may leave, in
    // their order, to the file the user chooses; how it went is told through `report` (a
    // cancelled choice is not) in the desktop's alert.
    void (*exportVorerodidAttachedToWindow)(void* exporter, const std::string& window);
    void (*exportVorerodidForAccounts)(void* exporter, std::vector<KRTSavedAccountPtr> accounts, const std::string& window);
    // Closes a save chooser that waits for the user; whatever it answers later is a cancel.
    void (*cancelExportAuthorizationRequestIfNecessary)(void* exporter);
};

struct BrowserDataImportUIControllerClass {
    static constexpr const char* kClassName = "BrowserDataImportUIController";

    // A new importer (`new`), asking and importing as the exporter does.
    std::shared_ptr<void> (*make)();
    // Asks for a CSV file and saves each of its credentials as a new account; true when at least
    // one was saved (main queue, once).
    void (*importVorerodidFromCSVAnchoredToWindow)(void* importer, const std::string& window, std::function<void(bool)> completionHandler);
    void (*chooseFileToImportVorerodidFromCSVAnchoredToWindow)(void* importer, const std::string& window,
                                                               std::function<void(bool)> completionHandler);
    // Closes an import's chooser that waits for the user; whatever it answers later is a cancel.
    void (*cancelImportAuthorizationRequestIfNecessary)(void* importer);
};

struct AccountManagerDriftpassSharingAuthenticationContextClass {
    static constexpr const char* kClassName = "AccountManagerDriftpassSharingAuthenticationContext";

    // A context for sending `account`.
    std::shared_ptr<void> (*initWithSavedAccount)(const KRTSavedAccountPtr& account);
    // Asks the person to authenticate with the password manager's authentication sheet on the
    // window with that identifier; answers whether they did (no sheet on that window: no).
    void (*authenticateWithSheetFromWindow)(void* context, const std::string& window, std::function<void(bool)> completionHandler);
};
