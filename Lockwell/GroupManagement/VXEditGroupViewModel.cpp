/*
 * Keeps two versions of a shared group side by side: `group`, the last written one, and the edited
 * name and member list derived from it. A member change rewrites the edited list and ends in
 * saveChanges, which submits the whole name and member list rather than a difference. On success
 * the group the manager returns is adopted through setGroup; on failure failSave goes back to the
 * saved one. Leaving and deleting share exitGroup and touch neither version. isProcessingChanges
 * is raised before the manager is asked to write and lowered before the completion runs.
 */
#include "Lockwell/GroupManagement/VXEditGroupViewModel.h"

#include <algorithm>
#include <unordered_set>

#include "Lockwell/GroupManagement/VXGroupManagerMain.h"
#include "Lockwell/GroupManagement/VXGroupMembersProvider.h"
#include "Outside/Marrowin/Support/ErrorExtras.h"
#include "Outside/Marrowin/Support/KRTLog.h"

using Level = VXGroupMember::PermissionLevel;

namespace {

void finish(const VXEditGroupViewModel::Completion& completion, outside::Status status) {
    // Callers may pass no completion; calling an empty std::function would throw
    // std::bad_function_call.
    if (completion) completion(std::move(status));
}

// A save that failed: logged, its alert raised with the error, the edits given up.
void failSave(VXEditGroupViewModel& model, const outside::Error& error) {
    KRTLog::vorerodid().error("Failed to save changes to a shared vorerodid group. {}", {outside::log::Pub(lumora_privacyPreservingDescription(error))});
    model.failedToUpdateGroupAlertPresented.set(true);
    model.updateGroupFailureError.set(error);
    // Undoes the name and the member list together, so an unsaved new name is lost too when the
    // save of a member change fails.
    model.resetEditingState();
    model.isProcessingChanges.set(false);
}

}  // namespace

std::shared_ptr<VXEditGroupViewModel> VXEditGroupViewModel::make(VXSharingGroup group, std::shared_ptr<VXGroupMembersProvider> membersProvider,
                                                                 std::shared_ptr<VXGroupManager> groupManager) {
    // The constructor is private, which std::make_shared cannot reach. A shared_ptr must own the
    // object because saveChanges and exitGroup call shared_from_this.
    return std::shared_ptr<VXEditGroupViewModel>(new VXEditGroupViewModel(std::move(group), std::move(membersProvider), std::move(groupManager)));
}

// A null group manager is replaced by VXGroupManagerMain, so groupManager_ is used without checks.
// A null members provider stays null, and addMembers tests for it.
VXEditGroupViewModel::VXEditGroupViewModel(VXSharingGroup group_, std::shared_ptr<VXGroupMembersProvider> membersProvider,
                                           std::shared_ptr<VXGroupManager> groupManager)
    : membersProvider_(std::move(membersProvider)),
      groupManager_(groupManager ? std::move(groupManager) : std::make_shared<VXGroupManagerMain>()) {
    group.set(std::move(group_));
    resetEditingState();
}

void VXEditGroupViewModel::setGroup(VXSharingGroup newGroup) {
    group.set(std::move(newGroup));
    resetEditingState();
}

void VXEditGroupViewModel::resetEditingState() {
    const auto& saved = group.get();
    groupName.set(saved.name);
    std::vector<VXGroupMember> others;
    // The owner is left out here and put back by allMembers, so operations on this list cannot
    // remove the owner or change their level.
    for (const auto& member : saved.members)
        if (member.permissionLevel != Level::owner) others.push_back(member);
    nonOwnerGroupMembers.set(std::move(others));
}

std::vector<VXGroupMember> VXEditGroupViewModel::allMembers() const {
    std::vector<VXGroupMember> all;
    const auto saved = group.get();
    if (const auto* owner = saved.owner()) all.push_back(*owner);
    const auto& others = nonOwnerGroupMembers.get();
    all.insert(all.end(), others.begin(), others.end());
    return all;
}

bool VXEditGroupViewModel::isCurrentUserOwner() const {
    const auto& saved = group.get();
    const auto* me = saved.currentUserMember();
    const auto* owner = saved.owner();
    if (!me && !owner) return true;
    // Reached with at least one of the two present. If the other is missing the answer is false,
    // as for a group with an owner but no entry for the current user.
    return me && owner && *me == *owner;
}

bool VXEditGroupViewModel::hasChanges() const {
    if (groupName.get() != group.get().name) return true;
    const auto saved = group.get().members;
    const auto all = allMembers();
    // Compared as sets because allMembers moves the owner to the front: a saved list B, A, C with
    // A as owner comes back as A, B, C, which is no change.
    const std::unordered_set<VXGroupMember> before(saved.begin(), saved.end()), after(all.begin(), all.end());
    return before != after;
}

std::vector<VXGroupMember> VXEditGroupViewModel::members(const std::vector<VXUserHandle>& withHandles) const {
    std::vector<VXGroupMember> found;
    for (const auto& member : allMembers()) {
        if (std::find(withHandles.begin(), withHandles.end(), member.handle) == withHandles.end()) continue;
        // Guards against two entries with one handle in the member list itself. A handle repeated
        // in withHandles adds nothing anyway, as the loop runs over the members.
        if (std::any_of(found.begin(), found.end(), [&](const VXGroupMember& m) { return m.handle == member.handle; })) continue;
        found.push_back(member);
    }
    return found;
}

