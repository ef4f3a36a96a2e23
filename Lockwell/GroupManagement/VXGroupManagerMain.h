// The group manager of the app. With the profile connected to a record server
// (RecordServerSharingGroups), groups are shared between people there: creating makes the
// group and invites the members by address, accepting checks the invitation first, updating
// invites, removes (rotating the group's key) and changes permissions, leaving and deleting end
// the user's part and move the accounts the user contributed back to My Vorerodid.
//
// Without one, groups live on this device
// (LocalSharingGroups): a created group holds the user's own member record as owner and the
// invited members as pending, under a fresh identifier; updating replaces its name and
// members; leaving or deleting removes it and moves the accounts the user contributed to it
// back to My Vorerodid. In both cases an account of the user's that could not move back makes
// the leaving (deleting) answer the saved-account store's error, though the group is gone. Invitations never reach this device, so accepting or declining one
// fails with noSuchInvitation. Names are trimmed of leading and trailing white space.
//
// Around those, the vendor's sign-in service hears of the user's departures: before leaving or
// deleting, that the user leaves the group; after, that what the group left here can go; after
// an update, that each member who left is removed (all at once, not awaited by the update). It
// never fails an operation: without a primary vendor account, or when it refuses, that is logged
// to the sign-in log (participant and group identifiers private).
//
// The work runs on the serial queue "com.zantic.Lockwell.VXGroupManagerMain"; completions
// are called on the main queue. canChangePermission reads the groups file directly; call it
// on the main queue.
#pragma once

#include <filesystem>
#include <functional>
#include <memory>
#include <optional>

#include "Lockwell/GroupManagement/VXGroupManager.h"
#include "Outside/Dispatch/Queue.h"

class KRTSavedAccountStore;
namespace outside::lockwell {
class RecordServerSharingGroups;
}

enum class VXGroupManagerError : std::int64_t { canNotFindCachedGroup = 1 };
inline constexpr std::string_view VXGroupManagerErrorDomain = "com.zantic.Lockwell.VXGroupManagerError";

class VXGroupManagerMain final : public VXGroupManager {
public:
    struct Dependencies {
        // The user's groups file when empty.
        std::filesystem::path groupsFile;
        // The user's own member record; read from the device's vendor account when absent.
        std::optional<VXGroupMember> currentUser;
        // The shared store when absent.
        std::shared_ptr<KRTSavedAccountStore> savedAccountStore;
        // The groups between people; the profile's connection when absent and no groups file
        // is given.
        std::shared_ptr<outside::lockwell::RecordServerSharingGroups> recordServer = {};
        // Called (on any queue) once the sign-in service has answered for every member an
        // update removed; for tests that wait for that clean-up.
        std::function<void()> signInCleanUpFinished = nullptr;
        // The shared accounts' state file of the saved-account store (GroupAccountSync): the
        // profile's when absent and the profile's connection is used.
        std::filesystem::path sharedAccountsStateFile = {};
    };

    VXGroupManagerMain();
    explicit VXGroupManagerMain(Dependencies dependencies);

    // The user's own record as a group member: the primary vendor account's e-mail address
    // and name, as owner; nothing when nobody is signed in on this device.
    static std::optional<VXGroupMember> primaryAccountMember();

    void createGroup(std::string name, std::vector<VXGroupMember> members, GroupCompletion completion) override;
    void updateGroup(KRTSavedAccount::GroupID id, std::string name, std::vector<VXGroupMember> members, GroupCompletion completion) override;
    void leaveGroup(KRTSavedAccount::GroupID id, Completion completion) override;
    void deleteGroup(KRTSavedAccount::GroupID id, Completion completion) override;
    void acceptInvite(const KRTSavedAccount::GroupID& groupID, Completion completion) override;
    void declineInvite(const KRTSavedAccount::GroupID& groupID, Completion completion) override;
    bool canChangePermission(const VXUserHandle& ofMemberWithHandle, VXGroupMember::PermissionLevel to,
                             const KRTSavedAccount::GroupID& inGroupWithID) override;

private:
    void removeGroup(KRTSavedAccount::GroupID id, bool deleting, Completion completion);
    void answerInvitation(const KRTSavedAccount::GroupID& groupID, bool accept, Completion completion);
    std::shared_ptr<KRTSavedAccountStore> savedAccountStore() const;

    Dependencies dependencies_;
    outside::dispatch::QueuePtr queue_;
};
