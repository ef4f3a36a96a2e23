// The host's window: every widget of the bundle in each of its families, side by side, each in
// the family's size with the host's corners. A widget shows its placeholder (redacted) until its
// first timeline arrives, then the timeline's first entry; entries arrive on any thread and are
// kept on the main queue.
#include <QApplication>

#include <sys/stat.h>

#include <chrono>
#include <cstdio>
#include <string>

#include "Outside/Dispatch/Observable.h"
#include "Outside/Dispatch/Queue.h"
#include "Outside/Dispatch/Timer.h"
#include "Outside/UI/AppHost.h"
#include "Outside/UI/Observe.h"
#include "Outside/UI/Qt/Application.h"
#include "Outside/WidgetHost/Widget.h"

namespace outside::widgets {

namespace {

struct Size {
    double width, height;
};

Size sizeOf(WidgetFamily family) {
    switch (family) {
        case WidgetFamily::systemSmall: return {170, 170};
        case WidgetFamily::systemMedium: return {364, 170};
        case WidgetFamily::systemLarge: return {364, 382};
        case WidgetFamily::systemExtraLarge: return {760, 382};
        case WidgetFamily::accessoryRectangular: return {160, 72};
    }
    return {170, 170};
}

// What the window shows; main queue only.
struct HostModel {
    struct Slot {
        const WidgetConfiguration* widget;
        WidgetFamily family;
        RenderedEntry entry;
        bool isPlaceholder = true;
        // The reload whose entry the frame shows: an answer to an earlier one never replaces it.
        std::uint64_t shownReload = 0;
    };
    std::vector<Slot> widgetSlots;
    std::uint64_t reloads = 0;  // main queue only
    Observable<std::uint64_t> revision{0};
    // The turns in which Qt handles its events, and the last one in which an address opened
    // (a tap reaches the link and then the widget around it, in one turn).
    std::uint64_t turn = 1, lastOpenTurn = 0;
};

struct WidgetFrame {
    std::shared_ptr<HostModel> model;
    std::size_t index;
    ui::Element body(ui::Context& cx) const {
        observe(cx, model->revision);
        const auto& slot = model->widgetSlots[index];
        const Size size = sizeOf(slot.family);
        ui::Element content = slot.entry.content ? slot.entry.content() : ui::EmptyView();
        std::set<RedactionReason> redaction;
        if (slot.isPlaceholder) redaction.insert(RedactionReason::placeholder);
        auto shared = model;
        std::function<void(const URL&)> open = [shared](const URL& url) {
            // One tap opens one address: a link's, not also the widget's around it.
            if (shared->lastOpenTurn == shared->turn) return;
            shared->lastOpenTurn = shared->turn;
            std::printf("open %s\n", url.absoluteString().c_str());
            std::fflush(stdout);
        };
        const ui::Frame fill = fillingFrame();
        return ui::VStack({content.frame(fill)}, 0)
            .environment(env::widgetFamily, slot.family)
            .environment(env::redactionReasons, redaction)
            .environment(env::showsWidgetContainerBackground, true)
            .environment(env::openWidgetURL, open)
            .frame(size.width, size.height)
            .style("cornerRadius", kWidgetCornerRadius)
            .accessibilityIdentifier(slot.widget->kind + "." + widgetFamilyName(slot.family));
    }
};

struct HostContent {
    std::shared_ptr<HostModel> model;
    ui::Element body(ui::Context&) const {
        std::vector<ui::Element> frames;
        for (std::size_t i = 0; i < model->widgetSlots.size(); ++i) frames.push_back(WidgetFrame{model, i});
        return ui::HStack(std::move(frames), 24, ui::VerticalAlignment::top).padding(24);
    }
};

// Asks every widget for its timeline; each first entry replaces what its frame shows, unless
// the answer to a later reload came first (timelines answer on their own queues, in any order).
void reloadTimelines(const std::shared_ptr<HostModel>& model) {
    const std::uint64_t reload = ++model->reloads;
    for (std::size_t i = 0; i < model->widgetSlots.size(); ++i) {
        const auto& slot = model->widgetSlots[i];
        slot.widget->timeline(TimelineProviderContext{slot.family},
                              [model, i, reload](std::vector<RenderedEntry> entries, TimelineReloadPolicy) {
                                  if (entries.empty()) return;
                                  dispatch::Queue::main()->async([model, i, reload, entry = std::move(entries.front())]() mutable {
                                      if (reload < model->widgetSlots[i].shownReload) return;
                                      model->widgetSlots[i].shownReload = reload;
                                      model->widgetSlots[i].entry = std::move(entry);
                                      model->widgetSlots[i].isPlaceholder = false;
                                      model->revision.set(model->revision.get() + 1);
                                  });
                              });
    }
}

// The files' sizes and change times, to see that one changed.
std::string signatureOf(const std::vector<std::string>& paths) {
    std::string signature;
    for (const auto& path : paths) {
        struct stat s {};
        if (::stat(path.c_str(), &s) == 0)
            signature += std::to_string(s.st_size) + ":" + std::to_string(s.st_mtim.tv_sec) + "." + std::to_string(s.st_mtim.tv_nsec);
        signature += ";";
    }
    return signature;
}

// How often Qt's events are handled, and how many of those turns pass between two looks at
// the watched files.
constexpr auto kEventInterval = std::chrono::milliseconds(8);
constexpr unsigned kTurnsBetweenLooks = 60;

}  // namespace

int widgetBundleMain(const WidgetBundle& bundle, int argc, char** argv, WidgetHostOptions options) {
    QApplication app(argc, argv);
    QApplication::setApplicationName("Widgets");
    auto model = std::make_shared<HostModel>();
    double width = 24, height = 0;
    for (const auto& widget : bundle.widgets)
        for (auto family : widget.supportedFamilies) {
            model->widgetSlots.push_back({&widget, family, widget.placeholder(TimelineProviderContext{family}), true});
            width += sizeOf(family).width + 24;
            height = std::max(height, sizeOf(family).height);
        }
    ui::AppHost host("Widgets", {ui::Scene::WindowGroup("Widgets", "widgets", [model] { return ui::Element(HostContent{model}); })});
    ui::qt::Application::Options windowOptions;
    windowOptions.windowWidth = int(width);
    windowOptions.windowHeight = int(height + 48);
    ui::qt::Application windows(host, windowOptions);
    QObject::connect(&app, &QApplication::lastWindowClosed, [] { dispatch::stopMain(0); });
    reloadTimelines(model);
    // The main queue runs the views and hands Qt its turns; the files are looked at between.
    std::string lastSignature = signatureOf(options.reloadWhenChanged);
    unsigned turns = 0;
    auto loop = dispatch::Timer::make(dispatch::Queue::main(), kEventInterval, true, [&] {
        ++model->turn;
        QApplication::processEvents(QEventLoop::AllEvents, 5);
        if (host.quitRequested()) return dispatch::stopMain(0);
        if (options.reloadWhenChanged.empty() || ++turns % kTurnsBetweenLooks != 0) return;
        std::string signature = signatureOf(options.reloadWhenChanged);
        if (signature == lastSignature) return;
        lastSignature = std::move(signature);
        reloadTimelines(model);
    });
    const int status = dispatch::runMain(/*stopOnTerminationSignal=*/true);
    loop->cancel();
    return status;
}

}  // namespace outside::widgets
