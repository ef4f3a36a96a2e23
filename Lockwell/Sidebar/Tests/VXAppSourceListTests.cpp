#include <gtest/gtest.h>

#include "Lockwell/AccountsList/VXAppAccountsListModel.h"
#include "Lockwell/ImportExport/VXGeneratedVorerodidSearchResultsRow.h"
#include "Lockwell/Model/VXDependency.h"
#include "Lockwell/Model/VXGroupsStore.h"
#include "Lockwell/Model/VXItemStoreManager.h"
#include "Lockwell/Sidebar/VXAppSourceList.h"
#include "Lockwell/Sidebar/VXAppSourceListModel.h"
#include "Lockwell/Sidebar/VXAppSourceListRowLabelStyle.h"
#include "Lockwell/Tests/Support/LockwellMockEnvironment.h"
#include "Outside/Base/Defaults.h"
#include "Outside/Dispatch/TestScheduler.h"
#include "Outside/Marrowin/Support/vx_defaults.h"
#include "Outside/UI/Inspector.h"

using namespace outside::ui;

namespace {

using Source = VXAppSourceListModel::Source;

class SourceListViewTest : public ::testing::Test {
protected:
    SourceListViewTest() {
        environment.addMockAccounts(1);
        environment.accountStore()->hasLoadedAccounts.set(true);
    }
    ~SourceListViewTest() override { vx_defaults()->removeObject("KRTOngoingCredentialSharingEnabled"); }

