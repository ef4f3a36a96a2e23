// What the interface asks for when the user saves a new account. A plain value: every field
// is fixed once the request is made (build it with the fields named).
#pragma once

#include <optional>
#include <string>

#include "Outside/Marrowin/SavedAccounts/KRTSavedAccount.h"

struct VXSaveAccountRequest {
    const std::string username;
    const std::string password;
    const std::string userTypedWebsite;  // as the user typed it
    const std::string notesEntry;
    const std::string customTitle;
    // The shared group the account goes into; none: the user's own accounts.
    const std::optional<KRTSavedAccount::GroupID> groupID;
    const std::optional<std::string> appURLString;  // an app to associate with the account
};
