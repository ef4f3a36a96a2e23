#include "Panemoor/BulkInference/KRTTabClusteringSubtest.h"

#include <unordered_map>
#include <unordered_set>

#include "Outside/Dispatch/Queue.h"
#include "Outside/Velloway/TabClustering/KRTClusterManager.h"
#include "Outside/Velloway/TabClustering/KRTTopicGenerator.h"
#include "Panemoor/BulkInference/KRTBookmarkClusteringSubtest.h"
#include "Panemoor/BulkInference/KRTBulkIntelligenceInferenceController.h"
#include "Panemoor/BulkInference/KRTBulkIntelligenceInferenceSubtestResult.h"
#include "Panemoor/BulkInference/_BulkInferenceDecoding.h"

using json = nlohmann::ordered_json;
using outside::Error;

namespace bulk_inference_tab_clustering {

void runOnMainQueue(std::function<void()> work) { outside::dispatch::Queue::main()->async(std::move(work)); }

// Attaches the page contexts of `manager`'s context manager as "page-context"; its failure is
// the report's.
outside::Status reportPageContexts(KRTBulkIntelligenceInferenceController& controller, const KRTClusterManager& manager) {
    return controller.reportSupplementalData(manager.contextManager()->pageContextsAsCSV(), "page-context",
                                             KRTBulkIntelligenceInferenceContentType::commaSeparatedText);
}

// Why the host's answer holds no cluster manager, if it holds none.
std::optional<Error> missingClusterManager(const outside::Result<std::shared_ptr<KRTClusterManager>>& manager) {
    if (!manager) return manager.error();
    if (!*manager) return Error::withDescription(KRTBulkIntelligenceInferenceController::kErrorDomain, 104, "The host gave no cluster manager");
    return std::nullopt;
}

// The page-context report that asks the host for its cluster manager first: `completion` gets
// the failure, or none, on the main queue.
void reportPageContextsOfTheHostsManager(const std::shared_ptr<KRTBulkIntelligenceInferenceController>& controller,
                                         std::function<void(std::optional<Error>)> completion) {
    auto delegate = controller->intelligenceDelegate();
    if (!delegate) return completion(KRTBulkIntelligenceInferenceController::error(KRTBulkIntelligenceInferenceController::ErrorCode::delegateNotSet));
    delegate->getClusterManager(*controller, [controller, completion = std::move(completion)](auto manager) {
        runOnMainQueue([controller, completion, manager = std::move(manager)] {
            if (auto missing = missingClusterManager(manager)) return completion(*missing);
            auto reported = reportPageContexts(*controller, **manager);
            completion(reported ? std::nullopt : std::optional(reported.error()));
        });
    });
}

// The host's tabs under the suite's page identifiers, on the main queue. The pages are resolved
// on the global queue (an archive unpacks there).
void mappedTabs(const std::shared_ptr<KRTBulkIntelligenceInferenceController>& controller,
                const std::shared_ptr<KRTBulkIntelligenceInferenceControllerDelegate>& delegate, std::vector<KRTBulkIntelligenceInferencePagePtr> pages,
                bool withTextExtraction, std::function<void(outside::Result<std::vector<KRTBulkIntelligenceInferenceTabInfo>>)> completion) {
    const auto extraction = withTextExtraction ? std::optional(KRTBulkIntelligenceInferenceClusteringTextExtractionConfiguration()) : std::nullopt;
    delegate->getTabInformation(*controller, extraction, [=](auto tabs) mutable {
        runOnMainQueue([=]() mutable {
            if (!tabs) return completion(tabs.error());
            outside::dispatch::Queue::global()->async([=] {
                auto mapped = KRTBulkIntelligenceInferenceMapTabURLs(*controller, pages, *tabs);
                runOnMainQueue([=] { completion(mapped); });
            });
        });
    });
}

bool clusteredNonSemantically(const KRTClusterManager::ItemPtr& item) { return item->pageContext() && item->pageContext()->wasClusteredNonSemantically(); }

}  // namespace bulk_inference_tab_clustering
using namespace bulk_inference_tab_clustering;

const char* KRTTabClusteringSubtest::Metrics::featureName(TabGroupTopicSummarizerFlags flag) {
    return flag == TabGroupTopicSummarizerFlags::qvk ? "serverLumoraTabGroupTopicSummarizer" : "onDeviceBaseModelLumoraTabGroupTopicSummarizer";
}

std::set<std::string> KRTTabClusteringSubtest::Metrics::modelTags() const {
    return KRTBulkIntelligenceInferenceSummarizerModelTags(featureName(TabGroupTopicSummarizerFlags::qvk),
                                                           featureName(TabGroupTopicSummarizerFlags::onDeviceBaseModel));
}

outside::Result<KRTTabClusteringSubtest::OutputTab> KRTTabClusteringSubtest::OutputTab::decode(const json& object) {
    if (!object.is_object()) return bulk_inference::decodingError("A tab is not an object");
    bulk_inference::ConfigurationReader reader(object);
    OutputTab out{reader.string("page"), reader.string("title"), reader.string("domRepresentation"), reader.optionalString("language")};
    if (reader.error()) return *reader.error();
    return out;
}

json KRTTabClusteringSubtest::OutputTab::encode() const {
    json out{{"page", page}, {"title", title}, {"domRepresentation", domRepresentation}};
    if (language) out["language"] = *language;
    return out;
}

json KRTTabClusteringSubtest::Output::encode() const {
    auto clusters = json::array();
    for (const auto& cluster : clusteredTabs) clusters.push_back(cluster.encode([](const OutputTab& tab) { return tab.encode(); }));
    auto unclustered = json::array();
    for (const auto& tab : unclusteredTabs) unclustered.push_back(tab.encode());
    return json{{"clusteredTabs", std::move(clusters)}, {"unclusteredTabs", std::move(unclustered)}};
}

