/*
 * Renders the details view of a sign-in account in an Inspector and checks its rows, header,
 * toolbar and delete flow by looking nodes up by identifier, text or type. The fixture's helpers
 * build a record, wrap it in an account and put that into the view with a presentation style. The
 * view also depends on state outside the account: the primary vendor account, the groups store and
 * a design flag in the defaults. SetUp fills the first two for each test, and a test that sets the
 * flag removes it as soon as its view is built. The last test drives the view's model directly,
 * without a view.
 */
#include <gtest/gtest.h>

#include <ctime>
#include <functional>

#include "Lockwell/AccountDetailViews/VXAccountDetailsEnvironment.h"
#include "Lockwell/AccountDetailsWindows/VXSignInWithZanticAccountDetailsView.h"
#include "Lockwell/GroupManagement/VXGroupsStore.h"
#include "Lockwell/SharedComponents/VXAccountIcon.h"
#include "Lockwell/SharedComponents/VXDateFormatter.h"
#include "Lockwell/MultiSelection/Tests/DetailColumnFixture.h"
#include "Outside/Log/Log.h"
#include "Outside/Base/Defaults.h"
#include "Outside/Marrowin/Support/vx_defaults.h"
#include "Outside/UI/Inspector.h"
#include "Outside/UI/Pasteboard.h"
#include "Outside/VendorAccounts/VendorAccountStore.h"

using namespace outside::ui;

namespace {

using Record = KRTSavedAccount::SignInWithZanticRecord;

outside::Date localDate(int year, int month, int day) {
    std::tm t{};
    // std::tm counts years from 1900 and months from 0, so 1 March 2024 is stored as year 124,
    // month 2, day 1.
    t.tm_year = year - 1900;
    t.tm_mon = month - 1;
    t.tm_mday = day;
    // Noon keeps the moment well away from both ends of the day, so a shift of an hour cannot move
    // it to a neighbouring date.
    t.tm_hour = 12;
    // A negative value lets mktime work out whether daylight saving time applies on that date. The
    // fields are read as local time, the zone in which the tests expect the date to be shown.
    t.tm_isdst = -1;
    return outside::Date::fromUnixSeconds(static_cast<double>(std::mktime(&t)));
}

struct SignInDetailsTest : DetailColumnTest {
    // Resolved while the fixture is constructed, before SetUp, which puts the groups into it.
    std::shared_ptr<VXGroupsStore> groups = VXDependency<std::shared_ptr<VXGroupsStore>>{VXDependencyKeyPaths::groupsStore}.get();

    void SetUp() override {
        // The vendor account that owns the sign-ins on this computer.
        ASSERT_TRUE(outside::vendoraccounts::VendorAccountStore::defaultStore()->setPrimaryAccount(
            outside::vendoraccounts::VendorAccount{"altdsid-1", "Ada Park", "ada@example.com"}));
        // "family" is the only group the store knows. An account in any other group, such as
        // "elsewhere", stands for one whose group cannot be found.
        groups->groups.set({VXSharingGroup{{"family"}, "Family", ""}});
        // Makes the store keep its answer to a deletion in heldDeletion until the test calls it.
        // Without this there would be no moment at which to observe the progress indicator.
        store->holdsDeletions = true;
    }

    // A null record gives an account without sign-in data. A group without a contributor makes the
    // account the user's own shared one, while a contributor such as "participant-2" makes it
    // another member's. The identifier is the same for every account built here.
    static VXAccount signInAccount(std::optional<Record> record, std::optional<std::string> group = std::nullopt,
                                   std::optional<std::string> contributor = std::nullopt, bool neverSave = false) {
        KRTSavedAccount::Fields f;
        f.uniqueIdentifier = "shop";
        f.signInWithZanticAccount = std::move(record);
        if (group) f.sharedGroupID = KRTSavedAccount::GroupID{*group};
        f.originalContributorParticipantID = std::move(contributor);
        f.userIsNeverSaveMarker = neverSave;
        return VXAccount(KRTSavedAccount::make(std::move(f)));
    }
    // With the defaults the e-mail row shows the vendor account's address, because the e-mail
    // scope is shared and there is no relay address. A relay address takes its place, and sharing
    // only the name scope removes the row.
    static Record record(std::uint64_t scopes = KRTSavedAccount::SIWZScopeEmail, std::optional<std::string> relay = std::nullopt,
                         std::optional<outside::Date> created = localDate(2024, 3, 1)) {
        Record r{{"client.shop"}, {"user-1"}, "Shop", std::move(relay)};
        r.sharedScopes = scopes;
        r.creationDate = created;
        return r;
    }

