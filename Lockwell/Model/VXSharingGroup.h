// One shared password group (or a pending invitation to one) as the interface shows it: its
// identifier, name, subtitle and members. A plain value, identified by its id; equal when all
// four fields are (members in order).
//
// The personal collection has no group value: an account without a group belongs to it. Its
// title and the words for "in no group" and for leaving a group are the three titles below,
// looked up in the library's string table once (thread-safe) and reused.
#pragma once

#include <string>
#include <string_view>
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

    // "My Vorerodid", "Not Shared", "Stop Sharing".
    static const std::string& myVorerodidTitle();
    static const std::string& notSharedTitle();
    static const std::string& stopSharingTitle();

    // The first member who is the current user; null when none is.
    const VXGroupMember* currentUserMember() const;
    // The first member whose permission is owner; null when none is.
    const VXGroupMember* owner() const;
    // The first member whose handle is `handle` exactly (letter case counts); null when none.
    const VXGroupMember* member(std::string_view handle) const;
};
