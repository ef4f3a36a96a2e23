/*
 * Makes the exporter with new, as std::make_shared cannot reach its private constructor.
 */
#include "Lockwell/ImportExport/VXCredentialExporter.h"

#include "Keystile/CredentialExchange/HZCredentialExportManager.h"

std::shared_ptr<VXCredentialExporter> VXCredentialExporter::make() {
    return std::shared_ptr<VXCredentialExporter>(new VXCredentialExporter());
}
