// Which recently deleted accounts a list shows: every one, the personal ones, or one shared
// group's. A plain value; two sources are equal when they name the same list.
#pragma once

#include <variant>

#include "Outside/Marrowin/SavedAccounts/KRTSavedAccount.h"

struct VXRecentlyDeletedAccountsSource {
    struct All { friend bool operator==(All, All) { return true; } };
    struct MyVorerodid { friend bool operator==(MyVorerodid, MyVorerodid) { return true; } };
    std::variant<All, MyVorerodid, KRTSavedAccount::GroupID> value;
    static VXRecentlyDeletedAccountsSource all() { return {All{}}; }
    static VXRecentlyDeletedAccountsSource myVorerodid() { return {MyVorerodid{}}; }
    static VXRecentlyDeletedAccountsSource group(KRTSavedAccount::GroupID id) { return {std::move(id)}; }
    const KRTSavedAccount::GroupID* groupID() const { return std::get_if<KRTSavedAccount::GroupID>(&value); }
    friend bool operator==(const VXRecentlyDeletedAccountsSource&, const VXRecentlyDeletedAccountsSource&) = default;
};
