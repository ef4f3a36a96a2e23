// The user's shared groups on the record server, as the group screens see them: the groups and
// invitations of sealedrecords::SharedGroups turned into VXSharingGroup values, and the
// settings that connect this profile to the server.
//
// A profile takes part in groups between people when its defaults (domain
// "com.zantic.Lockwell") name the server ("GroupsServerURL") and the account's address
// ("GroupsAccountAddress"), and its device token for the server is stored as the program
// secret "com.zantic.Lockwell.groups-device-token"; otherwise groups stay on this device
// (LocalSharingGroups). The member key lives in the profile's Vaultring.
//
// Thread-safe as far as each call goes (the service's calls under serviceLock()); calls block on
// the server (bounded), so make them off the main queue. didChange() fires after every change
// made through the group manager; didReceiveChanges() when a refresh (the shared accounts'
// passes make one) found the groups or invitations other than this process read them last.
#pragma once

#include <filesystem>
#include <memory>
#include <mutex>
#include <optional>
#include <string>

#include "Lockwell/Model/VXSharingGroupsProvider.h"
#include "Outside/Base/Result.h"
#include "Outside/Dispatch/Subject.h"
#include "Outside/SealedRecords/SharedGroups.h"
#include "Outside/Vaultring/VaultringSharingGroupManager.h"

class KRTSavedAccountStore;

namespace outside::lockwell {

class RecordServerSharingGroups {
public:
    static constexpr const char* kDefaultsDomain = "com.zantic.Lockwell";
    static constexpr const char* kServerURLKey = "GroupsServerURL";
    static constexpr const char* kAddressKey = "GroupsAccountAddress";
    static constexpr const char* kDeviceTokenService = "com.zantic.Lockwell.groups-device-token";
    static constexpr const char* kContainerIdentifier = "com.zantic.vorerodid.groups";

    RecordServerSharingGroups(std::shared_ptr<sealedrecords::SharedGroups> groups, std::string address);

    // The profile's connection, made once per process; nothing when the profile has none.
    static std::shared_ptr<RecordServerSharingGroups> shared();

    // Every change made in this process.
    static Subject<void>& didChange();
    // Changes made elsewhere (by other members, or on the user's other devices) that refresh()
    // brought in.
    Subject<void>& didReceiveChanges() { return receivedChanges_; }

    const std::string& address() const { return address_; }
    sealedrecords::SharedGroups& service() { return *groups_; }
    const std::shared_ptr<sealedrecords::SharedGroups>& sharedService() const { return groups_; }
    // Held around every use of the service by a thread of a running program (the service is
    // not thread-safe): the group manager's queue, the shared groups feed's (snapshot() holds it)
    // and the shared accounts' passes each take it.
    std::recursive_mutex& serviceLock() { return serviceMutex_; }

    // The invitations and groups as they are on the server now; the owner's devices deliver
    // the key to members who joined since and act on departures on the way.
    Result<VXSharingGroupsSnapshot> snapshot();
    // A snapshot as above; true, after didReceiveChanges() was sent, when it differs from the
    // snapshot read before it in this process (or none was read yet).
    Result<bool> refresh();
    // The groups of the last snapshot (empty before the first).
    std::vector<VXSharingGroup> lastGroups() const;
    // The last snapshot; nothing before the first.
    std::optional<VXSharingGroupsSnapshot> lastSnapshot() const;
    // Whether the owner of a messaging handle can be invited into a group: an e-mail handle
    // (compared normalised) that an account other than this one has on the server. A phone
    // number is never on the server: false. Blocks on the server (bounded); an unreachable
    // server is an error. Does not wait for the service's lock (the look-up touches nothing
    // the lock guards), so a long pass of another thread never holds it up.
    Result<bool> canInvite(const std::string& handle);

    // The secure item store's group sharing carried to this server (for
    // VaultringSharingGroupManager::setGroupService): the groups as the server keeps them,
    // creating and updating one, answering an invitation, and leaving or deleting a group, each
    // under the service's lock; every change sends didChange(). Before leaving, a pass of the
    // shared accounts (with `store` and `stateFile`) takes the records of the accounts the user
    // moved out of the group off the server, as the group screens do: once left, nothing here
    // may touch the group's records, and the others would keep them. When that pass fails, the
    // group is not left.
    static VaultringSharingGroupManager::GroupService groupService(std::shared_ptr<RecordServerSharingGroups> connection,
                                                                   std::shared_ptr<KRTSavedAccountStore> store, std::filesystem::path stateFile);

    // One group as the server keeps it, seen by `address`: members named by their handles, and
    // no name when the group has none (the app's groups provider names and describes them).
    static VXSharingGroup sharingGroup(const sealedrecords::SharedGroups::Group& group, const std::string& address);
    static sealedrecords::SharedGroups::Member member(const VXGroupMember& member);
    // The same group as the secure item store's group sharing reports it.
    static VaultringSharingGroup vaultringGroup(const sealedrecords::SharedGroups::Group& group, const std::string& address);

private:
    std::shared_ptr<sealedrecords::SharedGroups> groups_;
    std::string address_;
    std::recursive_mutex serviceMutex_;
    mutable std::mutex mutex_;
    std::optional<VXSharingGroupsSnapshot> last_;
    Subject<void> receivedChanges_;
};

}  // namespace outside::lockwell
