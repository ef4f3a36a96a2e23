// The clustering inspector's settings model and the inspector's small rules: the one tunable
// value (the page context configuration's maximum distance) with its debounced save, the
// badge each tab shows, and the identity of the cluster outline's entries.
//
// Main queue.
#pragma once

#include <functional>
#include <memory>
#include <string>
#include <variant>

#include "Outside/Dispatch/Observable.h"
#include "Outside/Dispatch/Timer.h"
#include "Outside/UI/Element.h"
#include "Outside/UI/Style.h"
#include "Outside/Velloway/TabClustering/KRTClusterManager.h"

namespace panemoor::tab_clustering {

class Settings : public std::enable_shared_from_this<Settings> {
public:
    static constexpr double kMinimumDistance = 0.1;
    static constexpr double kMaximumDistance = 10.0;
    static constexpr std::chrono::seconds kSaveDelay{1};

    // Starts from the configuration's current maximum distance; `didUpdate` is called after
    // every save.
    static std::shared_ptr<Settings> make(std::function<void()> didUpdate);

    // Tracked, in this order: the value the slider writes on every movement (kept within 0.1
    // to 10); the pending save, replaced at every begin or end of editing and never cleared
    // (an equal timer, the same object or none over none, is a silent write); and the host's
    // closure called after every save, announced on every write.
    outside::Observable<double> maximumDistance;
    outside::Observable<std::shared_ptr<outside::dispatch::Timer>> saveTimer;
    outside::Observable<std::function<void()>> didUpdate{outside::Notify::always};

    // Writes the value to the configuration, saves it and tells the host.
    void save();
    // The slider's begin and end of editing: restarts the one-second save timer, which holds
    // the model weakly (a model gone by then saves nothing).
    void editingChanged();
    // The value with two decimals in the user's locale ("0.10", "10.00"; "0,10" in German), or
    // in the locale named.
    std::string valueLabel(const char* localeName = nullptr) const;

private:
    explicit Settings(std::function<void()> didUpdate);
};

// A title in a filled capsule of its colour; its text takes the foreground its parent sets.
struct Badge {
    std::string title;
    outside::ui::Color color;
    outside::ui::Element body(outside::ui::Context& cx) const;
    friend bool operator==(const Badge&, const Badge&) = default;
};
// What the engine knows of a tab's page: no context, its topic, its exemption, noise, or no
// embedding.
Badge badgeForItem(const KRTClusterManager::Item& item);

// The guide a tab row lines its title and identifier lines up on, so they start under the
// title and not under the number; a view that sets none has it at its leading edge. Made once,
// on first use, from any thread.
struct TitleAlignment {
    static double defaultValue(outside::ui::ViewDimensions dimensions) {
        (void)dimensions;
        return 0;
    }
};
inline const outside::ui::CustomHorizontalAlignment& titleAlignment() { return outside::ui::CustomHorizontalAlignment::of<TitleAlignment>(); }

// An entry of the cluster outline: a cluster (known by its UUID) or a tab (by its identifier);
// the two never share an identity.
using OutlineItemID = std::variant<outside::UUID, std::string>;
struct OutlineItem {
    std::variant<KRTClusterManager::Cluster, KRTClusterManager::ItemPtr> entry;
    OutlineItemID id() const;
    // A cluster's tabs; none for a tab.
    std::vector<OutlineItem> children() const;
};
// The outline's top level: the clusters of the first type, in the result's order.
std::vector<OutlineItem> clusterOutline(const KRTClusterManager::InspectorState& state);

}  // namespace panemoor::tab_clustering
