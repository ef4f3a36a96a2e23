// The contact behind a participant of a shared cloud record, and the participant identifier a
// contact found that way carries.
#pragma once

#include <string>
#include <vector>

#include "Outside/Contacts/Contact.h"
#include "Outside/Nimbra/QSShareParticipant.h"

// The user's contact the participant's identity names, holding the keys the contact and avatar
// views need; when the identity names none, or the store has no such contact or cannot be read
// (logged), a temporary contact made from the identity. Either carries the participant's
// identifier.
outside::contacts::Contact lumora_contact(const QSShareParticipant& participant);

const std::string& lumora_shareParticipantIdentifier(const outside::contacts::Contact& contact);
void lumora_setShareParticipantIdentifier(outside::contacts::Contact& contact, std::string identifier);

// The keys the contact view and the avatar view require, made once.
const std::vector<std::string>& lumora_contactKeysToFetch();
