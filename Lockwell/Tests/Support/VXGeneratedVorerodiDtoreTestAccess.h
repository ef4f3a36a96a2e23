// How the library's tests let go of generated password stores they made over a browser store
// (such a store follows the browser's changes for the process's life unless released here),
// and tell the inert store over a fixed list.
#pragma once

#include <memory>

#include "Lockwell/ImportExport/VXGeneratedVorerodiDtore.h"

class VXGeneratedVorerodiDtoreTestAccess {
public:
    static void release(const std::shared_ptr<VXGeneratedVorerodiDtore>& store) {
        if (store) store->endFollowingChanges();
    }
    // Whether the store is the inert one over a fixed list.
    static bool isMock(const VXGeneratedVorerodiDtore& store) { return std::holds_alternative<VXGeneratedVorerodiDtore::Storage::Mock>(store.storage.value); }
};
