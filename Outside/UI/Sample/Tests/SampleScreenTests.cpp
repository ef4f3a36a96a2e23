// The sample screen driven end to end through the inspector: list, split view, search
// field, context menu, sheet and alert.
#include <gtest/gtest.h>

#include "Outside/Dispatch/TestScheduler.h"
#include "Outside/UI/Inspector.h"
#include "Outside/UI/Pasteboard.h"
#include "Outside/UI/Sample/SampleScreen.h"

using namespace outside;
using namespace outside::ui;
using namespace outside::ui::sample;
using namespace std::chrono_literals;

namespace {

// GoogleTest builds this fixture anew for each test, so selections, edits and deletions made in
// one test do not reach the next one's library. The scheduler is declared first, so it exists
// before the library and the inspector are built and is destroyed after them.
class SampleScreenTest : public ::testing::Test {
protected:
    dispatch::TestScheduler scheduler;
    std::shared_ptr<SampleLibrary> library = std::make_shared<SampleLibrary>(SampleLibrary::demoItems());
    Inspector ui{SampleScreen{library}};

    // Reads the titles from the drawn list, not from the library, so the result reflects order,
    // search and sidebar filter. Other horizontal stacks inside the list are passed over because
    // their identifiers do not begin with "Row-".
    std::vector<std::string> rowTitles() {
        std::vector<std::string> titles;
        NodeRef list = ui.byId("ItemsList");
        for (const NodeRef& row : list.allByKind(Kind::hstack))
            if (row.identifier().rfind("Row-", 0) == 0) titles.push_back(row.text());
        return titles;
    }
};

TEST_F(SampleScreenTest, ThreeColumnsWithTheListInTitleOrderAndNoSelection) {
    NodeRef split = ui.byKind(Kind::splitView);
    ASSERT_TRUE(split.exists());
    EXPECT_EQ(split.children().size(), 3u);
    // Title order differs from identifier order: shop.example.net has identifier 3 and still comes
    // last.
    EXPECT_EQ(rowTitles(), (std::vector<std::string>{"example.com", "mail.example.org", "news.example.com", "shop.example.net"}));
    EXPECT_TRUE(ui.byText("No Item Selected").exists());
    EXPECT_EQ(ui.byId("AddItemButton").help(), "Add an item");
}

TEST_F(SampleScreenTest, SelectingARowShowsItsDetailsAndHoverRevealsThePassword) {
    ASSERT_TRUE(ui.byText("mail.example.org").select());
    EXPECT_EQ(library->selectedID.get(), 2);
    EXPECT_EQ(ui.byId("DetailTitle").text(), "mail.example.org");
    EXPECT_EQ(ui.byId("UserNameValue").text(), "ann");
    NodeRef password = ui.byId("PasswordValue");
    EXPECT_EQ(password.text(), "••••••••••••••");
    EXPECT_EQ(password.accessibilityLabel(), "Password hidden");
    EXPECT_EQ(password.lineLimit(), 1);
    ASSERT_TRUE(password.hover(true));
    // The value is looked up by identifier again after each hover, so that the check reads what is
    // drawn now. Hidden, the text keeps to one line; revealed, it has no line limit, so a long
    // password can wrap.
    EXPECT_EQ(ui.byId("PasswordValue").text(), "battery staple");
    EXPECT_EQ(ui.byId("PasswordValue").lineLimit(), std::nullopt);
    ASSERT_TRUE(ui.byId("PasswordValue").hover(false));
    EXPECT_EQ(ui.byId("PasswordValue").text(), "••••••••••••••");
}

TEST_F(SampleScreenTest, SearchFieldAndSidebarFilterTheList) {
    // The search field's modifier is read afresh each time: the screen's element is rebuilt
    // whenever it is evaluated again.
    auto search = [this]() -> const SearchOptions& {
        return ui.byId("SampleScreen")->modifier(ModKind::searchable)->as<SearchOptions>();
    };
    EXPECT_EQ(search().prompt, "Search Items");
    // The binding is written directly instead of through an inspector action, so ui.update() comes
    // before the rows are read. The text matches inside a title: news.example.com contains
    // example.com, while mail.example.org and shop.example.net do not.
    search().text.set("example.com");
    ui.update();
    EXPECT_EQ(rowTitles(), (std::vector<std::string>{"example.com", "news.example.com"}));

    search().text.set("nothing here");
    ui.update();
    EXPECT_TRUE(ui.byText("No Results").exists());
    EXPECT_TRUE(ui.byText("Nothing matches “nothing here”.").exists());

    // The search is emptied first so that the rows below come from the sidebar choice alone. The
    // favourites happen to be the same two items the first search found.
    search().text.set("");
    ASSERT_TRUE(ui.byText("Favourites").select());
    EXPECT_EQ(rowTitles(), (std::vector<std::string>{"example.com", "news.example.com"}));
}

TEST_F(SampleScreenTest, ContextMenuCopiesAndTheCopiedPasswordExpires) {
    // The entries are addressed by position: 0 copies the user name, 1 copies the password, 2
    // switches the favourite mark and the last one deletes. Adding or moving an entry means
    // changing these indexes here and in the deletion test.
    auto menu = ui.byId("Row-3").contextMenu();
    ASSERT_EQ(menu.size(), 5u);
    EXPECT_EQ(menu[0].text(), "Copy User Name");
    EXPECT_EQ(menu[0].symbol(), "doc.on.doc");
    ASSERT_TRUE(menu[0].press());
    EXPECT_EQ(Pasteboard::general().string(), "ann.smith");
    EXPECT_FALSE(Pasteboard::general().items().at(0).isSensitive);

    // The menu is fetched again for each press, since its entries follow the item's state, as the
    // changed label of entry 2 shows below.
    ASSERT_TRUE(ui.byId("Row-3").contextMenu()[1].press());
    EXPECT_EQ(Pasteboard::general().string(), "tr0ub4dor&3");
    EXPECT_TRUE(Pasteboard::general().items().at(0).isSensitive);
    // Moves the test scheduler's time forward without a real wait. After these 60 seconds the
    // pasteboard holds no string at all, which is nullopt and not an empty text.
    scheduler.advance(60s);
    EXPECT_EQ(Pasteboard::general().string(), std::nullopt);

    ASSERT_TRUE(ui.byId("Row-3").contextMenu()[2].press());  // "Add to Favourites"
    EXPECT_TRUE(library->item(3)->isFavourite);
    EXPECT_EQ(ui.byId("Row-3").contextMenu()[2].text(), "Remove from Favourites");
}

TEST_F(SampleScreenTest, DeletingAsksFirstAndCancelKeepsTheItem) {
    // Selecting the row first gives the last check of this test something to prove: deletion must
    // also clear the selection.
    ASSERT_TRUE(ui.byId("Row-1").select());
    ASSERT_TRUE(ui.byId("Row-1").contextMenu().back().press());
    ASSERT_TRUE(ui.alert().exists());
    EXPECT_EQ(ui.alertTitle(), "Delete “example.com”?");
    // The alert's buttons are read from the slot of the screen that presents it, with Delete at 0
    // and Cancel at 1.
    auto buttons = ui.byId("SampleScreen").slot(Slot::alert);
    ASSERT_EQ(buttons.size(), 2u);
    ASSERT_TRUE(buttons[1].press());  // Cancel
    EXPECT_FALSE(ui.alert().exists());
    EXPECT_EQ(rowTitles().size(), 4u);

    // The second attempt starts from the swipe action instead of the context menu, and it too has
    // to pass through the alert before the row goes.
    ASSERT_TRUE(ui.byId("Row-1").swipeActions().at(0).press());
    ASSERT_TRUE(ui.byId("SampleScreen").slot(Slot::alert).at(0).press());  // Delete
    EXPECT_FALSE(ui.alert().exists());
    EXPECT_EQ(rowTitles(), (std::vector<std::string>{"mail.example.org", "news.example.com", "shop.example.net"}));
    EXPECT_TRUE(ui.byText("No Item Selected").exists());  // the deleted item was selected
}

TEST_F(SampleScreenTest, TheSheetAddsAnItemAndSelectsIt) {
    ASSERT_TRUE(ui.shortcut({"n", EventModifiers::command}));
    NodeRef sheet = ui.sheet();
    ASSERT_TRUE(sheet.exists());
    // Save stays disabled while the fields are empty and is enabled once all three have text.
    EXPECT_FALSE(sheet.byId("SaveButton").isEnabled());
    ASSERT_TRUE(ui.sheet().byId("TitleField").type("bank.example"));
    ASSERT_TRUE(ui.sheet().byId("UserField").type("ann"));
    ASSERT_TRUE(ui.sheet().byId("PasswordField").type("s3cret"));
    EXPECT_TRUE(ui.sheet().byId("SaveButton").isEnabled());
    // The default action stands for pressing Return, so this saves through the keyboard and not by
    // pressing the button.
    ASSERT_TRUE(ui.shortcut(KeyboardShortcut::defaultAction()));
    EXPECT_FALSE(ui.sheet().exists());
    EXPECT_FALSE(library->isAddSheetPresented.get());
    // The new item takes its place by title, not at the end: "bank.example" sorts before
    // "example.com".
    EXPECT_EQ(rowTitles().front(), "bank.example");
    EXPECT_EQ(ui.byId("DetailTitle").text(), "bank.example");

    // A sheet opened again starts with empty fields; Cancel closes it without adding.
    ASSERT_TRUE(ui.byId("AddItemButton").press());
    EXPECT_EQ(ui.sheet().byId("TitleField").fieldValue(), "");
    ASSERT_TRUE(ui.shortcut(KeyboardShortcut::cancelAction()));
    EXPECT_FALSE(ui.sheet().exists());
    // Four demo items and the one saved above make five; the cancelled sheet added none.
    EXPECT_EQ(rowTitles().size(), 5u);
}

}  // namespace

