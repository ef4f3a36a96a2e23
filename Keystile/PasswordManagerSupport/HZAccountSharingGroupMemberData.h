// One member of a shared password group, ready to be shown: the handle the group knows them
// by, how it is written for display, the names their contact gives, their avatar, what they
// may do in the group, whether they are the current user and where their invitation stands.
// A plain value; its display name is the contact's full name,
// else its short name, else the handle for display.
//
// The type keeps its name `_HZAccountSharingGroupMemberData`; the header is public because
// the password manager's group screens and the agent's notifications show members with it.
#pragma once

#include <cstddef>
#include <cstdint>
#include <memory>
#include <optional>
#include <string>

#include "Outside/Contacts/Contact.h"

namespace outside::imaging {
class Image;
}

struct _HZAccountSharingGroupMemberData {
    std::string handle;
    std::string handleForDisplay;
    std::optional<std::string> contactDisplayName;
    std::optional<std::string> shortContactDisplayName;
    std::shared_ptr<outside::imaging::Image> avatarImageForGroupMemberCell;
    // 0: may only use the group's credentials; any other level may share into it too.
    std::int64_t groupPermissionLevel = 0;
    bool isMeParticipant = false;
    // The group sharing's invitation state, carried unchanged.
    std::int64_t inviteStatus = 0;
    std::optional<outside::contacts::Contact> contact;
    std::optional<std::string> participantID;

    const std::string& displayName() const {
        if (contactDisplayName) return *contactDisplayName;
        if (shortContactDisplayName) return *shortContactDisplayName;
        return handleForDisplay;
    }

    // For logs: "<_HZAccountSharingGroupMemberData: 0x…; contactDisplayName = …; … inviteStatus = …>;
    // hasContact = YES; participantID: …;", an absent text written "(null)".
    std::string description() const;

    // Equal when it is the same member, or when every field matches: absent names, contacts and
    // participant identifiers match each other, but an absent avatar matches nothing, so two
    // distinct members without an avatar are never equal.
    friend bool operator==(const _HZAccountSharingGroupMemberData& lhs, const _HZAccountSharingGroupMemberData& rhs);

    // The exclusive or of the texts', the avatar's and the contact's hashes (absent ones give 0)
    // and of the permission level, the invitation state and the current-user flag as integers.
    std::size_t hash() const;
};