    outside::dispatch::TestScheduler scheduler;
    LockwellMockEnvironment environment{0};
    VXDependencyStoreProxy::Scope scope{
        environment.storesProxy()
            .overriding(VXDependencyKeyPaths::groupsStore, environment.groupsStore())};
    std::shared_ptr<VXAppSourceListModel> model = VXAppSourceListModel::make();
};

TEST_F(SourceListViewTest, TheTilesSelectTheirSourcesAndNothingSelectedReadsAsAll) {
    Inspector ui(VXAppSourceList{model});
    // The first showing reports side-by-side columns, which picks the first source.
    EXPECT_EQ(model->isInExpandedSplitView.get(), true);
    EXPECT_EQ(model->selectedSource.get(), Source::allVorerodid());

    model->selectedSource.set(std::nullopt);
    ui.update();
    EXPECT_EQ(ui.byKind(Kind::list)->control()->selection->get(), AnyTag(Source::allVorerodid()))
        << "with no selection the list shows all vorerodid as selected";

    struct Case {
        const char* tile;
        Source source;
    };
    for (const auto& c : {Case{"PasskeysTile", Source::passkeys()}, Case{"CodesTile", Source::verificationCodes()},
                          Case{"Wi-FiTile", Source::wifi()}, Case{"Recently DeletedTile", Source::recentlyDeleted()},
                          Case{"AllTile", Source::allVorerodid()}}) {
        ASSERT_TRUE(ui.byId(c.tile).press()) << c.tile;
        EXPECT_EQ(model->selectedSource.get(), c.source) << c.tile;
    }
    EXPECT_TRUE(ui.byId("AllTile").byText("4").exists()) << "the All tile counts the accounts";
    scheduler.runUntilIdle();
}

TEST_F(SourceListViewTest, TheIdentifierCarriesTheSplitViewFlagAndEveryChangeReportsTrue) {
    for (bool expanded : {true, false}) {
        auto sidebar = VXAppSourceListModel::make();
        Inspector ui(VXAppSourceList{sidebar}, EnvironmentValues().with(VXIsInExpandedSplitView, expanded));
        EXPECT_TRUE(ui.byId(expanded ? "GridView[InSidebar=true]" : "GridView[InSidebar=false]").exists());
        EXPECT_EQ(sidebar->isInExpandedSplitView.get(), true) << "the constant true is written, whatever the flag says";
    }
    scheduler.runUntilIdle();
}

TEST_F(SourceListViewTest, TheGroupsSectionListsGroupsOnlyWhereSharingIsAvailable) {
    environment.groupsStore()->groups.set({{KRTSavedAccount::GroupID{"g1"}, "Family", ""}, {KRTSavedAccount::GroupID{"g2"}, "Work", ""}});
    {
        Inspector ui(VXAppSourceList{model});
        EXPECT_TRUE(ui.byText("Shared Groups").exists());
        auto family = ui.byText("Family");
        ASSERT_TRUE(family.exists());
        ASSERT_TRUE(ui.byText("Work").exists());
        model->selectedSource.set(Source::group(KRTSavedAccount::GroupID{"g2"}));
        ui.update();
        EXPECT_EQ(ui.byKind(Kind::list)->control()->selection->get(), AnyTag(Source::group(KRTSavedAccount::GroupID{"g2"})));
    }
    vx_defaults()->setBool(false, "KRTOngoingCredentialSharingEnabled");
    Inspector ui(VXAppSourceList{model});
    EXPECT_FALSE(ui.byText("Shared Groups").exists());
    EXPECT_FALSE(ui.byText("Family").exists());
    EXPECT_FALSE(ui.byId("NewGroupButton").exists());
    EXPECT_TRUE(ui.byId("AllTile").exists());
    scheduler.runUntilIdle();
}

TEST_F(SourceListViewTest, BothNewSharedGroupButtonsAskForTheOrdinaryGroupFlow) {
    Inspector ui(VXAppSourceList{model});
    auto menu = ui.byText("Shared Groups").contextMenu();
    ASSERT_EQ(menu.size(), 1u);
    EXPECT_EQ(menu[0].text(), "New Shared Group…");
    EXPECT_EQ(menu[0].identifier(), "NewGroupButton");
    ASSERT_TRUE(menu[0].press());
    EXPECT_EQ(model->contextForPresentedNewGroupFlow.get(), VXNewGroupContext::general());

    model->contextForPresentedNewGroupFlow.set(std::nullopt);
    ui.update();
    EXPECT_EQ(ui.byId("NewGroupButton").help(), "New Shared Group");
    EXPECT_EQ(ui.byId("NewGroupButton").accessibilityLabel(), "New Shared Group");
    ASSERT_TRUE(ui.byId("NewGroupButton").press());
    EXPECT_EQ(model->contextForPresentedNewGroupFlow.get(), VXNewGroupContext::general());
    scheduler.runUntilIdle();
}

TEST_F(SourceListViewTest, SearchingSwapsTheSourceListForTheResults) {
    Inspector ui(VXAppSourceList{model});
    auto search = model->searchModel.get();
    model->searchFieldIsPresented.set(true);
    ui.update();
    EXPECT_FALSE(VXAppSourceList::showsSearchResults(*model)) << "a presented field without text keeps the sources";
    EXPECT_TRUE(ui.byId("AllTile").exists());

    // The generated accounts are not in the saved-account store, so no search finds them.
    search->searchText.set("user 1");
    scheduler.runUntilIdle();
    ui.update();
    EXPECT_TRUE(VXAppSourceList::showsSearchResults(*model));
    EXPECT_FALSE(ui.byId("AllTile").exists());
    EXPECT_TRUE(VXAppSourceList::showsNoSearchResults(*model));
    EXPECT_TRUE(ui.byText("No Results").exists());
    EXPECT_TRUE(ui.byType<VXGeneratedVorerodidSearchResultsRow>().exists()) << "the generated vorerodid keep their row under no results";

    search->listedItems.set({VXItem(LockwellMockEnvironment::makeMockAccount(7, "zantic.com", std::nullopt))});
    ui.update();
    EXPECT_FALSE(ui.byText("No Results").exists());
    EXPECT_TRUE(ui.byText("user 7 ").exists()) << "the result's row shows its user name";

    // Choosing a result reports it; leaving the search does not change the source.
    const auto before = model->selectedSource.get();
    search->searchText.set("");
    ui.update();
    EXPECT_TRUE(ui.byId("AllTile").exists());
    EXPECT_EQ(model->selectedSource.get(), before);
    scheduler.runUntilIdle();
}

TEST_F(SourceListViewTest, ADeleteAskedForInTheResultsIsConfirmedOverThem) {
    Inspector ui(VXAppSourceList{model});
    auto search = model->searchModel.get();
    search->searchText.set("user");
    const VXItem item(LockwellMockEnvironment::makeMockAccount(3, "zantic.com", std::nullopt));
    search->listedItems.set({item});
    search->deleteItemAlertConfiguration.set(VXDeleteItemsAlertConfiguration::make(std::vector<VXItem>{item}));
    ui.update();
    ASSERT_TRUE(ui.alert().exists());
    ASSERT_TRUE(ui.byId("ConfirmationDialogDeleteButton").press());
    EXPECT_FALSE(ui.alert().exists());
    EXPECT_FALSE(search->deleteItemAlertConfiguration.get());
    scheduler.runUntilIdle();
}

// A label drawn by the row style, under a given background prominence.
struct StyledLabel {
    bool chiclet;
    BackgroundProminence prominence;
    Element body(Context&) const {
        struct Inner {
            bool chiclet;
            Element body(Context& cx) const {
                return VXAppSourceListRowLabelStyle{chiclet}.makeBody(cx, {Image("person.2.fill").accessibilityIdentifier("Icon"), Text("Family")});
            }
        };
        return Element(Inner{chiclet}).environment(env::backgroundProminence, prominence);
    }
};

TEST(SourceListRowLabelStyleTest, TheIconSitsInAFixedSquareAndTheChicletFollowsTheProminence) {
    struct Case {
        const char* name;
        bool chiclet;
        BackgroundProminence prominence;
        bool grayDisc;  // the glyph is drawn white over a gray disc
    };
    const Case cases[] = {
        {"plain icon", false, BackgroundProminence::standard, false},
        {"chiclet, ordinary row", true, BackgroundProminence::standard, true},
        {"chiclet, selected row", true, BackgroundProminence::increased, false},
    };
    for (const auto& c : cases) {
        Inspector ui(StyledLabel{c.chiclet, c.prominence});
        auto icon = ui.byId("SourceListRowIcon");
        ASSERT_TRUE(icon.exists()) << c.name;
        const Frame& frame = icon->modifier(ModKind::frame)->as<Frame>();
        EXPECT_EQ(frame.width, 24) << c.name;
        EXPECT_EQ(frame.height, 24) << c.name;
        EXPECT_EQ(icon.style("accessibilityHidden"), AnyTag(true)) << c.name;
        EXPECT_TRUE(ui.byText("Family").exists()) << c.name;
        EXPECT_EQ(ui.byId("ChicletBase").exists(), c.chiclet) << c.name;
        auto glyph = ui.byId("ChicletGlyph");
        EXPECT_EQ(glyph.exists(), c.chiclet) << c.name;
        if (c.chiclet) {
            EXPECT_EQ(glyph.byId("Icon").style("blendMode").empty(), c.grayDisc) << c.name << ": a selected row cuts the glyph out";
        }
    }
}

}  // namespace
