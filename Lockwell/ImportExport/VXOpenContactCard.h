// Opens the contacts application on one contact's card ("addressbook://<identifier>"), with
// the query "edit" to open it for editing. An identifier that forms no URL host opens nothing;
// whether the contacts application finds the contact is not learned.
//
// Any thread; the desktop's workspace starts the opener and does not wait for it.
#pragma once

#include <string>

void openContactCard(const std::string& contactIdentifier, bool edit);
// The card alone, not for editing (a group member row's "Show Contact Card").
void openContactCard(const std::string& identifier);
