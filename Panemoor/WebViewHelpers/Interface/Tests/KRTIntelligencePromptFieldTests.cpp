#include <gtest/gtest.h>

#include "Outside/Dispatch/TestScheduler.h"
#include "Outside/UI/Inspector.h"
#include "Panemoor/WebViewHelpers/Interface/KRTIntelligencePromptField.h"

using namespace outside;
using namespace outside::ui;

namespace {

TEST(PromptFieldTextChange, OnlyOneInsertedLineFeedSubmits) {
    using krt_prompt_field::TextChange;
    struct Case {
        const char* oldValue;
        const char* newValue;
        TextChange change;
    };
    const Case cases[] = {
        {"abc", "abc", TextChange::none},
        {"abc", "abcd", TextChange::none},
        {"abc", "abc\n", TextChange::submitted},
        {"abc", "ab\nc", TextChange::submitted},
        {"abc", "\nabc", TextChange::submitted},
        // Pasted: the old, empty text does not begin with "x".
        {"", "x\ny", TextChange::lineFeedsRemoved},
        // The old text is shorter than the two parts together.
        {"a", "a\na", TextChange::lineFeedsRemoved},
        {"abc", "a\nb\nc", TextChange::lineFeedsRemoved},
        {"abc", "abc\n\n", TextChange::lineFeedsRemoved},
        // Characters, not bytes: "é" is two bytes but one character.
        {"é", "é\n", TextChange::submitted},
        // Nor code points: "e" and a combining accent are one character, shorter than the two
        // parts "e" and the accent alone.
        {"e\u0301", "e\n\u0301", TextChange::lineFeedsRemoved},
    };
    for (const auto& c : cases)
        EXPECT_EQ(krt_prompt_field::classifyTextChange(c.oldValue, c.newValue), c.change) << c.oldValue << " -> " << c.newValue;
    EXPECT_EQ(krt_prompt_field::withoutLineFeeds("x\ny\n"), "xy");
}

// A group of one field whose text and focus live in view state, as a caller keeps them;
// the focus state is shown as a text so a test can read it.
struct Host {
    bool showClear = true;
    bool limitLines = false;
    bool collapses = false;
    std::optional<Color> unfocusedBackground;
    bool showsBorder = true;
    bool glass = false;
    std::shared_ptr<int> submissions = std::make_shared<int>(0);

