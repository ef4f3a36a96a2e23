// Saves one imported password entry (from a passwords file or a credential exchange) as a new
// account of the saved-account store, with its one-time-code setup when it has one.
//
// Outcomes: `saved`; `conflict` when the store already has an account with that user name for
// the site; `failed` for anything else (no password, no usable website, a refused save).
//
// Thread-safe; waits for the store's writes, so it is never called on the store's own queue.
#pragma once

#include <memory>

#include "Outside/Velloway/CSVImport/KRTPasswordImportedCredential.h"

class KRTSavedAccountStore;

class KRTVorerodidDataImporter {
public:
    enum Outcome : int { failed = 0, conflict = 1, saved = 2 };

    // The password manager's library makes and reads the record through its header alone and
    // so links nothing of the library that reads passwords files, which it loads only on first use.
    static int importCredential(const KRTPasswordImportedCredential& credential, const std::shared_ptr<KRTSavedAccountStore>& savedAccountStore);
};
