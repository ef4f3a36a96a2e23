/*
 * Runs two subtests against the host's cluster manager, both as chains of host requests whose
 * answers are moved to the main queue before they are used. The clustering run waits for
 * embeddings, fetches the manager, maps the tabs, rebuilds the clusters and joins the two by
 * identifier. The page context run stops short of rebuilding and lists the mapped tabs. Both share
 * the helpers for the missing manager, the tab mapping and the "page-context" report, and a failed
 * report takes the place of the result.
 */
#include "Panemoor/BulkInference/KRTTabClusteringSubtest.h"

#include <unordered_map>
#include <unordered_set>

#include "Outside/Dispatch/Queue.h"
#include "Outside/Velloway/TabClustering/KRTClusterManager.h"
#include "Panemoor/BulkInference/KRTBookmarkClusteringSubtest.h"
#include "Panemoor/BulkInference/KRTBulkIntelligenceInferenceController.h"
#include "Panemoor/BulkInference/KRTBulkIntelligenceInferenceSubtestResult.h"
#include "Panemoor/BulkInference/_BulkInferenceDecoding.h"

using json = nlohmann::ordered_json;
using outside::Error;

namespace bulk_inference_tab_clustering {

// The work is queued and not run in place, so code after a call to this runs without waiting for
// it.
void runOnMainQueue(std::function<void()> work) { outside::dispatch::Queue::main()->async(std::move(work)); }

// Reports the manager's page contexts; its failure is the report's.
outside::Status reportPageContexts(KRTBulkIntelligenceInferenceController& controller, const KRTClusterManager& manager) {
    return controller.reportSupplementalData(KRTTabClusteringSubtest::pageContextsCSV(manager), "page-context",
                                             KRTBulkIntelligenceInferenceContentType::commaSeparatedText);
}

// Why the host's answer holds no cluster manager, if it holds none.
std::optional<Error> missingClusterManager(const outside::Result<std::shared_ptr<KRTClusterManager>>& manager) {
    // Two layers can be empty: the result may carry an error, or it may succeed with a null
    // pointer. Callers dereference the manager only after this returned nothing.
    if (!manager) return manager.error();
    if (!*manager) return Error::withDescription(KRTBulkIntelligenceInferenceController::kErrorDomain, 104, "The host gave no cluster manager");
    return std::nullopt;
}

// The host's tabs under the suite's page identifiers, on the main queue.
void mappedTabs(const std::shared_ptr<KRTBulkIntelligenceInferenceController>& controller,
                const std::shared_ptr<KRTBulkIntelligenceInferenceControllerDelegate>& delegate, std::vector<KRTBulkIntelligenceInferencePagePtr> pages,
                bool withTextExtraction, std::function<void(outside::Result<std::vector<KRTBulkIntelligenceInferenceTabInfo>>)> completion) {
    // Without extraction the host is passed no configuration at all. The page context subtest asks
    // for that, as its output uses only the URL and title of a tab.
    const auto extraction = withTextExtraction ? std::optional(KRTBulkIntelligenceInferenceClusteringTextExtractionConfiguration()) : std::nullopt;
    // The lambdas copy `pages`, `controller` and `completion`, because this function returns
    // before the host answers.
    delegate->getTabInformation(*controller, extraction, [=](auto tabs) mutable {
        runOnMainQueue([=]() mutable {
            if (!tabs) return completion(tabs.error());
            completion(KRTBulkIntelligenceInferenceMapTabURLs(*controller, pages, *tabs));
        });
    });
}

// A page the engine could not embed was grouped by its site, not by its meaning.
bool clusteredNonSemantically(const KRTClusterManager::ItemPtr& item) { return item->pageContext() && item->pageContext()->embeddingExemption() != 0; }

}  // namespace bulk_inference_tab_clustering
using namespace bulk_inference_tab_clustering;

