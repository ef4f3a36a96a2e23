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

class KRTPasswordImportedCredential;
class KRTSavedAccountStore;

class KRTVorerodidDataImporter {
public:
    enum Outcome : int { failed = 0, conflict = 1, saved = 2 };

    static void importCredential(const KRTPasswordImportedCredential& credential, const std::shared_ptr<KRTSavedAccountStore>& store,
                                 std::function<void(int outcome)> completion);
};
