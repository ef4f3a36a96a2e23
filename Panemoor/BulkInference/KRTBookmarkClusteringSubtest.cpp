/*
 * Runs the bookmark clustering: the host supplies bookmarks, their URLs are replaced by page
 * identifiers, the host clusters them, and output() joins the two lists by UUID. The run is a
 * chain of callbacks that hops between the main and the global queue, each step starting the next.
 * A failure before the clustering completes the run at once; after it, the context report and the
 * host's teardown come first and the completion last.
 */
#include "Panemoor/BulkInference/KRTBookmarkClusteringSubtest.h"

#include <unordered_map>
#include <unordered_set>

#include "Outside/Dispatch/Queue.h"
#include "Outside/Velloway/TabClustering/KRTTopicGenerator.h"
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
        // Assignment and not emplace, so that a later page with the same URL replaces the earlier
        // one.
        identifiers[*url] = page->value().description();
    }
    return identifiers;
}

outside::Result<KRTBookmarkClusteringSubtest::OutputBookmark> KRTBookmarkClusteringSubtest::OutputBookmark::decode(const json& object) {
    if (!object.is_object()) return bulk_inference::decodingError("A bookmark is not an object");
    bulk_inference::ConfigurationReader reader(object);
    // Braced initialisers run left to right, so the fields are read in this order and the reader's
    // kept error is that of the first bad one: with both "page" and "title" missing, it names
    // "page". Members other than these three are ignored.
    OutputBookmark out{reader.string("page"), reader.string("title"), reader.string("domRepresentation")};
    if (reader.error()) return *reader.error();
    return out;
}

json KRTBookmarkClusteringSubtest::OutputBookmark::encode() const {
    return json{{"page", page}, {"title", title}, {"domRepresentation", domRepresentation}};
}

json KRTBookmarkClusteringSubtest::Output::encode() const {
    json clusters = json::array();
    for (const auto& cluster : clusteredBookmarks) clusters.push_back(cluster.encode([](const OutputBookmark& bookmark) { return bookmark.encode(); }));
    json unclustered = json::array();
    for (const auto& bookmark : unclusteredBookmarks) unclustered.push_back(bookmark.encode());
    return json{{"clusteredTabs", std::move(clusters)}, {"unclusteredTabs", std::move(unclustered)}};
}

const char* KRTBookmarkClusteringSubtest::Metrics::featureName(BookmarkTopicSummarizerFlags flag) {
    return flag == BookmarkTopicSummarizerFlags::qvk ? "serverLumoraBookmarkTopicSummarizer" : "onDeviceBaseModelLumoraBookmarkTopicSummarizer";
}

// Both names are handed over, and the choice between them is made in the called function.
std::set<std::string> KRTBookmarkClusteringSubtest::Metrics::modelTags() const {
    return KRTBulkIntelligenceInferenceSummarizerModelTags(featureName(BookmarkTopicSummarizerFlags::qvk),
                                                           featureName(BookmarkTopicSummarizerFlags::onDeviceBaseModel));
}

// Joins clusters to bookmarks by UUID. With bookmarks A, B and C and the clusters X (A, Z) and Y
// (Z), where Z matches no bookmark, X is written with A alone, Y is left out, and B and C come out
// unclustered in the order the host gave them.
KRTBookmarkClusteringSubtest::Output KRTBookmarkClusteringSubtest::output(const std::vector<KRTBulkIntelligenceInferenceBookmarkInfo>& bookmarks,
                                                                          const std::vector<KRTBulkIntelligenceInferenceClusterInfo>& clusters) {
    std::unordered_map<std::string, const KRTBulkIntelligenceInferenceBookmarkInfo*> byIdentifier;
    // The map points into `bookmarks`, which outlives it. For a repeated UUID, emplace keeps the
    // first bookmark.
    for (const auto& bookmark : bookmarks) byIdentifier.emplace(bookmark.uuid().uuidString(), &bookmark);
    std::unordered_set<std::string> clustered;
    Output out;
    for (const auto& cluster : clusters) {
        Cluster<OutputBookmark> named{cluster.title(), std::nullopt, {}};
        for (const auto& identifier : cluster.itemUUIDs()) {
            auto found = byIdentifier.find(identifier);
            if (found == byIdentifier.end()) continue;
            // Only marks the bookmark as taken for the last loop; it does not stop a second
            // cluster from listing it again.
            clustered.insert(identifier);
            // A clustered bookmark is written with an empty page text; the unclustered ones below
            // carry theirs.
            named.bookmarks.push_back({found->second->urlString(), found->second->title(), ""});
        }
        if (!named.bookmarks.empty()) out.clusteredBookmarks.push_back(std::move(named));
    }
    for (const auto& bookmark : bookmarks) {
        if (clustered.count(bookmark.uuid().uuidString())) continue;
        out.unclusteredBookmarks.push_back({bookmark.urlString(), bookmark.title(), bookmark.domRepresentation()});
    }
    return out;
}

