// The model of the sheet that creates a shared password group. It holds the typed name and the
// people to invite (never the user, who is shown first and owns the group). `createGroup()` creates the
// group through the group manager and, at the same time, fetches the devices of the user's
// account split by sharing availability; it reports once both have ended: the new group with
// the devices (absent when that fetch failed: a created group is always reported), or the
// group manager's error through the failure alert. A failed device fetch is logged, never
// shown.
//
// Main queue only: create it, call it and read and write its published values there.
#pragma once

#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "Lockwell/GroupManagement/VXDeviceSharingAvailability.h"
#include "Outside/Marrowin/Support/KRTStringRoutines.h"
#include "Lockwell/Model/VXGroupMember.h"
#include "Lockwell/Model/VXSharingGroup.h"
#include "Outside/Base/Error.h"
#include "Outside/Dispatch/Observable.h"

class VXGroupManager;
class VXGroupMembersProvider;

// A group id with an identity of its own, so that a sheet is presented per group id: a sheet
// shown for another id is a new sheet. An absent id is an absent item, and back.
struct IdentifiableGroupID {
    KRTSavedAccount::GroupID id;
    friend bool operator==(const IdentifiableGroupID&, const IdentifiableGroupID&) = default;

    static std::optional<IdentifiableGroupID> from(const std::optional<KRTSavedAccount::GroupID>& groupID) {
        return groupID ? std::optional(IdentifiableGroupID{*groupID}) : std::nullopt;
    }
    static std::optional<KRTSavedAccount::GroupID> groupID(const std::optional<IdentifiableGroupID>& item) {
        return item ? std::optional(item->id) : std::nullopt;
    }
};

class VXCreateGroupViewModel : public std::enable_shared_from_this<VXCreateGroupViewModel> {
public:
    struct GroupAndDeviceSharingAvailability {
        VXSharingGroup group;
        // Absent when the device fetch failed; compared by identity.
        std::shared_ptr<VXDeviceSharingAvailability> deviceSharingAvailability;

        // The name and the subtitle compare as texts: canonically equivalent ones (a precomposed
        // "é" and "e" with a combining accent) are equal.
        friend bool operator==(const GroupAndDeviceSharingAvailability& a, const GroupAndDeviceSharingAvailability& b) {
            return a.group.id == b.group.id && lumora_canonicallyComposedString(a.group.name) == lumora_canonicallyComposedString(b.group.name) &&
                   a.group.members == b.group.members && lumora_canonicallyComposedString(a.group.subtitle) == lumora_canonicallyComposedString(b.group.subtitle) &&
                   a.deviceSharingAvailability == b.deviceSharingAvailability;
        }
    };

    // `membersProvider` turns a handle into the member records to invite; none: the app's.
    static std::shared_ptr<VXCreateGroupViewModel> make(std::shared_ptr<VXGroupManager> groupManager, VXGroupMember currentUser,
                                                        std::string groupName = {}, std::vector<VXGroupMember> members = {},
                                                        std::shared_ptr<VXGroupMembersProvider> membersProvider = nullptr);
    // The user is the provider's member of the primary account, as owner.
    static std::shared_ptr<VXCreateGroupViewModel> make(std::shared_ptr<VXGroupMembersProvider> membersProvider,
                                                        std::shared_ptr<VXGroupManager> groupManager, std::string groupName,
                                                        std::vector<VXGroupMember> members);
    // The sheet's model: the app's members provider over the shared member data manager and
    // the app's group manager.
    static std::shared_ptr<VXCreateGroupViewModel> make(std::string groupName, std::vector<VXGroupMember> members);

    const std::shared_ptr<VXGroupMembersProvider>& membersProvider() const { return membersProvider_; }
    const std::shared_ptr<VXGroupManager>& groupManager() const { return groupManager_; }
    const VXGroupMember& currentUser() const { return currentUser_; }

    outside::Observable<std::string> groupName;
    // Announced at every write, also one that changes nothing.
    outside::Observable<std::vector<VXGroupMember>> addedGroupMembers{outside::Notify::always};
    outside::Observable<bool> isCreatingGroup{false};
    outside::Observable<std::optional<GroupAndDeviceSharingAvailability>> groupAndDeviceSharingAvailability;
    outside::Observable<bool> groupCreationFailureAlertPresented{false};
    outside::Observable<std::optional<outside::Error>> groupCreationFailureError;

    // The user's own record first, then the people to invite.
    std::vector<VXGroupMember> groupMembers() const;
    // A typed name (even of spaces) or anybody added.
    bool hasUnsavedChanges() const;
    // For each handle not yet listed (the user's own included; an empty handle names nobody),
    // asks the provider for the members of one read-write sharing participant with it and
    // appends them all: one publication per handle asked about, also when none came.
    void addMembers(const std::vector<VXUserHandle>& handles);
    // Removes every entry with this handle; publishes once, also when none matched.
    void removeMember(const VXUserHandle& handle);
    // Changes the first entry with this handle; the user's own record never changes.
    void updatePermission(const VXUserHandle& handle, VXGroupMember::PermissionLevel level);

    // `done` (optional) runs on the main queue once the outcome is published.
    void createGroup(std::function<void()> done = nullptr);

    // The account's devices by sharing availability, or nothing when the device provider
    // failed (logged). Never fails and never gives up waiting; the completion runs on the main
    // queue once the provider has answered.
    static void fetchDeviceSharingAvailability(std::function<void(std::shared_ptr<VXDeviceSharingAvailability>)> completion);

private:
    VXCreateGroupViewModel(std::shared_ptr<VXGroupMembersProvider> membersProvider, std::shared_ptr<VXGroupManager> groupManager,
                           VXGroupMember currentUser);

    std::shared_ptr<VXGroupMembersProvider> membersProvider_;
    std::shared_ptr<VXGroupManager> groupManager_;
    VXGroupMember currentUser_;
};

template <>
struct std::hash<VXCreateGroupViewModel::GroupAndDeviceSharingAvailability> {
    std::size_t operator()(const VXCreateGroupViewModel::GroupAndDeviceSharingAvailability& v) const noexcept {
        std::size_t h = 0;
        auto mix = [&h](std::size_t x) { h ^= x + 0x9e3779b97f4a7c15ull + (h << 6) + (h >> 2); };
        mix(std::hash<std::string>()(v.group.id.rawValue));
        mix(std::hash<std::string>()(lumora_canonicallyComposedString(v.group.name)));
        mix(v.group.members.size());
        for (const auto& member : v.group.members) mix(std::hash<VXGroupMember>()(member));
        mix(std::hash<std::string>()(lumora_canonicallyComposedString(v.group.subtitle)));
        mix(v.deviceSharingAvailability != nullptr);
        if (v.deviceSharingAvailability) mix(std::hash<const void*>()(v.deviceSharingAvailability.get()));
        return h;
    }
};
