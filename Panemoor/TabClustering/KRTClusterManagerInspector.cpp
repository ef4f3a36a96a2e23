/*
 * Shows the state of the tab clustering engine: a status block, a numbered list of all tabs, and
 * an outline of clusters with their tabs. The model holds a snapshot of the engine's state and
 * replaces it whole when one of two notifications arrives; the body observes that snapshot and
 * rebuilds from it. The engine is held weakly throughout, so an open inspector does not keep it
 * alive and its actions check that it still exists. Settings open as a second page on the
 * navigation stack.
 */
#include "Panemoor/TabClustering/KRTClusterManagerInspector.h"

#include <algorithm>
#include <cmath>

#include "Outside/Base/NotificationCenter.h"
#include "Outside/UI/LayoutPriority.h"
#include "Outside/UI/OutlineGroup.h"
#include "Outside/UI/Pasteboard.h"
#include "Outside/UI/RelativeDateText.h"
#include "Panemoor/TabClustering/KRTClusterManagerInspectorSettings.h"
#include "Panemoor/TabClustering/TabClusteringStrings.h"

using namespace outside::ui;
using panemoor::tab_clustering::formattedNumber;
using panemoor::tab_clustering::Settings;
using panemoor::tab_clustering::titleAlignment;
using EngineState = KRTClusterManager::InspectorState;

namespace {

// A menu entry that replaces the pasteboard's contents with the value. The button owns its copy of
// the text, because it is used long after the row was built.
Element copyItem(const std::string& name, std::string value) {
    return Button(Label(LocalizedStringKey("Copy " + name), "doc.on.doc"), [value = std::move(value)] {
        Pasteboard::general().clearContents();
        Pasteboard::general().setString(value);
    });
}

// The guide places the line's own leading edge on the title alignment, so it lines up with the
// title wherever a number column pushes that to.
Element identifierLine(const std::string& name, const outside::UUID& identifier) {
    return Text(LocalizedStringKey("%@: %@").arg(name).arg(identifier.uuidString()))
        .lineLimit(1)
        .font(Font{Font::Style::caption2, Font::Weight::regular, true})
        .foregroundStyle(Color::secondary())
        .alignmentGuide(titleAlignment(), [](ViewDimensions) { return 0.0; });
}

// Builds a row for both lists. With a number, as in the list of all tabs, it also shows a badge
// and the topic and cluster identifiers. Without one, as under a cluster, just the title is shown.
// The context menu offers the identifiers in both forms.
Element tabRow(const KRTClusterManager::ItemPtr& item, std::optional<std::size_t> number, const std::shared_ptr<KRTClusterManager::ItemProviding>& provider) {
    std::vector<Element> line;
    if (number) {
        // The column is as wide as 500 (or the number, when wider); numbers stand right-aligned.
        line.push_back(layoutPriority(ZStack({Text(formattedNumber(500, 0)).hidden(), Text(formattedNumber(double(*number), 0))}, Alignment::topTrailing())
                                          .foregroundStyle(Color::secondary()),
                                      2));
    }
    // The row separator and the identifier lines start under the title, not under the number.
    line.push_back(Text(item->title().value_or(""))
                       .lineLimit(1)
                       .style("listRowSeparatorLeading", 0.0)
                       .alignmentGuide(titleAlignment(), [](ViewDimensions) { return 0.0; }));
    // Takes up the free width, which pushes the badge to the trailing edge.
    line.push_back(Spacer());
    // Can be empty for a tab, so it is tested before each use of the topic below.
    const auto& context = item->pageContext();
    if (number) {
        const auto badge = panemoor::tab_clustering::badgeForItem(*item);
        line.push_back(layoutPriority(Element(badge), 1).foregroundStyle(Color::background()));
    }
    std::vector<Element> rows{HStack(std::move(line))};
    if (number && context && context->topicID()) rows.push_back(identifierLine("topicID", *context->topicID()));
    if (number && item->clusterID()) rows.push_back(identifierLine("clusterID", *item->clusterID()));
    std::vector<Element> menu{copyItem("Tab ID", item->id())};
    if (context && context->topicID()) menu.push_back(copyItem("Topic ID", context->topicID()->uuidString()));
    if (item->clusterID()) menu.push_back(copyItem("Cluster ID", item->clusterID()->uuidString()));
    // The tap handler owns the item and the provider, so both outlive a snapshot that has since
    // been replaced. Without a provider a tap does nothing.
    return VStack(std::move(rows), KRTClusterManagerInspector::titleIDSpacing, titleAlignment())
        .onTapGesture([provider, item] {
            if (provider) provider->select(item);
        })
        .contextMenu(std::move(menu))
        .accessibilityIdentifier(item->id());
}

Element statusSection(const EngineState& state) {
    const auto& availability = state.topicGeneratorAvailability;
    const Color availabilityColor = availability.isAvailable ? Color::green() : Color::red();
    // A dash stands in while no reload has taken place. Otherwise the text is relative to the
    // current time.
    auto lastLoaded = state.lastReloadDate ? RelativeDateText(*state.lastReloadDate).lineLimit(1).fixedSize(true, false) : Text("–");
    return Section({Form({
                            LabeledContent(Text("Clusters immediately:"), Text(state.isImmediateClusteringEnabled ? "yes" : "no")),
                            LabeledContent(Text("Clusters sorted:"), Text(KRTClusterManager::descriptionForInspector(state.sortMode))),
                            LabeledContent(Text("Last loaded:"), std::move(lastLoaded)),
                            LabeledContent(Text("Embeddings:"), Text(LocalizedStringKey("%@ / %@ tabs")
                                                                             .arg(formattedNumber(double(state.embeddingCount), 0))
                                                                             .arg(formattedNumber(double(state.items.size()), 0)))
                                                                    .lineLimit(1)
                                                                    .fixedSize(true, false)),
                            LabeledContent(Text("Topic generator:"), Text(availability.description()).foregroundStyle(availabilityColor)),
                        })
                        .formStyle("columns")
                        .font(Font{Font::Style::subheadline, Font::Weight::regular, false, 0, {FontFeatureSetting{6, 0}}})  // digits of equal width
                        .frame(Frame{.maxWidth = Frame::infinity})});
}

Element settingsView(const std::shared_ptr<Settings>& settings, Context& cx) {
    // The call is made for its side effect: observing the value rebuilds this view when the
    // distance changes. The slider's label is plain text computed at build time and would go stale
    // without it.
    const double value = observe(cx, settings->maximumDistance);
    (void)value;
    auto dismiss = cx.environment(env::dismiss);
    // Reads and writes the setting directly, so the view keeps no second copy of the distance that
    // could drift from it.
    auto distance = Binding<double>([settings] { return settings->maximumDistance.get(); }, [settings](double v) { settings->maximumDistance.set(v); });
    // The range comes from the settings' own limits. The end-of-edit callback ignores its flag and
    // holds the settings weakly, so it does nothing once they are gone.
    auto slider = Slider(distance, Settings::kMinimumDistance, Settings::kMaximumDistance, std::nullopt, Text(settings->valueLabel()),
                         [weak = std::weak_ptr<Settings>(settings)](bool) {
                             if (auto held = weak.lock()) held->editingChanged();
                         })
                      .accessibilityIdentifier("maximumDistance");
    return Form({Section({VStack({std::move(slider)})}, Text("Maximum Distance"),
                         Text("Adjust how readily clusters of pages form. Higher values make clustering more aggressive."))})
        .formStyle("grouped")
        .navigationTitle("Page Clustering Settings")
        .toolbar({Button(Image("chevron.backward"), [dismiss] { dismiss(); }).style("toolbarPlacement", std::string("navigation"))})
        .style("navigationBarBackButtonHidden", false);
}

// Gives the settings page a body and context of its own, and owns the settings for as long as the
// page exists.
struct SettingsPage {
    std::shared_ptr<Settings> settings;
    Element body(Context& cx) const { return settingsView(settings, cx); }
};

}  // namespace

