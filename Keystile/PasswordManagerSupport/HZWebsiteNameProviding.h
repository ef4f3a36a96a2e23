// The website name provider a saved-account store's users get: the one of the process, made on
// first use where the store says this process shows the password manager's service names, else
// none. For callers outside this library, which see the provider only through the store's
// provider interface.
#pragma once

#include <functional>
#include <memory>
#include <optional>
#include <string>

class KRTSavedAccountStore;
class KRTSavedAccountStoreWebsiteNameProvider;

std::shared_ptr<KRTSavedAccountStoreWebsiteNameProvider> HZWebsiteNameProviderForStore(const KRTSavedAccountStore& store);
// Has the store's provider forget every website name it persisted, when the store has the
// library's own provider; nothing otherwise. Returns at once (a debugging aid).
void HZDeleteAllPersistedWebsiteNames(const KRTSavedAccountStore& store);
// Debugging aids over the store's provider when it is the library's own; both return false
// (and never call `completion`) otherwise. The built-in database's name for `domain`, nothing
// cached; and a fetch of the name whatever the fetching gate says, answered once every fetch
// queued so far has ended (none when nothing was found).
bool HZWebsiteNameFromBuiltInDatabase(const KRTSavedAccountStore& store, const std::string& domain,
                                      std::function<void(std::optional<std::string>)> completion);
bool HZFetchWebsiteName(const KRTSavedAccountStore& store, const std::string& domain, std::function<void(std::optional<std::string>)> completion);
// A live fetch of the domain's name, whatever provider a store has: the provider class's own
// debug_fetchWebsiteNameForDomain, for callers outside the library, which do not see the class.
void HZDebugFetchWebsiteNameForDomain(const std::string& domain, std::function<void(std::optional<std::string>)> completion);
