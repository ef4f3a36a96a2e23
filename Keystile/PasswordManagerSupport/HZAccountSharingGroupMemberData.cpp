#include "Keystile/PasswordManagerSupport/HZAccountSharingGroupMemberData.h"

#include <cstdio>

namespace {

std::string orNull(const std::optional<std::string>& text) { return text ? *text : std::string("(null)"); }
const char* yesNo(bool value) { return value ? "YES" : "NO"; }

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
