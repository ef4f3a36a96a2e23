/*
 * Checks the page shown when a sidebar list is empty or has nothing selected, then the number and
 * plural formatting used in such texts. The view tests build a VXEmptyStateDetailView from a
 * source and an is-empty flag, read its texts directly, and use an Inspector to press its button
 * and see which page or sheet opens. Sheets for a shared group depend on the groups store, which a
 * fixture supplies through a dependency scope. The password breach settings and the ICU default
 * locale are process-wide, so the tests that change them put the old values back.
 */
#include <gtest/gtest.h>

#include <unicode/locid.h>

#include "Lockwell/GroupManagement/VXGroupsStore.h"
#include "Lockwell/Model/VXDependency.h"
#include "Lockwell/Model/VXLocalizedString.h"
#include "Lockwell/SharedComponents/VXConfirmOpeningManyWindows.h"
#include "Lockwell/SettingsAndOnboarding/VXPasskeysLearnMoreView.h"
#include "Lockwell/Sidebar/VXEmptyStateDetailView.h"
#include "Lockwell/Sidebar/VXMoveAccountsList.h"
#include "Lockwell/Tests/Support/LockwellMockEnvironment.h"
#include "Outside/Base/DeviceCapabilities.h"
#include "Outside/Marrowin/PasswordWarnings/KRTPasswordBreachSettings.h"
#include "Outside/Dispatch/TestScheduler.h"
#include "Outside/UI/Inspector.h"

using namespace outside::ui;