KRTTabClusteringSubtest::Output KRTTabClusteringSubtest::output(const std::vector<KRTBulkIntelligenceInferenceTabInfo>& tabs,
                                                                const KRTClusterManager::Result& shadow) {
    std::unordered_map<std::string, const KRTBulkIntelligenceInferenceTabInfo*> byIdentifier;
    for (const auto& tab : tabs) byIdentifier.emplace(tab.uuid().uuidString(), &tab);
    std::unordered_map<std::string, std::string> languages;
    for (const auto& cluster : shadow.clusters) {
        for (const auto& item : cluster.items) {
            if (!item->pageContext()) continue;
            if (auto language = item->pageContext()->pageLanguage(); language && !language->empty()) languages[item->id()] = *language;
        }
    }
    auto outputTab = [&](const KRTBulkIntelligenceInferenceTabInfo& tab, const std::string& identifier) {
        auto language = languages.find(identifier);
        return OutputTab{tab.urlString(), tab.title(), tab.domRepresentation(),
                         language == languages.end() ? std::nullopt : std::optional(language->second)};
    };
    Output out;
    std::unordered_set<std::string> clustered;
    for (const auto& cluster : shadow.clusters) {
        if (cluster.type != KRTClusterManager::Cluster::ClusterType::topic) continue;
        Cluster<OutputTab> listed{cluster.title, cluster.id.uuidString(), {}, {}};
        bool byDomain = false;
        for (const auto& item : cluster.items) {
            byDomain = byDomain || clusteredNonSemantically(item);
            auto found = byIdentifier.find(item->id());
            if (found == byIdentifier.end()) continue;
            clustered.insert(item->id());
            listed.tabs.push_back(outputTab(*found->second, item->id()));
        }
        listed.nameSource = byDomain ? "domain" : "pithwright";
        out.clusteredTabs.push_back(std::move(listed));
    }
    for (const auto& tab : tabs) {
        const auto identifier = tab.uuid().uuidString();
        if (!clustered.count(identifier)) out.unclusteredTabs.push_back(outputTab(tab, identifier));
    }
    return out;
}

void KRTTabClusteringSubtest::runInference(const std::shared_ptr<KRTBulkIntelligenceInferenceController>& controller,
                                           std::shared_ptr<std::optional<Metrics>> metrics, std::function<void(outside::Result<Output>)> completion) {
    *metrics = Metrics();
    if (!KRTTopicGenerator::isTopicGeneratorAvailable()) {
        return completion(Error::withDescription(kErrorDomain, static_cast<std::int64_t>(ErrorCode::topicGenerationUnavailable),
                                                 "The topic generator is not available"));
    }
    auto delegate = controller->intelligenceDelegate();
    if (!delegate) return completion(KRTBulkIntelligenceInferenceController::error(KRTBulkIntelligenceInferenceController::ErrorCode::delegateNotSet));
    auto pages = configuration_.pages();
    delegate->awaitEmbeddingAvailability(*controller, [=](std::optional<Error> unavailable) mutable {
        runOnMainQueue([=]() mutable {
            if (unavailable) {
                // The page contexts are reported all the same; a failed report is the run's error.
                return reportPageContextsOfTheHostsManager(controller, [=](std::optional<Error> failed) { completion(failed ? *failed : *unavailable); });
            }
            delegate->getClusterManager(*controller, [=](auto manager) mutable {
                runOnMainQueue([=]() mutable {
                    if (auto missing = missingClusterManager(manager)) return completion(*missing);
                    auto clusters = *manager;
                    mappedTabs(controller, delegate, pages, true, [=](auto mapped) mutable {
                        if (!mapped) return completion(mapped.error());
                        clusters->rebuildAllClustersNow([=]() mutable {
                            clusters->reconciledResult(std::nullopt);
                            auto result = output(*mapped, clusters->shadowResult());
                            reportPageContextsOfTheHostsManager(controller, [=](std::optional<Error> failed) mutable {
                                if (failed) return completion(*failed);
                                completion(std::move(result));
                            });
                        });
                    });
                });
            });
        });
    });
}

void KRTTabClusteringPageContextExtractionSubtest::runInference(const std::shared_ptr<KRTBulkIntelligenceInferenceController>& controller,
                                                                std::shared_ptr<std::optional<Metrics>>,
                                                                std::function<void(outside::Result<Output>)> completion) {
    auto delegate = controller->intelligenceDelegate();
    if (!delegate) return completion(KRTBulkIntelligenceInferenceController::error(KRTBulkIntelligenceInferenceController::ErrorCode::delegateNotSet));
    auto pages = configuration_.pages();
    delegate->awaitEmbeddingAvailability(*controller, [=](std::optional<Error> unavailable) mutable {
        runOnMainQueue([=]() mutable {
            if (unavailable) return completion(*unavailable);
            delegate->getClusterManager(*controller, [=](auto manager) mutable {
                runOnMainQueue([=]() mutable {
                    if (auto missing = missingClusterManager(manager)) return completion(*missing);
                    auto clusters = *manager;
                    mappedTabs(controller, delegate, pages, false, [=](auto mapped) mutable {
                        if (!mapped) return completion(mapped.error());
                        if (auto reported = reportPageContexts(*controller, *clusters); !reported) return completion(reported.error());
                        Output out;
                        for (const auto& tab : *mapped) out.pages.push_back({tab.urlString(), tab.title()});
                        completion(std::move(out));
                    });
                });
            });
        });
    });
}

json KRTTabClusteringPageContextExtractionSubtest::Output::encode() const {
    json out = json::array();
    for (const auto& page : pages) out.push_back(json{{"url", page.url}, {"title", page.title}});
    return json{{"pages", std::move(out)}};
}
