// The reading list widget and its bundle: the widget's static configuration, the timeline
// provider that turns a family into an item count and the data source's answer into an entry,
// and the extension's entry point.
#pragma once

#include <functional>
#include <memory>
#include <string>

#include "Glimmerpane/ReadingListWidgetData.h"
#include "Outside/Dispatch/Date.h"
#include "Outside/WidgetHost/Widget.h"

struct ReadingListWidgetEntry {
    ReadingListWidgetData data;
    outside::Date date;
};

// Plain value; keeps nothing between calls, so overlapping requests do not meet.
struct ReadingListWidgetTimelineProvider {
    std::shared_ptr<const ReadingListWidgetDataSource> dataSource;

    // At once, on the caller's thread; never reads the reading list.
    ReadingListWidgetEntry placeholder(outside::widgets::TimelineProviderContext context) const;
    // The completion runs where the data source delivers, dated at that moment.
    void getSnapshot(outside::widgets::TimelineProviderContext context, std::function<void(ReadingListWidgetEntry)> completion) const;
    // One entry and the reload policy never.
    void getTimeline(outside::widgets::TimelineProviderContext context,
                     std::function<void(outside::widgets::Timeline<ReadingListWidgetEntry>)> completion) const;
};

struct ReadingListWidget {
    std::string kind = "ReadingListWidget";
    std::shared_ptr<const ReadingListWidgetDataSource> dataSource;

    // The shared data source.
    ReadingListWidget();
    explicit ReadingListWidget(std::shared_ptr<const ReadingListWidgetDataSource> source) : dataSource(std::move(source)) {}
    outside::widgets::WidgetConfiguration body() const;
};

struct LumoraWidgets {
    outside::widgets::WidgetBundle body() const;
};

// The extension's entry: hands the bundle to the widget host, which runs it from then on
// (here until its window closes; it then asks for new timelines whenever the bookmark
// database changes). Answers 0.
int glimmerpaneMain(int argc, char** argv);
