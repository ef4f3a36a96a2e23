#include "Lockwell/GroupManagement/VXGroupManagerMain.h"

#include <algorithm>

#include "Lockwell/Model/LocalSharingGroups.h"
#include "Lockwell/Model/RecordServerSharingGroups.h"
#include "Outside/Contacts/HandleNormalization.h"
#include "Outside/Marrowin/SavedAccounts/KRTSavedAccountStore.h"
#include "Outside/Marrowin/Support/KRTLog.h"
#include "Outside/Nimbra/QSError.h"
#include "Outside/VendorAccounts/VendorAccountStore.h"

using outside::lockwell::LocalSharingGroups;
using outside::lockwell::RecordServerSharingGroups;

namespace {

std::string trimmed(const std::string& name) {
    constexpr const char* whitespace = " \t\n\r\f\v";
    const auto first = name.find_first_not_of(whitespace);
    if (first == std::string::npos) return {};
    return name.substr(first, name.find_last_not_of(whitespace) - first + 1);
}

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

}  // namespace

VXGroupManagerMain::VXGroupManagerMain() : VXGroupManagerMain(Dependencies{}) {}

VXGroupManagerMain::VXGroupManagerMain(Dependencies dependencies)
    : dependencies_(std::move(dependencies)), queue_(outside::dispatch::Queue::makeSerial("com.zantic.Lockwell.VXGroupManagerMain")) {
    if (dependencies_.groupsFile.empty()) {
        if (!dependencies_.recordServer) dependencies_.recordServer = RecordServerSharingGroups::shared();
        dependencies_.groupsFile = LocalSharingGroups::defaultFile();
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
            onMain<outside::Result<VXSharingGroup>>(std::move(completion), RecordServerSharingGroups::sharingGroup(*created, server->address()));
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
        onMain(std::move(completion), LocalSharingGroups(file).create(trimmed(name), std::move(participants)));
    });
}

void VXGroupManagerMain::updateGroup(KRTSavedAccount::GroupID id, std::string name, std::vector<VXGroupMember> members,
                                     GroupCompletion completion) {
    if (auto server = dependencies_.recordServer) {
        queue_->async([server, id = std::move(id), name = trimmed(name), members = std::move(members), completion = std::move(completion)]() mutable {
            std::vector<outside::sealedrecords::SharedGroups::Member> people;
            for (const auto& m : members) people.push_back(RecordServerSharingGroups::member(m));
            std::unique_lock serviceLock(server->serviceLock());
            auto updated = server->service().updateGroup(id.rawValue, name, people);
            serviceLock.unlock();
            if (!updated) {
                // A group this account does not own or no longer has is not in the cache.
                outside::Error error = updated.error();
                if (error.is(QSErrorDomain, static_cast<std::int64_t>(QSErrorCode::UnknownItem)))
                    error = outside::Error(std::string(VXGroupManagerErrorDomain), static_cast<std::int64_t>(VXGroupManagerError::canNotFindCachedGroup));
                return onMain<outside::Result<VXSharingGroup>>(std::move(completion), std::move(error));
            }
            RecordServerSharingGroups::didChange().send();
            onMain<outside::Result<VXSharingGroup>>(std::move(completion), RecordServerSharingGroups::sharingGroup(*updated, server->address()));
        });
        return;
    }
    queue_->async([file = dependencies_.groupsFile, id = std::move(id), name = std::move(name), members = std::move(members),
                   completion = std::move(completion)]() mutable {
        LocalSharingGroups groups(file);
        auto cached = groups.group(id);
        if (!cached || !*cached) {
            onMain<outside::Result<VXSharingGroup>>(std::move(completion),
                                                    outside::Error(std::string(VXGroupManagerErrorDomain),
                                                                   static_cast<std::int64_t>(VXGroupManagerError::canNotFindCachedGroup)));
            return;
        }
        onMain(std::move(completion), groups.update(id, trimmed(name), std::move(members)));
    });
}

void VXGroupManagerMain::leaveGroup(KRTSavedAccount::GroupID id, Completion completion) { removeGroup(std::move(id), false, std::move(completion)); }

void VXGroupManagerMain::deleteGroup(KRTSavedAccount::GroupID id, Completion completion) { removeGroup(std::move(id), true, std::move(completion)); }

void VXGroupManagerMain::removeGroup(KRTSavedAccount::GroupID id, bool deleting, Completion completion) {
    queue_->async([store = savedAccountStore(), file = dependencies_.groupsFile, server = dependencies_.recordServer, deleting, id = std::move(id),
                   completion = std::move(completion)]() mutable {
        std::unique_lock<std::recursive_mutex> serviceLock;
        if (server) serviceLock = std::unique_lock(server->serviceLock());
        outside::Status removed = server ? (deleting ? server->service().deleteGroup(id.rawValue) : server->service().leaveGroup(id.rawValue))
                                         : LocalSharingGroups(file).remove(id);
        if (serviceLock) serviceLock.unlock();
        if (!removed) {
            onMain<outside::Status>(std::move(completion), removed);
            return;
        }
        if (server) RecordServerSharingGroups::didChange().send();
        moveContributedAccountsBack(store, id, std::move(completion));
    });
}

// What the user put into a group goes back to My Vorerodid rather than out of sight; the
// group's other accounts go with the group.
void VXGroupManagerMain::moveContributedAccountsBack(const std::shared_ptr<KRTSavedAccountStore>& store, const KRTSavedAccount::GroupID& id,
                                                     Completion completion) {
    if (!store) {
        onMain<outside::Status>(std::move(completion), outside::Status{});
        return;
    }
    store->moveSavedAccountsOriginallyContributedByCurrentUserToPersonalVaultringFromGroupID(
        id.rawValue, /*isForAlreadyExitedGroup=*/true, [completion = std::move(completion)](bool allMoved) mutable {
            if (!allMoved) KRTLog::vorerodid().error("Some accounts of a departed group could not move back to My Vorerodid.", {});
            onMain<outside::Status>(std::move(completion), outside::Status{});
        });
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
        else KRTLog::vorerodid().error("An invitation could not be answered: {}", {outside::log::Pub(answered.error().debugDescription())});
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
