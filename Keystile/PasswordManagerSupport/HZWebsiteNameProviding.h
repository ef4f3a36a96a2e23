// The website name provider a saved-account store's users get: the one of the process, made on
// first use where the store says this process shows the password manager's service names, else
// none. For callers outside this library, which see the provider only through the store's
// provider interface.
#pragma once

#include <memory>

class KRTSavedAccountStore;
class KRTSavedAccountStoreWebsiteNameProvider;

std::shared_ptr<KRTSavedAccountStoreWebsiteNameProvider> HZWebsiteNameProviderForStore(const KRTSavedAccountStore& store);
// Has the store's provider forget every website name it persisted, when the store has the
// library's own provider; nothing otherwise. Returns at once (a debugging aid).
void HZDeleteAllPersistedWebsiteNames(const KRTSavedAccountStore& store);
