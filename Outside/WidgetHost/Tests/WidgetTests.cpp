/*
 * Exercises widget declarations without a host window, by calling a configuration's stored
 * functions and inspecting the views they yield. One test follows a provider's entries through to
 * their date and text. The other nests a link in a container background in a widget address, then
 * taps the link with the background shown and hidden.
 */
#include <gtest/gtest.h>

#include "Outside/UI/Inspector.h"
#include "Outside/WidgetHost/Widget.h"

using namespace outside;
using namespace outside::widgets;

namespace {

struct CountEntry {
    int count;
    Date date;
};

// Each kind of request has its own date and range of counts, so a mixed-up call shows: placeholder
// 0, snapshot from 10, timeline from 20.
struct CountProvider {
    CountEntry placeholder(TimelineProviderContext) const { return {0, Date{1}}; }
    void getSnapshot(TimelineProviderContext context, std::function<void(CountEntry)> completion) const {
        completion({int(context.family) + 10, Date{2}});
    }
    void getTimeline(TimelineProviderContext context, std::function<void(Timeline<CountEntry>)> completion) const {
        completion({{{int(context.family) + 20, Date{3}}}, TimelineReloadPolicy::never});
    }
};

TEST(WidgetTest, AStaticConfigurationHandsTheHostEachEntryWithItsDateAndContent) {
    auto configuration = StaticConfiguration("Counter", CountProvider{}, [](const CountEntry& entry) {
        return ui::Text("count " + std::to_string(entry.count));
    });
    auto text = [](const RenderedEntry& entry) {
        ui::Inspector inspector(entry.content());
        return inspector.root().text();
    };
    EXPECT_EQ(text(configuration.placeholder({WidgetFamily::systemSmall})), "count 0");
    std::vector<RenderedEntry> entries;
    // The provider completes before `getTimeline` returns, so `entries` is filled by the time it
    // is checked.
    configuration.timeline({WidgetFamily::systemLarge}, [&](std::vector<RenderedEntry> e, TimelineReloadPolicy) { entries = std::move(e); });
    ASSERT_EQ(entries.size(), 1u);
    EXPECT_EQ(entries[0].date, Date{3});
    // systemLarge is the third enumerator, value 2, so the count is 2 + 20.
    EXPECT_EQ(text(entries[0]), "count 22");
}

TEST(WidgetTest, TheContainerBackgroundIsDrawnOnlyWhileTheHostShowsItAndTapsOpenTheirAddress) {
    std::vector<std::string> opened;
    std::function<void(const URL&)> open = [&](const URL& url) { opened.push_back(url.absoluteString()); };
    for (bool shown : {true, false}) {
        auto view = widgetURL(containerBackground(widgetLink(ui::Text("Item"), *URL::parse("https://item.example/")),
                                                  ui::Text("Backdrop")),
                              *URL::parse("https://list.example/"));
        ui::Inspector inspector(view, ui::EnvironmentValues{}.with(env::showsWidgetContainerBackground, shown).with(env::openWidgetURL, open));
        EXPECT_EQ(bool(inspector.byText("Backdrop")), shown);
        ASSERT_TRUE(inspector.byText("Item").tap());
    }
    // One address per pass, the link's both times: the outer one must stay unopened.
    EXPECT_EQ(opened, (std::vector<std::string>{"https://item.example/", "https://item.example/"}));
}

}  // namespace
