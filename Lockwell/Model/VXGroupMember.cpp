/*
 * Converts group members to and from the authorization library's member data, and supports their
 * equality and hash. Reading narrows unknown codes to the enums' values and writing puts those
 * values back, so a round trip can change a code. The contact card is copied each way.
 */
#include "Lockwell/Model/VXGroupMember.h"

#include "Keystile/PasswordManagerSupport/HZAccountSharingGroupMemberData.h"
#include "Outside/Contacts/Contact.h"

bool operator==(const VXGroupMember& a, const VXGroupMember& b) {
    // The pointer test settles one shared card and two absent ones without reading a card. With
    // just one card present both halves are false, so no null pointer is dereferenced.
    const bool sameContact = a.contact == b.contact || (a.contact && b.contact && *a.contact == *b.contact);
    return a.contactDisplayName == b.contactDisplayName && a.shortContactDisplayName == b.shortContactDisplayName && a.handle == b.handle &&
           a.handleForDisplay == b.handleForDisplay && a.displayName == b.displayName && a.isCurrentUser == b.isCurrentUser &&
           a.permissionLevel == b.permissionLevel && a.inviteStatus == b.inviteStatus && a.participantID == b.participantID && sameContact;
}

// Cards that differ only in other fields hash alike; operator== then tells them apart.
std::size_t VXGroupMember::contactHash(const std::shared_ptr<const outside::contacts::Contact>& contact) {
    if (!contact) return 0;
    // Equal cards have equal identifiers and names; hashing those keeps equal members alike.
    return std::hash<std::string>()(contact->identifier) ^ (std::hash<std::string>()(contact->givenName + "\n" + contact->familyName) << 1);
}

VXGroupMember VXGroupMember::fromParticipant(const _HZAccountSharingGroupMemberData& participant) {
    VXGroupMember m;
    m.contactDisplayName = participant.contactDisplayName;
    m.shortContactDisplayName = participant.shortContactDisplayName;
    m.handle = VXUserHandle{participant.handle};
    m.handleForDisplay = participant.handleForDisplay;
    m.displayName = participant.displayName();
    m.isCurrentUser = participant.isMeParticipant;
    // An unknown code gets the least permission: 7 becomes readOnly and would be written back as
    // 0.
    switch (participant.groupPermissionLevel) {
        case 2: m.permissionLevel = PermissionLevel::owner; break;
        case 1: m.permissionLevel = PermissionLevel::readWrite; break;
        default: m.permissionLevel = PermissionLevel::readOnly; break;
    }
    // The range test guards the cast: a code such as 9 would otherwise become an InviteState with
    // no named value.
    m.inviteStatus = participant.inviteStatus >= 0 && participant.inviteStatus <= 3 ? static_cast<InviteState>(participant.inviteStatus)
                                                                                   : InviteState::unknown;
    m.participantID = participant.participantID;
    if (participant.contact) m.contact = std::make_shared<const outside::contacts::Contact>(*participant.contact);
    return m;
}

_HZAccountSharingGroupMemberData VXGroupMember::makeMemberData() const {
    _HZAccountSharingGroupMemberData data;
    data.contactDisplayName = contactDisplayName;
    data.shortContactDisplayName = shortContactDisplayName;
    data.handle = handle.rawValue;
    data.handleForDisplay = handleForDisplay;
    // displayName is not written: the member data gives its own, so a change made to it here does
    // not survive the conversion.
    data.isMeParticipant = isCurrentUser;
    data.groupPermissionLevel = static_cast<std::int64_t>(permissionLevel);
    data.inviteStatus = static_cast<std::int64_t>(inviteStatus);
    data.participantID = participantID;
    if (contact) data.contact = *contact;
    return data;
}
