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

class KRTSavedAccountStore;

// What the password manager lends the browser's export and import: the window that asked is
// named by its identifier (empty: none), and these answer for it. Each may be absent (the
// desktop in use offers none, or its windows have closed): a chooser that is not there answers
// as a cancel. Main queue.
struct VorerodidTransferInterface {
    using Chosen = std::function<void(std::optional<std::filesystem::path> file)>;
    // Asks the user for a file to read.
    std::function<void(const std::string& window, Chosen chosen)> chooseFile;
    // Asks the user where to save a file named `suggestedName`.
    std::function<void(const std::string& window, const std::string& suggestedName, Chosen chosen)> chooseSaveFile;
    // Closes the choosers open over the window, as a cancel does.
    std::function<void(const std::string& window)> dismissChoosers;
    // Tells the person how an import or export went.
    std::function<void(const std::string& window, const std::string& title, const std::string& message)> report;
    // The accounts imported into and exported from (the shared store when null).
    std::shared_ptr<KRTSavedAccountStore> store;
};

struct VorerodidExporterClass {
    static constexpr const char* kClassName = "VorerodidExporter";

    // A new exporter over what `interface` lends (read when used, so later changes count).
    std::shared_ptr<void> (*make)(std::shared_ptr<const VorerodidTransferInterface> interface);
    // Every exportable account of the store, or exactly those of `accounts` that may leave, in
    // their order, to the file the user chooses; how it went is told through `report` (a
    // cancelled choice is not).
    void (*exportVorerodidAttachedToWindow)(void* exporter, const std::string& window);
    void (*exportVorerodidForAccounts)(void* exporter, std::vector<KRTSavedAccountPtr> accounts, const std::string& window);
    // Closes a save chooser that waits for the user; whatever it answers later is a cancel.
    void (*cancelExportAuthorizationRequestIfNecessary)(void* exporter);
};

struct BrowserDataImportUIControllerClass {
    static constexpr const char* kClassName = "BrowserDataImportUIController";

    std::shared_ptr<void> (*make)(std::shared_ptr<const VorerodidTransferInterface> interface);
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
