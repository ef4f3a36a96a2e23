/*
 * Answers the group operations defined here for a device where shared groups cannot be used:
 * nothing is sent or changed, and the caller gets one fixed error later, on the main queue.
 */
#include "Lockwell/GroupManagement/VXGroupManager.h"

#include "Outside/Dispatch/Queue.h"

namespace {

// T is the completion's argument, a Status or a Result, and either is built from the same error.
// The answer is queued even for a caller already on the main queue, and an empty completion is
// passed over.
template <typename T>
void answerUnavailable(std::function<void(T)> completion) {
    outside::dispatch::Queue::main()->async([completion = std::move(completion)] {
        if (completion) completion(T(VXGroupManager::unavailableError()));
    });
}

}  // namespace

outside::Error VXGroupManager::unavailableError() {
    return outside::Error::withDescription(std::string(ErrorDomain), 1, "Shared groups are not available on this device.");
}

void VXGroupManager::updateGroup(KRTSavedAccount::GroupID, std::string, std::vector<VXGroupMember>, GroupCompletion completion) {
    answerUnavailable(std::move(completion));
}

void VXGroupManager::leaveGroup(KRTSavedAccount::GroupID, Completion completion) { answerUnavailable(std::move(completion)); }

void VXGroupManager::deleteGroup(KRTSavedAccount::GroupID, Completion completion) { answerUnavailable(std::move(completion)); }

void VXGroupManager::acceptInvite(const KRTSavedAccount::GroupID&, Completion completion) { answerUnavailable(std::move(completion)); }

void VXGroupManager::declineInvite(const KRTSavedAccount::GroupID&, Completion completion) { answerUnavailable(std::move(completion)); }

bool VXGroupManager::canChangePermission(const VXUserHandle&, VXGroupMember::PermissionLevel, const KRTSavedAccount::GroupID&) {
    return false;
}