std::string KRTTabClusteringSubtest::pageContextsCSV(const KRTClusterManager& manager) {
    // The header row is written first, so a manager without any page context yields this line
    // alone.
    std::string out = "url,title,topic,embeddingExemption\n";
    for (const auto& item : manager.inspectorState().items) {
        const auto& context = item->pageContext();
        // An item without a page context gets no row, so there may be fewer rows than items.
        if (!context) continue;
        // A missing topic becomes an empty field and not a dropped one, which keeps each row at
        // the header's four columns.
        out += KRTBulkIntelligenceInferenceCSVField(context->url().absoluteString()) + "," + KRTBulkIntelligenceInferenceCSVField(context->title()) + "," + KRTBulkIntelligenceInferenceCSVField(context->topicTitle().value_or("")) + "," +
               KRTBulkIntelligenceInferenceCSVField(KRTStringFromEmbeddingExemption(context->embeddingExemption())) + "\n";
    }
    return out;
}

// Joins clusters to tabs by comparing an item's id with the tab's UUID string. With tabs A, B and
// C and one topic cluster of A and an unknown X, the cluster lists A, while B and C end up in
// "unclusteredTabs".
json KRTTabClusteringSubtest::output(const std::vector<KRTBulkIntelligenceInferenceTabInfo>& tabs, const KRTClusterManager& manager) {
    // The map points into `tabs`, which must stay unchanged while it is used. `emplace` keeps the
    // first tab if an identifier occurs twice.
    std::unordered_map<std::string, const KRTBulkIntelligenceInferenceTabInfo*> byIdentifier;
    for (const auto& tab : tabs) byIdentifier.emplace(tab.uuid().uuidString(), &tab);
    // No page language is detected here, so no tab carries "language".
    auto outputTab = [](const KRTBulkIntelligenceInferenceTabInfo& tab) {
        return json{{"page", tab.urlString()}, {"title", tab.title()}, {"domRepresentation", tab.domRepresentation()}};
    };
    // Identifiers placed in at least one topic cluster; the last loop lists the tabs that are not
    // in it.
    std::unordered_set<std::string> clustered;
    json clusters = json::array();
    for (const auto& cluster : manager.currentResult().clusters) {
        // Clusters of other types are passed over, so their tabs count as unclustered unless a
        // topic cluster holds them as well.
        if (cluster.type != KRTClusterManager::Cluster::ClusterType::topic) continue;
        json items = json::array();
        bool byDomain = false;
        for (const auto& item : cluster.items) {
            // Checked before the tab lookup: an item that matches no tab is left out of "tabs" but
            // still affects the name source. One such item is enough to mark the whole cluster as
            // "domain".
            byDomain = byDomain || clusteredNonSemantically(item);
            auto found = byIdentifier.find(item->id());
            if (found == byIdentifier.end()) continue;
            clustered.insert(item->id());
            items.push_back(outputTab(*found->second));
        }
        // Added even when no item matched a tab, in which case "tabs" is an empty list.
        clusters.push_back(json{{"name", cluster.title}, {"topicID", cluster.id.uuidString()}, {"tabs", std::move(items)},
                                {"nameSource", byDomain ? "domain" : "pithwright"}});
    }
    json unclustered = json::array();
    // Walks `tabs` and not the map, so the unclustered tabs keep the order in which they were
    // passed in.
    for (const auto& tab : tabs)
        if (!clustered.count(tab.uuid().uuidString())) unclustered.push_back(outputTab(tab));
    return json{{"clusteredTabs", std::move(clusters)}, {"unclusteredTabs", std::move(unclustered)}};
}

