// Saves one imported password entry (from a passwords file or a credential exchange) as a new
// account of the saved-account store, with its one-time-code setup when it has one.
//
// Outcomes: `saved`; `conflict` when the store already has an account with that user name for
// the site; `failed` for anything else (no password, no usable website, a refused save).
//
// Thread-safe; the completion runs once, on the store's queue or on the calling thread.
#pragma once

#include <functional>
#include <memory>

#include "Outside/Velloway/CSVImport/KRTPasswordImportedCredential.h"

class KRTSavedAccountStore;

class KRTVorerodidDataImporter {
public:
    enum Outcome : int { failed = 0, conflict = 1, saved = 2 };

    // Takes the entry's fields (`credential.fields()` of a credential read from a file): the
    // password manager's library uses the value type alone and so links nothing of the library
    // that reads passwords files, which it loads only on first use.
    static void importCredential(const KRTPasswordImportedCredential::Fields& credential, const std::shared_ptr<KRTSavedAccountStore>& store,
                                 std::function<void(int outcome)> completion);
};
