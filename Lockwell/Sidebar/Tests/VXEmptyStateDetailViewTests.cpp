#include <gtest/gtest.h>

#include <unicode/locid.h>

#include "Lockwell/Model/VXDependency.h"
#include "Lockwell/Model/VXGroupsStore.h"
#include "Lockwell/Model/VXLocalizedString.h"
#include "Lockwell/SharedComponents/VXConfirmOpeningManyWindows.h"
#include "Lockwell/SharedComponents/VXEmptyStateDetailView.h"
#include "Lockwell/Tests/Support/LockwellMockEnvironment.h"
#include "Outside/Base/DeviceCapabilities.h"
#include "Outside/Marrowin/PasswordWarnings/KRTPasswordBreachSettings.h"
#include "Outside/Dispatch/TestScheduler.h"
#include "Outside/UI/Inspector.h"

using namespace outside::ui;

namespace {

using Source = VXEmptyStateDetailView::Source;

TEST(EmptyStateDetailView, TextsAndButtonFollowTheSourceAndWhetherTheListIsEmpty) {
    outside::dispatch::TestScheduler scheduler;
    struct Case {
        Source source;
        bool isEmpty;
        std::string symbol, title;
        std::optional<std::string> button;
    };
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
        EXPECT_EQ(ui.byId("EmptyStateButton").exists(), c.button.has_value());
    }
    // The retention period fills the recently deleted message.
    EXPECT_EQ(VXEmptyStateDetailView(Source::deleted(), true).message(),
              "Deleted vorerodid and passkeys are available here for 30 days before they are permanently deleted.");
}

TEST(EmptyStateDetailView, AWlanDeviceSpeaksOfWlansExceptWhenNothingIsSelected) {
    outside::dispatch::TestScheduler scheduler;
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
        Inspector ui(VXEmptyStateDetailView(source, false));
        ASSERT_TRUE(ui.byId("EmptyStateButton").press());
        EXPECT_EQ(ui.openedURLs(), std::vector<std::string>{url});
    }
}

// The sheets a window's root hands the empty state, as marked texts.
EnvironmentValues withSheets() {
    auto sheets = std::make_shared<const VXEmptyStateSheets>(VXEmptyStateSheets{
        .moreAboutPasskeys = [] { return Element(Text("About passkeys")); },
        .addItems = [](const VXSharingGroup& group, std::function<void()> done) {
            return Element(Button(Text("Add to " + group.name), std::move(done)));
        },
    });
    return EnvironmentValues().with(VXEmptyStateSheetsKey, std::shared_ptr<const VXEmptyStateSheets>(sheets));
}

class EmptyStateSheetsTest : public ::testing::Test {
protected:
    EmptyStateSheetsTest() {
        scheduler.runUntilIdle();
        environment.groupsStore()->groups.set({VXSharingGroup{{"family"}, "Family", "", {}}});
        environment.groupsStore()->invitations.set({VXSharingGroup{{"invited"}, "Book Club", "", {}}});
    }
    outside::dispatch::TestScheduler scheduler;
    LockwellMockEnvironment environment{0};
    VXDependencyStoreProxy::Scope scope{environment.storesProxy().overriding(VXDependencyKeyPaths::groupsStore, environment.groupsStore())};
};

TEST_F(EmptyStateSheetsTest, AddItemsOpensTheSheetForAKnownOrInvitedGroupUntilItsWorkIsDone) {
    for (const auto& [id, name] : std::vector<std::pair<std::string, std::string>>{{"family", "Family"}, {"invited", "Book Club"}}) {
        SCOPED_TRACE(name);
        Inspector ui(VXEmptyStateDetailView(Source::sharedGroup({id}), true), withSheets());
        ASSERT_FALSE(ui.sheet().exists());
        ASSERT_TRUE(ui.byId("EmptyStateButton").press());
        ASSERT_TRUE(ui.sheet().byText("Add to " + name).exists());
        ASSERT_TRUE(ui.sheet().byText("Add to " + name).press());
        EXPECT_FALSE(ui.sheet().exists());
        EXPECT_TRUE(ui.byText("No Shared Vorerodid").exists());
    }
    Inspector unknown(VXEmptyStateDetailView(Source::sharedGroup({"gone"}), true), withSheets());
    ASSERT_TRUE(unknown.byId("EmptyStateButton").press());
    EXPECT_FALSE(unknown.sheet().exists());
}

