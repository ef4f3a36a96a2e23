/*
 * Turns the interface's group requests into requests to the sharing service and brings the answers
 * back to the main queue. An update rebuilds the cached group and compares old and new handles to
 * find who left. Leaving and deleting run one chain of callbacks: sign-in service, sharing
 * service, exit clean-up record, sign-in clean-up, answer. The sign-in helpers share one context
 * lookup and call their `done` even when there is no account to ask about, so a missing account
 * does not stop the chain.
 */
#include "Lockwell/GroupManagement/VXGroupManagerMain.h"

#include <atomic>
#include <memory>
#include <optional>

#include "Keystile/PasswordManagerSupport/HZAccountSharingGroupMemberDataManager.h"
#include "Lockwell/SharedComponents/VXSignInWithZanticController.h"
#include "Outside/Dispatch/Queue.h"
#include "Outside/Marrowin/Passkeys/KRTOngoingSharingGroupProvider.h"
#include "Outside/Marrowin/SavedAccounts/KRTSavedAccountStore.h"
#include "Outside/Marrowin/Support/KRTLog.h"
#include "Outside/Marrowin/Support/KRTStringRoutines.h"
#include "Outside/Vaultring/VaultringSharingGroupManager.h"
#include "Outside/VendorAccounts/SignInController.h"
#include "Outside/VendorAccounts/VendorAccountStore.h"

namespace {

// Callers spell out T, because deducing it from both the completion and a bare error would
// conflict: onMain<outside::Result<VXSharingGroup>> given created.error() makes a failed Result of
// it. The inner lambda is mutable so that the value can really be moved into the completion; in a
// const one, std::move would only copy.
template <typename T>
void onMain(std::function<void(T)> completion, T value) {
    outside::dispatch::Queue::main()->async([completion = std::move(completion), value = std::move(value)]() mutable {
        if (completion) completion(std::move(value));
    });
}

// Without the white space at either end, a no-break or ideographic space too.
std::string trimmed(const std::string& name) { return lumora_stringByTrimmingWhitespace(name); }

// One participant per member, in order, with the member's handle and permission.
std::vector<VaultringSharingParticipant> participantsFromMembers(const std::vector<VXGroupMember>& members) {
    std::vector<_HZAccountSharingGroupMemberData> data;
    data.reserve(members.size());
    for (const auto& member : members) data.push_back(member.makeMemberData());
    return _HZAccountSharingGroupMemberDataManager::sharedManager()->VaultringSharingParticipantsFromGroupMembers(data);
}

// The manager's own domain lets a caller tell a missing cached group from an error passed on by
// the sharing service.
outside::Error canNotFindCachedGroup() {
    return outside::Error(std::string(VXGroupManagerErrorDomain), static_cast<std::int64_t>(VXGroupManagerError::canNotFindCachedGroup));
}

// The sign-in service's request context for the group: the primary vendor account's altDSID
// and the group as the current group; nothing (logged) without either.
std::optional<outside::vendoraccounts::SignInRequestContext> signInContext(const std::string& groupID) {
    auto primary = outside::vendoraccounts::VendorAccountStore::defaultStore()->primaryAccount();
    // An empty altDSID counts as no account, so a context that is returned always carries a
    // non-empty one.
    if (!primary || primary->altDSID.empty()) {
        KRTLog::signInWithZantic().error("Missing account or altDSID. Unable to proceed with group departures for Sign in with Zantic.", {});
        return std::nullopt;
    }
    outside::vendoraccounts::SignInRequestContext context;
    context.altDSID = primary->altDSID;
    context.groupID = groupID;
    return context;
}

using SignInGroupRequest = void (VXSignInWithZanticController::*)(const outside::vendoraccounts::SignInRequestContext&,
                                                                    VXSignInWithZanticController::Completion) const;

// Asks the sign-in service `request` about the group, then runs `done` whatever it answers.
void askSignInService(const std::string& groupID, SignInGroupRequest request, const char* failure, std::function<void()> done) {
    // Without a context `done` runs at once, before this function returns; otherwise it runs from
    // the service's callback. Callers must be ready for both. Only the pointer `failure` is kept
    // for the callback, so the text has to outlive the request; string literals do.
    auto context = signInContext(groupID);
    if (!context) return done();
    (VXSignInWithZanticController().*request)(*context, [failure, done = std::move(done)](const outside::Status& answered) {
        // `done` takes no status, so the steps that follow cannot depend on what the service
        // answered.
        if (!answered) KRTLog::signInWithZantic().error(failure, {});
        done();
    });
}

}  // namespace

