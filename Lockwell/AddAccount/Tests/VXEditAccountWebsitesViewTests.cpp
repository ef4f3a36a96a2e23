// The websites editor, headless: which rows may go, what Done makes of the working list, and
// how the sheet's buttons and menus act on it.
#include <gtest/gtest.h>

#include <algorithm>
#include <memory>

#include "Lockwell/AddAccount/VXEditAccountWebsitesView.h"
#include "Outside/Dispatch/TestScheduler.h"
#include "Outside/UI/Inspector.h"
#include "Outside/UI/Observe.h"
#include "Outside/UI/Pasteboard.h"

using namespace outside::ui;
using Source = VXEditableCredentialAutoFillSource;
using Type = VXEditableCredentialAutoFillSource::SourceType;
using Sources = VXEditAccountWebsitesView::Sources;
using IDs = VXEditAccountWebsitesView::IDs;

namespace {

// The text goes in twice, as the editable website and inside the type, so site is copied here and
// not moved. The two can then differ: changing website leaves the type's own text as it was.
Source saved(std::string site) { return Source{outside::UUID::random(), site, {Type::SavedAccountWebsite{site}}}; }
Source added(std::string site) { return Source{outside::UUID::random(), std::move(site), {Type::AdditionalWebsite{}}}; }
Source passkey(std::string site) { return Source{outside::UUID::random(), std::move(site), {Type::PasskeyRelyingParty{}}}; }
Source app(std::string name) { return Source{outside::UUID::random(), "app://" + name, {Type::App{std::move(name)}}}; }

TEST(EditAccountWebsites, RemovalTest) {
    const Sources list{saved("a.example"), saved("b.example"), passkey("p.example"), added("c.example"), app("Notes")};
    // std::tie takes lvalues only, so these names are references to the identifiers inside list,
    // and they hold only as long as list does.
    const auto& [a, b, p, c, n] = std::tie(list[0].id(), list[1].id(), list[2].id(), list[3].id(), list[4].id());
    // Pairs the saved website with an added one, to show that an added website does not count as
    // the saved one that must remain.
    const Sources oneSaved{list[0], list[3]};
    struct Case {
        const char* what;
        IDs ids;
        const Sources* sources;
        bool allowed;
    };
    // The refusals come from three rules: an empty set, a set that would leave no saved website,
    // and a set holding a passkey's site. One refused row refuses the whole set, as with {p, c},
    // although c alone could go. An unknown identifier matches no protected row and is allowed.
    const Case cases[] = {
        {"nothing", {}, &list, false},
        {"one of two saved websites", {a}, &list, true},
        {"both saved websites", {a, b}, &list, false},
        {"the only saved website", {oneSaved[0].id()}, &oneSaved, false},
        {"the passkey's site", {p}, &list, false},
        {"the passkey's site among others", {p, c}, &list, false},
        {"an added website and an app", {c, n}, &list, true},
        {"an unknown identifier", {outside::UUID::random()}, &list, true},
    };
    for (const auto& k : cases) EXPECT_EQ(VXEditAccountWebsitesView::canRemove(k.ids, *k.sources), k.allowed) << k.what;
}

TEST(EditAccountWebsites, DoneNormalisesTheWorkingList) {
    auto changedSaved = saved("old.example");
    changedSaved.website = "Changed Text";  // a saved website keeps what the user typed
    // Eight rows go in and five come out: "not a site", the empty text and the second
    // "mail.example" are dropped. The survivors keep their order.
    const Sources working{changedSaved,           added("https://www.shop.example/cart?x=1"), added("not a site"),
                          added(""),              added("mail.example"),                      added("mail.example"),
                          added("MAIL.example"),  app("Notes")};
    const auto result = VXEditAccountWebsitesView::normalized(working);
    // An assertion that stops the test, because the lines below index up to result[4].
    ASSERT_EQ(result.size(), 5u);
    EXPECT_EQ(result[0], changedSaved);
    EXPECT_EQ(result[1].website, "shop.example");
    // A rewritten row gets a new identifier, so one remembered from the working list will not find
    // it in the result.
    EXPECT_NE(result[1].id(), working[1].id());
    EXPECT_EQ(result[1].type, Type{Type::AdditionalWebsite{}});
    // Equal texts: the first wins; texts that only normalise alike both stay.
    EXPECT_EQ(result[2].website, "mail.example");
    // This row comes from working[6], "MAIL.example". Duplicates are judged on the text as typed,
    // so it survives beside working[4] and only then becomes lower case.
    EXPECT_EQ(result[3].website, "mail.example");
    EXPECT_EQ(result[4], working[7]);
}

// The presenter as the details view is one: it owns both lists and shows the sheet again
// whenever either changes.
struct Presenter {
    // Shared with the fixture and with the closures of the bindings, so a test can read or set the
    // same lists that the sheet edits.
    std::shared_ptr<outside::Observable<Sources>> committed, working;
    Element body(Context& cx) const {
        observe(cx, *committed);
        observe(cx, *working);
        VXAccount::MockData data;
        data.customTitle = "Shop";
        auto bind = [](std::shared_ptr<outside::Observable<Sources>> list) {
            return Binding<Sources>([list] { return list->get(); }, [list](Sources s) { list->set(std::move(s)); });
        };
        return VXEditAccountWebsitesView(VXAccount(data), bind(committed), bind(working));
    }
};

class EditAccountWebsitesSheet : public ::testing::Test {
protected:
    // Both lists start with the same rows and identifiers, set before the Inspector is built. The
    // dismiss action only counts, so ui can still be used after Done has been pressed.
    std::unique_ptr<Inspector> present(Sources sources) {
        committedList->set(sources);
        workingList->set(sources);
        EnvironmentValues environment;
        environment = environment.with(env::dismiss, DismissAction{[this] { ++dismissals; }});
        return std::make_unique<Inspector>(Element(Presenter{committedList, workingList}), environment);
    }
    // Returns a copy taken at the time of the call, so a test calls it again after each action to
    // see the new state.
    Sources committed() const { return committedList->get(); }
    Sources working() const { return workingList->get(); }