#include "Outside/UI/AppHost.h"

namespace {

TEST(SampleApp, MenuCommandsActOnTheFocusedWindowsLibrary) {
    dispatch::TestScheduler scheduler;
    auto library = std::make_shared<SampleLibrary>(SampleLibrary::demoItems());
    AppHost app("Library", sampleScenes(library), SampleCommands{});
    // Two scenes are declared but only the library window opens at launch; the settings window
    // appears after its shortcut below.
    ASSERT_EQ(app.windowCount(), 1u);
    auto item = app.menu("Item");
    ASSERT_EQ(item.items.size(), 3u);
    EXPECT_FALSE(item.items[0].isEnabled());  // nothing selected yet

    ASSERT_TRUE(app.window(0).byText("shop.example.net").select());
    // The menu is fetched again because the earlier copy was taken before anything was selected,
    // when its first command was disabled.
    item = app.menu("Item");
    ASSERT_TRUE(item.items[0].isEnabled());
    ASSERT_TRUE(item.items[0].press());
    EXPECT_TRUE(library->item(3)->isFavourite);

    ASSERT_TRUE(app.shortcut({"n", EventModifiers::command | EventModifiers::shift}));
    EXPECT_TRUE(app.window(0).sheet().exists());
    ASSERT_TRUE(app.shortcut({",", EventModifiers::command}));
    ASSERT_NE(app.settingsWindow(), nullptr);
    // Both windows share one library, and the add sheet was opened without saving, so the count is
    // still the four demo items.
    EXPECT_TRUE(app.settingsWindow()->byText("4 items").exists());
}

}  // namespace
