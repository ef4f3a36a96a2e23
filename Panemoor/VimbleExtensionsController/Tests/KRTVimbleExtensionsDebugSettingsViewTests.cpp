/*
 * Drives the debug instructions editor through an Inspector as a person would: the sheet is open,
 * text is typed, a button is pressed, and the instructions object is then compared with what was
 * expected. Presenter keeps the sheet's item in its state, so closing the sheet turns the text
 * behind it from "editing" to "closed". The fixture and the view share one instructions object,
 * which is how a test sees an override saved or removed. Display names are checked without showing
 * a view.
 */
#include <gtest/gtest.h>

#include <memory>
#include <optional>
#include <string>

#include "Outside/Base/Defaults.h"
#include "Outside/UI/Inspector.h"
#include "Panemoor/GeneratedExtensionAgents/KRTVimbleExtensionsCreationAgentController.h"
#include "Panemoor/GeneratedExtensionAgents/KRTWareyardExtensionSearchController.h"
#include "Panemoor/VimbleExtensionsController/KRTVimbleExtensionsDebugSettingsView.h"
#include "Panemoor/VimbleExtensionsController/KRTVimbleExtensionsRefinementAgentController.h"

using namespace outside::ui;

namespace {

// Shows the editor as a sheet over the instructions in its state, as the windows do.
struct Presenter {
    KRTAgentInstructionsPtr instructions;
    bool operator==(const Presenter&) const = default;

    Element body(Context& cx) const {
        // Seeded with the instructions, so the sheet is already open when an Inspector is built;
        // it closes once the optional behind the binding is empty.
        auto item = cx.state<std::optional<KRTAgentInstructionsPtr>>("debugAgentInstructions", instructions);
        return Text(std::string(item.get() ? "editing" : "closed"))
            .sheet(item.binding(), [](const KRTAgentInstructionsPtr& i) { return KRTVimbleExtensionsDebugSettingsView(i); });
    }
};

// False covers both a missing button and a press that itself reports false; only the first button
// with the title is tried.
bool press(NodeRef where, const std::string& title) {
    for (auto& button : where.allByKind(outside::ui::Kind::button))
        if (button.text() == title) return button.press();
    return false;
}

class DebugSettingsViewTest : public ::testing::Test {
protected:
    // No built-in text: the built-in text is the empty one.
    KRTAgentInstructionsPtr instructions =
        std::make_shared<KRTAgentInstructions>("Lumora.Tests", "Lumora.Tests.Unlisted", std::nullopt, "none.md");

    // Looked up afresh on each call, so a test reads the editor as it stands after its last
    // action.
    static NodeRef editor(Inspector& ui) { return ui.sheet().byId("VimbleExtensionsDebugInstructionsEditor"); }
};

TEST_F(DebugSettingsViewTest, SavingTheBuiltInTextRemovesTheOverrideAndAnyOtherTextIsStored) {
    struct Case {
        const char* typed;
        std::optional<std::string> expected;
    };
    // The empty text equals the built-in one and so ends as no override, while a lone space or
    // newline is stored as typed: nothing is trimmed before the comparison.
    const Case cases[] = {{"", std::nullopt}, {"Be brief.", "Be brief."}, {" ", " "}, {"\n", "\n"}};
    for (const auto& c : cases) {
        // With an override in place first, the nullopt expected for the empty text can come only
        // from a removal.
        instructions->setDebugOverride("earlier");
        Inspector ui{Presenter{instructions}};
        ASSERT_TRUE(editor(ui).exists());
        EXPECT_EQ(editor(ui).fieldValue(), "earlier");
        ASSERT_TRUE(editor(ui).type(c.typed));
        ASSERT_TRUE(press(ui.sheet(), "Save"));
        EXPECT_EQ(instructions->debugOverride(), c.expected) << "typed: '" << c.typed << "'";
        EXPECT_FALSE(ui.sheet().exists());
        EXPECT_EQ(ui.root().text(), "closed");
    }
}

TEST_F(DebugSettingsViewTest, CancelDropsTheEditAndClosesTheSheet) {
    instructions->setDebugOverride("kept");
    Inspector ui{Presenter{instructions}};
    ASSERT_TRUE(editor(ui).type("dropped"));
    ASSERT_TRUE(press(ui.sheet(), "Cancel"));
    EXPECT_EQ(instructions->debugOverride(), "kept");
    EXPECT_FALSE(ui.sheet().exists());
}

TEST_F(DebugSettingsViewTest, ResetAsksFirstThenRemovesTheOverrideAndKeepsTheSheetOpen) {
    instructions->setDebugOverride("custom");
    Inspector ui{Presenter{instructions}};
    // Typed but not saved: the override is still "custom" while the field holds "custom edited",
    // so the two can be told apart after the alert is cancelled.
    ASSERT_TRUE(editor(ui).type("custom edited"));
    // The toolbar's Reset, then the alert's Cancel: nothing changes.
    ASSERT_TRUE(press(ui.sheet(), "Reset"));
    ASSERT_TRUE(ui.alert().exists());
    EXPECT_EQ(ui.alertTitle(), "Reset to defaults?");
    EXPECT_TRUE(ui.byText("This will remove all custom instructions for Lumora.Tests.Unlisted and revert to defaults.").exists());
    // The alert's actions: its first is its Reset; closing it is its Cancel.
    ASSERT_EQ(ui.alert().text(), "Reset");
    ASSERT_TRUE(ui.alert().dismiss());
    EXPECT_FALSE(ui.alert().exists());
    EXPECT_EQ(instructions->debugOverride(), "custom");
    EXPECT_EQ(editor(ui).fieldValue(), "custom edited");
    // Confirmed: removed at once, the built-in text shown, the sheet still open; Cancel then
    // leaves the override removed.
    ASSERT_TRUE(press(ui.sheet(), "Reset"));
    ASSERT_TRUE(ui.alert().press());
    EXPECT_EQ(instructions->debugOverride(), std::nullopt);
    ASSERT_TRUE(editor(ui).exists());
    EXPECT_EQ(editor(ui).fieldValue(), "");
    ASSERT_TRUE(press(ui.sheet(), "Cancel"));
    EXPECT_EQ(instructions->debugOverride(), std::nullopt);
}

TEST(DebugSettingsViewNames, AgentsGoByTheirNamesAndOtherInstructionsByTheirIdentifier) {
    struct Case {
        KRTAgentInstructionsPtr instructions;
        const char* name;
    };
    // The last case belongs to no known agent, so its second constructor argument, the identifier,
    // comes back as the name.
    const Case cases[] = {
        {KRTWareyardExtensionSearchController::instructions(), "Wareyard Search"},
        {KRTVimbleExtensionsCreationAgentController::instructions(), "Creation"},
        {KRTVimbleExtensionsRefinementAgentController::instructions(), "Refinement"},
        {std::make_shared<KRTAgentInstructions>("Lumora.Tests", "Lumora.Tests.Other", std::nullopt, "x.md"), "Lumora.Tests.Other"},
    };
    for (const auto& c : cases) EXPECT_EQ(KRTVimbleExtensionsDebugSettingsView::agentDisplayName(*c.instructions), c.name);
}

}  // namespace