void VXGroupManagerMain::createGroup(std::string name, std::vector<VXGroupMember> members, GroupCompletion completion) {
    auto group = VaultringSharingGroup::initWithParticipants(participantsFromMembers(members), trimmed(name));
    VaultringSharingGroupManager::sharedInstance()->createGroupWithRequest(
        VaultringSharingGroupCreateRequest::initWithNewGroup(std::move(group)),
        [completion = std::move(completion)](outside::Result<VaultringSharingGroup> created) mutable {
            // A refused creation leaves both caches as they were.
            if (!created) return onMain<outside::Result<VXSharingGroup>>(std::move(completion), created.error());
            // Both caches take the group before the completion is queued, so an updateGroup
            // started from that completion can already find the new group by its ID.
            KRTSavedAccountStore::sharedStore()->addNewGroupToCachedSharingGroups(*created);
            KRTOngoingSharingGroupProvider::sharedProvider()->addNewGroupToCachedGroups(*created);
            onMain<outside::Result<VXSharingGroup>>(std::move(completion), VXSharingGroup::fromGroup(*created));
        });
}

void VXGroupManagerMain::updateGroup(KRTSavedAccount::GroupID id, std::string name, std::vector<VXGroupMember> members,
                                     GroupCompletion completion) {
    const auto participants = participantsFromMembers(members);
    // The cached group is a value of its own here: the copy the request carries. (The type
    // system already makes it a VaultringSharingGroup, so there is no other kind of copy to
    // refuse.)
    auto cached = KRTOngoingSharingGroupProvider::sharedProvider()->cachedGroupWithID(id.rawValue);
    // The request is built on the cached group, and only its old participants can tell who is
    // leaving, so a name and a member list alone are not enough.
    if (!cached) return onMain<outside::Result<VXSharingGroup>>(std::move(completion), canNotFindCachedGroup());
    auto group = cached->copy();

    // A copy, because the loop further down removes participants from `group` itself and must not
    // walk the list it is changing.
    const auto currentParticipants = group.participants;
    std::vector<std::string> oldHandles, newHandles;
    std::map<std::string, std::string> participantIDsByHandle;
    // The participant IDs have to be collected now: whoever leaves is missing from the new list,
    // and the sign-in service is asked by ID, not by handle.
    for (const auto& participant : currentParticipants) {
        oldHandles.push_back(participant.handle);
        // When a handle occurs twice, its last participant decides: one with an ID replaces the
        // earlier entry, one without an ID erases it.
        if (participant.participantID) participantIDsByHandle[participant.handle] = *participant.participantID;
        else participantIDsByHandle.erase(participant.handle);
    }
    for (const auto& participant : participants) newHandles.push_back(participant.handle);

    group.setDisplayName(trimmed(name));
    for (const auto& participant : currentParticipants) group.removeParticipant(participant);
    for (const auto& participant : participants) group.addParticipant(participant);

    VaultringSharingGroupManager::sharedInstance()->updateGroupWithRequest(
        VaultringSharingGroupUpdateRequest::initWithUpdatedGroup(std::move(group)),
        [groupID = id.rawValue, oldHandles = std::move(oldHandles), newHandles = std::move(newHandles),
         participantIDsByHandle = std::move(participantIDsByHandle),
         completion = std::move(completion)](outside::Result<VaultringSharingGroup> updated) mutable {
            // After a refused update nobody counts as departed, so the sign-in service is not told
            // anything.
            if (!updated) return onMain<outside::Result<VXSharingGroup>>(std::move(completion), updated.error());
            auto shown = VXSharingGroup::fromGroup(*updated);
            // Old handles {a, b, c} and new handles {a, c, d} leave {b}; erasing d does nothing,
            // since it was never in the set. The new handles are the ones that were sent, not read
            // back from the service's answer.
            std::set<std::string> departed(oldHandles.begin(), oldHandles.end());
            for (const auto& handle : newHandles) departed.erase(handle);
            // An update that only renames the group, changes permissions or adds members leaves
            // the set empty and starts no task.
            if (!departed.empty()) {
                // Its own task: the update answers without waiting for the sign-in service.
                outside::dispatch::Queue::global()->async(
                    [departed = std::move(departed), participantIDsByHandle = std::move(participantIDsByHandle), groupID] {
                        // The empty `done` means that nothing waits for these removals; a failure
                        // shows up only in the log.
                        removeDepartedParticipantsSignInServiceAccounts(departed, participantIDsByHandle, groupID, [] {});
                    });
            }
            onMain<outside::Result<VXSharingGroup>>(std::move(completion), std::move(shown));
        });
}

