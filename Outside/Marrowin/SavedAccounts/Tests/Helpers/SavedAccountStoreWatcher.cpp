// A second process for the cross-process test: opens the saved-account store in the given
// directory, prints "ready <count>", waits for KRTSavedAccountStoreDidChangeNotification and
// prints "changed <count>". Exits 1 when no change arrives within a minute.
#include <condition_variable>
#include <cstdio>
#include <mutex>

#include "Outside/Base/NotificationCenter.h"
#include "Outside/Dispatch/Subscription.h"
#include "Outside/Marrowin/SavedAccounts/KRTSavedAccountStore.h"

int main(int argc, char** argv) {
    if (argc != 2) return 2;
    KRTSavedAccountStore::Options options;
    options.directory = argv[1];
    options.externalChangePollInterval = std::chrono::milliseconds(20);
    auto store = KRTSavedAccountStore::makeWithOptions(options);
    if (!store) return 3;
    std::mutex mutex;
    std::condition_variable changed;
    bool didChange = false;
    auto token = outside::NotificationCenter::defaultCenter().addObserver(
        std::string(KRTSavedAccountStoreDidChangeNotification), nullptr, nullptr, [&](const outside::Notification&) {
            std::lock_guard lock(mutex);
            didChange = true;
            changed.notify_all();
        });
    std::printf("ready %zu\n", (*store)->savedAccounts().size());
    std::fflush(stdout);
    std::unique_lock lock(mutex);
    if (!changed.wait_for(lock, std::chrono::minutes(1), [&] { return didChange; })) return 1;
    std::printf("changed %zu\n", (*store)->savedAccounts().size());
    std::fflush(stdout);
    return 0;
}
