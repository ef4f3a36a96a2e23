#include "Keystile/PasswordManagerSupport/HZAccountSharingGroupMemberData.h"

#include <cstdio>
#include <functional>

namespace {

std::string orNull(const std::optional<std::string>& text) { return text ? *text : std::string("(null)"); }
const char* yesNo(bool value) { return value ? "YES" : "NO"; }
std::size_t hashOf(const std::optional<std::string>& text) { return text ? std::hash<std::string>()(*text) : 0; }
// A contact is known by its identifier: equal contacts share it, so their hashes agree.
std::size_t hashOf(const std::optional<outside::contacts::Contact>& contact) { return contact ? std::hash<std::string>()(contact->identifier) : 0; }

}  // namespace

std::string _HZAccountSharingGroupMemberData::description() const {
    char address[32];
    std::snprintf(address, sizeof address, "%p", static_cast<const void*>(this));
    // The closing bracket stands before the contact and participant, as the log readers expect.
    return "<_HZAccountSharingGroupMemberData: " + std::string(address) + "; contactDisplayName = " + orNull(contactDisplayName) +
           "; shortContactDisplayName = " + orNull(shortContactDisplayName) + "; handle = " + handle + "; handleForDisplay = " + handleForDisplay +
           "; permissionLevel = " + std::to_string(groupPermissionLevel) + "; isMeParticipant = " + yesNo(isMeParticipant) +
           "; inviteStatus = " + std::to_string(inviteStatus) + ">; hasContact = " + yesNo(contact.has_value()) + "; participantID: " +
           orNull(participantID) + ";";
}

bool operator==(const _HZAccountSharingGroupMemberData& lhs, const _HZAccountSharingGroupMemberData& rhs) {
    if (&lhs == &rhs) return true;
    return lhs.contactDisplayName == rhs.contactDisplayName && lhs.shortContactDisplayName == rhs.shortContactDisplayName && lhs.handle == rhs.handle &&
           lhs.handleForDisplay == rhs.handleForDisplay && lhs.avatarImageForGroupMemberCell &&
           lhs.avatarImageForGroupMemberCell == rhs.avatarImageForGroupMemberCell && lhs.groupPermissionLevel == rhs.groupPermissionLevel &&
           lhs.isMeParticipant == rhs.isMeParticipant && lhs.inviteStatus == rhs.inviteStatus && lhs.contact == rhs.contact &&
           lhs.participantID == rhs.participantID;
}

std::size_t _HZAccountSharingGroupMemberData::hash() const {
    return hashOf(contactDisplayName) ^ hashOf(shortContactDisplayName) ^ std::hash<std::string>()(handle) ^ std::hash<std::string>()(handleForDisplay) ^
           std::hash<const void*>()(avatarImageForGroupMemberCell.get()) ^ hashOf(contact) ^ hashOf(participantID) ^
           static_cast<std::size_t>(groupPermissionLevel) ^ static_cast<std::size_t>(inviteStatus) ^ static_cast<std::size_t>(isMeParticipant);
}
