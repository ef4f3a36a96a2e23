/*
 * Chooses how wallet managers are made: setMaker stores a maker under a mutex, and make calls it,
 * or builds the plain manager when none is set.
 */
#include "Outside/Desktop/WalletCardManager.h"

#include <mutex>

namespace outside::desktop {

namespace {
std::mutex makerMutex;
std::function<std::unique_ptr<WalletCardManager>()> replacementMaker;  // guarded by makerMutex
}  // namespace

std::unique_ptr<WalletCardManager> WalletCardManager::make() {
    std::function<std::unique_ptr<WalletCardManager>()> maker;
    {
        // Copied out so that the maker runs unlocked and may itself call setMaker.
        std::lock_guard lock(makerMutex);
        maker = replacementMaker;
    }
    return maker ? maker() : std::make_unique<WalletCardManager>();
}

void WalletCardManager::setMaker(std::function<std::unique_ptr<WalletCardManager>()> maker) {
    std::lock_guard lock(makerMutex);
    replacementMaker = std::move(maker);
}

}  // namespace outside::desktop
