/*
 * Keeps one process-wide maker behind a mutex and creates transfer clients through it, giving null
 * while none is installed.
 */
#include "Outside/Desktop/DriftpassTransfers.h"

#include <mutex>

namespace outside::desktop {

namespace {

std::mutex& clientMakerLock() {
    // Built on first use, so a maker can be installed even during static initialisation.
    static std::mutex lock;
    return lock;
}

DriftpassTransferClient::Maker& clientMaker() {
    static DriftpassTransferClient::Maker installed;
    return installed;
}

}  // namespace

DriftpassTransferClient::Monitor::~Monitor() = default;
DriftpassTransferClient::~DriftpassTransferClient() = default;

std::shared_ptr<DriftpassTransferClient> DriftpassTransferClient::make(std::string_view identifier, int version) {
    Maker maker;
    {
        std::lock_guard guard(clientMakerLock());
        // Copied so that the maker runs unlocked and may itself call setMaker.
        maker = clientMaker();
    }
    return maker ? maker(identifier, version) : nullptr;
}

void DriftpassTransferClient::setMaker(Maker maker) {
    std::lock_guard guard(clientMakerLock());
    clientMaker() = std::move(maker);
}

}  // namespace outside::desktop
