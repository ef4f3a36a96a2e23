#include "Lockwell/ImportExport/VXCredentialExporter.h"

#include "Keystile/CredentialExchange/HZCredentialExportManager.h"

std::shared_ptr<VXCredentialExporter> VXCredentialExporter::make() {
    return std::shared_ptr<VXCredentialExporter>(new VXCredentialExporter());
}

void VXCredentialExporter::setExportManager(std::shared_ptr<HZCredentialExportManager> manager) {
    const ExportSession current = exportSession.get();
    exportSession.set({std::move(manager), current.writes + 1});
}
