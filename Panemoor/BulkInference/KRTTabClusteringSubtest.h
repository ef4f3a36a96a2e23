// The tab clustering subtest: the browser's cluster manager rebuilds its clusters of the opened
// tabs, and the subtest returns them (pages, titles, page text, languages, name sources) beside
// the expected clusters of the configuration; it scores nothing. The page contexts are
// attached as "page-context" (comma-separated text). The page context extraction subtest
// shares the tab URL mapping and that report.
//
// Main queue only.
#pragma once

#include "Panemoor/BulkInference/KRTBulkIntelligenceInferenceSubtest.h"
#include "Panemoor/BulkInference/KRTBulkIntelligenceInferenceTabInfo.h"

class KRTClusterManager;

class KRTTabClusteringSubtest : public KRTBulkIntelligenceInferenceSubtest {
public:
    using Configuration = KRTBulkIntelligenceInferenceClusteredPagesConfiguration;

    static constexpr const char* kErrorDomain = "KRTTabClusteringSubtest.Error";
    enum class ErrorCode : std::int64_t { topicGenerationUnavailable = 0 };

    // The output for the mapped tabs and the manager's clusters.
    static nlohmann::ordered_json output(const std::vector<KRTBulkIntelligenceInferenceTabInfo>& tabs, const KRTClusterManager& manager);
    // The page contexts of the manager's tabs as comma-separated text: URL, title, topic,
    // embedding exemption.
    static std::string pageContextsCSV(const KRTClusterManager& manager);

    explicit KRTTabClusteringSubtest(Configuration configuration) : configuration_(std::move(configuration)) {}

    KRTBulkIntelligenceInferenceSubtestType subtestType() const override { return KRTBulkIntelligenceInferenceSubtestType::tabClustering; }
    const Configuration& configuration() const override { return configuration_; }
    void runInference(const std::shared_ptr<KRTBulkIntelligenceInferenceController>& controller, MetricsSlot metrics,
                      InferenceCompletion completion) override;

private:
    Configuration configuration_;
};

// The page context extraction subtest: the page identifier and title of every tab, with the
// cluster manager's page contexts attached as "page-context". Makes no clusters.
class KRTTabClusteringPageContextExtractionSubtest : public KRTBulkIntelligenceInferenceSubtest {
public:
    using Configuration = KRTBulkIntelligenceInferencePageListConfiguration;

    // The opened tabs under the suite's page identifiers, in the host's order.
    struct Output {
        struct Page {
            std::string url;
            std::string title;
        };
        std::vector<Page> pages;
        nlohmann::ordered_json encode() const;
    };
    // The models named by its stored tags. The run never makes one.
    class Metrics : public KRTBulkIntelligenceInferenceMetrics {
    public:
        explicit Metrics(std::set<std::string> modelTags = {}) : modelTags_(std::move(modelTags)) {}
        nlohmann::ordered_json encode() const override { return nlohmann::ordered_json{{"modelTags", modelTags_}}; }
        std::set<std::string> modelTags() const override { return modelTags_; }

    private:
        std::set<std::string> modelTags_;
    };

    explicit KRTTabClusteringPageContextExtractionSubtest(Configuration configuration) : configuration_(std::move(configuration)) {}

    KRTBulkIntelligenceInferenceSubtestType subtestType() const override {
        return KRTBulkIntelligenceInferenceSubtestType::tabClusteringPageContextExtraction;
    }
    const Configuration& configuration() const override { return configuration_; }
    void runInference(const std::shared_ptr<KRTBulkIntelligenceInferenceController>& controller, MetricsSlot metrics,
                      InferenceCompletion completion) override;

private:
    Configuration configuration_;
};
