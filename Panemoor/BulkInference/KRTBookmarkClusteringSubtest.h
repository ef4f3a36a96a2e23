// The bookmark clustering subtest: the host makes bookmarks of the opened pages and clusters
// them at once; the subtest returns the host's clusters beside the expected ones of the
// configuration (it scores nothing), and attaches the bookmark contexts as "bookmark-context".
// Its output keeps the tab clustering subtest's keys ("clusteredTabs", "unclusteredTabs",
// "tabs") although they hold bookmarks.
//
// Main queue, but for the pages' resolution and the contexts' report, which run on the global
// queue.
#pragma once

#include <unordered_map>

#include "Panemoor/BulkInference/KRTBulkIntelligenceInferenceSubtestResult.h"
#include "Panemoor/BulkInference/KRTBulkIntelligenceInferenceTabInfo.h"

class KRTBookmarkClusteringSubtest : public KRTBulkIntelligenceInferenceSubtestOf<KRTBookmarkClusteringSubtest> {
public:
    // A named cluster of items: pages in the configuration (the clusters a person expects),
    // bookmarks in the output. Its topic identifier is written only when it has one; its items
    // go under "tabs".
    template <class Item>
    struct Cluster {
        std::string name;
        std::optional<std::string> topicID;
        std::vector<Item> bookmarks;

        // `encodeItem` writes one item.
        template <typename EncodeItem>
        nlohmann::ordered_json encode(const EncodeItem& encodeItem) const {
            return KRTBulkIntelligenceInferenceClusterJSON(name, topicID, bookmarks, encodeItem);
        }
    };
    // The expected clusters carry no name source: a "nameSource" in the file is dropped.
    using Configuration = KRTBulkIntelligenceInferenceClusteredPagesConfiguration<Cluster<KRTBulkIntelligenceInferencePagePtr>,
                                                                                  &Cluster<KRTBulkIntelligenceInferencePagePtr>::bookmarks>;

    static constexpr const char* kErrorDomain = "KRTBookmarkClusteringSubtest.Error";
    enum class ErrorCode : std::int64_t { topicGenerationUnavailable = 0 };

    // One bookmark of the output.
    struct OutputBookmark {
        std::string page;
        std::string title;
        std::string domRepresentation;
        static outside::Result<OutputBookmark> decode(const nlohmann::ordered_json& json);
        nlohmann::ordered_json encode() const;
        friend bool operator==(const OutputBookmark&, const OutputBookmark&) = default;
    };
    struct Output {
        std::vector<Cluster<OutputBookmark>> clusteredBookmarks;
        std::vector<OutputBookmark> unclusteredBookmarks;
        nlohmann::ordered_json encode() const;
    };
    // No fields; its one model tag names the bookmark topic summariser the feature flags choose.
    class Metrics : public KRTBulkIntelligenceInferenceModelTagsProviding {
    public:
        nlohmann::ordered_json encode() const { return nlohmann::ordered_json::object(); }
        // Read from the flags each time.
        std::set<std::string> modelTags() const override;

    private:
        // Flags of the domain "Summarization".
        enum class BookmarkTopicSummarizerFlags { onDeviceBaseModel, qvk };
        static const char* featureName(BookmarkTopicSummarizerFlags flag);
    };

    // The output for the host's bookmarks (their URLs already mapped to page identifiers) and
    // clusters.
    static Output output(const std::vector<KRTBulkIntelligenceInferenceBookmarkInfo>& bookmarks,
                         const std::vector<KRTBulkIntelligenceInferenceClusterInfo>& clusters);

    explicit KRTBookmarkClusteringSubtest(Configuration configuration) : configuration_(std::move(configuration)) {}

    KRTBulkIntelligenceInferenceSubtestType subtestType() const override { return KRTBulkIntelligenceInferenceSubtestType::bookmarkClustering; }
    const Configuration& configuration() const override { return configuration_; }
    void runInference(const std::shared_ptr<KRTBulkIntelligenceInferenceController>& controller, std::shared_ptr<std::optional<Metrics>> metrics,
                      std::function<void(outside::Result<Output>)> completion);

private:
    Configuration configuration_;
};

// The test pages' resolved URLs, each to the page's identifier (the later page wins when two
// resolve alike). Fails with a page's resolution error.
outside::Result<std::unordered_map<std::string, std::string>> KRTBulkIntelligenceInferencePageIdentifiersByURL(
    const KRTBulkIntelligenceInferenceController& controller, const std::vector<KRTBulkIntelligenceInferencePagePtr>& pages);

// The host's records (tabs or bookmarks) with each URL that a test page resolved to replaced by
// that page's identifier. Fails with a page's resolution error.
template <class Record>
outside::Result<std::vector<Record>> KRTBulkIntelligenceInferenceMapTabURLs(const KRTBulkIntelligenceInferenceController& controller,
                                                                           const std::vector<KRTBulkIntelligenceInferencePagePtr>& pages,
                                                                           const std::vector<Record>& records) {
    auto identifiers = KRTBulkIntelligenceInferencePageIdentifiersByURL(controller, pages);
    if (!identifiers) return identifiers.error();
    std::vector<Record> mapped;
    for (const auto& record : records) {
        auto identifier = identifiers->find(record.urlString());
        mapped.emplace_back(identifier == identifiers->end() ? record.urlString() : identifier->second, record.uuid(), record.title(), record.isActive(),
                            record.domRepresentation());
    }
    return mapped;
}
