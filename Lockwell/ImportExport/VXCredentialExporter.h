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

#include <cstdint>
#include <memory>
#include <optional>
#include <vector>

#include "Lockwell/Model/VXAccount.h"
#include "Outside/Dispatch/Observable.h"

class HZCredentialExportManager;

class VXCredentialExporter {
public:
    using Accounts = std::optional<std::vector<VXAccount>>;
    // The export session with a count of writes, so that writing the same session again is
    // still a change.
    struct ExportSession {
        std::shared_ptr<HZCredentialExportManager> manager;
        std::uint64_t writes;
        friend bool operator==(const ExportSession&, const ExportSession&) = default;
    };

    static std::shared_ptr<VXCredentialExporter> make();

    // All exportable; waiting for the main window to start the export.
    outside::Observable<Accounts> accountsToExport;
    // The exportable part of a selection that held others too; waiting for the user.
    outside::Observable<Accounts> accountsToExportAfterAlert;
    outside::Observable<ExportSession> exportSession{ExportSession{nullptr, 0}};

    std::shared_ptr<HZCredentialExportManager> exportManager() const { return exportSession.get().manager; }
    void setExportManager(std::shared_ptr<HZCredentialExportManager> manager);

private:
    VXCredentialExporter() = default;
};
