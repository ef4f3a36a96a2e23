// Which recently deleted accounts a list shows: every one, the personal ones, or one shared
// group's. A plain value; two sources are equal when they name the same list.
//
// Its coded form is stored inside navigation destinations and so is fixed: a dictionary with
// exactly one of the keys "all", "myVorerodid" and "group", whose value is a dictionary, empty
// for the first two and holding the group's identifier as a string under "_0" for a group.
#pragma once

#include <cstddef>
#include <string>
#include <variant>
#include <vector>

#include "Outside/Base/Result.h"
#include "Outside/Base/Value.h"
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

    // The case's index (all 0, myVorerodid 1, group 2) and then, for a group, its identifier.
    std::size_t hash() const;
    outside::Value encoded() const;
    // Keys other than the three case names are not looked at. Fails with a type mismatch of
    // the coding error domain ("Invalid number of keys found, expected one.", the coding path
    // under "codingPath") unless exactly one case key is there, and with the decoder's errors
    // for a case value that is not a dictionary or a group without a string under "_0".
    static outside::Result<VXRecentlyDeletedAccountsSource> decode(const outside::Value& value,
                                                                   const std::vector<std::string>& codingPath = {});
};

template <>
struct std::hash<VXRecentlyDeletedAccountsSource> {
    std::size_t operator()(const VXRecentlyDeletedAccountsSource& source) const noexcept { return source.hash(); }
};
