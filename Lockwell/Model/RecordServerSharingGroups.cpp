/*
 * Turns the groups a record server keeps into the values that the group screens and the secure
 * item store use, and carries changes back. The connection is built from the profile's settings on
 * first use; snapshot() and refresh() read through it, while groupService() wraps it in closures
 * for the item store's group manager. The mutex serviceMutex_ covers long calls to the server,
 * whereas mutex_ guards just the last snapshot, so reading that one does not wait for the network.
 * Code that needs both takes serviceMutex_ first and mutex_ second, and an order the other way
 * round could deadlock.
 */
#include "Lockwell/Model/RecordServerSharingGroups.h"

#include <algorithm>

#include "Lockwell/Model/GroupAccountSync.h"
#include "Lockwell/Model/LocalSharingGroups.h"
#include "Outside/Base/Defaults.h"
#include "Outside/Base/FileSystem.h"
#include "Outside/Contacts/HandleNormalization.h"
#include "Outside/Marrowin/Support/ErrorExtras.h"
#include "Outside/Marrowin/Support/KRTLog.h"
#include "Outside/Nimbra/Client/NimbraTransport.h"
#include "Outside/Vaultring/Vaultring.h"

namespace outside::lockwell {

using sealedrecords::SharedGroups;

namespace {

// Whether two lists hold the same groups as sharingGroup() makes them (compared by what the
// server gave, so the command line needs none of the members' contact cards).
bool sameGroups(const std::vector<VXSharingGroup>& a, const std::vector<VXSharingGroup>& b) {
    // The four-iterator form of std::equal also compares the lengths, so a list that gained or
    // lost a group differs. Order counts too: the same two groups in swapped places are reported
    // as a change.
    return std::equal(a.begin(), a.end(), b.begin(), b.end(), [](const VXSharingGroup& x, const VXSharingGroup& y) {
        return x.id == y.id && x.name == y.name && x.subtitle == y.subtitle &&
               std::equal(x.members.begin(), x.members.end(), y.members.begin(), y.members.end(), [](const VXGroupMember& m, const VXGroupMember& n) {
                   // Both members go through member(), which keeps the handle, permission, invite
                   // state and participant ID and drops the display texts. It drops isCurrentUser
                   // as well, hence the separate comparison.
                   return m.isCurrentUser == n.isCurrentUser && RecordServerSharingGroups::member(m) == RecordServerSharingGroups::member(n);
               });
    });
}

}  // namespace

RecordServerSharingGroups::RecordServerSharingGroups(std::shared_ptr<SharedGroups> groups, std::string address)
    : groups_(std::move(groups)), address_(std::move(address)) {}

Subject<void>& RecordServerSharingGroups::didChange() {
    static Subject<void> subject;
    return subject;
}

std::shared_ptr<RecordServerSharingGroups> RecordServerSharingGroups::shared() {
    static std::once_flag once;
    static std::shared_ptr<RecordServerSharingGroups> connection;
    // Each early return below still completes the call_once, so a profile without settings, or a
    // step that failed, leaves a null connection for the rest of the process. Settings written
    // later take effect in the next process. Threads that arrive during the set-up wait for it to
    // finish.
    std::call_once(once, [] {
        auto defaults = Defaults::forDomain(kDefaultsDomain);
        if (!defaults) return;
        auto url = (*defaults)->stringForKey(kServerURLKey);
        auto address = (*defaults)->stringForKey(kAddressKey);
        // An empty setting counts as a missing one. Nothing is logged here, since a profile
        // without a server is an ordinary case, while the failures further down concern a profile
        // that does name one.
        if (!url || !address || url->empty() || address->empty()) return;
        auto token = vaultring::loadProgramSecret(kDeviceTokenService);
        // Two layers are checked: the reading itself may fail, or it may succeed and find no
        // secret. The double dereference of the token below relies on both checks.
        if (!token || !*token) {
            KRTLog::vorerodid().error("Shared groups have a server but no device token; groups stay on this device", {});
            return;
        }
        auto transport = nimbra::makeHTTPTransport({*url, **token});
        if (!transport) {
            KRTLog::vorerodid().error("Cannot reach the groups server: {}", {log::Pub(transport.error().debugDescription())});
            return;
        }
        auto vault = vaultring::Vaultring::open({vaultring::Vaultring::defaultDirectory(), true});
        if (!vault) {
            KRTLog::vorerodid().error("Cannot open the secure item store for group keys: {}", {log::Pub(vault.error().debugDescription())});
            return;
        }
        QSContainerOptions options;
        options.assetCacheDirectory = xdg::cacheHome() / "nimbra" / kContainerIdentifier;
        SharedGroups::Options groupOptions;
        groupOptions.container = QSContainer::make(kContainerIdentifier, *transport, options);
        // The service and the connection get the same address string, which is what the
        // conversions below compare member handles with to find the user's own entry.
        groupOptions.handle = *address;
        groupOptions.keys = std::make_shared<sealedrecords::MemberKeyStore>(*vault, vaultring::CallerIdentity::currentProcess());
        groupOptions.usedNoncesFile = LocalSharingGroups::defaultFile().parent_path() / "used-invitations";
        // Assigned as the last step, so callers get either a fully built connection or null, never
        // one half set up.
        connection = std::make_shared<RecordServerSharingGroups>(std::make_shared<SharedGroups>(std::move(groupOptions)), *address);
    });
    return connection;
}

// The way back from sharingGroup() for one member. The casts carry the bare number across, so both
// pairs of enums must number their cases alike; a case added to one has to be added to the other
// with the same value. A missing participant ID becomes an empty string, which sharingGroup()
// turns into a missing one again.
SharedGroups::Member RecordServerSharingGroups::member(const VXGroupMember& member) {
    SharedGroups::Member m;
    m.handle = member.handle.rawValue;
    m.permission = static_cast<SharedGroups::Permission>(member.permissionLevel);
    m.state = static_cast<SharedGroups::InviteState>(member.inviteStatus);
    m.participantID = member.participantID.value_or(std::string());
    return m;
}

VXSharingGroup RecordServerSharingGroups::sharingGroup(const SharedGroups::Group& group, const std::string& address) {
    VXSharingGroup out;
    out.id = KRTSavedAccount::GroupID{group.id};
    out.name = group.name;
    for (const auto& m : group.members) {
        VXGroupMember member;
        member.handle = VXUserHandle{m.handle};
        member.handleForDisplay = m.handle;
        member.displayName = m.handle;
        // An exact string comparison with no normalising, so `address` has to be spelt as the
        // server spells the handle.
        member.isCurrentUser = m.handle == address;
        member.permissionLevel = static_cast<VXGroupMember::PermissionLevel>(m.permission);
        member.inviteStatus = static_cast<VXGroupMember::InviteState>(m.state);
        if (!m.participantID.empty()) member.participantID = m.participantID;
        out.members.push_back(std::move(member));
    }
    return out;
}

VaultringSharingGroup RecordServerSharingGroups::vaultringGroup(const SharedGroups::Group& g, const std::string& address) {
    VaultringSharingGroup group;
    group.groupID = g.id;
    // An empty name on the server is reported as no name; createGroup and updateGroup below do the
    // reverse and send a missing name as an empty string.
    if (!g.name.empty()) group.displayName = g.name;
    for (const auto& m : g.members) {
        group.participants.push_back({m.handle, static_cast<std::int64_t>(m.permission), static_cast<std::int64_t>(m.state),
                                      m.participantID.empty() ? std::nullopt : std::optional(m.participantID), m.handle == address});
    }
    return group;
}

// The closures hold `connection` by shared_ptr, so the returned service keeps it alive for as long
// as it is used itself. They dereference it without a check: pass a connection that exists. The
// store may be null and the state file empty, and leaving a group then skips its preparatory pass.
VaultringSharingGroupManager::GroupService RecordServerSharingGroups::groupService(std::shared_ptr<RecordServerSharingGroups> connection,
                                                                                 std::shared_ptr<KRTSavedAccountStore> store,
                                                                                 std::filesystem::path stateFile) {
    VaultringSharingGroupManager::GroupService service;
    service.fetchGroups = [connection]() -> Result<std::vector<VaultringSharingGroup>> {
        std::lock_guard serviceLock(connection->serviceLock());
        auto groups = connection->service().groups();
        if (!groups) return groups.error();
        std::vector<VaultringSharingGroup> out;
        for (const auto& g : *groups) out.push_back(vaultringGroup(g, connection->address()));
        return out;
    };
    // The creator owns the group and is not invited; everybody else is invited by address,
    // never as a second owner.
    service.createGroup = [connection](const VaultringSharingGroup& group) -> Result<VaultringSharingGroup> {
        std::vector<SharedGroups::Member> invitees;
        for (const auto& participant : group.participants) {
            if (participant.handle == connection->address()) continue;
            SharedGroups::Member invitee;
            invitee.handle = participant.handle;
            invitee.permission = static_cast<SharedGroups::Permission>(participant.permissionLevel);
            // An owner entry is lowered instead of refused: a participant listed as owner is
            // invited with readWrite, and other levels go through as given.
            if (invitee.permission == SharedGroups::Permission::owner) invitee.permission = SharedGroups::Permission::readWrite;
            invitees.push_back(std::move(invitee));
        }
        // A unique_lock, so that it can be let go before didChange() is sent: a subscriber's work
        // on another thread can then take the service's lock without waiting for this call to
        // return.
        std::unique_lock serviceLock(connection->serviceLock());
        auto created = connection->service().createGroup(group.displayName.value_or(std::string()), invitees);
        serviceLock.unlock();
        if (!created) return created.error();
        didChange().send();
        // The group is converted from the service's answer and not echoed from the argument, so
        // the caller sees the members as the service recorded them.
        return vaultringGroup(*created, connection->address());
    };
    // The people listed are the group's from now on: new ones are invited, those left out are
    // removed (the group's key rotates), the others get their new permission.
    service.updateGroup = [connection](const VaultringSharingGroup& group) -> Result<VaultringSharingGroup> {
        // Unlike createGroup, this keeps the user's own entry along with the states and
        // participant IDs. Since a person left out counts as removed, filtering anybody here would
        // put them out of the group.
        std::vector<SharedGroups::Member> people;
        for (const auto& participant : group.participants) {
            SharedGroups::Member member;
            member.handle = participant.handle;
            member.permission = static_cast<SharedGroups::Permission>(participant.permissionLevel);
            member.state = static_cast<SharedGroups::InviteState>(participant.inviteStatus);
            member.participantID = participant.participantID.value_or(std::string());
            people.push_back(std::move(member));
        }
        std::unique_lock serviceLock(connection->serviceLock());
        auto updated = connection->service().updateGroup(group.groupID, group.displayName.value_or(std::string()), people);
        serviceLock.unlock();
        if (!updated) return updated.error();
        didChange().send();
        return vaultringGroup(*updated, connection->address());
    };
    // Accepting checks the invitation first; the answer is the group as joined (the identifier
    // alone for a declined one, or when the server does not list the group yet).
    auto answering = [connection](bool accept) {
        // One body serves both answers, with `accept` fixed when the closure is made. The lock is
        // held to the end, so no other thread that takes it can change the groups between the
        // answer and the listing.
        return [connection, accept](const std::string& groupID) -> Result<VaultringSharingGroup> {
            std::lock_guard serviceLock(connection->serviceLock());
            Status answered = accept ? connection->service().acceptInvitation(groupID) : connection->service().declineInvitation(groupID);
            if (!answered) {
                KRTLog::vorerodid().error("An invitation could not be answered: {}", {log::Pub(lumora_privacyPreservingDescription(answered.error()))});
                return answered.error();
            }
            didChange().send();
            VaultringSharingGroup group;
            group.groupID = groupID;
            if (!accept) return group;
            // A listing that fails here is not returned as an error, because the invitation has
            // been accepted by then. The caller gets the bare identifier instead.
            if (auto groups = connection->service().groups()) {
                for (const auto& g : *groups)
                    if (g.id == groupID) return vaultringGroup(g, connection->address());
            }
            return group;
        };
    };
    service.acceptInvite = answering(true);
    service.declineInvite = answering(false);
    auto removing = [connection, store, stateFile](bool deleting) {
        return [connection, store, stateFile, deleting](const std::string& groupID) -> Status {
            std::lock_guard serviceLock(connection->serviceLock());
            // Deleting needs no such pass, so it goes straight to deleteGroup(). The pass runs
            // under the service's lock, which stays held until the group is left; another thread's
            // pass therefore cannot slip in between and write records again.
            if (!deleting && store && !stateFile.empty()) {
                Status unshared =
                    GroupAccountSync({.store = store, .groups = connection->sharedService(), .handle = connection->address(), .stateFile = stateFile})
                        .synchronize();
                if (!unshared) {
                    KRTLog::vorerodid().error("The accounts moved out of a group could not be unshared before leaving it.", {});
                    return unshared;
                }
            }
            Status removed = deleting ? connection->service().deleteGroup(groupID) : connection->service().leaveGroup(groupID);
            if (removed) didChange().send();
            return removed;
        };
    };
    service.leaveGroup = removing(false);
    service.deleteGroup = removing(true);
    return service;
}

// Reads the groups, lets the service bring those the user owns up to date, reads them again and
// then fetches the invitations. An error on any of the listings returns before last_ is touched,
// so the previous snapshot stays available.
Result<VXSharingGroupsSnapshot> RecordServerSharingGroups::snapshot() {
    // The mutex is recursive because refresh() calls this method while already holding it.
    std::lock_guard serviceLock(serviceMutex_);
    auto groups = groups_->groups();
    if (!groups) return groups.error();
    bool owns = false;
    for (const auto& g : *groups) {
        if (!g.isOwner) continue;
        owns = true;
        // One group that cannot be refreshed is logged and the loop goes on; the snapshot then
        // shows that group as the server lists it.
        if (auto refreshed = groups_->refresh(g.id); !refreshed) {
            KRTLog::vorerodid().error("Could not bring a group up to date: {}", {log::Pub(refreshed.error().debugDescription())});
        }
    }
    // What the owner's pass changed (people who left) shows in this snapshot already.
    if (owns) groups = groups_->groups();
    // Checks the second listing. When the user owns no group there was none, and the first result
    // passes here again.
    if (!groups) return groups.error();
    auto invitations = groups_->invitations();
    if (!invitations) return invitations.error();
    VXSharingGroupsSnapshot out;
    for (const auto& g : *invitations) out.invitations.push_back(sharingGroup(g, address_));
    for (const auto& g : *groups) out.groups.push_back(sharingGroup(g, address_));
    std::lock_guard lock(mutex_);
    last_ = out;
    return out;
}

Result<bool> RecordServerSharingGroups::refresh() {
    // Under the service's lock no other snapshot comes between the one before and this one.
    std::lock_guard serviceLock(serviceMutex_);
    // Copied before snapshot() runs, since that call replaces last_ and would leave nothing to
    // compare with.
    std::optional<VXSharingGroupsSnapshot> before;
    {
        // The inner scope matters: mutex_ is not recursive and snapshot() locks it on this same
        // thread, so holding it any longer would deadlock.
        std::lock_guard lock(mutex_);
        before = last_;
    }
    auto now = snapshot();
    if (!now) return now.error();
    // The first read counts as a change even when the server has no groups at all, because there
    // is no earlier snapshot to match.
    const bool changed = !before || !sameGroups(before->invitations, now->invitations) || !sameGroups(before->groups, now->groups);
    if (changed) receivedChanges_.send();
    return changed;
}

Result<bool> RecordServerSharingGroups::canInvite(const std::string& handle) {
    auto address = contacts::normalizedEmailHandle(handle);
    // A handle that does not normalise to an e-mail address, or that is the user's own, is
    // answered here without asking the server. Both sides are normalised, so another spelling of
    // the own address is caught as far as the normalising evens it out.
    if (!address || address == contacts::normalizedEmailHandle(address_)) return false;
    return groups_->canInvite(*address);
}

std::vector<VXSharingGroup> RecordServerSharingGroups::lastGroups() const {
    // Held just for the copy; the caller owns the returned list, and later snapshots do not alter
    // it.
    std::lock_guard lock(mutex_);
    return last_ ? last_->groups : std::vector<VXSharingGroup>{};
}

std::optional<VXSharingGroupsSnapshot> RecordServerSharingGroups::lastSnapshot() const {
    std::lock_guard lock(mutex_);
    return last_;
}

}  // namespace outside::lockwell
