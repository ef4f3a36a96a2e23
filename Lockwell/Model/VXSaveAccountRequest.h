// What the interface asks for when the user saves a new account. A plain value.
#pragma once

#include <optional>
#include <string>

#include "Outside/Marrowin/SavedAccounts/KRTSavedAccount.h"

struct VXSaveAccountRequest {
    std::string username;
    std::string password;
    std::string userTypedWebsite;
    std::string notesEntry;
    std::string customTitle;
    std::optional<KRTSavedAccount::GroupID> groupID;
    std::optional<std::string> appURLString;
};
