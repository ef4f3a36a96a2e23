// One shared password group as the interface shows it: its identifier and name (the members
// and subtitle are filled by the group screens). A plain value.
#pragma once

#include <string>

#include "Outside/Marrowin/SavedAccounts/KRTSavedAccount.h"

struct VXSharingGroup {
    KRTSavedAccount::GroupID id;
    std::string name;
    std::string subtitle;
    friend bool operator==(const VXSharingGroup&, const VXSharingGroup&) = default;
};