    outside::dispatch::TestScheduler scheduler;
    std::shared_ptr<outside::Observable<Sources>> committedList = std::make_shared<outside::Observable<Sources>>();
    std::shared_ptr<outside::Observable<Sources>> workingList = std::make_shared<outside::Observable<Sources>>();
    int dismissals = 0;
};

TEST_F(EditAccountWebsitesSheet, AddEditAndDoneCommitAfterTheSheetCloses) {
    auto ui = present({saved("a.example")});
    EXPECT_FALSE(ui->byId("DeleteWebsiteButton").isEnabled());
    ASSERT_TRUE(ui->byId("AddWebsiteButton").press());
    ASSERT_EQ(working().size(), 2u);
    EXPECT_EQ(working()[1].website, "");
    // The new row has the focus: Done and Remove wait until it loses it.
    EXPECT_FALSE(ui->byId("DoneButton").isEnabled());
    EXPECT_FALSE(ui->byId("DeleteWebsiteButton").isEnabled());
    // Only the empty new row is a field; the saved website stays text until its row has focus.
    auto rows = ui->root().allByKind(Kind::textField);
    ASSERT_EQ(rows.size(), 1u);
    EXPECT_TRUE(ui->byText("a.example"));
    ASSERT_TRUE(rows[0].type("https://www.news.example/today"));
    // Typing alone does not enable Done. The row must lose focus, and the update then lets the
    // button show its new state.
    ui->graph().setFocus(nullptr);
    ui->update();
    ASSERT_TRUE(ui->byId("DoneButton").isEnabled());
    EXPECT_EQ(ui->byId("DoneButton").style("toolbarPlacement"), AnyTag(std::string("confirmationAction")));

    ASSERT_TRUE(ui->byId("DoneButton").press());
    EXPECT_EQ(dismissals, 1);
    EXPECT_EQ(committed().size(), 1u);  // not yet: the commit is the next main-queue turn
    scheduler.runUntilIdle();
    ASSERT_EQ(committed().size(), 2u);
    EXPECT_EQ(committed()[1].website, "news.example");
    EXPECT_EQ(committed(), working());
}

TEST_F(EditAccountWebsitesSheet, RemovingTheLastAppKeepsTheHeaderUntilDone) {
    auto ui = present({saved("a.example"), app("Notes")});
    EXPECT_TRUE(ui->byText("Websites & Apps"));
    ASSERT_TRUE(ui->byText("Notes").deleteCommand());
    EXPECT_FALSE(ui->byText("Notes"));
    EXPECT_FALSE(ui->byId("DeleteAppButton"));
    // The header follows the committed list, which still holds Notes here, while the rows and the
    // delete button follow the working list.
    EXPECT_TRUE(ui->byText("Websites & Apps"));
    ui->byId("DoneButton").press();
    scheduler.runUntilIdle();
    // The commit ran from the scheduler and not from a press in the sheet, so the tree is brought
    // up to date before the header is read.
    ui->update();
    EXPECT_TRUE(ui->byText("Websites"));
    EXPECT_FALSE(ui->byText("Websites & Apps"));
}

// Each list's delete command names its rows by their places in that list, whatever the order
// of the working list; a row whose removal the rules refuse is not offered to it.
TEST_F(EditAccountWebsitesSheet, TheListsDeleteCommandTakesTheRowsItIsGivenByTheirPlaceInTheList) {
    // Websites and apps are interleaved so that a place in one list differs from the index in the
    // working list. The website c.example is at place 1 but index 2; taking the place for an index
    // would remove Notes.
    auto ui = present({saved("a.example"), app("Notes"), added("c.example"), app("Maps"), passkey("p.example")});
    ASSERT_TRUE(ui->byText("c.example").deleteCommand());
    // One copy is kept because working() returns by value: begin() and end() from two calls would
    // belong to different vectors.
    const Sources left = working();
    ASSERT_EQ(left.size(), 4u);
    EXPECT_FALSE(std::any_of(left.begin(), left.end(), [](const Source& s) { return s.website == "c.example"; }));
    EXPECT_FALSE(ui->byText("a.example").deleteCommand()) << "the only saved website stays";
    EXPECT_FALSE(ui->byText("p.example").deleteCommand()) << "the passkey's site stays";
    ASSERT_TRUE(ui->byText("Maps").deleteCommand());
    ASSERT_EQ(working().size(), 3u);
    // After the first removal Maps is at place 1 among the apps but index 2 in the working list.
    // Notes still being at index 1 shows that the right app went.
    EXPECT_EQ(working()[1].website, "app://Notes");
    EXPECT_EQ(committed().size(), 5u) << "only Done commits";
}

TEST_F(EditAccountWebsitesSheet, ContextMenuOpensAndCopiesAWebsite) {
    auto ui = present({saved("a.example"), saved("b.example")});
    EXPECT_TRUE(ui->root().allByKind(Kind::textField).empty()) << "rows without focus show their website as text";
    EXPECT_TRUE(ui->byText("a.example"));
    EXPECT_TRUE(ui->byText("b.example"));
    auto menu = ui->byId("WebsiteRowField").contextMenu();
    ASSERT_EQ(menu.size(), 4u);
    EXPECT_EQ(menu[0].text(), "Remove Website");
    EXPECT_EQ(menu[2].text(), "Open Website");
    EXPECT_EQ(menu[3].text(), "Copy Website");
    ASSERT_TRUE(menu[2].press());
    EXPECT_EQ(ui->openedURLs(), std::vector<std::string>{"https://a.example"});
    // The menu is fetched again for each press, so the item belongs to the tree as the previous
    // action left it.
    ASSERT_TRUE(ui->byId("WebsiteRowField").contextMenu()[3].press());
    EXPECT_EQ(Pasteboard::general().string(), "a.example");
    // Removal is allowed because b.example remains as a saved website.
    ASSERT_TRUE(ui->byId("WebsiteRowField").contextMenu()[0].press());
    ASSERT_EQ(working().size(), 1u);
    EXPECT_EQ(working()[0].website, "b.example");
    EXPECT_EQ(committed().size(), 2u);  // closing without Done leaves the committed() list alone
}

TEST_F(EditAccountWebsitesSheet, TheMenuOfTheListsEmptyAreaHasNothingToActOn) {
    auto ui = present({saved("a.example"), saved("b.example")});
    auto menu = ui->root().byKind(Kind::list).contextMenu();
    ASSERT_EQ(menu.size(), 3u) << "no copy without one website";
    EXPECT_EQ(menu[0].text(), "Remove Websites");
    EXPECT_FALSE(menu[0].isEnabled());
    EXPECT_EQ(menu[2].text(), "Open Websites");
    // Unlike the remove item, the open item can still be pressed with no rows to act on, and it
    // then opens nothing.
    ASSERT_TRUE(menu[2].press());
    EXPECT_TRUE(ui->openedURLs().empty());
    EXPECT_EQ(working().size(), 2u);
}

}  // namespace
