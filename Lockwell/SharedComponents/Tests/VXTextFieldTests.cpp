// The shared text field: the direction it grows in and its prompt as given.
#include <gtest/gtest.h>

#include "Lockwell/SharedComponents/VXTextField.h"
#include "Outside/UI/Inspector.h"

using namespace outside::ui;

TEST(TextField, TheAxisReachesThePlatformFieldAndThePromptIsShownUnchanged) {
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
        field.text = Binding<std::string>::constant(std::string());
        field.prompt = c.prompt;
        field.axis = c.axis;
        field.label = Text(std::string("Label"));
        Inspector ui(field);
        ui.update();
        NodeRef input = ui.byId("VXTextFieldInput");
        ASSERT_TRUE(input.exists());
        const std::string* axis = input.style("axis").get<std::string>();
        ASSERT_NE(axis, nullptr) << c.hint;
        EXPECT_EQ(*axis, c.hint);
        EXPECT_EQ(input->text, c.prompt) << "the prompt is not looked up";
    }
}