// Starts from a snapshot taken by the caller, so there is a state to draw before any notification
// arrives.
KRTClusterManagerInspector::Model::Model(std::weak_ptr<KRTClusterManager> engine, EngineState snapshot)
    : state(std::make_shared<const EngineState>(std::move(snapshot))), engine_(std::move(engine)) {
    auto& center = outside::NotificationCenter::defaultCenter();
    // Captures the model's address, so the model must stay where it was built. makeInspector
    // creates it through make_shared, and copies of the inspector share that one object.
    auto refresher = [this](const outside::Notification&) { refresh(); };
    // The null sender accepts the notification from any source, and the main queue keeps changes
    // to the state on the thread that draws it. Both subscriptions are members, held for the life
    // of the model.
    updates_ = center.addObserver(updateClusterManagerInspector, nullptr, outside::dispatch::Queue::main(), refresher);
    availability_ = center.addObserver(topicGeneratorAvailabilityDidChange, nullptr, outside::dispatch::Queue::main(), refresher);
}

void KRTClusterManagerInspector::Model::refresh() {
    // Swaps in a complete new snapshot and leaves the old one untouched, so a body that is still
    // reading it sees no half-updated state. If the engine is gone, the last snapshot stays on
    // display.
    if (auto engine = engine_.lock()) state.set(std::make_shared<const EngineState>(engine->inspectorState()));
}

KRTClusterManagerInspector makeInspector(const std::shared_ptr<KRTClusterManager>& engine, std::function<void()> settingsChanged) {
    // Without an engine the view shows an empty state, as one whose engine is gone.
    auto snapshot = engine ? engine->inspectorState() : EngineState{};
    return KRTClusterManagerInspector{engine, std::make_shared<KRTClusterManagerInspector::Model>(engine, std::move(snapshot)), std::move(settingsChanged)};
}

