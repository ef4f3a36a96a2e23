// The Delete command of a view: the Delete key and the Edit menu's Delete reach the innermost
// view around the focus that has an action, never a focused field's text, nothing without focus.
#include <gtest/gtest.h>

#include <memory>
#include <string>

#include "Outside/UI/AppHost.h"
#include "Outside/UI/DeleteCommand.h"
#include "Outside/UI/Inspector.h"
#include "Outside/UI/UI.h"

using namespace outside::ui;

namespace {

const KeyboardShortcut deleteKey{"delete", EventModifiers::none};

struct Counts {
    int outer = 0;
    int inner = 0;
};

// Rows that delete into `outer`, a part of them into `inner`, and a button outside both.
Element deletingRows(const std::shared_ptr<Counts>& counts, const std::shared_ptr<std::string>& text) {
    Binding<std::string> binding([text] { return *text; }, [text](std::string v) { *text = std::move(v); });
    Element inner = onDeleteCommand(VStack({Button("Inner Row", [] {}).accessibilityIdentifier("InnerRow")}).accessibilityIdentifier("Inner"),
                                    [counts] { ++counts->inner; });
    Element rows = VStack({TextField("Name", binding).accessibilityIdentifier("NameField"),
                           SecureField("Password", binding).accessibilityIdentifier("PasswordField"),
                           Button("Row", [] {}).accessibilityIdentifier("Row"), inner})
                       .accessibilityIdentifier("Rows");
    return VStack({onDeleteCommand(rows, [counts] { ++counts->outer; }), Button("Elsewhere", [] {}).accessibilityIdentifier("Elsewhere")});
}

}  // namespace

TEST(DeleteCommand, TheDeleteKeyReachesTheInnermostCommandAroundTheFocusOnly) {
    struct Case {
        const char* focused;  // identifier of the focused view; null: nothing has the focus
        int outer;
        int inner;
    };
    const Case cases[] = {
        {nullptr, 0, 0},         {"Rows", 1, 0},      {"Row", 1, 0},      {"Inner", 0, 1},
        {"InnerRow", 0, 1},      {"NameField", 0, 0}, {"PasswordField", 0, 0}, {"Elsewhere", 0, 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.focused ? c.focused : "nothing");
        auto counts = std::make_shared<Counts>();
        auto text = std::make_shared<std::string>();
        Inspector ui(deletingRows(counts, text));
        if (c.focused) ASSERT_TRUE(ui.byId(c.focused).focus());
        EXPECT_EQ(ui.shortcut(deleteKey), c.outer + c.inner > 0) << "handled only where a command runs";
        EXPECT_EQ(counts->outer, c.outer);
        EXPECT_EQ(counts->inner, c.inner);
        ui.shortcut(deleteKey);
        EXPECT_EQ(counts->outer + counts->inner, 2 * (c.outer + c.inner)) << "once per command";
    }
}

TEST(DeleteCommand, AViewWithoutAnActionOffersNoDelete) {
    Inspector ui(VStack({onDeleteCommand(Button("Row", [] {}).accessibilityIdentifier("Row"), nullptr)}));
    ASSERT_TRUE(ui.byId("Row").focus());
    EXPECT_FALSE(ui.shortcut(deleteKey));
    EXPECT_FALSE(focusedDeleteCommand(ui.graph()));
}

// The Edit menu's Delete follows the focused window's focus: unavailable until a view with a
// command has it, then runs that view's current action once per choice.
TEST(DeleteCommand, TheEditMenusDeleteRunsTheFocusedViewsCommand) {
    auto counts = std::make_shared<Counts>();
    auto text = std::make_shared<std::string>();
    AppHost app("Library", {Scene::WindowGroup("Library", "main", [counts, text] { return deletingRows(counts, text); })});
    auto item = [&app] { return app.menu("Edit").items.at(0); };
    ASSERT_EQ(item().text(), "Delete");
    EXPECT_FALSE(item().isEnabled()) << "nothing has the focus";

    ASSERT_TRUE(app.window(0).byId("Row").focus());
    ASSERT_TRUE(item().isEnabled());
    ASSERT_TRUE(item().press());
    EXPECT_EQ(counts->outer, 1);
    ASSERT_TRUE(item().press());
    EXPECT_EQ(counts->outer, 2);

    ASSERT_TRUE(app.window(0).byId("InnerRow").focus());
    ASSERT_TRUE(item().press());
    EXPECT_EQ(counts->inner, 1);
    EXPECT_EQ(counts->outer, 2);

    ASSERT_TRUE(app.window(0).byId("Elsewhere").focus());
    EXPECT_FALSE(item().isEnabled());
    ASSERT_TRUE(app.window(0).byId("NameField").focus());
    EXPECT_FALSE(item().isEnabled()) << "a field keeps Delete for its text";
    item().press();
    EXPECT_EQ(counts->outer + counts->inner, 3);
}
