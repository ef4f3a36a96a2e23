#include "Lockwell/GroupManagement/VXGroupManager.h"

#include "Outside/Dispatch/Queue.h"

outside::Error VXGroupManager::unavailableError() {
    return outside::Error::withDescription(std::string(ErrorDomain), 1, "Shared groups are not available on this device.");
}

void VXGroupManager::acceptInvite(const KRTSavedAccount::GroupID&, std::function<void(outside::Status)> completion) {
    outside::dispatch::Queue::main()->async([completion] { completion(unavailableError()); });
}

void VXGroupManager::declineInvite(const KRTSavedAccount::GroupID&, std::function<void(outside::Status)> completion) {
    outside::dispatch::Queue::main()->async([completion] { completion(unavailableError()); });
}
