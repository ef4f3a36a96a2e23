// One shared password group (or a pending invitation to one) as the interface shows it: its
// identifier, name, subtitle and members. A plain value, identified by its id; equal when all
// four fields are (members in order), and equal groups hash alike.
//
// The personal collection has no group value: an account without a group belongs to it. Its
// title and the words for "in no group" and for leaving a group are the three titles below,
// looked up in the library's string table once (thread-safe) and reused.
#pragma once

#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "Lockwell/Model/VXGroupMember.h"

#include "Outside/Marrowin/SavedAccounts/KRTSavedAccount.h"
#include "Outside/Base/Value.h"

struct VaultringSharingGroup;

struct VXSharingGroup {
    KRTSavedAccount::GroupID id;
    std::string name;
    std::string subtitle;
    // Last, so that groups made from an identifier, a name and a subtitle stay as they are.
    std::vector<VXGroupMember> members = {};
    // The identifier, the name, the members (count, then each in order), the subtitle.
    friend bool operator==(const VXSharingGroup& a, const VXSharingGroup& b) {
        return a.id == b.id && a.name == b.name && a.members == b.members && a.subtitle == b.subtitle;
    }

    // A group from a record of the secure item store's group sharing: its identifier, its
    // display name ("Untitled" when it has none), its participants as the shared member data
    // manager describes them, in their order, and that manager's one-line description of them.
    // The initialiser from a record, made a named static function rather than a constructor:
    // a constructor would end the aggregate initialisation that groups made from their fields
    // (an identifier, a name and a subtitle) rely on throughout the interface and its tests.
    static VXSharingGroup fromGroup(const VaultringSharingGroup& group);

    // "My Vorerodid", "Not Shared", "Stop Sharing".
    static const std::string& myVorerodidTitle();
    static const std::string& notSharedTitle();
    static const std::string& stopSharingTitle();

    // The first member who is the current user; null when none is.
    const VXGroupMember* currentUserMember() const;
    // The first member whose permission is owner; null when none is.
    const VXGroupMember* owner() const;
    // The first member whose handle is `handle` exactly (letter case counts); null when none.
    const VXGroupMember* member(std::string_view handle) const;

    // The serialized link preview a message inviting people to this group carries. Defined with
    // the invitation's other pieces in the interface library (VXGroupInvitationLinkMetadata.cpp),
    // which links the page engine's link metadata: the model library, and the command line that
    // loads it, stays without it.
    outside::Data invitationLinkMetadata() const;
};

template <>
struct std::hash<VXSharingGroup> {
    // The identifier, the name, the number of members and each member in order, the subtitle.
    std::size_t operator()(const VXSharingGroup& g) const noexcept {
        std::size_t h = 0;
        auto mix = [&h](std::size_t v) { h ^= v + 0x9e3779b97f4a7c15ull + (h << 6) + (h >> 2); };
        mix(std::hash<std::string>()(g.id.rawValue));
        mix(std::hash<std::string>()(g.name));
        mix(g.members.size());
        for (const auto& m : g.members) mix(std::hash<VXGroupMember>()(m));
        mix(std::hash<std::string>()(g.subtitle));
        return h;
    }
};
