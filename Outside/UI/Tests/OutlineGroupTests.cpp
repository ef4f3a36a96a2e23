// The outline opens and closes its entries one at a time, shows an open entry's children one
// level in, and gives entries with children (even none) a disclosure row, leaves a plain one.
#include "Outside/UI/OutlineGroup.h"

#include <gtest/gtest.h>

#include "Outside/UI/Inspector.h"
#include "Outside/UI/Views.h"

using namespace outside::ui;

namespace {

OutlineEntry entry(const std::string& key, std::optional<std::vector<OutlineEntry>> children = std::nullopt) {
    return {key, Text(key), std::move(children)};
}

}  // namespace

TEST(OutlineGroup, OpensOntoChildrenOneLevelInAndClosesAgain) {
    Inspector ui(List({OutlineGroup({entry("A", std::vector<OutlineEntry>{entry("a1"), entry("a2", std::vector<OutlineEntry>{entry("x")})}),
                                     entry("Empty", std::vector<OutlineEntry>{}), entry("Leaf")})}));
    EXPECT_TRUE(ui.byId("disclosure Empty").exists()) << "an entry with an empty list of children is still a disclosure row";
    EXPECT_FALSE(ui.byId("disclosure Leaf").exists());
    struct Step {
        const char* press;  // the entry whose chevron is pressed first
        std::vector<std::string> shown, hidden;
    };
    const Step steps[] = {
        {nullptr, {"A", "Empty", "Leaf"}, {"a1", "a2", "x"}},
        {"A", {"A", "a1", "a2", "Empty", "Leaf"}, {"x"}},
        {"a2", {"a1", "a2", "x"}, {}},
        {"Empty", {"A", "a1", "x", "Empty", "Leaf"}, {}},
        {"A", {"A", "Empty", "Leaf"}, {"a1", "a2", "x"}},
        // Opening again shows the child left open inside it.
        {"A", {"a1", "a2", "x"}, {}},
    };
    for (const auto& step : steps) {
        SCOPED_TRACE(step.press ? step.press : "at first");
        if (step.press) {
            ASSERT_TRUE(ui.byId(std::string("disclosure ") + step.press).press());
            ui.update();
        }
        for (const auto& text : step.shown) EXPECT_TRUE(ui.byText(text).exists()) << text;
        for (const auto& text : step.hidden) EXPECT_FALSE(ui.byText(text).exists()) << text;
    }
}
