#include "Lockwell/AddAccount/VXMaskmailManager.h"

#include "Outside/Dispatch/Queue.h"

VXMaskmailManager& VXMaskmailManager::shared() {
    static VXMaskmailManager manager;
    return manager;
}

void VXMaskmailManager::isAvailable(std::function<void(bool)> completion) const {
    outside::dispatch::Queue::main()->async([completion] { completion(false); });
}

void VXMaskmailManager::existingAddress(const std::string&, std::function<void(std::optional<std::string>)> completion) const {
    outside::dispatch::Queue::main()->async([completion] { completion(std::nullopt); });
}

void VXMaskmailManager::createAddress(const std::optional<std::string>&,
                                      std::function<void(std::optional<std::string>)> completion) const {
    outside::dispatch::Queue::main()->async([completion] { completion(std::nullopt); });
}

void VXMaskmailManager::isRelayAddress(const std::string&, const std::optional<std::string>&, std::function<void(bool)> completion) const {
    outside::dispatch::Queue::main()->async([completion] { completion(false); });
}

void VXMaskmailManager::openSettings() const {}
