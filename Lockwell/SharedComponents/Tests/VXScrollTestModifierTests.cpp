// The shared scroll scenario: what it scrolls and how far, and that it always ends.
#include <gtest/gtest.h>

#include "Lockwell/Tests/Support/VXScrollTestModifier.h"
#include "Outside/Dispatch/TestScheduler.h"
#include "Outside/UI/Inspector.h"
#include "Outside/UI/PerformanceHarness.h"

using namespace outside::ui;
using outside::ui::perf::ScenarioHandle;

namespace {

Element scrollRows(int count) {
    std::vector<Element> texts;
    for (int i = 0; i < count; ++i) texts.push_back(Text("Row " + std::to_string(i)));
    return List(std::move(texts)).accessibilityIdentifier("list");
}

TEST(VXScrollTestModifier, TheScenarioEndsWhetherOrNotTheWindowHasAScrollView) {
    const struct {
        const char* name;
        Element content;
    } cases[] = {{"no scroll view", VStack({Text("Nothing to scroll")})}, {"a list", scrollRows(3)}};
    for (const auto& c : cases) {
        outside::dispatch::TestScheduler scheduler;
        auto harness = perf::Harness::make();
        Inspector ui(Element(VXScrollTestModifier{c.content, "ScrollTest"}), EnvironmentValues().with(perf::harness, harness));
        auto handle = harness->start(perf::ScenarioName("ScrollTest"), ui.graph());
        scheduler.runUntilIdle();
        EXPECT_EQ(handle->outcome(), ScenarioHandle::Outcome::finished) << c.name << ": it must not be left for its waiter's time-out";
    }
}

TEST(VXScrollTestModifier, AListScrollsThroughAllItsRowsAndOtherwiseTwoThousandPoints) {
    Inspector ui(scrollRows(120));
    const Node* list = &ui.byId("list").node();
    ASSERT_EQ(list->kind, Kind::list);
    EXPECT_EQ(VXScrollTestModifier::contentLength(list), 120 * perf::nominalRowHeight) << "the rows are the document";
    EXPECT_EQ(VXScrollTestModifier::contentLength(nullptr), 2000);
    Inspector empty(List({}).accessibilityIdentifier("list"));
    EXPECT_EQ(VXScrollTestModifier::contentLength(&empty.byId("list").node()), 2000) << "no rows: no document";
}

}  // namespace
