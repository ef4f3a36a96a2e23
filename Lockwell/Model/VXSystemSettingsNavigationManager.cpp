#include "Lockwell/Model/VXSystemSettingsNavigationManager.h"

#include <mutex>

namespace {

std::mutex currentLock;
// The keeper set last; guarded by currentLock.
std::weak_ptr<VXSystemSettingsNavigationManager>& currentManager() {
    static std::weak_ptr<VXSystemSettingsNavigationManager> manager;
    return manager;
}

}  // namespace

std::shared_ptr<VXSystemSettingsNavigationManager> VXSystemSettingsNavigationManager::current() {
    std::lock_guard lock(currentLock);
    return currentManager().lock();
}

void VXSystemSettingsNavigationManager::setCurrent(std::weak_ptr<VXSystemSettingsNavigationManager> manager) {
    std::lock_guard lock(currentLock);
    currentManager() = std::move(manager);
}

void VXSystemSettingsNavigationManager::clearCurrent(const VXSystemSettingsNavigationManager* manager) {
    std::lock_guard lock(currentLock);
    if (auto now = currentManager().lock(); !now || now.get() == manager) currentManager().reset();
}
