/*
 * Turns a list of tabs into named groups in two steps: groupItems only reads the tabs and returns
 * indices and flags, and applyGrouping then writes identifiers and topics into the tabs and their
 * page contexts. Because of that split, rebuildAllClustersNow can keep the embedding work away
 * from the main queue, while clusterItems runs both steps on the caller's thread. A rebuild fills
 * the shadow result and makes it current; reconciledResult can later put another result in its
 * place without losing the shadow.
 */
#include "Outside/Velloway/TabClustering/KRTClusterManager.h"

#include "Outside/Base/NotificationCenter.h"
#include "Outside/Dispatch/Queue.h"
#include "Outside/Velloway/TabClustering/KRTTextEmbedding.h"
#include "Outside/Velloway/TabClustering/KRTTopicGenerator.h"

namespace {

// Exemptions of KRTStringFromEmbeddingExemption.
constexpr std::int64_t kExemptionTooShort = 1;
// Zero means not exempt: applyGrouping marks a page as clustered non-semantically for any other
// value, so no exemption may be given the code 0.
constexpr std::int64_t kExemptionNotAWebPage = 3;

std::string clusteringTextOf(const KRTClusterManager::Item& item) {
    std::string text = item.title().value_or("");
    if (const auto& context = item.pageContext()) {
        if (auto summary = context->summary()) text += "\n" + *summary;
    }
    return text;
}

bool isWebPage(const KRTClusterManager::Item& item) {
    if (!item.pageContext()) return false;
    const auto& scheme = item.pageContext()->pageURL().scheme();
    return scheme == "http" || scheme == "https";
}

// The grouping of `items`: which items form which named group. No item is changed.
struct Grouping {
    // Members are indices into the item list given to groupItems; embedded and exemptions run
    // parallel to that same list, one entry an item.
    std::vector<std::pair<std::string, std::vector<std::size_t>>> groups;
    std::vector<bool> embedded;
    std::vector<std::int64_t> exemptions;
};

Grouping groupItems(const std::vector<KRTClusterManager::ItemPtr>& items, double maximumDistance) {
    Grouping grouping;
    std::vector<std::string> texts;
    std::vector<std::size_t> indices;
    grouping.embedded.assign(items.size(), false);
    grouping.exemptions.assign(items.size(), 0);
    for (std::size_t i = 0; i < items.size(); ++i) {
        if (!isWebPage(*items[i])) {
            grouping.exemptions[i] = kExemptionNotAWebPage;
            continue;
        }
        texts.push_back(clusteringTextOf(*items[i]));
        // texts holds web pages alone, so its rows don't line up with the items; indices maps them
        // back. With items [web, other, web] it is [0, 2], and row 1 means item 2.
        indices.push_back(i);
    }
    const auto embeddings = outside::velloway::embedTexts(texts);
    for (std::size_t k = 0; k < indices.size(); ++k) {
        if (embeddings.isZero(k)) {
            grouping.exemptions[indices[k]] = kExemptionTooShort;
        } else {
            grouping.embedded[indices[k]] = true;
        }
    }
    for (auto& members : outside::velloway::clusterEmbeddings(embeddings, maximumDistance)) {
        // The name has to be taken first: topicNameForCluster looks members up as rows of the
        // embeddings, and the next line turns them into item indices.
        std::string name = outside::velloway::topicNameForCluster(embeddings, members);
        for (auto& member : members) member = indices[member];
        grouping.groups.emplace_back(std::move(name), std::move(members));
    }
    return grouping;
}

KRTClusterManager::Result applyGrouping(const std::vector<KRTClusterManager::ItemPtr>& items, const Grouping& grouping,
                                        KRTClusterManager::SortMode mode) {
    KRTClusterManager::Result result;
    for (std::size_t i = 0; i < items.size(); ++i) {
        // Clears what an earlier run left behind, so a tab that falls in no group ends without a
        // cluster or topic.
        items[i]->setClusterID(std::nullopt);
        if (const auto& context = items[i]->pageContext()) {
            context->setTopicTitle(std::nullopt);
            context->setTopicID(std::nullopt);
            context->setHasEmbedding(grouping.embedded[i]);
            context->setEmbeddingExemption(grouping.exemptions[i]);
            context->setWasClusteredNonSemantically(grouping.exemptions[i] != 0);
        }
    }
    for (const auto& [name, members] : grouping.groups) {
        KRTClusterManager::Cluster cluster;
        // A fresh identifier for each run, shared by the cluster, its section, its tabs and their
        // topics; identifiers from an earlier result don't match a later one even if the group is
        // the same.
        cluster.id = outside::UUID::random();
        cluster.sectionID = cluster.id;
        cluster.title = name;
        for (auto member : members) {
            const auto& item = items[member];
            item->setClusterID(cluster.id);
            if (const auto& context = item->pageContext()) {
                context->setTopicTitle(name);
                context->setTopicID(cluster.id);
            }
            cluster.items.push_back(item);
        }
        result.clusters.push_back(std::move(cluster));
    }
    // With bySize the groups stay in the order clusterEmbeddings gave them. Otherwise a cluster is
    // placed by the item at its front, so a cluster mustn't be empty here.
    if (mode == KRTClusterManager::SortMode::byFirstTab) {
        auto firstIndex = [&](const KRTClusterManager::Cluster& cluster) {
            for (std::size_t i = 0; i < items.size(); ++i) {
                if (items[i] == cluster.items.front()) return i;
            }
            return items.size();
        };
        std::stable_sort(result.clusters.begin(), result.clusters.end(), [&](const auto& a, const auto& b) { return firstIndex(a) < firstIndex(b); });
    }
    // Collected after the sort, so that topicNames[i] belongs to clusters[i].
    for (const auto& cluster : result.clusters) result.topicNames.push_back(cluster.title);
    return result;
}

std::size_t embeddedCount(const Grouping& grouping) {
    std::size_t count = 0;
    for (bool embedded : grouping.embedded) count += embedded ? 1 : 0;
    return count;
}

}  // namespace