    Element body(Context& cx) const {
        auto text = cx.state<std::string>("text");
        auto focus = cx.state<int>("focus", 0);
        KRTIntelligencePromptField<int> field;
        field.placeholder = "Describe an extension";
        field.text = text.binding();
        field.focus = focus.binding();
        field.focusValue = 1;
        field.unfocusedValue = 0;
        field.showClearTextButton = showClear;
        field.limitLineCount = limitLines;
        field.collapsesWhenUnfocused = collapses;
        field.accessibilityIdentifier = "Prompt";
        field.unfocusedBackgroundStyle = unfocusedBackground;
        field.showsUnfocusedBorder = showsBorder;
        field.isGlass = glass;
        field.onSubmit = [n = submissions] { ++*n; };
        return VStack({Element(field), Text("focus " + std::to_string(focus.get())).accessibilityIdentifier("Focus")});
    }
};

class PromptFieldTest : public ::testing::Test {
protected:
    dispatch::TestScheduler scheduler_;
};

TEST_F(PromptFieldTest, ReturnSubmitsKeepsTheTextAndGivesUpFocus) {
    Host host;
    Inspector ui{Element(host)};
    auto input = [&] { return ui.byId("Prompt"); };
    ASSERT_TRUE(input().focus());
    EXPECT_EQ(ui.byId("Focus").text(), "focus 1");
    ASSERT_TRUE(input().type("abc"));
    ASSERT_TRUE(input().type("ab\nc"));
    EXPECT_EQ(input().fieldValue(), "abc");
    EXPECT_EQ(*host.submissions, 1);
    EXPECT_EQ(ui.byId("Focus").text(), "focus 0");

    ASSERT_TRUE(input().type("x\ny\nz"));
    EXPECT_EQ(input().fieldValue(), "xyz") << "several line feeds are dropped, never submitted";
    EXPECT_EQ(*host.submissions, 1);
    ASSERT_TRUE(input().submit());
    EXPECT_EQ(*host.submissions, 2);
}

TEST_F(PromptFieldTest, TheClearButtonShowsWithTextAndLeavesFocusAlone) {
    Inspector ui{Element(Host{})};
    EXPECT_FALSE(ui.byId("ClearPromptText").exists());
    ASSERT_TRUE(ui.byId("Prompt").focus());
    ASSERT_TRUE(ui.byId("Prompt").type("a"));
    ASSERT_TRUE(ui.byId("ClearPromptText").exists());
    EXPECT_EQ(ui.byId("ClearPromptText").symbol(), "xmark.circle.fill");
    ASSERT_TRUE(ui.byId("ClearPromptText").press());
    EXPECT_EQ(ui.byId("Prompt").fieldValue(), "");
    EXPECT_FALSE(ui.byId("ClearPromptText").exists());
    EXPECT_EQ(ui.byId("Focus").text(), "focus 1");
}

TEST_F(PromptFieldTest, LineLimitFollowsFocusWhenCollapsing) {
    struct Case {
        bool limit, collapses;
        std::optional<int> unfocused, focused;
    };
    const Case cases[] = {{false, false, std::nullopt, std::nullopt}, {true, false, 3, 3}, {true, true, 1, 3}};
    for (const auto& c : cases) {
        Host host;
        host.limitLines = c.limit;
        host.collapses = c.collapses;
        Inspector ui{Element(host)};
        EXPECT_EQ(ui.byId("Prompt").lineLimit(), c.unfocused);
        // A tap anywhere in the rounded field focuses the input.
        ASSERT_TRUE(ui.byId("Focus").exists());
        ASSERT_TRUE(ui.byId("Prompt").tap());
        EXPECT_EQ(ui.byId("Focus").text(), "focus 1");
        EXPECT_EQ(ui.byId("Prompt").lineLimit(), c.focused);
    }
}

TEST_F(PromptFieldTest, BorderAndBackgroundFollowTheStylesAndFocus) {
    struct Case {
        const char* name;
        std::optional<Color> unfocusedBackground;
        bool showsBorder;
        bool glass;
        const char* border;
        const char* background;
        double unfocusedGlass;
    };
    const Case cases[] = {
        {"plain with border", std::nullopt, true, false, "separator", "background", 0},
        {"plain without border", std::nullopt, false, false, "clear", "background", 0},
        {"glass needs an unfocused style", std::nullopt, true, true, "separator", "background", 0},
        {"unfocused style hides the border", Color::green(), true, false, "clear", "unfocusedBackground", 0},
        {"glass throughout", Color::green(), true, true, "clear", "glass", 1},
    };
    // The value whose changes the field's animation follows.
    auto animatedValue = [](const auto& element) -> std::optional<bool> {
        const bool* value = element.style("animationValue").template get<bool>();
        return value ? std::optional<bool>(*value) : std::nullopt;
    };
    for (const auto& c : cases) {
        Host host;
        host.unfocusedBackground = c.unfocusedBackground;
        host.showsBorder = c.showsBorder;
        host.glass = c.glass;
        Inspector ui{Element(host)};
        auto input = ui.byId("Prompt");
        EXPECT_EQ(*input.style("borderStyle").get<std::string>(), c.border) << c.name;
        EXPECT_EQ(*input.style("borderWidth").get<double>(), 1.0) << c.name;
        EXPECT_EQ(*input.style("backgroundStyle").get<std::string>(), c.background) << c.name;
        EXPECT_EQ(*input.style("glassOpacity").get<double>(), c.unfocusedGlass) << c.name;
        EXPECT_EQ(*input.style("contentShape").get<std::string>(), "roundedRectangle:20:continuous") << c.name << ": the tap area";
        EXPECT_EQ(input.style("clipShape").get<std::string>(), nullptr) << c.name << ": the content is not clipped";
        EXPECT_EQ(*input.style("animation").get<std::string>(), "easeInOut:0.2") << c.name;
        EXPECT_EQ(animatedValue(input), false) << c.name << ": the animation follows the focus";
        ASSERT_TRUE(input.focus());
        input = ui.byId("Prompt");
        EXPECT_EQ(*input.style("borderStyle").get<std::string>(), "accent:0.25") << c.name;
        EXPECT_EQ(*input.style("borderWidth").get<double>(), 2.5) << c.name;
        EXPECT_EQ(*input.style("backgroundStyle").get<std::string>(), c.background) << c.name << ": the fill stays";
        EXPECT_EQ(*input.style("glassOpacity").get<double>(), c.unfocusedBackground ? 1.0 : 0.0) << c.name << ": the glass layer shows";
        EXPECT_EQ(animatedValue(input), true) << c.name;
    }
}

}  // namespace
