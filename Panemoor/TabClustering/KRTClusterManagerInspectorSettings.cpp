/*
 * Moves one tuning value from the inspector to the shared page context configuration, and derives
 * what the inspector shows for tabs and clusters. Each begin or end of editing restarts a timer;
 * when it fires, save() clamps the value, stores it and calls the host's closure. The badge and
 * outline functions work only from the item or state passed in and keep nothing between calls.
 */
#include "Panemoor/TabClustering/KRTClusterManagerInspectorSettings.h"

#include "Panemoor/TabClustering/TabClusteringStrings.h"

#include <algorithm>

namespace panemoor::tab_clustering {

// Uses `new` because std::make_shared cannot reach the private constructor. Shared ownership is
// required: editingChanged() relies on weak_from_this().
std::shared_ptr<Settings> Settings::make(std::function<void()> didUpdate) { return std::shared_ptr<Settings>(new Settings(std::move(didUpdate))); }

Settings::Settings(std::function<void()> didUpdate)
    : maximumDistance(KRTPageContextConfiguration::defaultConfiguration().maximumDistance()) {
    this->didUpdate.set(std::move(didUpdate));
}

void Settings::save() {
    // A direct call also drops a pending timer, so the same edit is not saved again when the delay
    // ends.
    if (auto timer = saveTimer.get()) timer->cancel();
    auto& configuration = KRTPageContextConfiguration::defaultConfiguration();
    // Only the stored value is bounded: 12 is written as 10, while maximumDistance itself still
    // reads 12.
    configuration.setMaximumDistance(std::clamp(maximumDistance.get(), kMinimumDistance, kMaximumDistance));
    configuration.saveToUserDefaults();
    if (auto update = didUpdate.get()) update();
}

void Settings::editingChanged() {
    if (auto timer = saveTimer.get()) timer->cancel();
    // The model holds this timer, so a strong capture would let the two keep each other alive.
    saveTimer.set(outside::dispatch::Timer::make(outside::dispatch::Queue::main(), kSaveDelay, false, [weak = weak_from_this()] {
        if (auto settings = weak.lock()) settings->save();
    }));
}

std::string Settings::valueLabel(const char* localeName) const { return formattedNumber(maximumDistance.get(), 2, localeName); }

outside::ui::Element Badge::body(outside::ui::Context&) const {
    using namespace outside::ui;
    return Text(title).lineLimit(1).fixedSize(true, false).padding(EdgeInsets{1, 7, 1, 7}).style("fill", color).style("cornerRadius", 9.0);
}

// The first match wins, so the order matters: a page with both a topic and an exemption shows its
// topic, and an exempt page that has an embedding shows the exemption, not "noise".
Badge badgeForItem(const KRTClusterManager::Item& item) {
    const auto& context = item.pageContext();
    if (!context) return {"no page context", outside::ui::Color::red()};
    if (auto topic = context->topicTitle()) return {*topic, outside::ui::Color::green()};
    if (auto exemption = context->embeddingExemption(); exemption != 0) return {KRTStringFromEmbeddingExemption(exemption), outside::ui::Color::secondary()};
    if (context->hasEmbedding()) return {"noise", outside::ui::Color::blue()};
    return {"no embedding", outside::ui::Color::secondary()};
}

OutlineItemID OutlineItem::id() const {
    if (const auto* cluster = std::get_if<KRTClusterManager::Cluster>(&entry)) return cluster->id;
    return std::get<KRTClusterManager::ItemPtr>(entry)->id();
}

std::vector<OutlineItem> OutlineItem::children() const {
    std::vector<OutlineItem> out;
    if (const auto* cluster = std::get_if<KRTClusterManager::Cluster>(&entry)) {
        for (const auto& item : cluster->items) out.push_back(OutlineItem{item});
    }
    return out;
}

std::vector<OutlineItem> clusterOutline(const KRTClusterManager::InspectorState& state) {
    std::vector<OutlineItem> out;
    for (const auto& cluster : state.result.clusters) {
        // Clusters of other types are left out together with their tabs.
        if (cluster.type == KRTClusterManager::Cluster::ClusterType::topic) out.push_back(OutlineItem{cluster});
    }
    return out;
}

}  // namespace panemoor::tab_clustering
