/*
 * Checks that three quick actions survive conversion to their raw string and back, and that
 * strings differing in case, trailing space or wording give no action.
 */
#include <gtest/gtest.h>

#include "Lockwell/AppShell/VXQuickAction.h"

TEST(VXQuickActionTest, RawValuesRoundTripAndMatchExactly) {
    for (auto action : {VXQuickAction::newPassword, VXQuickAction::search, VXQuickAction::verificationCodes}) {
        EXPECT_EQ(VXQuickActionFromRawValue(VXQuickActionRawValue(action)), action);
    }
    EXPECT_EQ(VXQuickActionRawValue(VXQuickAction::verificationCodes), "verificationCodes");
    for (const char* other : {"NewPassword", "search ", "", "codes"}) {
        EXPECT_FALSE(VXQuickActionFromRawValue(other)) << other;
    }
}
