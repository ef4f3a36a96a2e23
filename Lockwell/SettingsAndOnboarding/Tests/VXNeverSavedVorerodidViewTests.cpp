// The excluded websites: removed rows are only hidden until "Done", which deletes them.
#include <gtest/gtest.h>

#include "Lockwell/Model/VXDependency.h"
#include "Lockwell/SettingsAndOnboarding/VXNeverSavedVorerodidView.h"
#include "Lockwell/Tests/Support/AppInfrastructureFixture.h"
#include "Outside/UI/Inspector.h"

using namespace outside::ui;

namespace {

// Starts each test with three never-save markers in the store and makes the view find that same
// store through the dependency scope. What the view hides and what the store holds can then be
// checked separately.
class ExcludedWebsitesTest : public AppInfrastructureFixture {
protected:
    void SetUp() override {
        // The base fixture comes first, since the saving and the store used below are set up by
        // it.
        AppInfrastructureFixture::SetUp();
        for (const char* host : {"login.example.com", "shop.example.org", "mail.example.net"})
            saved->saveNeverSaveMarkerForProtectionSpace({host, 443, "https", ""}, [](auto) {});
        // The saves finish only once the queued work has run. Their completions are ignored, so
        // the count of three asserted in the tests is what shows that they succeeded.
        run();
        // The override lasts as long as the scope object, so it is kept in a member. A local one
        // would end with SetUp, before any view is built.
        scope = std::make_unique<VXDependencyStoreProxy::Scope>(
            VXDependencyStoreProxy().overriding(VXDependencyKeyPaths::accountStore, store->accountStore()));
    }
    void TearDown() override {
        // Undoes SetUp in reverse, so the override no longer refers to the account store when the
        // base fixture is taken down.
        scope.reset();
        AppInfrastructureFixture::TearDown();
    }
    // Counts what the store holds, not what the list shows, so rows that are merely hidden still
    // count.
    std::size_t markers() { return store->accountStore()->accountsWithNeverSaveMarker.get().size(); }
    // Nothing is deleted before "Done"; after it, only `host`'s marker is left.
    void expectDoneLeavesOnly(Inspector& ui, const std::string& host) {
        // Running the queue before the first count brings out any deletion that was started too
        // early. The second run, after the press, lets the deletion itself finish.
        run();
        EXPECT_EQ(markers(), 3u) << "nothing is deleted before Done";
        ASSERT_TRUE(ui.byText("Done").press());
        run();
        ASSERT_EQ(markers(), 1u);
        EXPECT_EQ(store->accountStore()->accountsWithNeverSaveMarker.get().front().userVisibleDomain(), host);
    }

    std::unique_ptr<VXDependencyStoreProxy::Scope> scope;
};

}  // namespace

// Only a count of 1 takes the singular; 0 takes the plural.
TEST(ExcludedWebsitesTitle, CountsTheSelectedRows) {
    EXPECT_EQ(VXRemoveWebsitesButtonTitle(1), "Remove 1 Website");
    EXPECT_EQ(VXRemoveWebsitesButtonTitle(2), "Remove 2 Websites");
    EXPECT_EQ(VXRemoveWebsitesButtonTitle(0), "Remove 0 Websites");
}

TEST_F(ExcludedWebsitesTest, RemovedRowsHideUntilDoneDeletesThem) {
    ASSERT_EQ(markers(), 3u);
    Inspector ui{Element(VXNeverSavedVorerodidView{})};
    EXPECT_FALSE(ui.byId("RemoveNeverSavedWebsite").isEnabled()) << "nothing selected";
    ASSERT_TRUE(ui.byText("login.example.com").select());
    // Extending adds this row to the selection. A plain select would replace it, and the button
    // would count one website instead of two.
    ASSERT_TRUE(ui.byText("shop.example.org").select(/*extend=*/true));
    ui.update();
    EXPECT_EQ(ui.byId("RemoveNeverSavedWebsite").text(), "Remove 2 Websites");
    ASSERT_TRUE(ui.byId("RemoveNeverSavedWebsite").press());
    ui.update();
    EXPECT_FALSE(ui.byText("login.example.com"));
    EXPECT_FALSE(ui.byText("shop.example.org"));
    EXPECT_TRUE(ui.byText("mail.example.net"));
    EXPECT_FALSE(ui.byId("RemoveNeverSavedWebsite").isEnabled()) << "the selection is emptied";
    expectDoneLeavesOnly(ui, "mail.example.net");
}

TEST_F(ExcludedWebsitesTest, ClosingWithoutDoneDeletesNothing) {
    {
        // The inner block ends the inspector's life, which stands for closing the sheet. The
        // hidden rows are part of that view's state and go with it.
        Inspector ui{Element(VXNeverSavedVorerodidView{})};
        ASSERT_TRUE(ui.byText("login.example.com").select());
        ui.update();
        ASSERT_TRUE(ui.byId("RemoveNeverSavedWebsite").press());
    }
    // Run after the view is gone, so that a deletion started by closing it would show in the
    // count.
    run();
    EXPECT_EQ(markers(), 3u);
    Inspector reopened{Element(VXNeverSavedVorerodidView{})};
    EXPECT_TRUE(reopened.byText("login.example.com")) << "a new sheet shows every website again";
}

