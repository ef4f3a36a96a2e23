// The bookmark clustering subtest: the host makes bookmarks of the opened pages and clusters
// them at once; the subtest returns the host's clusters beside the expected ones of the
// configuration (it scores nothing), and attaches the bookmark contexts as "bookmark-context".
// Its output keeps the tab clustering subtest's keys ("clusteredTabs", "unclusteredTabs",
// "tabs") although they hold bookmarks.
//
// Main queue only.
#pragma once

#include "Panemoor/BulkInference/KRTBulkIntelligenceInferenceSubtest.h"
#include "Panemoor/BulkInference/KRTBulkIntelligenceInferenceTabInfo.h"

class KRTBookmarkClusteringSubtest : public KRTBulkIntelligenceInferenceSubtest {
public:
    using Configuration = KRTBulkIntelligenceInferenceClusteredPagesConfiguration;

    static constexpr const char* kErrorDomain = "KRTBookmarkClusteringSubtest.Error";
    enum class ErrorCode : std::int64_t { topicGenerationUnavailable = 0 };

    // The output for the host's bookmarks (their URLs already mapped to page identifiers) and
    // clusters.
    static nlohmann::ordered_json output(const std::vector<KRTBulkIntelligenceInferenceBookmarkInfo>& bookmarks,
                                         const std::vector<KRTBulkIntelligenceInferenceClusterInfo>& clusters);

    explicit KRTBookmarkClusteringSubtest(Configuration configuration) : configuration_(std::move(configuration)) {}

    KRTBulkIntelligenceInferenceSubtestType subtestType() const override { return KRTBulkIntelligenceInferenceSubtestType::bookmarkClustering; }
    const Configuration& configuration() const override { return configuration_; }
    void runInference(const std::shared_ptr<KRTBulkIntelligenceInferenceController>& controller, MetricsSlot metrics,
                      InferenceCompletion completion) override;

private:
    Configuration configuration_;
};

// The host's records with each URL that a test page resolved to replaced by that page's
// identifier (the later page wins when two resolve alike). Fails with a page's resolution error.
outside::Result<std::vector<KRTBulkIntelligenceInferenceTabInfo>> KRTBulkIntelligenceInferenceMapTabURLs(
    const KRTBulkIntelligenceInferenceController& controller, const std::vector<KRTBulkIntelligenceInferencePagePtr>& pages,
    const std::vector<KRTBulkIntelligenceInferenceTabInfo>& records);
