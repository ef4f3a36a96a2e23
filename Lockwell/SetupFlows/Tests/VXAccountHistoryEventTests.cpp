// The titles, texts and symbols of password history entries and generated passwords.
#include <gtest/gtest.h>

#include "Lockwell/SetupFlows/VXAccountHistoryEvent.h"


namespace {

// A fixed present, handed to each event, keeps the relative dates independent of the day the tests
// run. One week back is 7 * 86400 = 604800 seconds.
const outside::Date kHistoryNow = outside::Date::fromUnixSeconds(1'800'000'000);
const outside::Date kHistoryLastWeek = kHistoryNow.addingSeconds(-7 * 86400);

}  // namespace

// Goes through the record types with and without a password, because an empty password changes the
// wording: a changed password becomes "Password Removed", and a created one becomes "Item Saved".
TEST(AccountHistoryEvent, ASavedAccountsEntryIsNamedByItsTypeAndWhetherItHasAPassword) {
    const std::string lastWeek = "1 week ago";
    struct Case {
        std::string_view type;
        const char* password;
        const char* title;
        std::optional<std::string> subtitle;
        const char* image;
    };
    // Two kinds stand out. The plain password type has no subtitle at all, and the shared group
    // type has an empty title and symbol but still shows its date.
    for (const Case& c : {
             Case{KRTSavedAccountSidecarHistoryItemTypePasswordChanged, "hunter2-new", "Password Changed", lastWeek, "pencil"},
             Case{KRTSavedAccountSidecarHistoryItemTypePasswordChanged, "", "Password Removed", lastWeek, "pencil"},
             Case{KRTSavedAccountSidecarHistoryItemTypePasswordCreated, "hunter2", "Password Saved", lastWeek, "key.dots.fill"},
             Case{KRTSavedAccountSidecarHistoryItemTypePasswordCreated, "", "Item Saved", lastWeek, "key.dots.fill"},
             Case{KRTSavedAccountSidecarHistoryItemTypePassword, "hunter2", "Password", std::nullopt, "pencil"},
             Case{KRTSavedAccountSidecarHistoryItemTypePassword, "", "Item", std::nullopt, "pencil"},
             Case{KRTSavedAccountSidecarHistoryItemTypeSharedGroup, "hunter2", "", lastWeek, ""},
         }) {
        SCOPED_TRACE(c.title);
        // Every row gets the same date, so a missing subtitle can only come from the record's
        // type, not from a record without a date.
        VXSavedAccountPasswordHistoryEvent event({kHistoryLastWeek, c.password, c.type}, kHistoryNow);
        EXPECT_EQ(event.title(), c.title);
        EXPECT_EQ(event.subtitle(), c.subtitle);
        EXPECT_EQ(event.systemImageName(), c.image);
        EXPECT_EQ(event.tintColor().kind, outside::ui::Color::Kind::gray);
        EXPECT_EQ(event.password(), c.password);
    }
}

// Covers both sides of the one-minute limit: 10 seconds reads "Just Now", and 3 * 86400 = 259200
// seconds reads "3 days ago". The title, symbol and password stay the same at either age.
TEST(AccountHistoryEvent, AGeneratedPasswordAlwaysShowsItsDate) {
    for (double age : {10.0, 3 * 86400.0}) {
        SCOPED_TRACE(age);
        auto generated = KRTGeneratedPassword::make({.password = "Vaq-7kd-Lpw3", .generationDate = kHistoryNow.addingSeconds(-age)});
        VXGeneratedPasswordHistoryEvent event(*generated, kHistoryNow);
        EXPECT_EQ(event.title(), "Strong Password Created");
        EXPECT_EQ(event.subtitle(), age < 60 ? "Just Now" : "3 days ago");
        EXPECT_EQ(event.systemImageName(), "pencil");
        EXPECT_EQ(event.password(), "Vaq-7kd-Lpw3");
    }
}

// A share with a nearby device reads "Shared with Driftpass" in blue, dated "Just Now" within
// the last minute and by how long ago after; only records of that type make one.
TEST(AccountHistoryEvent, AShareWithANearbyDeviceNamesItselfAndItsDate) {
    // 30 seconds falls within the last minute, and 86400 seconds is exactly one day, which also
    // checks the singular "1 day ago".
    const struct Case {
        double age;
        std::string subtitle;
    } cases[] = {{30, "Just Now"}, {86400, "1 day ago"}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.age);
        auto item = KRTSavedAccountDriftpassHistoryItem::fromHistoryItem({kHistoryNow.addingSeconds(-c.age), "", KRTSavedAccountSidecarHistoryItemTypeAccountSharedViaDriftpass});
        // An assertion that ends the test, because the next line dereferences the item.
        ASSERT_TRUE(item);
        VXDriftpassHistoryEvent event(*item, kHistoryNow);
        EXPECT_EQ(event.title(), "Shared with Driftpass");
        EXPECT_EQ(event.subtitle(), c.subtitle);
        EXPECT_EQ(event.systemImageName(), "driftpass");
        EXPECT_EQ(event.tintColor().kind, outside::ui::Color::Kind::blue);
    }
    // The conversion must refuse these types even though the record is otherwise filled in, with a
    // date and the password "x".
    for (std::string_view other : {KRTSavedAccountSidecarHistoryItemTypePassword, KRTSavedAccountSidecarHistoryItemTypePasswordChanged, KRTSavedAccountSidecarHistoryItemTypeSharedGroup})
        EXPECT_FALSE(KRTSavedAccountDriftpassHistoryItem::fromHistoryItem({kHistoryNow, "x", other}));
}