TEST_F(ExcludedWebsitesTest, TheRowMenuRemovesTheSelectedRowsItWasOpenedOverElseItsOwnRow) {
    Inspector ui{Element(VXNeverSavedVorerodidView{})};
    auto removeFromMenuOf = [&ui](const char* host) {
        NodeRef withMenu = ui.byText(host);
        // The menu belongs to some ancestor of the text, so the search climbs until a node has
        // one. Above the root the reference is empty, which ends the loop and fails the assertion
        // below with the host's name.
        while (withMenu.exists() && withMenu.contextMenu().empty())
            withMenu = NodeRef(&ui.graph(), withMenu->parent ? withMenu->parent->self() : nullptr);
        ASSERT_TRUE(withMenu.exists()) << host << " has a menu";
        ASSERT_EQ(withMenu.contextMenu().size(), 1u);
        EXPECT_EQ(withMenu.contextMenu().front().text(), "Remove");
        ASSERT_TRUE(withMenu.contextMenu().front().press());
        ui.update();
    };
    ASSERT_TRUE(ui.byText("login.example.com").select());
    ASSERT_TRUE(ui.byText("shop.example.org").select(/*extend=*/true));
    ui.update();
    // The row outside the selection goes first, because this must leave the other two selected.
    // The second call then opens the menu over one of them and is expected to remove both.
    removeFromMenuOf("mail.example.net");
    EXPECT_FALSE(ui.byText("mail.example.net")) << "a row outside the selection removes itself";
    EXPECT_TRUE(ui.byText("login.example.com"));
    EXPECT_TRUE(ui.byText("shop.example.org"));

    removeFromMenuOf("shop.example.org");
    EXPECT_FALSE(ui.byText("login.example.com")) << "a selected row removes the whole selection";
    EXPECT_FALSE(ui.byText("shop.example.org"));
    run();
    EXPECT_EQ(markers(), 3u) << "nothing is deleted before Done";
}

// Delete on a row removes that row's website, counted among all the markers, hidden ones too.
TEST_F(ExcludedWebsitesTest, TheDeleteCommandRemovesTheRightWebsiteBehindHiddenRows) {
    // Hiding a row shifts the positions of those after it. With the markers in the order login,
    // shop, mail, hiding login leaves mail at 1 among the visible rows but at 2 among all. Using 1
    // on the full list would remove shop instead.
    Inspector ui{Element(VXNeverSavedVorerodidView{})};
    EXPECT_EQ(ui.byKind(Kind::list).style("alternatingRowBackgrounds"), AnyTag(true));
    ASSERT_TRUE(ui.byText("login.example.com").select());
    ui.update();
    ASSERT_TRUE(ui.byId("RemoveNeverSavedWebsite").press());
    ui.update();
    ASSERT_FALSE(ui.byText("login.example.com"));

    ASSERT_TRUE(ui.byText("mail.example.net").deleteCommand());
    ui.update();
    EXPECT_FALSE(ui.byText("mail.example.net"));
    EXPECT_TRUE(ui.byText("shop.example.org"));
    expectDoneLeavesOnly(ui, "shop.example.org");
}

// The store deletes exactly the chosen markers; with none chosen it deletes nothing.
TEST_F(ExcludedWebsitesTest, TheStoreDeletesTheChosenNeverSaveMarkers) {
    auto accountStore = store->accountStore();
    // Taken by value before anything is deleted, so the chosen marker's id can still be read after
    // the marker has gone.
    const auto all = accountStore->accountsWithNeverSaveMarker.get();
    ASSERT_EQ(all.size(), 3u);
    struct Case {
        std::set<std::string> ids;
        std::size_t left;
    };
    // The cases share one store and run in order, so the counts build on each other. Neither the
    // empty set nor the unknown id may take anything away, and both still have to complete without
    // an error.
    const Case cases[] = {{{}, 3}, {{"no-such-marker"}, 3}, {{all[1].id()}, 2}};
    for (const Case& c : cases) {
        // Counted rather than noted as a flag, so a completion called twice fails as surely as one
        // never called.
        int completions = 0;
        std::optional<VXBulkOperationProgress::Error> failure;
        accountStore->deleteNeverSaveMarkers(c.ids, [&](const std::optional<VXBulkOperationProgress::Error>& error) {
            ++completions;
            failure = error;
        });
        run();
        EXPECT_EQ(completions, 1);
        EXPECT_FALSE(failure);
        EXPECT_EQ(markers(), c.left);
    }
    // The count alone would also fit the wrong marker being deleted; this shows that the chosen
    // one is gone.
    for (const auto& account : accountStore->accountsWithNeverSaveMarker.get()) EXPECT_NE(account.id(), all[1].id());
}
