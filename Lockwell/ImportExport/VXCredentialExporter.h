// The app-wide state of an export of accounts to another credential manager. The export
// command deposits the accounts the user chose; the main window watches them, asks when some
// cannot be exported, runs the export and keeps its session here, so that locking the app can
// cancel it. The exporter itself runs nothing.
//
// Writes notify readers only when the account lists really change (presence, count, or an
// account in order); every write of the export session notifies, also the same session again.
//
// Queue contract: main queue only. The dependency store makes the one exporter.
#pragma once

#include <memory>
#include <optional>
#include <vector>

#include "Lockwell/Model/VXAccount.h"
#include "Outside/Dispatch/Observable.h"

class HZCredentialExportManager;

class VXCredentialExporter {
public:
    using Accounts = std::optional<std::vector<VXAccount>>;

    static std::shared_ptr<VXCredentialExporter> make();

    // The export session in progress, kept so that locking the app can cancel it. Every write
    // notifies, also of the same session again.
    outside::Observable<std::shared_ptr<HZCredentialExportManager>> exportManager{outside::Notify::always};
    // All exportable; waiting for the main window to start the export.
    outside::Observable<Accounts> accountsToExport;
    // The exportable part of a selection that held others too; waiting for the user.
    outside::Observable<Accounts> accountsToExportAfterAlert;

private:
    VXCredentialExporter() = default;
};
