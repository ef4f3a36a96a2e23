// The group manager of the app: the one place where the interface changes shared groups, all
// through the secure item store's group sharing (VaultringSharingGroupManager::sharedInstance(),
// which carries each request to the record server or the groups file of the profile, as the
// program installed it).
//
// Creating makes a new group of the members' participants under the trimmed name; the created
// group joins the saved-account store's and the core library's caches of sharing groups at
// once. Updating starts from the core library's cached group (canNotFindCachedGroup, with
// nothing sent, when there is none): every participant is removed and the new ones added, so a
// member who stays is sent again with its new permission. Accepting or declining an invitation
// only answers it: the groups store hears of the change from the core library's provider.
//
// Around those, the vendor's sign-in service hears of the user's departures: before leaving or
// deleting, that the user leaves the group; after, that what the group left here can go; after
// an update, that each member who left is removed (in a task of its own, one request per
// member at once; the update does not wait). It never fails an operation: without a primary
// vendor account, or when it refuses, that is logged to the sign-in log (participant and group
// identifiers private).
//
// The class keeps no state: any number of instances share only the outside services. The
// operations may be started on any queue; completions are called on the main queue, exactly
// once. canChangePermission reads the core library's cache and the saved-account store
// directly; call it on the main queue.
#pragma once

#include <cstdint>
#include <functional>
#include <map>
#include <set>
#include <string>
#include <string_view>

#include "Lockwell/GroupManagement/VXGroupManager.h"

enum class VXGroupManagerError : std::int64_t { canNotFindCachedGroup = 1 };
inline constexpr std::string_view VXGroupManagerErrorDomain = "com.zantic.Lockwell.VXGroupManagerError";

class VXGroupManagerMain final : public VXGroupManager {
public:
    void createGroup(std::string name, std::vector<VXGroupMember> members, GroupCompletion completion) override;
    void updateGroup(KRTSavedAccount::GroupID id, std::string name, std::vector<VXGroupMember> members, GroupCompletion completion) override;
    void leaveGroup(KRTSavedAccount::GroupID id, Completion completion) override;
    void deleteGroup(KRTSavedAccount::GroupID id, Completion completion) override;
    void acceptInvitation(const KRTSavedAccount::GroupID& groupID, Completion completion) override;
    void declineInvitation(const KRTSavedAccount::GroupID& groupID, Completion completion) override;
    bool canChangePermission(const VXUserHandle& ofMemberWithHandle, VXGroupMember::PermissionLevel to,
                             const KRTSavedAccount::GroupID& inGroupWithID) override;

private:
    // Each calls `done` once it has finished; none fails.
    static void leaveSignInServiceGroup(const KRTSavedAccount::GroupID& id, std::function<void()> done);
    static void deleteSignInServiceItemsOfDepartedGroup(const KRTSavedAccount::GroupID& id, std::function<void()> done);
    static void removeDepartedParticipantsSignInServiceAccounts(const std::set<std::string>& handles,
                                                                const std::map<std::string, std::string>& participantIDsByHandle,
                                                                const std::string& groupID, std::function<void()> done);
    // Leaving and deleting: the same steps around the sharing service's `remove` request.
    static void departGroup(KRTSavedAccount::GroupID id, bool deleting, Completion completion);
};