void KRTTabClusteringSubtest::runInference(const std::shared_ptr<KRTBulkIntelligenceInferenceController>& controller, MetricsSlot metrics,
                                           InferenceCompletion completion) {
    *metrics = std::make_shared<KRTBulkIntelligenceInferenceSummarizerMetrics>("serverLumoraTabGroupTopicSummarizer", "onDeviceBaseModelLumoraTabGroupTopicSummarizer");
    auto delegate = controller->intelligenceDelegate();
    if (!delegate) return completion(KRTBulkIntelligenceInferenceController::error(KRTBulkIntelligenceInferenceController::ErrorCode::delegateNotSet));
    // Copied here so that the callbacks need not read `configuration_`. `output` and
    // `kErrorDomain` are static, so the `[=]` lambdas below hold no `this`; using a member in one
    // of them would capture a raw pointer to the subtest.
    auto pages = configuration_.pages();
    // A failure to get embeddings is carried along and not returned at once, because the manager
    // is needed first to report its page contexts.
    delegate->awaitEmbeddingAvailability(*controller, [=](std::optional<Error> unavailable) mutable {
        runOnMainQueue([=]() mutable {
            delegate->getClusterManager(*controller, [=](auto manager) mutable {
                runOnMainQueue([=]() mutable {
                    if (auto missing = missingClusterManager(manager)) return completion(*missing);
                    auto clusters = *manager;
                    // Tested before `unavailable`: when both the topic generator and the
                    // embeddings are missing, the generator's error is the one returned and no
                    // page contexts are attached.
                    if (!clusters->inspectorState().topicGeneratorAvailability.isAvailable) {
                        return completion(Error::withDescription(kErrorDomain, static_cast<std::int64_t>(ErrorCode::topicGenerationUnavailable),
                                                                 "The topic generator is not available"));
                    }
                    // The page contexts are attached even though the run fails. If that report
                    // fails too, its error replaces the embedding error.
                    if (unavailable) {
                        if (auto reported = reportPageContexts(*controller, *clusters); !reported) return completion(reported.error());
                        return completion(*unavailable);
                    }
                    mappedTabs(controller, delegate, pages, true, [=](auto mapped) mutable {
                        if (!mapped) return completion(mapped.error());
                        // The output is read from the manager inside this callback, since
                        // `currentResult` is wanted as it stands after the rebuild.
                        clusters->rebuildAllClustersNow([=]() mutable {
                            // Built before the report, yet handed over only if the report
                            // succeeds.
                            auto result = output(*mapped, *clusters);
                            if (auto reported = reportPageContexts(*controller, *clusters); !reported) return completion(reported.error());
                            completion(std::move(result));
                        });
                    });
                });
            });
        });
    });
}

// Differs from the clustering run in three ways: it leaves the metrics slot alone, does not ask
// whether the topic generator is available, and never rebuilds the clusters.
void KRTTabClusteringPageContextExtractionSubtest::runInference(const std::shared_ptr<KRTBulkIntelligenceInferenceController>& controller, MetricsSlot,
                                                                InferenceCompletion completion) {
    auto delegate = controller->intelligenceDelegate();
    if (!delegate) return completion(KRTBulkIntelligenceInferenceController::error(KRTBulkIntelligenceInferenceController::ErrorCode::delegateNotSet));
    auto pages = configuration_.pages();
    delegate->awaitEmbeddingAvailability(*controller, [=](std::optional<Error> unavailable) mutable {
        runOnMainQueue([=]() mutable {
            // Returned straight away, before the manager is requested, so here an embedding
            // failure attaches no page contexts.
            if (unavailable) return completion(*unavailable);
            delegate->getClusterManager(*controller, [=](auto manager) mutable {
                runOnMainQueue([=]() mutable {
                    if (auto missing = missingClusterManager(manager)) return completion(*missing);
                    auto clusters = *manager;
                    mappedTabs(controller, delegate, pages, false, [=](auto mapped) mutable {
                        if (!mapped) return completion(mapped.error());
                        // Comes after the mapping, so a failed mapping ends the run with nothing
                        // attached.
                        if (auto reported = reportPageContexts(*controller, *clusters); !reported) return completion(reported.error());
                        Output out;
                        for (const auto& tab : *mapped) out.pages.push_back({tab.urlString(), tab.title()});
                        completion(out.encode());
                    });
                });
            });
        });
    });
}

json KRTTabClusteringPageContextExtractionSubtest::Output::encode() const {
    // Starts as an array and not as a null value, so a run without tabs encodes as an empty
    // "pages" list.
    json out = json::array();
    for (const auto& page : pages) out.push_back(json{{"url", page.url}, {"title", page.title}});
    return json{{"pages", std::move(out)}};
}