void VXGroupManagerMain::leaveGroup(KRTSavedAccount::GroupID id, Completion completion) { departGroup(std::move(id), false, std::move(completion)); }

void VXGroupManagerMain::deleteGroup(KRTSavedAccount::GroupID id, Completion completion) { departGroup(std::move(id), true, std::move(completion)); }

// The steps run strictly one after another, each started from the callback of the one before. The
// code reads inside out: `afterRemoval`, the later half, is built first and handed to the sharing
// request that the first half sends. The lambdas hold their own copies of `id`, since this call
// has usually returned before they run.
void VXGroupManagerMain::departGroup(KRTSavedAccount::GroupID id, bool deleting, Completion completion) {
    // The sign-in service hears of the departure first; it is not undone when the sharing
    // service then refuses. What recording the exit clean-up answers does not change the
    // answer: the group is gone either way.
    auto afterRemoval = [id, completion](outside::Status removed) mutable {
        // A refusal ends the chain here: no clean-up is recorded and the sign-in items stay,
        // because those steps are meant for a group that is really gone.
        if (!removed) return onMain<outside::Status>(std::move(completion), std::move(removed));
        KRTSavedAccountStore::sharedStore()->recordGroupIdentifierForExitCleanup(
            id.rawValue, [id, completion = std::move(completion)](std::optional<outside::Error>) mutable {
                deleteSignInServiceItemsOfDepartedGroup(id, [completion = std::move(completion)]() mutable {
                    // Success is reported whatever the two clean-up steps answered, but only after
                    // both have ended.
                    onMain<outside::Status>(std::move(completion), outside::Status{});
                });
            });
    };
    // This lambda gives `afterRemoval` away when it runs, so it is good for a single call.
    leaveSignInServiceGroup(id, [id, deleting, afterRemoval = std::move(afterRemoval)]() mutable {
        auto sharing = VaultringSharingGroupManager::sharedInstance();
        if (deleting) sharing->deleteGroupWithRequest(VaultringSharingGroupDeleteRequest::initWithGroupID(id.rawValue), std::move(afterRemoval));
        else sharing->leaveGroupWithRequest(VaultringSharingGroupLeaveRequest::initWithGroupID(id.rawValue), std::move(afterRemoval));
    });
}

void VXGroupManagerMain::acceptInvitation(const KRTSavedAccount::GroupID& groupID, Completion completion) {
    VaultringSharingGroupManager::sharedInstance()->acceptInviteForGroupID(
        groupID.rawValue, [completion = std::move(completion)](outside::Result<VaultringSharingGroup> accepted) mutable {
            // The group in the answer is dropped: the caller learns only whether it worked, and no
            // cache is touched here, unlike in createGroup.
            onMain<outside::Status>(std::move(completion), accepted ? outside::Status{} : outside::Status(accepted.error()));
        });
}

void VXGroupManagerMain::declineInvitation(const KRTSavedAccount::GroupID& groupID, Completion completion) {
    VaultringSharingGroupManager::sharedInstance()->declineInviteForGroupID(
        groupID.rawValue, [completion = std::move(completion)](outside::Result<VaultringSharingGroup> declined) mutable {
            onMain<outside::Status>(std::move(completion), declined ? outside::Status{} : outside::Status(declined.error()));
        });
}