std::string KRTClusterManager::descriptionForInspector(SortMode mode) {
    return mode == SortMode::bySize ? "by size, largest first" : "by their first tab";
}

std::shared_ptr<KRTClusterManager> KRTClusterManager::make(std::shared_ptr<KRTPageContextManager> contextManager) {
    return std::shared_ptr<KRTClusterManager>(new KRTClusterManager(std::move(contextManager)));
}

void KRTClusterManager::setItems(std::vector<ItemPtr> items) {
    state_.items = std::move(items);
    std::vector<std::shared_ptr<KRTPageContext>> contexts;
    for (const auto& item : state_.items)
        if (item->pageContext()) contexts.push_back(item->pageContext());
    if (contextManager_) contextManager_->setPageContexts(std::move(contexts));
    if (state_.isImmediateClusteringEnabled) rebuildAllClustersNow();
}

void KRTClusterManager::setItemProvider(std::shared_ptr<ItemProviding> provider) { state_.itemProvider = std::move(provider); }
void KRTClusterManager::setImmediateClusteringEnabled(bool enabled) { state_.isImmediateClusteringEnabled = enabled; }
// Takes effect when a rebuild next publishes; the groups already shown aren't sorted again.
void KRTClusterManager::setSortMode(SortMode mode) { state_.sortMode = mode; }

KRTClusterManager::Result KRTClusterManager::currentResult() const { return state_.result; }

KRTClusterManager::Result KRTClusterManager::shadowResult() const { return shadow_; }

std::vector<KRTClusterManager::ItemPtr> KRTClusterManager::reconciledResult(const std::optional<Result>& result) {
    state_.result = result ? *result : shadow_;
    // Clearing comes before assigning, so tabs outside the result's clusters lose an older
    // identifier. Topics in the page contexts are left as they were.
    for (const auto& item : state_.items) item->setClusterID(std::nullopt);
    for (const auto& cluster : state_.result.clusters)
        for (const auto& item : cluster.items) item->setClusterID(cluster.id);
    return state_.items;
}

KRTClusterManager::InspectorState KRTClusterManager::inspectorState() const {
    auto state = state_;
    state.topicGeneratorAvailability = KRTTopicGenerator::availability();
    return state;
}

void KRTClusterManager::rebuildAllClustersNow(std::function<void()> completion) {
    // Keeps the manager alive until the result is published, which requires that a shared_ptr
    // already owns it, as make ensures.
    auto self = shared_from_this();
    auto items = state_.items;
    const double distance = KRTPageContextConfiguration::defaultConfiguration().maximumDistance();
    outside::dispatch::Queue::global()->async([self, items = std::move(items), distance, completion = std::move(completion)]() mutable {
        auto grouping = std::make_shared<Grouping>(groupItems(items, distance));
        outside::dispatch::Queue::main()->async([self, items = std::move(items), grouping, completion = std::move(completion)] {
            self->shadow_ = applyGrouping(items, *grouping, self->state_.sortMode);
            self->state_.result = self->shadow_;
            self->state_.embeddingCount = embeddedCount(*grouping);
            self->state_.lastReloadDate = outside::dispatch::wallNow();
            // Posted once the result, count and date are in place, so an observer that reads
            // inspectorState sees the new ones.
            outside::NotificationCenter::defaultCenter().post(updateClusterManagerInspector);
            if (completion) completion();
        });
    });
}

// The tabs passed in are changed, as in a rebuild: identifiers and page contexts are overwritten.
// The manager's own results stay as they are.
KRTClusterManager::Result KRTClusterManager::clusterItems(const std::vector<ItemPtr>& items, double maximumDistance, SortMode mode,
                                                          std::size_t* embeddingCount) {
    const auto grouping = groupItems(items, maximumDistance);
    if (embeddingCount) *embeddingCount = embeddedCount(grouping);
    return applyGrouping(items, grouping, mode);
}
