// One shared password group as the interface shows it: its identifier, name, subtitle and
// members (filled by the group screens). A plain value.
#pragma once

#include <string>
#include <vector>

#include "Lockwell/Model/VXGroupMember.h"

#include "Outside/Marrowin/SavedAccounts/KRTSavedAccount.h"

struct VXSharingGroup {
    KRTSavedAccount::GroupID id;
    std::string name;
    std::string subtitle;
    // Last, so that groups made from an identifier, a name and a subtitle stay as they are.
    std::vector<VXGroupMember> members = {};
    friend bool operator==(const VXSharingGroup&, const VXSharingGroup&) = default;
};
