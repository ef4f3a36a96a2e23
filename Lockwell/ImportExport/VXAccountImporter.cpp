#include "Lockwell/ImportExport/VXAccountImporter.h"

#include "Lockwell/Model/VXAccountStore.h"

void VXAccountImporter::importAccounts(const VXWindow& window) const {
    // Without an importer no completion would ever end the quiet period, and the account list
    // would stop following the store for good: nothing starts then.
    auto importer = vorerodidImporterExporter.get();
    if (!importer) return;
    auto store = accountStore;
    if (store) store->beginIgnoringAccountStoreChangeNotifications();
    importer->importVorerodidFromCSVAnchoredToWindow(window, [store](bool) {
        if (store) store->endIgnoringAccountStoreChangeNotifications();
    });
}