namespace bookmark_clustering {

// Both helpers queue the work and return, so it does not run inside the call, even when the caller
// is already on that queue.
void onMain(std::function<void()> work) { outside::dispatch::Queue::main()->async(std::move(work)); }
void onGlobal(std::function<void()> work) { outside::dispatch::Queue::global()->async(std::move(work)); }

// The bookmark contexts as the host gives them, reported as "bookmark-context"; whatever fails
// is dropped. The delegate is read again and the report made on the global queue, the host asked
// on the main queue; `done` runs on the main queue.
void reportBookmarkContexts(std::shared_ptr<KRTBulkIntelligenceInferenceController> controller, std::function<void()> done) {
    onGlobal([=] {
        auto delegate = controller->intelligenceDelegate();
        // Without a delegate there is nothing to report, but `done` must still run: the teardown
        // and the completion of the run hang on it.
        if (!delegate) return onMain(done);
        onMain([=] {
            delegate->getBookmarkContextsCSV(*controller, [=](outside::Result<std::string> csv) {
                onGlobal([=] {
                    if (csv) (void)controller->reportSupplementalData(*csv, "bookmark-context", KRTBulkIntelligenceInferenceContentType::commaSeparatedText);
                    onMain(done);
                });
            });
        });
    });
}

}  // namespace bookmark_clustering
using namespace bookmark_clustering;

// The metrics are set before anything can fail, so a failed run has its model tag too. The two
// checks that follow call the completion directly, before this method returns; later outcomes
// reach it through the main queue.
void KRTBookmarkClusteringSubtest::runInference(const std::shared_ptr<KRTBulkIntelligenceInferenceController>& controller,
                                                std::shared_ptr<std::optional<Metrics>> metrics, std::function<void(outside::Result<Output>)> completion) {
    *metrics = Metrics();
    if (!KRTTopicGenerator::isTopicGeneratorAvailable()) {
        return completion(Error::withDescription(kErrorDomain, static_cast<std::int64_t>(ErrorCode::topicGenerationUnavailable),
                                                 "The topic generator is not available"));
    }
    auto delegate = controller->intelligenceDelegate();
    if (!delegate) return completion(KRTBulkIntelligenceInferenceController::error(KRTBulkIntelligenceInferenceController::ErrorCode::delegateNotSet));
    // A local copy for the callbacks below, which then need not reach into the subtest; output()
    // is static for its part.
    auto pages = configuration_.pages();
    // The host's callbacks hop to the main queue before doing anything else, so the chain does not
    // depend on the queue the host answers on.
    delegate->getBookmarkInformation(*controller, KRTBulkIntelligenceInferenceClusteringTextExtractionConfiguration(), [=](auto bookmarks) mutable {
        onMain([=]() mutable {
            if (!bookmarks) return completion(bookmarks.error());
            // Resolving a page may unpack an archive: off the main queue.
            onGlobal([=]() mutable {
                // Mapping changes the URL and keeps the UUID, by which the clusters are matched
                // later. A bookmark whose URL no test page resolved to keeps that URL, so "page"
                // in the output may hold either.
                auto mapped = KRTBulkIntelligenceInferenceMapTabURLs(*controller, pages, *bookmarks);
                onMain([=]() mutable {
                    if (!mapped) return completion(mapped.error());
                    delegate->computeBookmarkClusters(*controller, true, [=](auto clusters) mutable {
                        onMain([=]() mutable {
                            // Exactly one of the two gets set. They carry the outcome past the
                            // report and the teardown, so that the completion comes after both.
                            std::optional<Output> result;
                            std::optional<Error> failure;
                            if (clusters) result = output(*mapped, *clusters);
                            else failure = clusters.error();
                            // The contexts are reported whatever came of the clusters.
                            reportBookmarkContexts(controller, [=]() mutable {
                                // Starts only when the report is done, since the contexts are
                                // asked of the same host whose evaluation state is torn down here.
                                delegate->teardownBookmarkEvaluationState(*controller, [=]() mutable {
                                    onMain([=]() mutable {
                                        // With no failure set, the result is there to be read.
                                        if (failure) return completion(*failure);
                                        completion(*result);
                                    });
                                });
                            });
                        });
                    });
                });
            });
        });
    });
}