// Checks the wording for starting and stopping to share, and that the symbol, colour and date do
// not depend on the kind of event.
TEST(AccountHistoryEvent, SharingWithAGroupIsNamedByWhatHappenedAndTheGroupsName) {
    const std::string lastWeek = "1 week ago";
    struct Case {
        std::string_view type;
        std::optional<std::string> group;
        const char* title;
    };
    // A missing group name and an empty one are different cases: with no name the title falls back
    // to "group" without quotation marks, while an empty name is quoted as it stands. The unknown
    // type "renamed" gives an empty title instead of borrowing another kind's wording.
    for (const Case& c : {
             Case{KRTSavedAccountHistorySharedGroupEventTypeStartedSharing, "Family", "Shared with “Family”"},
             Case{KRTSavedAccountHistorySharedGroupEventTypeStartedSharing, std::nullopt, "Shared with group"},
             Case{KRTSavedAccountHistorySharedGroupEventTypeStartedSharing, "", "Shared with “”"},
             Case{KRTSavedAccountHistorySharedGroupEventTypeStoppedSharing, "Family", "Stopped sharing with “Family”"},
             Case{KRTSavedAccountHistorySharedGroupEventTypeStoppedSharing, std::nullopt, "Stopped sharing with group"},
             Case{"renamed", "Family", ""},
         }) {
        SCOPED_TRACE(c.title);
        VXSharedGroupHistoryEvent event({std::string(c.type), c.group, kHistoryLastWeek}, kHistoryNow);
        EXPECT_EQ(event.title(), c.title);
        // This holds for the unknown type too: only its title is empty.
        EXPECT_EQ(event.subtitle(), lastWeek) << "every kind keeps its date";
        EXPECT_EQ(event.systemImageName(), "folder.fill.badge.person.crop");
        EXPECT_EQ(event.tintColor().kind, outside::ui::Color::Kind::blue);
        // The last three checks read the date, symbol and colour through a second set of
        // accessors, which must agree with subtitle, systemImageName and tintColor.
        EXPECT_EQ(event.dateDescription(), lastWeek);
        EXPECT_EQ(event.symbolName(), "folder.fill.badge.person.crop");
        EXPECT_EQ(event.symbolColor().kind, outside::ui::Color::Kind::blue);
    }
}
