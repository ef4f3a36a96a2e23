// The shared text field: the direction it grows in and its prompt as given.
#include <gtest/gtest.h>

#include "Lockwell/SharedComponents/VXTextField.h"
#include "Outside/UI/Inspector.h"
#include "Outside/UI/TextSelectionBinding.h"

using namespace outside::ui;

TEST(TextField, TheAxisReachesThePlatformFieldAndThePromptIsShownUnchanged) {
    // The second prompt looks like a lookup key with a note in brackets. It must still come out
    // word for word, as the caller has already chosen the text.
    const struct {
        Axis axis;
        const char* hint;
        const char* prompt;
    } cases[] = {
        {Axis::horizontal, "horizontal", "user"},
        {Axis::vertical, "vertical", "Password (field label)"},
    };
    for (const auto& c : cases) {
        VXTextField field;
        // The value is empty, so the input has nothing but the prompt to show, and a constant
        // binding ignores writes.
        field.text = Binding<std::string>::constant(std::string());
        field.prompt = c.prompt;
        field.axis = c.axis;
        field.label = Text(std::string("Label"));
        Inspector ui(field);
        ui.update();
        NodeRef input = ui.byId("VXTextFieldInput");
        ASSERT_TRUE(input.exists());
        // A null result means that the style is missing or holds another type, so it is checked
        // before the text is compared.
        const std::string* axis = input.style("axis").get<std::string>();
        ASSERT_NE(axis, nullptr) << c.hint;
        EXPECT_EQ(*axis, c.hint);
        EXPECT_EQ(input->text, c.prompt) << "the prompt is not looked up";
    }
}

// The person's selecting reaches the selection binding, the caller's or the field's own; the
// field's own keeps it across redraws.
TEST(TextField, ThePersonsSelectionComesBackThroughTheSelectionBinding) {
    for (bool callerBinds : {true, false}) {
        SCOPED_TRACE(callerBinds);
        // Both lambdas of the binding hold this pointer, so the selection lives as long as they
        // do, and the test can read what was written. It starts out as no selection.
        auto held = std::make_shared<std::optional<VXTextSelection>>();
        VXTextField field;
        field.text = Binding<std::string>::constant(std::string("generated-password"));
        field.label = Text(std::string("Label"));
        if (callerBinds)
            field.selection = Binding<std::optional<VXTextSelection>>([held] { return *held; }, [held](std::optional<VXTextSelection> s) { *held = s; });
        Inspector ui(field);
        ui.update();
        const auto* bound = ui.byId("VXTextFieldInput").style("textSelectionBinding").get<TextSelectionBinding>();
        ASSERT_NE(bound, nullptr) << "the field reports the person's selection";
        // Stands for the person selecting from 10 to 13. The numbers must come back unchanged, as
        // a VXTextSelection on the caller's side and as a pair on the field's own.
        bound->selection.set(std::make_pair(std::size_t{10}, std::size_t{13}));
        ui.update();
        if (callerBinds) {
            EXPECT_EQ(*held, (VXTextSelection{10, 13}));
            continue;
        }
        // Without a binding of the caller's the field keeps the selection itself, across redraws.
        const auto* range = ui.byId("VXTextFieldInput").style("textSelectionRange").get<std::pair<std::size_t, std::size_t>>();
        // The range is looked up again after the update, because the earlier pointer belongs to
        // the tree as it was before the redraw.
        ASSERT_NE(range, nullptr) << "the selection is drawn again after a redraw";
        EXPECT_EQ(*range, (std::pair<std::size_t, std::size_t>{10, 13}));
    }
}