Element KRTClusterManagerInspector::body(Context& cx) const {
    // All sections are built from this one snapshot, so the status counts, the tab list and the
    // clusters agree with each other.
    const auto state = observe(cx, model->state);
    // The navigation path and the spin flag live in the context, because local variables would be
    // lost at every rebuild.
    auto path = cx.state<std::vector<std::string>>("path");
    auto spin = cx.state<bool>("toggleToSpinReclusteringIcon", false);
    const auto& provider = state->itemProvider;

    std::vector<Element> tabs;
    std::vector<AnyTag> tabKeys;
    // Rows and keys are filled in step and paired by position, so both must be added to together.
    // Numbers shown to the user start at 1: the item at index 0 is row 1.
    for (std::size_t k = 0; k < state->items.size(); ++k) {
        tabs.push_back(tabRow(state->items[k], k + 1, provider));
        tabKeys.emplace_back(state->items[k]->id());
    }
    // Without a provider there is no selection, and the list then stays at its top.
    auto selected = provider ? provider->selectedItem() : nullptr;
    auto allTabs = ScrollViewReader([tabs = std::move(tabs), tabKeys = std::move(tabKeys), selected](ScrollProxy proxy) {
        // Scrolling happens when the list appears, not on later rebuilds, so an update does not
        // move the list away from where the user scrolled. The tag must match the keys above,
        // which are the item ids too.
        return List({ForEachAny(tabKeys, tabs)}).listStyle("plain").style("listSectionSeparator", std::string("hidden")).onAppear([proxy, selected] {
            if (selected) proxy.scrollTo(AnyTag(selected->id()), Alignment{HorizontalAlignment::center, VerticalAlignment::top});
        });
    }).alignmentGuide(formDetailLeading(), [](ViewDimensions) { return 0.0; });

    std::vector<OutlineEntry> outline;
    for (const auto& entry : panemoor::tab_clustering::clusterOutline(*state)) {
        // Top-level entries must hold a cluster and their children a tab item; std::get throws on
        // any other alternative.
        const auto& cluster = std::get<KRTClusterManager::Cluster>(entry.entry);
        std::vector<Element> header{Text(cluster.title), identifierLine("id", cluster.id)};
        std::vector<Element> menu{copyItem("Cluster ID", cluster.id.uuidString())};
        // The section line and its menu entry appear only when the section differs from the
        // cluster; otherwise the same identifier would stand there twice.
        if (cluster.sectionID != cluster.id) {
            header.push_back(identifierLine("sectionID", cluster.sectionID));
            menu.push_back(copyItem("Section ID", cluster.sectionID.uuidString()));
        }
        const std::string key = cluster.id.uuidString();
        std::vector<OutlineEntry> tabs;
        for (const auto& child : entry.children()) {
            const auto& item = std::get<KRTClusterManager::ItemPtr>(child.entry);
            // The key joins the cluster and the tab, as in "cluster/tab", which ties an outline
            // row to its parent. The final nullopt marks a leaf, unlike a cluster, which has a
            // list of children even when that is empty.
            tabs.push_back({key + "/" + item->id(), tabRow(item, std::nullopt, provider), std::nullopt});
        }
        outline.push_back({key, VStack(std::move(header), titleIDSpacing, HorizontalAlignment::leading).contextMenu(std::move(menu)), std::move(tabs)});
    }

    // A local copy of the weak pointer, so the button handlers depend neither on this inspector
    // object nor on the engine staying alive.
    auto engine = clusterManager;
    auto recluster = Button(HStack({Image("arrow.clockwise")
                                        .style("symbolEffect", std::string("rotate"))
                                        .style("symbolEffectSpeed", 5.0)
                                        .style("symbolEffectValue", spin.get()),
                                    Text("Recluster")}),
                            [engine, spin] {
                                // The arrow's animation follows the value of the flag, so a change
                                // in either direction triggers it, and the flag needs no reset.
                                auto flip = [spin] { spin.set(!spin.get()); };
                                if (auto held = engine.lock()) {
                                    held->rebuildAllClustersNow(flip);
                                } else {
                                    // With the engine gone there is nothing to rebuild, but the
                                    // arrow still turns, so the button visibly responds.
                                    flip();
                                }
                            });
    auto report = Menu(Image("ant"), {Button(Label("Tap-to-Snagboard", "ant"), [engine] {
                                           if (auto held = engine.lock()) held->contextManager()->tapToSnagboard();
                                       })});
    // Copied out of the inspector, since the navigation closure below can run after this object is
    // gone.
    auto changed = settingsChanged;
    auto root = Form({statusSection(*state), Section({NavigationLink(Label("Settings", "gear"), AnyTag(std::string("settings")))}),
                      Section({std::move(allTabs)}, Text("All Tabs")), Section({List({OutlineGroup(std::move(outline))}).listStyle("plain")}, Text("Clusters"))})
                    .formStyle("grouped")
                    .navigationTitle("Page Clustering Inspector")
                    .toolbar({std::move(recluster).style("toolbarPlacement", std::string(toolbarItemPlacement)),
                              std::move(report).style("toolbarPlacement", std::string(toolbarItemPlacement))});
    // The path element is ignored because the one link above pushes "settings", so any pushed
    // value leads to the settings page. The settings are made when the page is opened and receive
    // the callback for changes.
    return NavigationStack(path.binding(), std::move(root), [changed](const std::string&) { return SettingsPage{Settings::make(changed)}; });
}
