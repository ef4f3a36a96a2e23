// The "Codes" tile and the group invitations row of the sidebar, as views.
#include <gtest/gtest.h>

#include "Lockwell/GroupManagement/VXGroupsStore.h"
#include "Lockwell/Sidebar/VXGroupInvitationsRow.h"
#include "Lockwell/Sidebar/VXGroupRow.h"
#include "Lockwell/Sidebar/VXSourceRowStyle.h"
#include "Lockwell/Sidebar/VXVerificationCodesSourceTile.h"
#include "Lockwell/Tests/Support/LockwellMockEnvironment.h"
#include "Outside/Base/Defaults.h"
#include "Outside/Dispatch/TestScheduler.h"
#include "Outside/Marrowin/Support/vx_defaults.h"
#include "Outside/UI/Inspector.h"

using namespace outside::ui;

namespace {

// Draws the codes tile, the invitations row and the group row from a mock environment's stores and
// reads back what they show. The tests set a store's values by hand, call ui.update() and look the
// node up again, so no real loading is involved. A row's look depends on sourceRowStyle in the
// environment, and for the invitations row also on the KRTVitrelleEnabled default, which outlives
// an inspector and is therefore removed when the fixture goes away. The mock account lists serve
// for their length.
std::vector<VXAccount> mockAccounts(int count) {
    std::vector<VXAccount> out;
    for (int i = 0; i < count; ++i) out.push_back(LockwellMockEnvironment::makeMockAccount(i, "example.com", std::nullopt));
    return out;
}

class SidebarSourceViewsTest : public ::testing::Test {
protected:
    // Runs even when an ASSERT ends a test early, so the default does not leak into the next test.
    // The members still exist at this point, which lets the remaining work run before the
    // environment is destroyed.
    ~SidebarSourceViewsTest() override {
        vx_defaults()->removeObject("KRTVitrelleEnabled");
        scheduler.runUntilIdle();
    }

