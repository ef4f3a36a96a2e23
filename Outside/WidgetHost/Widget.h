// What a widget extension declares to the widget host: widgets with a static configuration
// (kind, timeline provider, content, display name, description, families), gathered in a
// bundle; the timelines a provider answers with and their reload policies; the environment
// the host sets for a widget's views and the modifiers it reads from them.
//
// Values. The host calls providers on its main queue; a provider may complete on any thread.
#pragma once

#include <functional>
#include <memory>
#include <set>
#include <string>
#include <utility>
#include <vector>

#include "Outside/Base/URL.h"
#include "Outside/Dispatch/Date.h"
#include "Outside/UI/UI.h"

namespace outside::widgets {

enum class WidgetFamily : std::uint8_t { systemSmall, systemMedium, systemLarge, systemExtraLarge, accessoryRectangular };
const char* widgetFamilyName(WidgetFamily family);

// Whether the host draws the widget in its full colours or tinted, with accentable parts in
// the accent colour.
enum class WidgetRenderingMode : std::uint8_t { fullColor, accented };
enum class RedactionReason : std::uint8_t { placeholder };

namespace env {
inline const ui::EnvironmentKey<WidgetFamily> widgetFamily{"widgetFamily", WidgetFamily::systemSmall};
inline const ui::EnvironmentKey<WidgetRenderingMode> widgetRenderingMode{"widgetRenderingMode", WidgetRenderingMode::fullColor};
inline const ui::EnvironmentKey<bool> showsWidgetContainerBackground{"showsWidgetContainerBackground", true};
inline const ui::EnvironmentKey<std::set<RedactionReason>> redactionReasons{"redactionReasons", {}};
// Opens a link of the widget (the host's own; a test sets its own to see what opens).
inline const ui::EnvironmentKey<std::function<void(const URL&)>> openWidgetURL{"openWidgetURL", {}};
}  // namespace env

// The margin the host keeps between a widget's edge and its content.
inline constexpr double kWidgetContentMargin = 16;
// A widget's corner radius.
inline constexpr double kWidgetCornerRadius = 20;

// A frame that takes all the room it is given.
ui::Frame fillingFrame();

// Modifiers the host reads.
// The address opened when the widget is tapped outside its links.
ui::Element widgetURL(ui::Element content, URL url);
// A part tapped to open `url`.
ui::Element widgetLink(ui::Element label, URL url);
// The background the host draws behind the whole widget (and may leave out): the content
// inside the host's margins over the background.
ui::Element containerBackground(ui::Element content, ui::Element background);
// Drawn in the accent colour in accented rendering.
ui::Element widgetAccentable(ui::Element content);
// Left readable while the host redacts a placeholder.
ui::Element unredacted(ui::Element content);

struct TimelineProviderContext {
    WidgetFamily family = WidgetFamily::systemSmall;
};

enum class TimelineReloadPolicy : std::uint8_t {
    // The host asks for no new timeline of its own accord.
    never,
};

template <class Entry>
struct Timeline {
    std::vector<Entry> entries;
    TimelineReloadPolicy policy = TimelineReloadPolicy::never;
};

// One entry as the host keeps it: its date and its content.
struct RenderedEntry {
    Date date;
    std::function<ui::Element()> content;
};

// A widget's static configuration, with its provider and content erased.
struct WidgetConfiguration {
    std::string kind;
    std::string displayName;
    std::string description;
    std::vector<WidgetFamily> supportedFamilies;
    std::function<RenderedEntry(TimelineProviderContext)> placeholder;
    std::function<void(TimelineProviderContext, std::function<void(RenderedEntry)>)> snapshot;
    std::function<void(TimelineProviderContext, std::function<void(std::vector<RenderedEntry>, TimelineReloadPolicy)>)> timeline;

    WidgetConfiguration configurationDisplayName(std::string text) && { displayName = std::move(text); return std::move(*this); }
    WidgetConfiguration configurationDescription(std::string text) && { description = std::move(text); return std::move(*this); }
    WidgetConfiguration families(std::vector<WidgetFamily> list) && { supportedFamilies = std::move(list); return std::move(*this); }
};

// A configuration without options: `provider` answers placeholder(context) -> Entry,
// getSnapshot(context, completion(Entry)) and getTimeline(context, completion(Timeline<Entry>));
// `content(entry)` is the entry's view. An entry has a `date`.
template <class Provider, class Content>
WidgetConfiguration StaticConfiguration(std::string kind, Provider provider, Content content) {
    auto shared = std::make_shared<const Provider>(std::move(provider));
    auto render = [content](const auto& entry) {
        return RenderedEntry{entry.date, [content, entry] { return ui::Element(content(entry)); }};
    };
    WidgetConfiguration configuration;
    configuration.kind = std::move(kind);
    configuration.placeholder = [shared, render](TimelineProviderContext context) { return render(shared->placeholder(context)); };
    configuration.snapshot = [shared, render](TimelineProviderContext context, std::function<void(RenderedEntry)> completion) {
        shared->getSnapshot(context, [render, completion](auto entry) { completion(render(entry)); });
    };
    configuration.timeline = [shared, render](TimelineProviderContext context,
                                              std::function<void(std::vector<RenderedEntry>, TimelineReloadPolicy)> completion) {
        shared->getTimeline(context, [render, completion](auto timeline) {
            std::vector<RenderedEntry> entries;
            for (const auto& entry : timeline.entries) entries.push_back(render(entry));
            completion(std::move(entries), timeline.policy);
        });
    };
    return configuration;
}

struct WidgetBundle {
    std::vector<WidgetConfiguration> widgets;
};

// The host's options: besides asking when it starts, it asks every widget for a new timeline
// when a file it watches changes (the call an app makes to reload a widget's timelines).
struct WidgetHostOptions {
    std::vector<std::string> reloadWhenChanged;
};

// The bundle entry point: shows every widget of the bundle, each of its families, in one window
// titled "Widgets", until the window closes. Answers the process's exit status.
int widgetBundleMain(const WidgetBundle& bundle, int argc, char** argv, WidgetHostOptions options = {});

}  // namespace outside::widgets
