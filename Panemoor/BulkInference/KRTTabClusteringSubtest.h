// The tab clustering subtest: the browser's cluster manager rebuilds its clusters of the opened
// tabs, and the subtest returns them (pages, titles, page text, languages, name sources) beside
// the expected clusters of the configuration; it scores nothing. The page contexts of the
// manager's context manager are attached as "page-context" (comma-separated text). The page
// context extraction subtest shares the tab URL mapping and that report.
//
// Main queue only.
#pragma once

#include "Panemoor/BulkInference/KRTBulkIntelligenceInferenceSubtestResult.h"
#include "Outside/Velloway/TabClustering/KRTClusterManager.h"
#include "Panemoor/BulkInference/KRTBulkIntelligenceInferenceTabInfo.h"

class KRTTabClusteringSubtest : public KRTBulkIntelligenceInferenceSubtestOf<KRTTabClusteringSubtest> {
public:
    using Configuration =
        KRTBulkIntelligenceInferenceClusteredPagesConfiguration<KRTBulkIntelligenceInferenceExpectedCluster, &KRTBulkIntelligenceInferenceExpectedCluster::tabs>;
    // Pages in the configuration, `OutputTab` records in the output.
    template <typename Item>
    using Cluster = KRTBulkIntelligenceInferenceCluster<Item>;

    // One tab of the output: its page identifier, title, page text and the language the browser
    // detected ("language" left out when none was).
    struct OutputTab {
        std::string page;
        std::string title;
        std::string domRepresentation;
        std::optional<std::string> language;
        static outside::Result<OutputTab> decode(const nlohmann::ordered_json& json);
        nlohmann::ordered_json encode() const;
        friend bool operator==(const OutputTab&, const OutputTab&) = default;
    };
    struct Output {
        std::vector<Cluster<OutputTab>> clusteredTabs;
        std::vector<OutputTab> unclusteredTabs;
        nlohmann::ordered_json encode() const;
    };
    // No fields ("{}"); its one model tag names the topic summariser the feature flags choose.
    class Metrics : public KRTBulkIntelligenceInferenceModelTagsProviding {
    public:
        nlohmann::ordered_json encode() const { return nlohmann::ordered_json::object(); }
        // Read from the flags each time.
        std::set<std::string> modelTags() const override;

    private:
        // Flags of the domain "Summarization".
        enum class TabGroupTopicSummarizerFlags { onDeviceBaseModel, qvk };
        static const char* featureName(TabGroupTopicSummarizerFlags flag);
    };

    static constexpr const char* kErrorDomain = "KRTTabClusteringSubtest.Error";
    enum class ErrorCode : std::int64_t { topicGenerationUnavailable = 0 };

    // The output for the mapped tabs and the cluster manager's shadow result: its topics (the
    // first cluster type) in order, each with the tabs among its items, then the tabs of no topic.
    static Output output(const std::vector<KRTBulkIntelligenceInferenceTabInfo>& tabs, const KRTClusterManager::Result& shadow);

    explicit KRTTabClusteringSubtest(Configuration configuration) : configuration_(std::move(configuration)) {}

    KRTBulkIntelligenceInferenceSubtestType subtestType() const override { return KRTBulkIntelligenceInferenceSubtestType::tabClustering; }
    const Configuration& configuration() const override { return configuration_; }
    void runInference(const std::shared_ptr<KRTBulkIntelligenceInferenceController>& controller, std::shared_ptr<std::optional<Metrics>> metrics,
                      std::function<void(outside::Result<Output>)> completion);

private:
    Configuration configuration_;
};

// The page context extraction subtest: the page identifier and title of every tab, with the
// cluster manager's page contexts attached as "page-context". Makes no clusters.
class KRTTabClusteringPageContextExtractionSubtest : public KRTBulkIntelligenceInferenceSubtestOf<KRTTabClusteringPageContextExtractionSubtest> {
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
    class Metrics : public KRTBulkIntelligenceInferenceModelTagsProviding {
    public:
        explicit Metrics(std::set<std::string> modelTags = {}) : modelTags_(std::move(modelTags)) {}
        nlohmann::ordered_json encode() const { return nlohmann::ordered_json{{"modelTags", modelTags_}}; }
        std::set<std::string> modelTags() const override { return modelTags_; }

    private:
        std::set<std::string> modelTags_;
    };

    explicit KRTTabClusteringPageContextExtractionSubtest(Configuration configuration) : configuration_(std::move(configuration)) {}

    KRTBulkIntelligenceInferenceSubtestType subtestType() const override {
        return KRTBulkIntelligenceInferenceSubtestType::tabClusteringPageContextExtraction;
    }
    const Configuration& configuration() const override { return configuration_; }
    // Leaves `metrics` empty.
    void runInference(const std::shared_ptr<KRTBulkIntelligenceInferenceController>& controller, std::shared_ptr<std::optional<Metrics>> metrics,
                      std::function<void(outside::Result<Output>)> completion);

private:
    Configuration configuration_;
};