// Answers from local data without a request. The group must be cached and the current user must be
// its owner; only then does the wanted level decide.
bool VXGroupManagerMain::canChangePermission(const VXUserHandle& handle, VXGroupMember::PermissionLevel level,
                                             const KRTSavedAccount::GroupID& groupID) {
    auto cached = KRTOngoingSharingGroupProvider::sharedProvider()->cachedGroupWithID(groupID.rawValue);
    if (!cached) return false;
    // Kept as a named local while the owner and member pointers obtained from it are in use.
    const auto group = VXSharingGroup::fromGroup(*cached);
    const auto* owner = group.owner();
    // Only the owner changes permissions.
    if (!owner || !owner->isCurrentUser) return false;
    switch (level) {
        case VXGroupMember::PermissionLevel::readOnly: {
            const auto* member = group.member(handle.rawValue);
            // A handle that is not in the group yet has no participant ID to look up, so it may
            // start as read-only.
            if (!member) return true;
            // A member who contributed accounts to the group keeps write access.
            return !KRTSavedAccountStore::sharedStore()->hasPersonWithParticipantID(member->participantID, groupID.rawValue);
        }
        case VXGroupMember::PermissionLevel::readWrite:
            // With owner a, asking about b gives true and asking about a gives false. Membership
            // is not checked, so a handle that is still to be added passes too.
            return handle != owner->handle;
        case VXGroupMember::PermissionLevel::owner:
            // True only for the member who is the owner already, so this answer never lets
            // ownership pass to someone else.
            return handle == owner->handle;
    }
    // Reached only by a value that none of the cases names; it is refused.
    return false;
}

void VXGroupManagerMain::leaveSignInServiceGroup(const KRTSavedAccount::GroupID& id, std::function<void()> done) {
    askSignInService(id.rawValue, &VXSignInWithZanticController::leaveGroupWithContext,
                     "Failed group departure operations for Sign in with Zantic accounts.", std::move(done));
}

// Called from departGroup only once the sharing service has agreed to the removal.
void VXGroupManagerMain::deleteSignInServiceItemsOfDepartedGroup(const KRTSavedAccount::GroupID& id, std::function<void()> done) {
    askSignInService(id.rawValue, &VXSignInWithZanticController::deleteAllItemsFromDepartedGroupWithContext,
                     "Failed to cleanup Sign in with Zantic items", std::move(done));
}

void VXGroupManagerMain::removeDepartedParticipantsSignInServiceAccounts(const std::set<std::string>& handles,
                                                                         const std::map<std::string, std::string>& participantIDsByHandle,
                                                                         const std::string& groupID, std::function<void()> done) {
    auto context = signInContext(groupID);
    // `done` is owed on this path too, though no request was made.
    if (!context) return done();
    const VXSignInWithZanticController controller;
    // The children of the group: one request per departed member with a participant ID, all
    // running at once. The count holds one for the loop itself, so `done` runs once, after the
    // loop and the last answer.
    auto pending = std::make_shared<std::atomic<std::size_t>>(1);
    // The copies of this lambda share one counter through `pending`. It is atomic because answers
    // may arrive on several threads at once; lowering and reading it is one step, so a single
    // caller sees 0.
    auto finished = [pending, done = std::move(done)] {
        if (--*pending == 0) done();
    };
    for (const auto& handle : handles) {
        auto found = participantIDsByHandle.find(handle);
        // A handle without an ID is left out of the count, and the others still go ahead.
        if (found == participantIDsByHandle.end()) {
            KRTLog::signInWithZantic().error("ParticipantID is missing.", {});
            continue;
        }
        // Raised before the request starts, so that even an immediate answer finds its share
        // counted. With two requests the count climbs from 1 to 3 and reaches 0 after two answers
        // and the call behind the loop. Starting from 0, a quick first answer would run `done`
        // before the second request was made.
        ++*pending;
        controller.participantRemovedWithContext(*context, found->second,
                                                 [finished, participantID = found->second, groupID](const outside::Status& removed) {
                                                     // One failed removal is logged and still counted as
                                                     // finished, so it neither stops the others nor holds
                                                     // back `done`.
                                                     if (!removed)
                                                         KRTLog::signInWithZantic().error(
                                                             "An error occurred while attempting to remove the departed participant's ({}) SIWZ "
                                                             "accounts from the group ({})",
                                                             {outside::log::Priv(participantID), outside::log::Priv(groupID)});
                                                     finished();
                                                 });
    }
    // Gives back the loop's own share. If no request was started, the count goes from 1 to 0 and
    // `done` runs right here.
    finished();
}