    // The style travels through the environment and not through the view's constructor, so the
    // same account can be shown in the detail column or in a sheet.
    static Element details(const VXAccount& account, VXAccountDetailsPresentationStyle style) {
        return Element(VXSignInWithZanticAccountDetailsView(account)).environment(VXAccountDetailsPresentationStyleEnvironmentKey, style);
    }
};

}  // namespace

// The viewing layout: header, owner, e-mail, group and created rows, each shown only when its
// value is there, then the credential security.
TEST_F(SignInDetailsTest, TheViewingLayoutShowsEachRowOnlyWhenItsValueIsThere) {
    const struct Case {
        const char* name;
        VXAccount account;
        std::vector<std::string> rows;
        // Null when no e-mail row is expected, in which case its text and label are not looked up.
        std::optional<std::string> email;
    } cases[] = {
        {"owner address with the e-mail scope", signInAccount(record()),
         {"SignInWithZanticOwnerRow", "SignInWithZanticEmailRow", "SignInWithZanticGroupPicker", "SignInWithZanticCreatedRow"}, "ada@example.com"},
        {"relay address beside the owner's", signInAccount(record(KRTSavedAccount::SIWZScopeEmail, "relay@relay.example")),
         {"SignInWithZanticOwnerRow", "SignInWithZanticEmailRow", "SignInWithZanticGroupPicker", "SignInWithZanticCreatedRow"},
         "relay@relay.example"},
        {"owner address without the scope", signInAccount(record(KRTSavedAccount::SIWZScopeName)),
         {"SignInWithZanticOwnerRow", "SignInWithZanticGroupPicker", "SignInWithZanticCreatedRow"}, std::nullopt},
        {"made in 1999", signInAccount(record(KRTSavedAccount::SIWZScopeName, std::nullopt, localDate(1999, 12, 31))),
         {"SignInWithZanticOwnerRow", "SignInWithZanticGroupPicker"}, std::nullopt},
        {"no sign-in data", signInAccount(std::nullopt), {"SignInWithZanticGroupPicker"}, std::nullopt},
        {"a never-saved marker", signInAccount(record(), std::nullopt, std::nullopt, true),
         {"SignInWithZanticOwnerRow", "SignInWithZanticEmailRow", "SignInWithZanticCreatedRow"}, "ada@example.com"},
    };
    // Rows are collected in the order of this list, so the expected rows of each case must follow
    // it too. It says nothing about their order on screen. The read-only group row and the
    // contributor row are in no case's list, so they are checked to be absent throughout.
    const std::vector<std::string> every{"SignInWithZanticOwnerRow", "SignInWithZanticEmailRow", "SignInWithZanticGroupPicker",
                                         "SignInWithZanticGroupRow", "SignInWithZanticContributorRow", "SignInWithZanticCreatedRow"};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        Inspector ui(details(c.account, VXAccountDetailsPresentationStyle::detail));
        std::vector<std::string> shown;
        for (const auto& id : every)
            if (ui.byId(id)) shown.push_back(id);
        EXPECT_EQ(shown, c.rows);
        if (c.email) {
            EXPECT_TRUE(ui.byId("SignInWithZanticEmailRow").byText(*c.email));
            EXPECT_TRUE(ui.byId("SignInWithZanticEmailRow").byText(c.email->rfind("relay", 0) == 0 ? "Maskmail" : "Email"));
        }
        EXPECT_TRUE(ui.byId("SignInWithZanticCredentialSecurity"));
    }
}