TEST_F(EmptyStateSheetsTest, AButtonWhoseSheetHasNoContentIsDisabled) {
    struct Case {
        Source source;
        const char* name;
    };
    for (const Case& c : {Case{Source::sharedGroup({"family"}), "Add Items…"}, Case{Source::passkeys(), "More About Passkeys"}}) {
        SCOPED_TRACE(c.name);
        Inspector bare(VXEmptyStateDetailView(c.source, true));
        EXPECT_FALSE(bare.byId("EmptyStateButton").isEnabled()) << "nothing would open";
        Inspector given(VXEmptyStateDetailView(c.source, true), withSheets());
        EXPECT_TRUE(given.byId("EmptyStateButton").isEnabled());
    }
    Inspector help(VXEmptyStateDetailView(Source::wifi(), true));
    EXPECT_TRUE(help.byId("EmptyStateButton").isEnabled()) << "a button that opens a page needs no sheet";
}

TEST_F(EmptyStateSheetsTest, MoreAboutPasskeysPresentsTheExplanation) {
    Inspector ui(VXEmptyStateDetailView(Source::passkeys(), true), withSheets());
    ASSERT_TRUE(ui.byId("EmptyStateButton").press());
    EXPECT_TRUE(ui.sheet().byText("About passkeys").exists());
}

TEST(EmptyStateDetailView, TheSecurityMessageSpeaksOfLeaksOnlyWhileLeakedPasswordsAreChecked) {
    outside::dispatch::TestScheduler scheduler;
    const bool wasEnabled = KRTPasswordBreachSettings::isPasswordBreachDetectionEnabled();
    const auto wasList = KRTPasswordBreachSettings::breachedPasswordListPath();
    struct Case {
        bool enabled;
        std::optional<std::filesystem::path> list;
        bool speaksOfLeaks;
    };
    for (const auto& c : std::vector<Case>{{true, "/tmp/leaked-passwords.txt", true}, {false, "/tmp/leaked-passwords.txt", false},
                                           {true, std::nullopt, false}}) {
        KRTPasswordBreachSettings::setPasswordBreachDetectionEnabled(c.enabled);
        KRTPasswordBreachSettings::setBreachedPasswordListPath(c.list);
        for (bool isEmpty : {true, false}) {
            const auto message = VXEmptyStateDetailView(Source::security(), isEmpty).message();
            EXPECT_EQ(message.find("appear in data leaks") != std::string::npos, c.speaksOfLeaks) << message;
        }
    }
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
    icu::Locale before = icu::Locale::getDefault();
};

TEST(LocalizedCountString, CountsAreGroupedAsTheLocaleWritesThem) {
    {
        ScopedLocale english("en_US");
        EXPECT_EQ(VXLocalizedInteger(1000), "1,000");
        EXPECT_EQ(VXLocalizedCountString("%lu Items Selected", 1000), "1,000 Items Selected");
        EXPECT_EQ(VXOpenWiFiNetworksConfirmationTitle(1000), "Are you sure you want to open 1,000 Wi-Fi networks?");
        EXPECT_EQ(VXEmptyStateDetailView(Source::deleted(), true).message(),
                  "Deleted vorerodid and passkeys are available here for 30 days before they are permanently deleted.");
    }
    ScopedLocale german("de_DE");
    EXPECT_EQ(VXLocalizedInteger(1000), "1.000");
    EXPECT_EQ(VXLocalizedCountString("%lu Items Selected", 1000), "1.000 Items Selected");
    EXPECT_EQ(VXLocalizedInteger(1000, "en"), "1,000");
}

TEST(LocalizedCountString, ChoosesThePluralFormOfTheLibraryTable) {
    EXPECT_EQ(VXLocalizedCountString("%lu Items Selected", 1), "1 Item Selected");
    EXPECT_EQ(VXLocalizedCountString("%lu Items Selected", 2), "2 Items Selected");
    EXPECT_EQ(VXLocalizedCountString("%lu Networks Selected", 1), "1 Network Selected");
    EXPECT_EQ(VXLocalizedCountString("%lu Unknown Things", 3), "3 Unknown Things");  // no entry: the key itself
}

}  // namespace
