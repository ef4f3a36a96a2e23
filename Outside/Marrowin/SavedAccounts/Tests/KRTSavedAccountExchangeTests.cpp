/*
 * Checks which accounts may be exported through credential exchange, one row per kind of account.
 */
#include <gtest/gtest.h>

#include "Outside/Marrowin/SavedAccounts/KRTSavedAccountStore.h"

namespace {

using Fields = KRTSavedAccount::Fields;

TEST(SavedAccountExchange, OnlyTheUsersOwnAccountsMayLeave) {
    struct Case {
        const char* name;
        bool signInWithZantic, sharedToGroup, sharedByAnotherPerson;
        bool exportable;
    };
    // Sharing to a group does not block export by itself; a contributor other than the user does,
    // and so does a sign-in-service record.
    const Case cases[] = {
        {"own login", false, false, false, true},
        {"own login shared to a group", false, true, false, true},
        {"login another person shared", false, true, true, false},
        {"sign-in-service account", true, false, false, false},
    };
    for (const Case& c : cases) {
        Fields f;
        f.user = "alice";
        f.password = "pw";
        if (c.signInWithZantic) f.signInWithZanticAccount = KRTSavedAccount::SignInWithZanticRecord{{"client"}, {"user"}, "Service"};
        if (c.sharedToGroup) f.sharedGroupID = KRTSavedAccount::GroupID{"g"};
        // Leaving the contributor unset is what marks the account as the user's own.
        if (c.sharedByAnotherPerson) f.originalContributorParticipantID = "participant-2";
        EXPECT_EQ(KRTSavedAccount::make(std::move(f))->canBeExportedViaCredentialExchange(), c.exportable) << c.name;
    }
}

}  // namespace