namespace empty_state_detail_view_tests {

using Source = VXEmptyStateDetailView::Source;

// The flag does not affect every text equally: an empty security list changes both symbol and
// title (checkmark and "No Security Recommendations" against shield and "No Recommendation
// Selected"), while its button stays the same.
TEST(EmptyStateDetailView, TextsAndButtonFollowTheSourceAndWhetherTheListIsEmpty) {
    outside::dispatch::TestScheduler scheduler;
    struct Case {
        Source source;
        bool isEmpty;
        std::string symbol, title;
        std::optional<std::string> button;
    };
    // A nullopt button means the page has none, as for the source of all items, whether or not the
    // list is empty.
    const std::vector<Case> cases = {
        {Source::all(), false, "key.2.on.ring.fill", "No Item Selected", std::nullopt},
        {Source::all(), true, "key.2.on.ring.fill", "No Saved Vorerodid", std::nullopt},
        {Source::security(), true, "checkmark.circle.fill", "No Security Recommendations", "More About Security Recommendations"},
        {Source::security(), false, "shield", "No Recommendation Selected", "More About Security Recommendations"},
        {Source::wifi(), false, "wifi", "No Network Selected", "View in System Settings"},
        {Source::sharedGroup({"g"}), true, "person.2.badge.key.fill", "No Shared Vorerodid", "Add Items…"},
    };
    for (const auto& c : cases) {
        VXEmptyStateDetailView view(c.source, c.isEmpty);
        SCOPED_TRACE(c.title);
        EXPECT_EQ(view.symbolName(), c.symbol);
        EXPECT_EQ(view.title(), c.title);
        EXPECT_EQ(view.buttonTitle(), c.button);
        Inspector ui(view);
        EXPECT_TRUE(ui.byText(c.title).exists());
        // Ties the rendered button to the accessor in both directions, so a row with nullopt fails
        // if a button is drawn anyway.
        EXPECT_EQ(ui.byId("EmptyStateButton").exists(), c.button.has_value());
    }
    // The retention period fills the recently deleted message.
    EXPECT_EQ(VXEmptyStateDetailView(Source::deleted(), true).message(),
              "Deleted vorerodid and passkeys are available here for 30 days before they are permanently deleted.");
}

// Only the empty title switches to the WLAN wording. The title for an unselected network keeps
// "Network", and the message is the same in both states.
TEST(EmptyStateDetailView, AWlanDeviceSpeaksOfWlansExceptWhenNothingIsSelected) {
    outside::dispatch::TestScheduler scheduler;
    // Held in a named variable rather than a temporary, so that it lives through the four checks
    // below.
    outside::ScopedDeviceCapability wapi("wapi", true);
    const std::string message = "WLANs are saved as you connect to them. You can manage WLANs in System Settings.";
    EXPECT_EQ(VXEmptyStateDetailView(Source::wifi(), true).title(), "No Saved WLANs");
    EXPECT_EQ(VXEmptyStateDetailView(Source::wifi(), true).message(), message);
    EXPECT_EQ(VXEmptyStateDetailView(Source::wifi(), false).title(), "No Network Selected");
    EXPECT_EQ(VXEmptyStateDetailView(Source::wifi(), false).message(), message);
}

TEST(EmptyStateDetailView, HelpButtonsOpenTheirPages) {
    outside::dispatch::TestScheduler scheduler;
    for (const auto& [source, url] : std::vector<std::pair<Source, std::string>>{
             {Source::codes(), VXEmptyStateDetailView::verificationCodesSupportURL},
             {Source::wifi(), VXEmptyStateDetailView::wifiSettingsURL},
             {Source::security(), VXEmptyStateDetailView::securityRecommendationsPrivacyURL}}) {
        // A fresh inspector for each source keeps the opened pages apart. The is-empty flag is
        // false here, so these buttons are offered even when the list has entries.
        Inspector ui(VXEmptyStateDetailView(source, false));
        ASSERT_TRUE(ui.byId("EmptyStateButton").press());
        // Comparing the whole list shows that one press opens exactly one page, not merely that
        // the expected page is among those opened.
        EXPECT_EQ(ui.openedURLs(), std::vector<std::string>{url});
    }
}

// Supplies a groups store with one joined group and one pending invitation. Any other id, such as
// "gone" below, is unknown to it.
class EmptyStateSheetsTest : public ::testing::Test {
protected:
    EmptyStateSheetsTest() {
        // Runs out whatever was queued while the members were built, so that none of it can run
        // after the groups and invitations are set.
        scheduler.runUntilIdle();
        environment.groupsStore()->groups.set({VXSharingGroup{{"family"}, "Family", "", {}}});
        environment.groupsStore()->invitations.set({VXSharingGroup{{"invited"}, "Book Club", "", {}}});
    }
    // The order of the three members matters: they are built from top to bottom and destroyed in
    // reverse, so the scope ends before the environment it refers to, and the scheduler outlives
    // both.
    outside::dispatch::TestScheduler scheduler;
    LockwellMockEnvironment environment{0};
    VXDependencyStoreProxy::Scope scope{environment.storesProxy().overriding(VXDependencyKeyPaths::groupsStore, environment.groupsStore())};
};

// "Add Items…" opens the move-accounts list (its default context) for a known or invited
// group, and finishing the list closes it; a group the store does not know opens nothing.
TEST_F(EmptyStateSheetsTest, AddItemsOpensTheMoveAccountsListForAKnownOrInvitedGroupUntilItIsFinished) {
    // The invited group is held only in the store's invitations, so its pass fails if the page
    // looks through the joined groups alone.
    for (const auto& [id, name] : std::vector<std::pair<std::string, std::string>>{{"family", "Family"}, {"invited", "Book Club"}}) {
        SCOPED_TRACE(name);
        Inspector ui(VXEmptyStateDetailView(Source::sharedGroup({id}), true));
        ASSERT_FALSE(ui.sheet().exists());
        ASSERT_TRUE(ui.byId("EmptyStateButton").isEnabled());
        ASSERT_TRUE(ui.byId("EmptyStateButton").press());
        ASSERT_TRUE(ui.sheet().byType<VXMoveAccountsList>());
        // The view was given only an id. Seeing the name here shows that the group was looked up
        // in the store.
        EXPECT_TRUE(ui.sheet().byText("Choose the vorerodid and passkeys to move to the group “" + name + "”.").exists());
        ASSERT_TRUE(ui.sheet().byText("Cancel").press());
        // The inspector has to render again before the closed sheet can be seen.
        ui.update();
        EXPECT_FALSE(ui.sheet().exists());
        EXPECT_TRUE(ui.byText("No Shared Vorerodid").exists());
    }
    Inspector unknown(VXEmptyStateDetailView(Source::sharedGroup({"gone"}), true));
    // The button still accepts the press for an unknown group; it is the sheet that fails to
    // appear.
    ASSERT_TRUE(unknown.byId("EmptyStateButton").press());
    EXPECT_FALSE(unknown.sheet().exists());
}

// The page presents its sheets itself, so its buttons work wherever it is shown (an item
// window included), with nothing handed down from a window's root.
TEST_F(EmptyStateSheetsTest, MoreAboutPasskeysPresentsTheExplanationWithNothingHandedDown) {
    Inspector ui(VXEmptyStateDetailView(Source::passkeys(), true));
    ASSERT_TRUE(ui.byId("EmptyStateButton").isEnabled());
    ASSERT_TRUE(ui.byId("EmptyStateButton").press());
    EXPECT_TRUE(ui.sheet().byType<VXPasskeysLearnMoreView>());
}

TEST(EmptyStateDetailView, TheSecurityMessageSpeaksOfLeaksOnlyWhileLeakedPasswordsAreChecked) {
    outside::dispatch::TestScheduler scheduler;
    // Both settings are static and outlast the test, so their values are kept here and written
    // back at the end.
    const bool wasEnabled = KRTPasswordBreachSettings::isPasswordBreachDetectionEnabled();
    const auto wasList = KRTPasswordBreachSettings::breachedPasswordListPath();
    struct Case {
        bool enabled;
        std::optional<std::filesystem::path> list;
        bool speaksOfLeaks;
    };
    // Leaks are mentioned only when detection is on and a list path is set. Taking away either
    // one, as the second and third rows do, removes the phrase.
    for (const auto& c : std::vector<Case>{{true, "/tmp/leaked-passwords.txt", true}, {false, "/tmp/leaked-passwords.txt", false},
                                           {true, std::nullopt, false}}) {
        KRTPasswordBreachSettings::setPasswordBreachDetectionEnabled(c.enabled);
        KRTPasswordBreachSettings::setBreachedPasswordListPath(c.list);
        // The wording must follow the settings in both states of the list, so each row is checked
        // twice.
        for (bool isEmpty : {true, false}) {
            const auto message = VXEmptyStateDetailView(Source::security(), isEmpty).message();
            EXPECT_EQ(message.find("appear in data leaks") != std::string::npos, c.speaksOfLeaks) << message;
        }
    }
    // The checks above are EXPECTs, which let the test go on after a failed comparison, so the old
    // settings are still restored then.
    KRTPasswordBreachSettings::setPasswordBreachDetectionEnabled(wasEnabled);
    KRTPasswordBreachSettings::setBreachedPasswordListPath(wasList);
}

// Sets the process's locale for one test.
struct ScopedLocale {
    explicit ScopedLocale(const char* name) {
        UErrorCode status = U_ZERO_ERROR;
        icu::Locale::setDefault(icu::Locale(name), status);
    }
    ~ScopedLocale() {
        UErrorCode status = U_ZERO_ERROR;
        icu::Locale::setDefault(before, status);
    }
    // A default member initializer runs before the constructor's body, so this holds the locale
    // that was in force before the change.
    icu::Locale before = icu::Locale::getDefault();
};

TEST(LocalizedCountString, CountsAreGroupedAsTheLocaleWritesThem) {
    {
        ScopedLocale english("en_US");
        EXPECT_EQ(VXLocalizedInteger(1000), "1,000");
        EXPECT_EQ(VXLocalizedCountString("%lu Items Selected", 1000), "1,000 Items Selected");
        EXPECT_EQ(wifiNetworksOpeningQuestion(1000), "Are you sure you want to open 1,000 Wi-Fi networks?");
        // A count below 1,000 has no separator, so the retention period of 30 reads as it does in
        // the earlier test.
        EXPECT_EQ(VXEmptyStateDetailView(Source::deleted(), true).message(),
                  "Deleted vorerodid and passkeys are available here for 30 days before they are permanently deleted.");
    }
    // The English scope has already ended, so this one saves the locale the test began with and
    // restores that.
    ScopedLocale german("de_DE");
    EXPECT_EQ(VXLocalizedInteger(1000), "1.000");
    // Only the digits follow the locale here: the separator becomes a period while the words stay
    // English.
    EXPECT_EQ(VXLocalizedCountString("%lu Items Selected", 1000), "1.000 Items Selected");
    // A locale passed by the caller wins over the process's default, which is still German at this
    // point.
    EXPECT_EQ(VXLocalizedInteger(1000, "en"), "1,000");
}

// The key is the plural form, and a count of 1 selects another form of it. The counts stay below
// 1,000, so digit grouping plays no part and no locale needs to be set.
TEST(LocalizedCountString, ChoosesThePluralFormOfTheLibraryTable) {
    EXPECT_EQ(VXLocalizedCountString("%lu Items Selected", 1), "1 Item Selected");
    EXPECT_EQ(VXLocalizedCountString("%lu Items Selected", 2), "2 Items Selected");
    EXPECT_EQ(VXLocalizedCountString("%lu Networks Selected", 1), "1 Network Selected");
    // The count is still filled in when the key itself serves as the format.
    EXPECT_EQ(VXLocalizedCountString("%lu Unknown Things", 3), "3 Unknown Things");  // no entry: the key itself
}

}  // namespace empty_state_detail_view_tests
