#include <gtest/gtest.h>

#include <memory>
#include <string>

#include "Lockwell/SharedComponents/VXOnDeleteCommand.h"
#include "Lockwell/SharedComponents/VXSearchField.h"
#include "Outside/UI/Inspector.h"

using namespace outside::ui;

TEST(VXOnDeleteCommand, TheDeleteKeyRunsTheActionOnceEachTimeAndWithoutOneNothing) {
    const KeyboardShortcut deleteKey{"delete", EventModifiers::none};
    int deleted = 0;
    Inspector ui(Element(VXOnDeleteCommand{Text("Rows"), [&deleted] { ++deleted; }}));
    ASSERT_TRUE(ui.shortcut(deleteKey));
    EXPECT_EQ(deleted, 1);
    ASSERT_TRUE(ui.shortcut(deleteKey));
    EXPECT_EQ(deleted, 2) << "once per command";
    EXPECT_TRUE(ui.byText("Rows"));

    Inspector without(Element(VXOnDeleteCommand{Text("Rows"), nullptr}));
    EXPECT_FALSE(without.shortcut(deleteKey)) << "no action: the command is not available";
    EXPECT_FALSE(without.byId("VXOnDeleteCommand"));
}

// The key deletes only while it reaches the decorated view: with no focus in the window, or
// the focus on that view or inside it; never while a text field (also one wrapped in views,
// as the search field is) or a password field has it, nor while the focus is elsewhere.
TEST(VXOnDeleteCommand, TheDeleteKeyDeletesOnlyWhereTheFocusLetsItAndNeverInAField) {
    const KeyboardShortcut deleteKey{"delete", EventModifiers::none};
    struct Case {
        const char* focused;  // identifier of the focused element; null: nothing focused
        int deletions;
    };
    const Case cases[] = {
        {nullptr, 1},     {"Rows", 1},      {"Row", 1},        {"NameField", 0},
        {"SearchField", 0}, {"PasswordField", 0}, {"Elsewhere", 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.focused ? c.focused : "nothing");
        auto text = std::make_shared<std::string>();
        Binding<std::string> binding([text] { return *text; }, [text](std::string v) { *text = std::move(v); });
        int deleted = 0;
        Element rows = VStack({Element(VXSearchField{binding}).accessibilityIdentifier("SearchField"),
                               TextField("Name", binding).accessibilityIdentifier("NameField"),
                               SecureField("Password", binding).accessibilityIdentifier("PasswordField"),
                               Button("Row", [] {}).accessibilityIdentifier("Row")})
                           .accessibilityIdentifier("Rows");
        Inspector ui(VStack({Element(VXOnDeleteCommand{rows, [&deleted] { ++deleted; }}),
                             Button("Elsewhere", [] {}).accessibilityIdentifier("Elsewhere")}));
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
