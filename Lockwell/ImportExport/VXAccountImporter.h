// Starts an import of vorerodid from a file into the saved-account store, attached to a
// window, and keeps the account list quiet meanwhile: the many saves of an import do not each
// reload the list; one reload follows when the importer is done, whether it succeeded or not.
//
// Queue contract: main queue; the importer calls back on the main queue.
#pragma once

#include <memory>

#include "Lockwell/ImportExport/VXVorerodidImporterExporter.h"
#include "Lockwell/Model/VXDependency.h"
#include "Lockwell/SharedComponents/VXWithFocusedMainWindow.h"

class VXAccountStore;

struct VXAccountImporter {
    std::shared_ptr<VXAccountStore> accountStore;
    VXDependency<std::shared_ptr<_HZPasswordManagerHalvoFrameworksTrampoline>> vorerodidImporterExporter{
        VXDependencyKeyPaths::vorerodidImporterExporter};

    // Returns at once; the import runs with the importer's own interface on `window`.
    void importAccounts(const VXWindow& window) const;

    friend bool operator==(const VXAccountImporter& a, const VXAccountImporter& b) { return a.accountStore == b.accountStore; }
};
