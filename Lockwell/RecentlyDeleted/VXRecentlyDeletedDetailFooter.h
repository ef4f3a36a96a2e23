// The sentence under the delete section of a recently deleted password, passkey or recovery
// key: in how many days it is deleted for good (today included), and, for an item of a shared
// group that another member added, who alone may delete it before then. A day count of 0 or
// less is logged as an error and the sentence then gives no count.
//
// Any thread (the contributor's name is looked up in the shared member data).
#pragma once

#include <string>

#include "Outside/Dispatch/Date.h"
#include "Outside/Marrowin/SavedAccounts/KRTSavedAccount.h"

// `now`: the current date (the wall clock when not given).
std::string recentlyDeletedDetailViewDeleteSectionFooter(const KRTSavedAccount& account, outside::Date now = outside::Date::now());

// The footer as callers that load the library find it by name: registered under
// "recentlyDeletedDetailViewDeleteSectionFooter" (outside::runtime::lookUpClass).
struct VXRecentlyDeletedDetailFooterFunction {
    static constexpr const char* kName = "recentlyDeletedDetailViewDeleteSectionFooter";
    std::string (*recentlyDeletedDetailViewDeleteSectionFooter)(const KRTSavedAccount& account);
};

// The same, for callers that reach the saved account through the library's exported extras.
inline std::string vx_recentlyDeletedDetailViewDeleteSectionFooter(const KRTSavedAccount& account) {
    return recentlyDeletedDetailViewDeleteSectionFooter(account);
}
