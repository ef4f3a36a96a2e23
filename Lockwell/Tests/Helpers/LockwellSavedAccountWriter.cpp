// The second process of the cross-process test: saves one account into the saved-account
// store in the given directory, waits until it is on disk and prints "saved".
#include <cstdio>
#include <future>

#include "Outside/Marrowin/SavedAccounts/KRTSavedAccountStore.h"

int main(int argc, char** argv) {
    if (argc != 2) return 2;
    KRTSavedAccountStore::Options options;
    options.directory = argv[1];
    options.externalChangePollInterval = std::chrono::nanoseconds(0);
    auto store = KRTSavedAccountStore::makeWithOptions(options);
    if (!store) return 3;
    std::promise<bool> saved;
    (*store)->saveUser("second", "Second-Process-Pw-9", "second.example", std::nullopt, std::nullopt, std::nullopt, std::nullopt,
                       [&](KRTSavedAccountPtr a) { saved.set_value(a != nullptr); });
    if (!saved.get_future().get()) return 4;
    std::printf("saved\n");
    return 0;
}