// The owner row shows the owner's name and copies the vendor account's full name; the e-mail
// row copies the address it shows.
TEST_F(SignInDetailsTest, TheOwnerAndEmailRowsCopyTheirValues) {
    // The relay address differs from the vendor account's own, so the e-mail row cannot pass by
    // showing or copying the owner's address.
    Inspector ui(details(signInAccount(record(KRTSavedAccount::SIWZScopeEmail, "relay@relay.example")), VXAccountDetailsPresentationStyle::detail));
    const struct {
        const char* row;
        const char* shown;
        const char* menu;
        const char* copied;
    } cases[] = {{"SignInWithZanticOwnerRow", "Ada Park", "Copy Zantic Account", "Ada Park"},
                 {"SignInWithZanticEmailRow", "relay@relay.example", "Copy Email", "relay@relay.example"}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.row);
        auto row = ui.byId(c.row);
        EXPECT_TRUE(row.byText(c.shown));
        // The menu belongs to the value line inside the row, so it is looked up there and not on
        // the row itself.
        auto menu = row.byId("FieldValueLine").contextMenu();
        ASSERT_FALSE(menu.empty());
        EXPECT_EQ(menu[0].text(), c.menu);
        // Emptied before each press, so a matching string can only come from this menu item and
        // not from the previous case.
        Pasteboard::general().clearContents();
        ASSERT_TRUE(menu[0].press());
        EXPECT_EQ(Pasteboard::general().string(), c.copied);
    }

    // Another member's account shows that member but still copies the vendor account's name.
    const auto shared = signInAccount(record(), "family", "participant-2");
    const auto owner = shared.signInWithZanticAccount()->accountOwnerDisplayName;
    ASSERT_TRUE(owner);
    // The shown name must differ from the vendor account's, or the checks below could not tell
    // which of the two the row shows and which it copies.
    ASSERT_NE(*owner, "Ada Park");
    Inspector member(details(shared, VXAccountDetailsPresentationStyle::detail));
    EXPECT_TRUE(member.byId("SignInWithZanticOwnerRow").byText(*owner));
    auto menu = member.byId("SignInWithZanticOwnerRow").byId("FieldValueLine").contextMenu();
    ASSERT_FALSE(menu.empty());
    ASSERT_TRUE(menu[0].press());
    // The loop above left the relay address on the pasteboard, so this name must come from the
    // press just made.
    EXPECT_EQ(Pasteboard::general().string(), "Ada Park");
}

