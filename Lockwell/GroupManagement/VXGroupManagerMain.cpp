#include "Lockwell/GroupManagement/VXGroupManagerMain.h"

#include <algorithm>
#include <atomic>
#include <map>
#include <set>

#include "Lockwell/Model/GroupAccountSync.h"
#include "Lockwell/Model/LocalSharingGroups.h"
#include "Lockwell/Model/LocalSharingGroupsMemberData.h"
#include "Lockwell/Model/RecordServerSharingGroups.h"
#include "Lockwell/SharedComponents/VXSignInWithZanticController.h"
#include "Outside/Contacts/HandleNormalization.h"
#include "Outside/Marrowin/SavedAccounts/KRTSavedAccountStore.h"
#include "Outside/Marrowin/Support/ErrorExtras.h"
#include "Outside/Marrowin/Support/KRTLog.h"
#include "Outside/Marrowin/Support/KRTStringRoutines.h"
#include "Outside/Vaultring/Vaultring.h"
#include "Outside/VendorAccounts/SignInController.h"
#include "Outside/VendorAccounts/VendorAccountStore.h"

using outside::lockwell::LocalSharingGroups;
using outside::lockwell::RecordServerSharingGroups;

namespace {

// Without the white space at either end, a no-break or ideographic space too.
std::string trimmed(const std::string& name) { return lumora_stringByTrimmingWhitespace(name); }

template <typename T>
void onMain(std::function<void(T)> completion, T value) {
    outside::dispatch::Queue::main()->async([completion = std::move(completion), value = std::move(value)]() mutable {
        if (completion) completion(std::move(value));
    });
}

outside::Error invitationNotFound() {
    return outside::Error::withDescription(std::string(LocalSharingGroups::kErrorDomain),
                                           static_cast<std::int64_t>(LocalSharingGroups::ErrorCode::noSuchInvitation),
                                           "No invitation to this group has reached this device.");
}

// The sign-in service keeps the sign-ins shared in a group: it hears when the user leaves a
// group, when what a departed group left on this device can go, and when members are removed.
// None of this fails the group operation; what goes wrong is logged.
std::optional<outside::vendoraccounts::SignInRequestContext> signInContext(const std::string& groupID) {
    auto primary = outside::vendoraccounts::VendorAccountStore::defaultStore()->primaryAccount();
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

// Asks the sign-in service `request` about the group, then runs `then` whatever it answers.
void askSignInService(const std::string& groupID, SignInGroupRequest request, const char* failure, std::function<void()> then) {
    auto context = signInContext(groupID);
    if (!context) return then();
    (VXSignInWithZanticController().*request)(*context, [failure, then = std::move(then)](const outside::Status& answered) {
        if (!answered) KRTLog::signInWithZantic().error(failure, {});
        then();
    });
}

void leaveSignInServiceGroup(const std::string& groupID, std::function<void()> then) {
    askSignInService(groupID, &VXSignInWithZanticController::leaveGroupWithContext, "Failed group departure operations for Sign in with Zantic accounts.",
                     std::move(then));
}

void deleteSignInServiceItemsOfDepartedGroup(const std::string& groupID, std::function<void()> then) {
    askSignInService(groupID, &VXSignInWithZanticController::deleteAllItemsFromDepartedGroupWithContext, "Failed to cleanup Sign in with Zantic items",
                     std::move(then));
}

// One request per departed member with a participant ID, all at once; `done` (optional) once
// every one has answered.
void removeDepartedParticipantsSignInServiceAccounts(const std::set<std::string>& handles, const std::map<std::string, std::string>& participantIDsByHandle,
                                                     const std::string& groupID, std::function<void()> done) {
    auto finish = [done] {
        if (done) done();
    };
    auto context = signInContext(groupID);
    if (!context) return finish();
    std::vector<std::string> participantIDs;
    for (const auto& handle : handles) {
        auto found = participantIDsByHandle.find(handle);
        if (found == participantIDsByHandle.end()) {
            KRTLog::signInWithZantic().error("ParticipantID is missing.", {});
            continue;
        }
        participantIDs.push_back(found->second);
    }
    if (participantIDs.empty()) return finish();
    auto pending = std::make_shared<std::atomic<std::size_t>>(participantIDs.size());
    const VXSignInWithZanticController controller;
    for (const auto& participantID : participantIDs) {
        controller.participantRemovedWithContext(*context, participantID, [pending, finish, participantID, groupID](const outside::Status& removed) {
            if (!removed)
                KRTLog::signInWithZantic().error(
                    "An error occurred while attempting to remove the departed participant's ({}) SIWZ accounts from the group ({})",
                    {outside::log::Priv(participantID), outside::log::Priv(groupID)});
            if (--*pending == 0) finish();
        });
    }
}

// The handles of a group's members, and each one's participant ID where it has one.
struct Participants {
    std::vector<std::string> handles;
    std::map<std::string, std::string> participantIDsByHandle;
};

Participants participantsOf(const std::vector<VXGroupMember>& members) {
    Participants out;
    for (const auto& member : members) {
        out.handles.push_back(member.handle.rawValue);
        if (member.participantID) out.participantIDsByHandle[member.handle.rawValue] = *member.participantID;
        else out.participantIDsByHandle.erase(member.handle.rawValue);
    }
    return out;
}

// After an update: the sign-in service hears of every member who left, on a queue of its own;
// the update does not wait.
void cleanUpDepartedMembers(const Participants& before, const std::vector<VXGroupMember>& after, const KRTSavedAccount::GroupID& id,
                            std::function<void()> done) {
    std::set<std::string> departed(before.handles.begin(), before.handles.end());
    for (const auto& member : after) departed.erase(member.handle.rawValue);
    if (departed.empty()) return;
    outside::dispatch::Queue::global()->async([departed = std::move(departed), ids = before.participantIDsByHandle, groupID = id.rawValue, done] {
        removeDepartedParticipantsSignInServiceAccounts(departed, ids, groupID, done);
    });
}

// A group of the groups file as the screens show it (the value the groups provider gives them).
outside::Result<VXSharingGroup> shown(outside::Result<VXSharingGroup> stored) {
    if (!stored) return stored;
    return VXSharingGroup::fromGroup(outside::lockwell::sharingGroupRecord(*stored));
}

}  // namespace

VXGroupManagerMain::VXGroupManagerMain() : VXGroupManagerMain(Dependencies{}) {}

VXGroupManagerMain::VXGroupManagerMain(Dependencies dependencies)
    : dependencies_(std::move(dependencies)), queue_(outside::dispatch::Queue::makeSerial("com.zantic.Lockwell.VXGroupManagerMain")) {
    if (dependencies_.groupsFile.empty()) {
        if (!dependencies_.recordServer) dependencies_.recordServer = RecordServerSharingGroups::shared();
        dependencies_.groupsFile = LocalSharingGroups::defaultFile();
        if (dependencies_.sharedAccountsStateFile.empty())
            dependencies_.sharedAccountsStateFile =
                outside::lockwell::GroupAccountSync::stateFileFor(outside::vaultring::Vaultring::defaultDirectory());
    }
}

std::optional<VXGroupMember> VXGroupManagerMain::primaryAccountMember() {
    auto account = outside::vendoraccounts::VendorAccountStore::defaultStore()->primaryAccount();
    if (!account) return std::nullopt;
    VXGroupMember me;
    std::optional<std::string> email = account->primaryEmail ? outside::contacts::normalizedEmailHandle(*account->primaryEmail) : std::nullopt;
    me.handle = VXUserHandle{email.value_or(account->altDSID)};
    me.handleForDisplay = account->primaryEmail.value_or(me.handle.rawValue);
    me.contactDisplayName = account->fullName;
    me.displayName = account->fullName.value_or(me.handleForDisplay);
    me.isCurrentUser = true;
    me.permissionLevel = VXGroupMember::PermissionLevel::owner;
    me.inviteStatus = VXGroupMember::InviteState::accepted;
    return me;
}

std::shared_ptr<KRTSavedAccountStore> VXGroupManagerMain::savedAccountStore() const {
    return dependencies_.savedAccountStore ? dependencies_.savedAccountStore : KRTSavedAccountStore::sharedStore();
}

void VXGroupManagerMain::createGroup(std::string name, std::vector<VXGroupMember> members, GroupCompletion completion) {
    if (auto server = dependencies_.recordServer) {
        queue_->async([server, name = trimmed(name), members = std::move(members), completion = std::move(completion)]() mutable {
            std::vector<outside::sealedrecords::SharedGroups::Member> invitees;
            for (const auto& m : members) {
                if (m.handle.rawValue == server->address()) continue;
                auto invitee = RecordServerSharingGroups::member(m);
                // The creator owns the group; everybody else is invited, never a second owner.
                if (invitee.permission == outside::sealedrecords::SharedGroups::Permission::owner)
                    invitee.permission = outside::sealedrecords::SharedGroups::Permission::readWrite;
                invitees.push_back(std::move(invitee));
            }
            std::unique_lock serviceLock(server->serviceLock());
            auto created = server->service().createGroup(name, invitees);
            serviceLock.unlock();
            if (!created) return onMain<outside::Result<VXSharingGroup>>(std::move(completion), created.error());
            RecordServerSharingGroups::didChange().send();
            onMain<outside::Result<VXSharingGroup>>(std::move(completion), VXSharingGroup::fromGroup(outside::lockwell::recordServerSharingGroupRecord(RecordServerSharingGroups::sharingGroup(*created, server->address()))));
        });
        return;
    }
    queue_->async([file = dependencies_.groupsFile, currentUser = dependencies_.currentUser, name = std::move(name),
                   members = std::move(members), completion = std::move(completion)]() mutable {
        auto owner = currentUser ? currentUser : primaryAccountMember();
        if (!owner) {
            onMain<outside::Result<VXSharingGroup>>(
                std::move(completion),
                outside::Error::withDescription(std::string(outside::vendoraccounts::kErrorDomain),
                                                static_cast<std::int64_t>(outside::vendoraccounts::ErrorCode::NotSignedIn),
                                                "Shared groups need an account signed in on this device."));
            return;
        }
        owner->isCurrentUser = true;
        owner->permissionLevel = VXGroupMember::PermissionLevel::owner;
        owner->inviteStatus = VXGroupMember::InviteState::accepted;
        // The creator owns the group; everybody else is invited, never a second owner.
        std::vector<VXGroupMember> participants{*owner};
        for (auto& member : members) {
            if (member.handle == owner->handle) continue;
            member.isCurrentUser = false;
            member.inviteStatus = VXGroupMember::InviteState::pending;
            if (member.permissionLevel == VXGroupMember::PermissionLevel::owner) member.permissionLevel = VXGroupMember::PermissionLevel::readWrite;
            participants.push_back(std::move(member));
        }
        onMain(std::move(completion), shown(LocalSharingGroups(file).create(trimmed(name), std::move(participants))));
    });
}

void VXGroupManagerMain::updateGroup(KRTSavedAccount::GroupID id, std::string name, std::vector<VXGroupMember> members,
                                     GroupCompletion completion) {
    if (auto server = dependencies_.recordServer) {
        queue_->async([server, id = std::move(id), name = trimmed(name), members = std::move(members), completion = std::move(completion),
                       done = dependencies_.signInCleanUpFinished]() mutable {
            // A group missing from the last snapshot is not known here: nothing is sent.
            std::optional<Participants> before;
            for (const auto& g : server->lastGroups())
                if (g.id == id) before = participantsOf(g.members);
            if (!before)
                return onMain<outside::Result<VXSharingGroup>>(
                    std::move(completion),
                    outside::Error(std::string(VXGroupManagerErrorDomain), static_cast<std::int64_t>(VXGroupManagerError::canNotFindCachedGroup)));
            std::vector<outside::sealedrecords::SharedGroups::Member> people;
            for (const auto& m : members) people.push_back(RecordServerSharingGroups::member(m));
            std::unique_lock serviceLock(server->serviceLock());
            auto updated = server->service().updateGroup(id.rawValue, name, people);
            serviceLock.unlock();
            // The server's refusal goes to the caller as it is: canNotFindCachedGroup says that
            // nothing was sent, and by now the request has reached the server (a group gone there
            // since the last snapshot answers unknown item).
            if (!updated) return onMain<outside::Result<VXSharingGroup>>(std::move(completion), updated.error());
            RecordServerSharingGroups::didChange().send();
            cleanUpDepartedMembers(*before, members, id, done);
            onMain<outside::Result<VXSharingGroup>>(std::move(completion), VXSharingGroup::fromGroup(outside::lockwell::recordServerSharingGroupRecord(RecordServerSharingGroups::sharingGroup(*updated, server->address()))));
        });
        return;
    }
    queue_->async([file = dependencies_.groupsFile, id = std::move(id), name = std::move(name), members = std::move(members),
                   completion = std::move(completion), done = dependencies_.signInCleanUpFinished]() mutable {
        LocalSharingGroups groups(file);
        auto cached = groups.group(id);
        if (!cached || !*cached) {
            onMain<outside::Result<VXSharingGroup>>(std::move(completion),
                                                    outside::Error(std::string(VXGroupManagerErrorDomain),
                                                                   static_cast<std::int64_t>(VXGroupManagerError::canNotFindCachedGroup)));
            return;
        }
        const Participants before = participantsOf((*cached)->members);
        auto updated = groups.update(id, trimmed(name), members);
        if (updated) cleanUpDepartedMembers(before, members, id, done);
        onMain(std::move(completion), shown(std::move(updated)));
    });
}

void VXGroupManagerMain::leaveGroup(KRTSavedAccount::GroupID id, Completion completion) { removeGroup(std::move(id), false, std::move(completion)); }

void VXGroupManagerMain::deleteGroup(KRTSavedAccount::GroupID id, Completion completion) { removeGroup(std::move(id), true, std::move(completion)); }

void VXGroupManagerMain::removeGroup(KRTSavedAccount::GroupID id, bool deleting, Completion completion) {
    // The sign-in service hears of the departure first; it is not undone when the group
    // service then refuses. Before leaving a group of the record server, a pass takes the
    // records of the accounts the user moved out of it (their own, moved back by the sheet
    // before leaving) off the server: once left, nothing here may touch the group's records,
    // and the others would keep them. When that pass fails, the group is not left.
    // Once the group is left, the saved-account store records it for exit clean-up (the other
    // people's copies leave the store the windows show); what that write answers does not
    // change the answer: the group is gone either way, and the accounts pass clears what is left.
    auto work = [queue = queue_, store = savedAccountStore(), file = dependencies_.groupsFile, server = dependencies_.recordServer,
                 stateFile = dependencies_.sharedAccountsStateFile, deleting, id, completion = std::move(completion)]() mutable {
        queue->async([store, file, server, stateFile, deleting, id, completion = std::move(completion)]() mutable {
            outside::Status removed;
            if (server) {
                auto service = RecordServerSharingGroups::groupService(server, store, stateFile);
                removed = deleting ? service.deleteGroup(id.rawValue) : service.leaveGroup(id.rawValue);
            } else {
                removed = LocalSharingGroups(file).remove(id);
            }
            if (!removed) {
                onMain<outside::Status>(std::move(completion), removed);
                return;
            }
            auto cleanUp = [id, completion = std::move(completion)]() mutable {
                deleteSignInServiceItemsOfDepartedGroup(id.rawValue, [completion = std::move(completion)]() mutable {
                    onMain<outside::Status>(std::move(completion), outside::Status{});
                });
            };
            if (!store) {
                cleanUp();
                return;
            }
            store->recordGroupIdentifierForExitCleanup(
                id.rawValue, [cleanUp = std::move(cleanUp)](std::optional<outside::Error>) mutable { cleanUp(); });
        });
    };
    queue_->async([id = std::move(id), work = std::move(work)]() mutable { leaveSignInServiceGroup(id.rawValue, std::move(work)); });
}

void VXGroupManagerMain::acceptInvite(const KRTSavedAccount::GroupID& groupID, Completion completion) {
    answerInvitation(groupID, true, std::move(completion));
}

void VXGroupManagerMain::declineInvite(const KRTSavedAccount::GroupID& groupID, Completion completion) {
    answerInvitation(groupID, false, std::move(completion));
}

void VXGroupManagerMain::answerInvitation(const KRTSavedAccount::GroupID& groupID, bool accept, Completion completion) {
    auto server = dependencies_.recordServer;
    if (!server) {
        onMain<outside::Status>(std::move(completion), invitationNotFound());
        return;
    }
    queue_->async([server, groupID, accept, completion = std::move(completion)]() mutable {
        std::unique_lock serviceLock(server->serviceLock());
        auto answered = accept ? server->service().acceptInvitation(groupID.rawValue) : server->service().declineInvitation(groupID.rawValue);
        serviceLock.unlock();
        if (answered) RecordServerSharingGroups::didChange().send();
        else KRTLog::vorerodid().error("An invitation could not be answered: {}", {outside::log::Pub(lumora_privacyPreservingDescription(answered.error()))});
        onMain<outside::Status>(std::move(completion), std::move(answered));
    });
}

bool VXGroupManagerMain::canChangePermission(const VXUserHandle& handle, VXGroupMember::PermissionLevel level,
                                             const KRTSavedAccount::GroupID& groupID) {
    std::optional<VXSharingGroup> cachedGroup;
    if (dependencies_.recordServer) {
        for (auto& g : dependencies_.recordServer->lastGroups()) {
            if (g.id == groupID) cachedGroup = std::move(g);
        }
    } else if (auto cached = LocalSharingGroups(dependencies_.groupsFile).group(groupID); cached && *cached) {
        cachedGroup = std::move(**cached);
    }
    if (!cachedGroup) return false;
    const auto& members = cachedGroup->members;
    auto owner = std::find_if(members.begin(), members.end(), [](const VXGroupMember& m) { return m.permissionLevel == VXGroupMember::PermissionLevel::owner; });
    // Only the owner changes permissions.
    if (owner == members.end() || !owner->isCurrentUser) return false;
    switch (level) {
        case VXGroupMember::PermissionLevel::readOnly: {
            auto member = std::find_if(members.begin(), members.end(), [&](const VXGroupMember& m) { return m.handle == handle; });
            if (member == members.end()) return true;
            auto store = savedAccountStore();
            // A member who contributed accounts to the group keeps write access.
            return !(store && store->hasPersonWithParticipantID(member->participantID, groupID.rawValue));
        }
        case VXGroupMember::PermissionLevel::readWrite:
            return handle != owner->handle;
        case VXGroupMember::PermissionLevel::owner:
            return handle == owner->handle;
    }
    return false;
}
