// The tab clustering engine of one window: it groups the window's open tabs into named topics
// and keeps a snapshot of what it did for the clustering inspector.
//
// Pages are embedded as hashed TF-IDF vectors of their titles and page text
// (KRTTextEmbedding.h) and grouped within the page context configuration's maximum distance;
// each group is named after its strongest terms. A page without a usable word is exempt
// ("too short"), one that is not a web page likewise ("not a web page").
//
// Used on the main queue. rebuildAllClustersNow embeds and groups on the global queue and
// publishes the result on the main queue.
#pragma once

#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "Outside/Base/UUID.h"
#include "Outside/Dispatch/Date.h"
#include "Outside/LanguageModel/Availability.h"
#include "Outside/Velloway/PageContext/KRTPageContext.h"
#include "Outside/Velloway/TabClustering/KRTPageContextManager.h"

// Names of the default centre's notifications. The engine posts the first after each
// rebuild; the second when the topic generator comes or goes.
inline constexpr const char* updateClusterManagerInspector = "KRTClusterManagerUpdateInspector";
inline constexpr const char* topicGeneratorAvailabilityDidChange = "KRTClusterManagerTopicGeneratorAvailabilityDidChange";

class KRTClusterManager : public std::enable_shared_from_this<KRTClusterManager> {
public:
    // One clustered tab. Tabs are told apart by their identity.
    class Item {
    public:
        Item(std::string id, std::optional<std::string> title, std::shared_ptr<KRTPageContext> pageContext)
            : id_(std::move(id)), title_(std::move(title)), pageContext_(std::move(pageContext)) {}
        virtual ~Item() = default;
        const std::string& id() const { return id_; }
        const std::optional<std::string>& title() const { return title_; }
        const std::shared_ptr<KRTPageContext>& pageContext() const { return pageContext_; }
        const std::optional<outside::UUID>& clusterID() const { return clusterID_; }
        void setClusterID(std::optional<outside::UUID> identifier) { clusterID_ = identifier; }

    private:
        std::string id_;
        std::optional<std::string> title_;
        std::shared_ptr<KRTPageContext> pageContext_;
        std::optional<outside::UUID> clusterID_;
    };
    using ItemPtr = std::shared_ptr<Item>;

    // Who knows the selected tab (the window).
    class ItemProviding {
    public:
        virtual ~ItemProviding() = default;
        virtual ItemPtr selectedItem() const = 0;
        virtual void select(const ItemPtr& item) = 0;
    };

    struct Cluster {
        // 0: a topic the engine found; 1: a group the person made.
        enum class ClusterType { topic, userGroup };
        outside::UUID id;
        std::string title;
        outside::UUID sectionID;
        ClusterType type = ClusterType::topic;
        std::vector<ItemPtr> items;
    };

    struct Result {
        std::vector<std::string> topicNames;
        std::vector<Cluster> clusters;
    };

    enum class SortMode { bySize, byFirstTab };
    static std::string descriptionForInspector(SortMode mode);

    struct InspectorState {
        std::vector<ItemPtr> items;
        Result result;
        std::shared_ptr<ItemProviding> itemProvider;
        bool isImmediateClusteringEnabled = false;
        SortMode sortMode = SortMode::bySize;
        std::optional<outside::Date> lastReloadDate;
        std::size_t embeddingCount = 0;
        // KRTTopicGenerator's, when the state is read.
        outside::lm::Availability topicGeneratorAvailability;
    };

    static std::shared_ptr<KRTClusterManager> make(std::shared_ptr<KRTPageContextManager> contextManager = KRTPageContextManager::resumeBrowsingManager());

    // The window's tabs, in tab order; their page contexts become the context manager's. With
    // immediate clustering a rebuild follows at once.
    void setItems(std::vector<ItemPtr> items);
    void setItemProvider(std::shared_ptr<ItemProviding> provider);
    void setImmediateClusteringEnabled(bool enabled);
    void setSortMode(SortMode mode);

    // What the window shows: the shadow result once a rebuild or a reconciliation adopted it.
    Result currentResult() const;
    // The result of the last rebuild as the engine computed it, before anything reconciles the
    // tabs with it.
    Result shadowResult() const;
    // Brings the tabs in line with `result` (absent: the shadow result) and makes it the current
    // result: each tab of one of its clusters takes that cluster's identifier, every other tab
    // none. The tabs, in tab order.
    std::vector<ItemPtr> reconciledResult(const std::optional<Result>& result);
    InspectorState inspectorState() const;
    const std::shared_ptr<KRTPageContextManager>& contextManager() const { return contextManager_; }

    // Embeds and groups the current tabs; `completion` runs on the main queue once the new
    // result is in place, after updateClusterManagerInspector was posted.
    void rebuildAllClustersNow(std::function<void()> completion = {});

    // The grouping itself, for a list of tabs at the given distance (no state touched).
    static Result clusterItems(const std::vector<ItemPtr>& items, double maximumDistance, SortMode mode, std::size_t* embeddingCount = nullptr);

private:
    explicit KRTClusterManager(std::shared_ptr<KRTPageContextManager> contextManager) : contextManager_(std::move(contextManager)) {}

    const std::shared_ptr<KRTPageContextManager> contextManager_;
    // Everything the inspector sees (the topic generator's availability is read when asked).
    InspectorState state_;
    Result shadow_;
};