// The header: the app's name, its icon and "Created …" (also for a date before 2000, which has
// no "Created" row); under the new design no subtitle. Without sign-in data no title, icon or
// subtitle.
TEST_F(SignInDetailsTest, TheHeaderNamesTheAppAndWhenTheAccountWasMade) {
    const auto account = signInAccount(record(0, std::nullopt, localDate(1999, 6, 1)));
    Inspector ui(details(account, VXAccountDetailsPresentationStyle::detail));
    EXPECT_TRUE(ui.byText("Shop"));
    EXPECT_TRUE(ui.byType<VXAccountIcon>());
    ASSERT_TRUE(ui.byId("Subtitle"));
    EXPECT_EQ(ui.byId("Subtitle").text().rfind("Created ", 0), 0u) << ui.byId("Subtitle").text();
    EXPECT_FALSE(ui.byId("SignInWithZanticCreatedRow"));

    // The flag has to be set only while the Inspector is constructed, since that renders the view.
    // Removing it before the checks keeps the views built later in this test in the standard
    // design.
    vx_defaults()->setBool(true, "KRTVitrelleEnabled");
    Inspector newDesign(details(account, VXAccountDetailsPresentationStyle::detail));
    vx_defaults()->removeObject("KRTVitrelleEnabled");
    EXPECT_FALSE(newDesign.byId("Subtitle"));

    // The icon's shared-account badge shows exactly when the account is in a group.
    const auto badgeShown = [](const VXAccount& shown) {
        Inspector ui(details(shown, VXAccountDetailsPresentationStyle::detail));
        auto icon = ui.byType<VXAccountIcon>().shared();
        if (!icon || !icon->element || !icon->element->view) {
            // The lambda returns a value, so the ASSERT macros, which return void, cannot be used.
            // The failure is recorded explicitly because the false returned next would satisfy the
            // EXPECT_FALSE below even with no icon at all.
            ADD_FAILURE() << "no icon";
            return false;
        }
        // Reads the badge settings from the icon view's stored value. static_cast checks nothing
        // at run time and relies on byType having matched a VXAccountIcon node, so the two types
        // must be changed together.
        const auto& badge = static_cast<const ViewBoxOf<VXAccountIcon>&>(*icon->element->view).view().sharedAccountBadgeConfiguration;
        // An icon without a badge configuration counts as showing no badge, the same as one whose
        // badge is not visible.
        return badge && badge->isVisible;
    };
    EXPECT_FALSE(badgeShown(account));
    EXPECT_TRUE(badgeShown(signInAccount(record(), "family")));

    Inspector bare(details(signInAccount(std::nullopt), VXAccountDetailsPresentationStyle::detail));
    EXPECT_FALSE(bare.byType<VXAccountIcon>());
    EXPECT_FALSE(bare.byId("Subtitle"));
    EXPECT_FALSE(bare.byText("Shop"));
}

// The "Created" row formats with the library's shared short date formatter: a short date, a
// medium one under the Vitrelle design.
TEST_F(SignInDetailsTest, TheCreatedRowFollowsTheSharedDateStyleOfTheDesign) {
    // Must stay the same day as the default creation date of record(), because the account below
    // uses that default while the expected text is formatted from this value.
    const auto created = localDate(2024, 3, 1);
    for (bool vitrelle : {false, true}) {
        SCOPED_TRACE(vitrelle);
        vx_defaults()->setBool(vitrelle, "KRTVitrelleEnabled");
        Inspector ui(details(signInAccount(record()), VXAccountDetailsPresentationStyle::detail));
        vx_defaults()->removeObject("KRTVitrelleEnabled");
        // The expected text comes from a formatter and not from a literal, so the test does not
        // spell out a date pattern that can vary with the locale. The flag off expects the short
        // style, on the medium one.
        const VXDateFormatter expected(vitrelle ? VXDateFormatter::Style::medium : VXDateFormatter::Style::shortStyle,
                                       VXDateFormatter::Style::none, true);
        ASSERT_TRUE(ui.byId("SignInWithZanticCreatedRow"));
        EXPECT_TRUE(ui.byId("SignInWithZanticCreatedRow").byText(expected.format(created)))
            << "expected " << expected.format(created);
    }
}

