// One member of a shared password group as the group screens show it: names from the
// contact card, the handle the group knows the member by, whether it is the current user, the
// member's permission and invitation state and the group service's participant identifier.
// Two members are equal when all ten fields are (the contact cards by their own equality, two
// absent cards alike); equal members hash alike. A plain value; its identity is its handle.
// It converts to and from the authorization library's member data, the form the group
// sharing's participants are shown in.
#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>

#include "Lockwell/Model/VXUserHandle.h"

namespace outside::contacts {
struct Contact;
}
struct _HZAccountSharingGroupMemberData;

struct VXGroupMember {
    // The raw values are the codes the group sharing and the member data use.
    enum class PermissionLevel : std::int64_t { readOnly = 0, readWrite = 1, owner = 2 };
    enum class InviteState : std::int64_t { unknown = 0, pending = 1, accepted = 2, declined = 3 };

    std::optional<std::string> contactDisplayName;
    std::optional<std::string> shortContactDisplayName;
    VXUserHandle handle;
    std::string handleForDisplay;
    std::string displayName;
    bool isCurrentUser = false;
    PermissionLevel permissionLevel = PermissionLevel::readOnly;
    InviteState inviteStatus = InviteState::unknown;
    std::optional<std::string> participantID;
    std::shared_ptr<const outside::contacts::Contact> contact;

    // A member's identity is its handle: lists and caches key members by it.
    const VXUserHandle& id() const { return handle; }

    // A member from one participant's member data: permission codes other than 1 and 2 read
    // as readOnly, invitation codes outside 0 to 3 as unknown.
    static VXGroupMember fromParticipant(const _HZAccountSharingGroupMemberData& participant);
    // The member data of this member; its display name is the member data's own.
    _HZAccountSharingGroupMemberData makeMemberData() const;
    // The hash of the contact card (0 without one), for members' hashes.
    static std::size_t contactHash(const std::shared_ptr<const outside::contacts::Contact>& contact);

    friend bool operator==(const VXGroupMember& a, const VXGroupMember& b);
};

template <>
struct std::hash<VXGroupMember> {
    std::size_t operator()(const VXGroupMember& m) const noexcept {
        std::size_t h = 0;
        auto mix = [&h](std::size_t v) { h ^= v + 0x9e3779b97f4a7c15ull + (h << 6) + (h >> 2); };
        // Each optional field contributes whether it is there, then its value.
        auto text = [&mix](const std::optional<std::string>& s) {
            mix(s.has_value());
            if (s) mix(std::hash<std::string>()(*s));
        };
        text(m.contactDisplayName);
        text(m.shortContactDisplayName);
        mix(std::hash<VXUserHandle>()(m.handle));
        mix(std::hash<std::string>()(m.handleForDisplay));
        mix(std::hash<std::string>()(m.displayName));
        mix(m.isCurrentUser);
        mix(static_cast<std::size_t>(m.permissionLevel));
        mix(static_cast<std::size_t>(m.inviteStatus));
        text(m.participantID);
        mix(m.contact != nullptr);
        mix(VXGroupMember::contactHash(m.contact));
        return h;
    }
};