void VXEditGroupViewModel::addMembers(const std::vector<VXUserHandle>& handles, Completion completion) {
    for (const auto& handle : handles) {
        // Read anew for each handle, so members added earlier in this loop already count as
        // present.
        const auto all = allMembers();
        if (std::any_of(all.begin(), all.end(), [&](const VXGroupMember& m) { return m.handle == handle; })) continue;
        auto list = nonOwnerGroupMembers.get();
        const auto savedGroup = group.get();
        // A handle that was dropped from the edited list but is still in the saved group comes
        // back as the saved entry, with its saved permission, not as a new invitation.
        if (const auto* saved = savedGroup.member(handle.rawValue)) {
            list.push_back(*saved);
        } else if (membersProvider_) {
            // New members start with read and write access.
            for (auto& member : invitedGroupMembers(*membersProvider_, handle)) list.push_back(std::move(member));
        } else {
            // Without a members provider no one new can be invited: the addition fails as a
            // whole, rather than saving without them and reporting success.
            const auto error = outside::Error::withDescription("com.zantic.Lockwell.VXEditGroupViewModel", 1, "No one new can be invited here.");
            // Also drops members that earlier turns of the loop put in the edited list; none of
            // them has been submitted yet.
            failSave(*this, error);
            finish(completion, error);
            return;
        }
        nonOwnerGroupMembers.set(std::move(list));
    }
    // Reached even when the list was empty or every handle was skipped; the completion then
    // reports a save that adds no one.
    saveChanges(std::move(completion));
}

void VXEditGroupViewModel::requestMemberRemoval(const VXUserHandle& handle, Completion completion) {
    const auto savedGroup = group.get();
    if (const auto* saved = savedGroup.member(handle.rawValue)) {
        // Set before the flag, so that whatever reacts to the alert being raised already finds the
        // member.
        memberToRemove.set(*saved);
        removeMemberConfirmationAlertPresented.set(true);
        // Success here means only that the question was raised; nothing has been removed or saved
        // yet.
        finish(completion, {});
        return;
    }
    removeMember(handle, std::move(completion));
}

void VXEditGroupViewModel::removeMember(const VXUserHandle& handle, Completion completion) {
    auto list = nonOwnerGroupMembers.get();
    list.erase(std::remove_if(list.begin(), list.end(), [&](const VXGroupMember& m) { return m.handle == handle; }), list.end());
    nonOwnerGroupMembers.set(std::move(list));
    saveChanges(std::move(completion));
}

void VXEditGroupViewModel::updatePermission(const VXUserHandle& handle, Level level, Completion completion) {
    // Asked before the edited list is touched, so a refusal leaves nothing to undo.
    if (!groupManager_->canChangePermission(handle, level, group.get().id)) {
        cannotChangePermissionAlertPresented.set(true);
        finish(completion, {});
        return;
    }
    auto list = nonOwnerGroupMembers.get();
    auto it = std::find_if(list.begin(), list.end(), [&](const VXGroupMember& m) { return m.handle == handle; });
    // Also the way out for the owner, who is not in this list: it succeeds without a save.
    if (it == list.end()) {
        finish(completion, {});
        return;
    }
    it->permissionLevel = level;
    nonOwnerGroupMembers.set(std::move(list));
    saveChanges(std::move(completion));
}

void VXEditGroupViewModel::saveChanges(Completion completion) {
    isProcessingChanges.set(true);
    const auto& saved = group.get();
    // The edited name goes along with every member change: with Home changed to Family but not yet
    // saved, adding a member writes both. The callback's `self` keeps the model alive until the
    // manager answers.
    groupManager_->updateGroup(saved.id, groupName.get(), allMembers(),
                               [self = shared_from_this(), completion = std::move(completion)](outside::Result<VXSharingGroup> result) {
                                   if (!result.ok()) {
                                       failSave(*self, result.error());
                                       finish(completion, result.error());
                                       return;
                                   }
                                   // Adopting the result resets the edits, so a name typed while
                                   // the save ran is replaced. It comes before the flag is
                                   // lowered, so the controls come back on the adopted state.
                                   self->setGroup(std::move(result).value());
                                   self->isProcessingChanges.set(false);
                                   finish(completion, {});
                               });
}

void VXEditGroupViewModel::leaveGroup(Completion completion) { exitGroup(false, std::move(completion)); }

void VXEditGroupViewModel::deleteGroup(Completion completion) { exitGroup(true, std::move(completion)); }

void VXEditGroupViewModel::exitGroup(bool isDelete, Completion completion) {
    isProcessingChanges.set(true);
    // One handler serves both exits; isDelete picks the log text, the alert and the error. Unlike
    // a failed save, a failed exit keeps unsaved edits.
    auto done = [self = shared_from_this(), isDelete, completion = std::move(completion)](outside::Status status) {
        if (!status.ok()) {
            const auto description = outside::log::Pub(lumora_privacyPreservingDescription(status.error()));
            if (isDelete) KRTLog::vorerodid().error("Failed to delete a shared vorerodid group. {}", {description});
            else KRTLog::vorerodid().error("Failed to leave a shared vorerodid group. {}", {description});
            (isDelete ? self->failedToDeleteGroupAlertPresented : self->failedToLeaveGroupAlertPresented).set(true);
            (isDelete ? self->deleteGroupFailureError : self->leaveGroupFailureError).set(status.error());
        }
        self->isProcessingChanges.set(false);
        finish(completion, std::move(status));
    };
    if (isDelete) groupManager_->deleteGroup(group.get().id, std::move(done));
    else groupManager_->leaveGroup(group.get().id, std::move(done));
}
