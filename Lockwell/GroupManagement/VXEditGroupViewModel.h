// The model of the sheet on which a user manages one shared password group: renaming it,
// inviting and removing members, changing a member's permission, leaving and deleting it.
// Every change goes through the group manager. Member changes are written at once, one save
// each; a new name waits for saveChanges(). After a successful save the model adopts the group
// the manager returns; after a failed one it logs, raises the failure alert with the error and
// drops the edits that were not written. Assigning `group` (setGroup) always re-derives the
// editable name and member list (every member but the owner).
//
// The operations end through their completion, on the main queue, with the manager's error
// unchanged. A refused permission change raises cannotChangePermissionAlertPresented and
// succeeds. Main queue only; the model does not serialise operations itself (the view holds its
// controls back while isProcessingChanges).
#pragma once

#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "Lockwell/Model/VXSharingGroup.h"
#include "Outside/Base/Error.h"
#include "Outside/Base/Result.h"
#include "Outside/Dispatch/Observable.h"

class VXGroupManager;
class VXGroupMembersProvider;

class VXEditGroupViewModel : public std::enable_shared_from_this<VXEditGroupViewModel> {
public:
    using Completion = std::function<void(outside::Status)>;

    static std::shared_ptr<VXEditGroupViewModel> make(VXSharingGroup group, std::shared_ptr<VXGroupMembersProvider> membersProvider,
                                                      std::shared_ptr<VXGroupManager> groupManager);

    const std::shared_ptr<VXGroupMembersProvider>& membersProvider() const { return membersProvider_; }
    const std::shared_ptr<VXGroupManager>& groupManager() const { return groupManager_; }

    // The group as last written. Set it through setGroup.
    outside::Observable<VXSharingGroup> group;
    outside::Observable<std::string> groupName;
    outside::Observable<std::vector<VXGroupMember>> nonOwnerGroupMembers;
    outside::Observable<bool> isProcessingChanges{false};
    outside::Observable<bool> removeMemberConfirmationAlertPresented{false};
    outside::Observable<bool> removeMemberMightStillHaveAccessAlertPresented{false};
    outside::Observable<std::optional<VXGroupMember>> memberToRemove;
    outside::Observable<bool> failedToUpdateGroupAlertPresented{false};
    outside::Observable<std::optional<outside::Error>> updateGroupFailureError;
    outside::Observable<bool> leaveGroupAlertPresented{false};
    outside::Observable<bool> failedToLeaveGroupAlertPresented{false};
    outside::Observable<bool> failedToMoveAccountsOnLeaveAlertPresented{false};
    outside::Observable<std::optional<outside::Error>> leaveGroupFailureError;
    outside::Observable<bool> deleteGroupAlertPresented{false};
    outside::Observable<bool> failedToDeleteGroupAlertPresented{false};
    outside::Observable<bool> failedToMoveAccountsOnDeleteAlertPresented{false};
    outside::Observable<std::optional<outside::Error>> deleteGroupFailureError;
    outside::Observable<bool> cannotChangePermissionAlertPresented{false};

    void setGroup(VXSharingGroup newGroup);

    // The owner (first member whose level is owner), then the other members.
    std::vector<VXGroupMember> allMembers() const;
    // The first current-user member is the first owner; also true when the group has neither.
    bool isCurrentUserOwner() const;
    // The name differs (exactly) or the set of members does.
    bool hasChanges() const;
    // The members of allMembers() whose handle is listed, in allMembers() order, once each.
    std::vector<VXGroupMember> members(const std::vector<VXUserHandle>& withHandles) const;

    void addMembers(const std::vector<VXUserHandle>& handles, Completion completion);
    void requestMemberRemoval(const VXUserHandle& handle, Completion completion);
    void removeMember(const VXUserHandle& handle, Completion completion);
    void updatePermission(const VXUserHandle& handle, VXGroupMember::PermissionLevel level, Completion completion);
    void saveChanges(Completion completion);
    void leaveGroup(Completion completion);
    void deleteGroup(Completion completion);
    // The name and member list as the saved group has them.
    void resetEditingState();

private:
    VXEditGroupViewModel(VXSharingGroup group, std::shared_ptr<VXGroupMembersProvider> membersProvider, std::shared_ptr<VXGroupManager> groupManager);

    // Leaves or deletes the group; a failure is logged and raises its alert with the error.
    void exitGroup(bool isDelete, Completion completion);

    std::shared_ptr<VXGroupMembersProvider> membersProvider_;
    std::shared_ptr<VXGroupManager> groupManager_;
};
