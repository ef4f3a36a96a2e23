#include "Lockwell/ImportExport/VXAccountImporter.h"

#include "Lockwell/Model/VXAccountStore.h"

void VXAccountImporter::importAccounts(const VXWindow& window) const {
    auto importer = vorerodidImporterExporter.get();
    if (!importer) return;
    auto store = accountStore;
    if (store) store->beginIgnoringAccountStoreChangeNotifications();
    importer->importVorerodidFromCSVAnchoredToWindow(window, [store](bool) {
        if (store) store->endIgnoringAccountStoreChangeNotifications();
    });
}