    // Declared before the environment, so it is built first and destroyed last, and work queued by
    // the environment has a scheduler for its whole life.
    outside::dispatch::TestScheduler scheduler;
    LockwellMockEnvironment environment{0};
    bool selected = false;
    Binding<bool> isSelected{[this] { return selected; }, [this](bool v) { selected = v; }};
};

TEST_F(SidebarSourceViewsTest, CodesTileCountsEveryAccountWithACodeAndSpinsUntilLoaded) {
    auto store = environment.accountStore();
    // Forces the loading state by hand, so the spinner can be checked before any count is set.
    store->hasLoadedAccounts.set(false);
    Inspector ui(Element(VXVerificationCodesSourceTile{isSelected, store}));
    auto tile = ui.byId("CodesTile");
    ASSERT_TRUE(tile.exists());
    EXPECT_TRUE(tile.byText("Codes").exists());
    EXPECT_TRUE(ui.byId("CodesTileLoading").exists());
    EXPECT_EQ(tile.byKind(Kind::image).symbol(), "lock.badge.clock.fill");
    const auto* colour = tile.byKind(Kind::image).style("circleFill").get<Color>();
    ASSERT_TRUE(colour);
    EXPECT_EQ(*colour, Color::displayP3(237, 196, 66)) << "the codes' yellow, in Display P3";

    // Both values change before a single update, after which the tile must show 5 and no spinner.
    store->accountsWithTOTPGenerators.set(mockAccounts(5));
    store->hasLoadedAccounts.set(true);
    ui.update();
    EXPECT_FALSE(ui.byId("CodesTileLoading").exists());
    EXPECT_TRUE(ui.byId("CodesTile").byText("5").exists());

    ASSERT_TRUE(ui.byId("CodesTile").press());
    EXPECT_TRUE(selected) << "pressing selects the Codes source";

    // Without a store: the spinner and no count.
    Inspector none(Element(VXVerificationCodesSourceTile{isSelected, nullptr}));
    EXPECT_TRUE(none.byId("CodesTileLoading").exists());
}

TEST_F(SidebarSourceViewsTest, InvitationsRowBadgesThePendingCountWithTheIconOfItsStyle) {
    auto groups = environment.groupsStore();
    struct Case {
        const char* name;
        VXSourceRowStyle style;
        bool vitrelle;
        std::string symbol;
        bool chiclet;
    };
    // The chiclet follows the row style alone. The symbol depends on both settings: the outlined
    // "tray" appears in one case, the source list without the new design, and the other three use
    // "tray.fill".
    const Case cases[] = {
        {"navigation list", VXSourceRowStyle::navigationList, false, "tray.fill", true},
        {"navigation list, new design", VXSourceRowStyle::navigationList, true, "tray.fill", true},
        {"source list", VXSourceRowStyle::sourceList, false, "tray", false},
        {"source list, new design", VXSourceRowStyle::sourceList, true, "tray.fill", false},
    };
    for (const auto& c : cases) {
        // Set before the inspector is built, so the row's first body already sees the value of
        // this case.
        vx_defaults()->setBool(c.vitrelle, "KRTVitrelleEnabled");
        Inspector ui(Element(VXGroupInvitationsRow{groups}), EnvironmentValues().with(sourceRowStyle, c.style));
        auto row = ui.byId("GroupInvitationsRow");
        ASSERT_TRUE(row.exists()) << c.name;
        EXPECT_TRUE(row.byText("Group Invitations").exists()) << c.name;
        EXPECT_EQ(row.byKind(Kind::image).symbol(), c.symbol) << c.name;
        auto chiclet = ui.byId("Chiclet");
        EXPECT_EQ(chiclet.exists(), c.chiclet) << c.name;
        if (c.chiclet) {
            const auto* colour = chiclet.style("chicletColor").get<Color>();
            ASSERT_TRUE(colour) << c.name;
            EXPECT_EQ(colour->kind, Color::Kind::orange) << c.name;
            const Frame& tile = ui.byId("ChicletTile")->modifier(ModKind::frame)->as<Frame>();
            EXPECT_EQ(tile.minWidth, 26) << c.name << ": the tile is at least 26 by 26";
            EXPECT_EQ(tile.minHeight, 26) << c.name;
            EXPECT_FALSE(tile.width) << c.name << ": and grows with the room it is offered";
        }
        // The badge is stored as text, and a null pointer would mean that the row has none. With
        // no invitations it must still be there and read "0".
        const auto* badge = row.style("badge").get<std::string>();
        ASSERT_TRUE(badge) << c.name;
        EXPECT_EQ(*badge, "0") << "no invitation still shows its badge: " << c.name;
        if (c.vitrelle) {
            EXPECT_TRUE(row.byKind(Kind::label).exists()) << c.name << ": the icon and the title are one label";
            const auto* prominence = row.style("badgeProminence").get<std::string>();
            ASSERT_TRUE(prominence) << c.name;
            // In the new design the source list tones its badge down to "decreased", while the
            // navigation list keeps "standard".
            EXPECT_EQ(*prominence, c.style == VXSourceRowStyle::sourceList ? "decreased" : "standard") << c.name;
        }
    }

    // Removes the key instead of setting it to false, so the last part runs with the default unset
    // and with no row style given.
    vx_defaults()->removeObject("KRTVitrelleEnabled");
    Inspector ui(Element(VXGroupInvitationsRow{groups}));
    // Changes the store under a row that is already drawn; two invitations must turn its badge
    // into "2" after the update.
    groups->invitations.set({{KRTSavedAccount::GroupID{"g1"}, "Family", ""}, {KRTSavedAccount::GroupID{"g2"}, "Work", ""}});
    ui.update();
    const auto* badge = ui.byId("GroupInvitationsRow").style("badge").get<std::string>();
    ASSERT_TRUE(badge);
    EXPECT_EQ(*badge, "2");
}

TEST_F(SidebarSourceViewsTest, AGroupRowShowsItsNameAFolderByItsMembersAndItsAccountCount) {
    auto store = environment.accountStore();
    struct Case {
        std::size_t members;
        const char* symbol;
    };
    // The symbol changes between one and two members: 0 and 1 give the plain folder, 2 gives the
    // folder with a person.
    for (const Case c : {Case{0, "folder"}, Case{1, "folder"}, Case{2, "folder.and.person"}}) {
        // The spaces would reveal trimming, and %@ would reveal a name that is used as a format
        // string.
        VXSharingGroup group{KRTSavedAccount::GroupID{"g1"}, " %@ Family ", ""};
        // Default-made members are enough, since the row's symbol depends on how many there are.
        group.members.resize(c.members);
        Inspector ui(Element(VXGroupRow{group, store}).environment(sourceRowStyle, VXSourceRowStyle::sourceList));
        NodeRef title = ui.byText(" %@ Family ");
        ASSERT_TRUE(title.exists()) << "the name is shown as stored";
        EXPECT_TRUE(ui.byId("GroupRow").byKind(Kind::image).exists());
        EXPECT_EQ(ui.byId("GroupRow").byKind(Kind::image).symbol(), c.symbol) << c.members;
        EXPECT_EQ(ui.byId("GroupRow").style("accessibilityTraits"), AnyTag(std::string("button")));
    }

    VXSharingGroup family{KRTSavedAccount::GroupID{"g1"}, "Family", ""};
    store->hasLoadedAccounts.set(false);
    Inspector ui(Element(VXGroupRow{family, store}));
    // Finds the title again on every call, so it reads the badge as it is after the latest update
    // and not from an older node.
    auto badge = [&] { return ui.byText("Family").style("badge"); };
    EXPECT_EQ(badge(), AnyTag(std::string())) << "no count before the accounts have loaded";
    store->hasLoadedAccounts.set(true);
    ui.update();
    EXPECT_EQ(badge(), AnyTag(std::string("0")));
    // The family group itself has no members here, yet the badge becomes 12: the number comes from
    // the store's list under "g1", the id that both share.
    store->accountsByGroupID.set({{KRTSavedAccount::GroupID{"g1"}, mockAccounts(12)}});
    ui.update();
    EXPECT_EQ(badge(), AnyTag(std::string("12"))) << "the badge follows the store's group index";
}

}  // namespace
