#include "Panemoor/BulkInference/KRTBookmarkClusteringSubtest.h"

#include <map>
#include <unordered_map>
#include <unordered_set>

#include "Outside/Dispatch/Queue.h"
#include "Panemoor/BulkInference/KRTBulkIntelligenceInferenceController.h"
#include "Panemoor/BulkInference/_BulkInferenceDecoding.h"

using json = nlohmann::ordered_json;
using outside::Error;

outside::Result<std::unordered_map<std::string, std::string>> KRTBulkIntelligenceInferencePageIdentifiersByURL(
    const KRTBulkIntelligenceInferenceController& controller, const std::vector<KRTBulkIntelligenceInferencePagePtr>& pages) {
    std::unordered_map<std::string, std::string> identifiers;
    for (const auto& page : pages) {
        auto url = page->resolveURL(controller);
        if (!url) return url.error();
        identifiers[*url] = page->description();
    }
    return identifiers;
}

json KRTBookmarkClusteringSubtest::output(const std::vector<KRTBulkIntelligenceInferenceBookmarkInfo>& bookmarks,
                                          const std::vector<KRTBulkIntelligenceInferenceClusterInfo>& clusters) {
    std::unordered_map<std::string, const KRTBulkIntelligenceInferenceBookmarkInfo*> byIdentifier;
    for (const auto& bookmark : bookmarks) byIdentifier.emplace(bookmark.uuid().uuidString(), &bookmark);
    std::unordered_set<std::string> clustered;
    json outClusters = json::array();
    for (const auto& cluster : clusters) {
        json items = json::array();
        for (const auto& identifier : cluster.itemUUIDs()) {
            auto found = byIdentifier.find(identifier);
            if (found == byIdentifier.end()) continue;
            clustered.insert(identifier);
            items.push_back(json{{"page", found->second->urlString()}, {"title", found->second->title()}, {"domRepresentation", ""}});
        }
        if (!items.empty()) outClusters.push_back(json{{"name", cluster.title()}, {"tabs", std::move(items)}});
    }
    json unclustered = json::array();
    for (const auto& bookmark : bookmarks) {
        if (clustered.count(bookmark.uuid().uuidString())) continue;
        unclustered.push_back(json{{"page", bookmark.urlString()}, {"title", bookmark.title()}, {"domRepresentation", bookmark.domRepresentation()}});
    }
    return json{{"clusteredTabs", std::move(outClusters)}, {"unclusteredTabs", std::move(unclustered)}};
}

void KRTBookmarkClusteringSubtest::runInference(const std::shared_ptr<KRTBulkIntelligenceInferenceController>& controller, MetricsSlot metrics,
                                                InferenceCompletion completion) {
    *metrics = std::make_shared<KRTBulkIntelligenceInferenceSummarizerMetrics>("serverLumoraBookmarkTopicSummarizer", "onDeviceBaseModelLumoraBookmarkTopicSummarizer");
    // The topic names come from the terms of the pages themselves (Panemoor/TabClustering): the
    // generator is always at hand, so the run goes on to the host.
    auto delegate = controller->intelligenceDelegate();
    if (!delegate) return completion(KRTBulkIntelligenceInferenceController::error(KRTBulkIntelligenceInferenceController::ErrorCode::delegateNotSet));
    auto pages = configuration_.pages();
    auto onMain = [](std::function<void()> work) { outside::dispatch::Queue::main()->async(std::move(work)); };
    // The pages' text is wanted: it is what the clustering reads.
    delegate->getBookmarkInformation(*controller, true, [=](auto bookmarks) mutable {
        onMain([=]() mutable {
            if (!bookmarks) return completion(bookmarks.error());
            auto mapped = KRTBulkIntelligenceInferenceMapTabURLs(*controller, pages, *bookmarks);
            if (!mapped) return completion(mapped.error());
            delegate->computeBookmarkClusters(*controller, true, [=](auto clusters) mutable {
                onMain([=]() mutable {
                    std::optional<json> result;
                    std::optional<Error> failure;
                    if (clusters) result = output(*mapped, *clusters);
                    else failure = clusters.error();
                    // The contexts are reported whatever came of the clusters; their failure is dropped.
                    delegate->getBookmarkContextsCSV(*controller, [=](outside::Result<std::string> csv) mutable {
                        onMain([=]() mutable {
                            if (csv) (void)controller->reportSupplementalData(*csv, "bookmark-context", KRTBulkIntelligenceInferenceContentType::commaSeparatedText);
                            delegate->teardownBookmarkEvaluationState(*controller, [=]() mutable {
                                onMain([=]() mutable {
                                    if (failure) return completion(*failure);
                                    completion(std::move(*result));
                                });
                            });
                        });
                    });
                });
            });
        });
    });
}
