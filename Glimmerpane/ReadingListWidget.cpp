/*
 * Connects the reading list to the widget host. The context's family gives an item count, the data
 * source answers with that many items at most, and the answer becomes a dated entry; a timeline is
 * one such snapshot. The entry point hands the host the bundle together with the files whose
 * change calls for new timelines, since the timelines do not expire by themselves.
 */
#include "Glimmerpane/ReadingListWidget.h"

#include "Glimmerpane/ReadingListWidgetHalvoDataSource.h"
#include "Glimmerpane/ReadingListWidgetStrings.h"
#include "Glimmerpane/ReadingListWidgetViews.h"
#include "Outside/Dispatch/Queue.h"
#include "Outside/Folioset/BookmarkDatabase/QNBookmarkDBAccess.h"
#include "Outside/Marrowin/Support/KRTLookUpLocalizedString.h"

using outside::widgets::TimelineProviderContext;

ReadingListWidgetEntry ReadingListWidgetTimelineProvider::placeholder(TimelineProviderContext context) const {
    return {ReadingListWidgetData::placeholder(maximumItemCount(context.family)), outside::dispatch::wallNow()};
}

void ReadingListWidgetTimelineProvider::getSnapshot(TimelineProviderContext context, std::function<void(ReadingListWidgetEntry)> completion) const {
    dataSource->loadData(maximumItemCount(context.family), [completion = std::move(completion)](ReadingListWidgetData data) {
        completion({std::move(data), outside::dispatch::wallNow()});
    });
}

void ReadingListWidgetTimelineProvider::getTimeline(TimelineProviderContext context,
                                                    std::function<void(outside::widgets::Timeline<ReadingListWidgetEntry>)> completion) const {
    // Going through getSnapshot gives both requests the same item limit and the same delivery
    // thread.
    getSnapshot(context, [completion = std::move(completion)](ReadingListWidgetEntry entry) {
        completion({{std::move(entry)}, outside::widgets::TimelineReloadPolicy::never});
    });
}

ReadingListWidget::ReadingListWidget() : dataSource(ReadingListWidgetHalvoDataSource::shared()) {}

outside::widgets::WidgetConfiguration ReadingListWidget::body() const {
    using outside::widgets::WidgetFamily;
    // The provider takes its own reference to the data source, so it stays usable after the
    // temporary ReadingListWidget made in LumoraWidgets::body is gone.
    return outside::widgets::StaticConfiguration(kind, ReadingListWidgetTimelineProvider{dataSource},
                                                 [](const ReadingListWidgetEntry& entry) { return ReadingListWidgetView{entry.data}; })
        .configurationDisplayName(KRTLookUpLocalizedString("Reading List"))
        .configurationDescription(KRTLookUpLocalizedString("Continue reading where you left off."))
        .families({WidgetFamily::systemSmall, WidgetFamily::systemMedium, WidgetFamily::systemLarge});
}

outside::widgets::WidgetBundle LumoraWidgets::body() const {
    return {{ReadingListWidget().body()}};
}

int glimmerpaneMain(int argc, char** argv) {
    outside::widgets::WidgetHostOptions options;
    const auto database = QNBookmarkDBAccess::databasePathForCollection(0, 0).string();
    // With SQLite's write-ahead log a commit lands in the "-wal" file first and reaches the main
    // file only at a checkpoint; watching the main file alone would miss recent changes.
    options.reloadWhenChanged = {database, database + "-wal"};
    outside::widgets::widgetBundleMain(LumoraWidgets().body(), argc, argv, std::move(options));
    return 0;
}
