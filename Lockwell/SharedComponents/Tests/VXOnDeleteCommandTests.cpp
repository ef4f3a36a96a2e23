#include <gtest/gtest.h>

#include <memory>
#include <string>

#include "Lockwell/SharedComponents/VXOnDeleteCommand.h"
#include "Lockwell/SharedComponents/VXSearchField.h"
#include "Outside/UI/AppHost.h"
#include "Outside/UI/Inspector.h"

using namespace outside::ui;

namespace {

const KeyboardShortcut deleteKey{"delete", EventModifiers::none};

// Rows under the modifier (a search field, a text and a password field, a row) beside a button
// outside it.
Element rowsDeletingInto(int& deleted) {
    auto text = std::make_shared<std::string>();
    Binding<std::string> binding([text] { return *text; }, [text](std::string v) { *text = std::move(v); });
    Element rows = VStack({Element(VXSearchField{binding}).accessibilityIdentifier("SearchField"),
                           TextField("Name", binding).accessibilityIdentifier("NameField"),
                           SecureField("Password", binding).accessibilityIdentifier("PasswordField"),
                           Button("Row", [] {}).accessibilityIdentifier("Row")})
                       .accessibilityIdentifier("Rows");
    return VStack({Element(VXOnDeleteCommand{rows, [&deleted] { ++deleted; }}), Button("Elsewhere", [] {}).accessibilityIdentifier("Elsewhere")});
}

}  // namespace

TEST(VXOnDeleteCommand, TheDeleteKeyRunsTheActionOnceEachTimeAndWithoutOneNothing) {
    int deleted = 0;
    Inspector ui(Element(VXOnDeleteCommand{Button("Rows", [] {}).accessibilityIdentifier("Rows"), [&deleted] { ++deleted; }}));
    ASSERT_TRUE(ui.byId("Rows").focus());
    ASSERT_TRUE(ui.shortcut(deleteKey));
    EXPECT_EQ(deleted, 1);
    ASSERT_TRUE(ui.shortcut(deleteKey));
    EXPECT_EQ(deleted, 2) << "once per command";

    Inspector without(Element(VXOnDeleteCommand{Button("Rows", [] {}).accessibilityIdentifier("Rows"), nullptr}));
    ASSERT_TRUE(without.byId("Rows").focus());
    EXPECT_FALSE(without.shortcut(deleteKey)) << "no action: the command is not available";
}

// The key deletes only while the focus is on the modified view or inside it; never without
// focus, never while the focus is elsewhere, and never while a text field (also one wrapped in
// views, as the search field is) or a password field has it: the key edits the text there.
TEST(VXOnDeleteCommand, TheDeleteKeyDeletesOnlyWhereTheFocusLetsItAndNeverInAField) {
    struct Case {
        const char* focused;  // identifier of the focused element; null: nothing focused
        int deletions;
    };
    const Case cases[] = {
        {nullptr, 0},       {"Rows", 1},          {"Row", 1},          {"NameField", 0},
        {"SearchField", 0}, {"PasswordField", 0}, {"Elsewhere", 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.focused ? c.focused : "nothing");
        int deleted = 0;
        Inspector ui(rowsDeletingInto(deleted));
        if (c.focused) ASSERT_TRUE(ui.byId(c.focused).focus());
        ui.shortcut(deleteKey);
        EXPECT_EQ(deleted, c.deletions);
        if (c.focused && std::string(c.focused) == "NameField") {
            ASSERT_TRUE(ui.byId("NameField").type("abc"));
            ui.shortcut(deleteKey);
            EXPECT_EQ(deleted, 0) << "typing in the field and pressing Delete edits the text";
        }
    }
}

// The Edit menu's Delete runs the action for the focused modified view, and is unavailable
// without an action or with the focus outside.
TEST(VXOnDeleteCommand, TheEditMenusDeleteRunsTheActionForTheFocusedView) {
    int deleted = 0;
    AppHost app("Tallykeep", {Scene::WindowGroup("Tallykeep", "main", [&deleted] { return rowsDeletingInto(deleted); })});
    auto item = [&app] { return app.menu("Edit").items.at(0); };
    ASSERT_EQ(item().text(), "Delete");
    ASSERT_TRUE(app.window(0).byId("Elsewhere").focus());
    EXPECT_FALSE(item().isEnabled());
    ASSERT_TRUE(app.window(0).byId("Row").focus());
    ASSERT_TRUE(item().press());
    EXPECT_EQ(deleted, 1);
}
