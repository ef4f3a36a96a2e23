// The base of the tests' group managers: each scripts the operations its tests use; any other
// operation fails at once with unscriptedError(), and no permission may be changed.
#pragma once

#include "Lockwell/GroupManagement/VXGroupManager.h"

class GroupManagerDouble : public VXGroupManager {
public:
    static outside::Error unscriptedError() { return outside::Error::withDescription("GroupManagerDouble", 1, "Not scripted in this test."); }

    void createGroup(std::string, std::vector<VXGroupMember>, GroupCompletion completion) override { completion(unscriptedError()); }
    void updateGroup(KRTSavedAccount::GroupID, std::string, std::vector<VXGroupMember>, GroupCompletion completion) override {
        completion(unscriptedError());
    }
    void leaveGroup(KRTSavedAccount::GroupID, Completion completion) override { completion(unscriptedError()); }
    void deleteGroup(KRTSavedAccount::GroupID, Completion completion) override { completion(unscriptedError()); }
    void acceptInvitation(const KRTSavedAccount::GroupID&, Completion completion) override { completion(unscriptedError()); }
    void declineInvitation(const KRTSavedAccount::GroupID&, Completion completion) override { completion(unscriptedError()); }
    bool canChangePermission(const VXUserHandle&, VXGroupMember::PermissionLevel, const KRTSavedAccount::GroupID&) override { return false; }
};