// Group rows: the user's own account moves between groups in a picker while viewing; any
// other account, or editing, shows the group read-only ("Not Shared" for a group the store
// does not know), and a member's account names who contributed it. No groups, no rows.
TEST_F(SignInDetailsTest, GroupRowsFollowWhoContributedTheAccountAndWhetherItIsEdited) {
    const struct Case {
        const char* name;
        VXAccount account;
        bool editing;
        bool picker;
        std::optional<std::string> readOnly;
        bool contributor;
        const char* destructive;
    } cases[] = {
        {"own, viewing", signInAccount(record(), "family"), false, true, std::nullopt, true, "Delete"},
        {"own, editing", signInAccount(record(), "family"), true, false, "Family", true, "Delete"},
        {"another member's", signInAccount(record(), "family", "participant-2"), false, false, "Family", true, "Remove from Group"},
        {"unknown group", signInAccount(record(), "elsewhere", "participant-2"), false, false, "Not Shared", true, "Remove from Group"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        Inspector ui(details(c.account, VXAccountDetailsPresentationStyle::detail));
        // Editing is entered through the button, as a user would, because the layout starts out in
        // viewing mode.
        if (c.editing) ASSERT_TRUE(ui.byId("EditButton").press());
        EXPECT_EQ(bool(ui.byId("SignInWithZanticGroupPicker")), c.picker);
        EXPECT_EQ(bool(ui.byId("SignInWithZanticGroupRow")), c.readOnly.has_value());
        if (c.readOnly) EXPECT_TRUE(ui.byId("SignInWithZanticGroupRow").byText(*c.readOnly));
        // Whether the row is expected depends on the account having a contributor name to show, so
        // that is asked of the account and not fixed in the table.
        EXPECT_EQ(bool(ui.byId("SignInWithZanticContributorRow")), c.contributor && c.account.originalContributorDisplayName());
        if (c.editing) EXPECT_TRUE(ui.byId("SignInWithZanticDestructiveButton").byText(c.destructive));
    }
    // The account still carries its "family" group, so the missing rows follow from the empty
    // store alone. SetUp fills the store again for the next test.
    groups->groups.set({});
    Inspector none(details(signInAccount(record(), "family", "participant-2"), VXAccountDetailsPresentationStyle::detail));
    EXPECT_FALSE(none.byId("SignInWithZanticGroupRow") || none.byId("SignInWithZanticGroupPicker") || none.byId("SignInWithZanticContributorRow"));
}

// In a sheet the destructive button and "Done" stand in the toolbar and "Done" closes the
// sheet; in the detail column "Edit" switches to the editing layout (the destructive button at
// its bottom, the relay address's settings) and "Done" or Escape switches back.
TEST_F(SignInDetailsTest, TheToolbarFollowsThePresentationStyle) {
    // The relay address is needed for the settings button checked below, which belongs to that
    // address.
    const auto account = signInAccount(record(KRTSavedAccount::SIWZScopeEmail, "relay@relay.example"));
    Inspector sheet(details(account, VXAccountDetailsPresentationStyle::sheet));
    EXPECT_FALSE(sheet.byId("EditButton"));
    EXPECT_TRUE(sheet.byId("SignInWithZanticDestructiveButton").byText("Delete"));
    ASSERT_TRUE(sheet.byId("DoneButton").byKind(Kind::button));
    // The identifier finds the toolbar entry, and the role is read from the button inside it.
    EXPECT_EQ(sheet.byId("DoneButton").byKind(Kind::button)->control()->role, ButtonRole::close) << "Done closes the sheet, it confirms nothing";
    ASSERT_TRUE(sheet.byId("DoneButton").press());
    EXPECT_EQ(sheet.dismissRequests(), 1);

    Inspector detail(details(account, VXAccountDetailsPresentationStyle::detail));
    EXPECT_FALSE(detail.byId("SignInWithZanticDestructiveButton")) << "only while editing";
    EXPECT_FALSE(detail.byId("MaskmailSettingsButton"));
    ASSERT_TRUE(detail.byId("EditButton").press());
    EXPECT_TRUE(detail.byId("SignInWithZanticDestructiveButton"));
    EXPECT_TRUE(detail.byId("MaskmailSettingsButton"));
    EXPECT_FALSE(detail.byId("SignInWithZanticCreatedRow")) << "not while editing";
    EXPECT_FALSE(detail.byId("SignInWithZanticCredentialSecurity"));
    ASSERT_TRUE(detail.byId("DoneButton").byKind(Kind::button));
    // Here "Done" ends editing and leaves the details on screen, hence the confirm role where the
    // sheet has close.
    EXPECT_EQ(detail.byId("DoneButton").byKind(Kind::button)->control()->role, ButtonRole::confirm);
    ASSERT_TRUE(detail.shortcut(KeyboardShortcut::cancelAction()));
    // The return of "Edit" together with the loss of the destructive button shows that Escape went
    // back to viewing.
    EXPECT_TRUE(detail.byId("EditButton"));
    EXPECT_FALSE(detail.byId("SignInWithZanticDestructiveButton"));
}

// Confirming the delete removes the sign-in (credential type 4) on a later turn; the progress
// indicator shows until the store answers. A mock account logs and asks nothing.
TEST_F(SignInDetailsTest, ConfirmingTheDeleteRemovesTheSignInWhileTheProgressShows) {
    Inspector ui(details(signInAccount(record()), VXAccountDetailsPresentationStyle::detail));
    ASSERT_TRUE(ui.byId("EditButton").press());
    ASSERT_TRUE(ui.byId("SignInWithZanticDestructiveButton").press());
    // Either form of question will do here. What matters is that one is asked before anything is
    // deleted.
    ASSERT_TRUE(ui.alert().exists() || ui.confirmationDialog().exists());
    ASSERT_TRUE(ui.byId("ConfirmationDialogDeleteButton").press());
    // Confirming has only queued the work so far. The store hears of it when the scheduler runs,
    // and the update after that renders the changed progress state.
    EXPECT_TRUE(store->deletedTypes.empty());
    scheduler.runUntilIdle();
    ui.update();
    EXPECT_EQ(store->deletedTypes, std::vector<KRTSavedAccountCredentialTypes>{KRTSavedAccountCredentialTypeSignInWithZantic});
    EXPECT_TRUE(ui.byId("AccountOperationProgress"));
    ASSERT_TRUE(store->heldDeletion);
    // Stands for the store's answer. The progress indicator must last until this call and be gone
    // at the next update.
    store->heldDeletion();
    ui.update();
    EXPECT_FALSE(ui.byId("AccountOperationProgress"));

    std::vector<std::string> lines;
    outside::log::setDebugLoggingEnabled(true);
    // Installed before the view is built, so comparing the whole list below also shows that
    // rendering the mock account logs nothing through this sink.
    outside::log::setSinkForTesting([&](const outside::log::Record& r) { lines.push_back(r.message); });
    VXAccount::MockData mock;
    mock.customTitle = "Shop";
    // In a sheet the destructive button is in the toolbar from the start, so no step into editing
    // is needed.
    Inspector demo(details(VXAccount(mock), VXAccountDetailsPresentationStyle::sheet));
    ASSERT_TRUE(demo.byId("SignInWithZanticDestructiveButton").press());
    // The sink holds a reference to the local lines and is set globally, so it has to be taken out
    // before this test ends. Doing it ahead of the checks keeps later logging out of the list.
    outside::log::setSinkForTesting(nullptr);
    outside::log::setDebugLoggingEnabled(false);
    EXPECT_FALSE(demo.alert().exists() || demo.confirmationDialog().exists());
    EXPECT_EQ(lines, std::vector<std::string>{"Saved account nil, unable to show \xEF\xBC\x82Stop using Sign in with Zantic\xEF\xBC\x82 alert."});
}

// The details' model starts idle and its will-change signal comes before each write, an equal
// one too; the flag's own observers hear only the real changes.
TEST(SignInWithZanticAccountDetailsModel, AnnouncesBeforeEachWrite) {
    VXSignInWithZanticAccountDetailsModel model;
    EXPECT_FALSE(model.isPerformingAccountOperation.get());
    std::vector<bool> seenBefore;
    // Reads the flag at the moment of the signal and so records the value before each write.
    // Starting from false and writing true, true, false gives {false, true, true}. A signal sent
    // after the write would give {true, true, false}.
    auto subscription = model.objectWillChange.subscribe([&] { seenBefore.push_back(model.isPerformingAccountOperation.get()); });
    int changes = 0;
    auto valueSubscription = model.isPerformingAccountOperation.observeChanges([&] { ++changes; });
    model.isPerformingAccountOperation.set(true);
    model.isPerformingAccountOperation.set(true);
    model.isPerformingAccountOperation.set(false);
    EXPECT_EQ(seenBefore, (std::vector<bool>{false, true, true}));
    // Of the three writes only false to true and true to false change the value. The repeated true
    // reaches the will-change signal but not this observer.
    EXPECT_EQ(changes, 2);
}
