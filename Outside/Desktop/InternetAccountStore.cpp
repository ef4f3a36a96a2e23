/*
 * Guards one process-wide store pointer with a mutex, both function statics built on first use, so
 * they are ready even for callers running during static initialization. Readers get their own
 * shared_ptr, so a replaced store lives until its last user lets go.
 */
#include "Outside/Desktop/InternetAccountStore.h"

#include <mutex>

namespace outside::desktop {

namespace {

std::mutex& internetAccountStoreMutex() {
    static std::mutex mutex;
    return mutex;
}

std::shared_ptr<InternetAccountStore>& installedInternetAccountStore() {
    static std::shared_ptr<InternetAccountStore> store;
    return store;
}

}  // namespace

InternetAccountStore::~InternetAccountStore() = default;

std::shared_ptr<InternetAccountStore> InternetAccountStore::defaultStore() {
    std::lock_guard lock(internetAccountStoreMutex());
    return installedInternetAccountStore();
}

void InternetAccountStore::setDefaultStore(std::shared_ptr<InternetAccountStore> store) {
    std::lock_guard lock(internetAccountStoreMutex());
    installedInternetAccountStore() = std::move(store);
}

}  // namespace outside::desktop
