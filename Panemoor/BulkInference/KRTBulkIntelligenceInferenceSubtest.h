// The contract every benchmark subtest implements, and the one run that opens its test pages,
// runs the page scripts around the subtest's inference, times each phase and packs the outcome
// into the result record (KRTBulkIntelligenceInferenceSubtestResult.h).
//
// A failure to load the pages leaves no result (the run fails with `pageLoadingFailed`); any
// later failure is recorded inside the result, and the run returns the record's bytes.
//
// Subtests are made by the suite runner from a subtest file and used on the main queue.
#pragma once

#include <functional>
#include <memory>
#include <optional>
#include <set>
#include <string>
#include <vector>

#include <nlohmann/json.hpp>

#include "Outside/Base/Result.h"
#include "Outside/Base/Value.h"
#include "Outside/Velloway/Agents/KRTBulkIntelligenceInferenceModelTagsProviding.h"
#include "Panemoor/BulkInference/KRTBulkIntelligenceInferencePage.h"
#include "Panemoor/BulkInference/KRTBulkIntelligenceInferenceScripts.h"

class KRTBulkIntelligenceInferenceController;
namespace bulk_inference {
class ConfigurationReader;
}

enum class KRTBulkIntelligenceInferenceSubtestType {
    vimbleExtensions,
    systemAssistantPrompt,
    tabClustering,
    tabClusteringPageContextExtraction,
    bookmarkClustering,
    changePassword,
    contextStaging,
};
std::string_view rawValue(KRTBulkIntelligenceInferenceSubtestType type);
std::optional<KRTBulkIntelligenceInferenceSubtestType> subtestTypeFromRawValue(std::string_view raw);

// A subtest's measurements, written under "metrics"; their model tags name the models in the
// result's environment.
class KRTBulkIntelligenceInferenceMetrics : public KRTBulkIntelligenceInferenceModelTagsProviding {
public:
    // Fails when a measurement cannot be written (the shared encoder refuses it); the result
    // that holds the measurements fails with it.
    virtual outside::Result<nlohmann::ordered_json> encode() const = 0;
};
using KRTBulkIntelligenceInferenceMetricsPtr = std::shared_ptr<const KRTBulkIntelligenceInferenceMetrics>;

// A subtest's suite configuration: decoded from the subtest file's "configuration" and written
// back into the result with the keys it was given (optional keys left out stay out).
class KRTBulkIntelligenceInferenceSubtestConfiguration {
public:
    virtual ~KRTBulkIntelligenceInferenceSubtestConfiguration() = default;
    // The test pages, in the order in which they become tabs.
    virtual std::vector<KRTBulkIntelligenceInferencePagePtr> pages() const = 0;
    const std::optional<KRTBulkIntelligenceInferenceScripts>& actions() const { return actions_; }
    const std::optional<KRTBulkIntelligenceInferenceScripts>& validators() const { return validators_; }
    const std::optional<KRTBulkIntelligenceInferenceScripts>& extractors() const { return extractors_; }
    // The configuration as it is written into the result.
    const nlohmann::ordered_json& encode() const { return encoded_; }

protected:
    // Reads "actions", "validators" and "extractors", in that order.
    void readScripts(bulk_inference::ConfigurationReader& reader);
    // Keeps what `reader` read as the written form; its first failure, if any.
    std::optional<outside::Error> finishReading(const bulk_inference::ConfigurationReader& reader);

    std::optional<KRTBulkIntelligenceInferenceScripts> actions_;
    std::optional<KRTBulkIntelligenceInferenceScripts> validators_;
    std::optional<KRTBulkIntelligenceInferenceScripts> extractors_;
    nlohmann::ordered_json encoded_ = nlohmann::ordered_json::object();
};

// The error of a subtest file or record that does not decode.
outside::Error KRTBulkIntelligenceInferenceDecodingError(std::string description);

// A cluster as the clustering subtests write it: "name", "topicID" when it has one, and the
// items, each written by `encodeItem`, under "tabs".
template <typename Items, typename EncodeItem>
nlohmann::ordered_json KRTBulkIntelligenceInferenceClusterJSON(const std::string& name, const std::optional<std::string>& topicID, const Items& items,
                                                               const EncodeItem& encodeItem) {
    auto out = nlohmann::ordered_json::object();
    out["name"] = name;
    if (topicID) out["topicID"] = *topicID;
    auto written = nlohmann::ordered_json::array();
    for (const auto& item : items) written.push_back(encodeItem(item));
    out["tabs"] = std::move(written);
    return out;
}

// A cluster of the tab clustering subtests, over its items: pages in a configuration (the
// clusters a person expects), tabs in an output. "topicID" and "nameSource" are written only
// when present, and read when present.
template <typename Item>
struct KRTBulkIntelligenceInferenceCluster {
    std::string name;
    std::optional<std::string> topicID;
    std::vector<Item> tabs;
    std::optional<std::string> nameSource;

    // `decodeItem` reads one item of "tabs" (an outside::Result<Item>).
    template <typename DecodeItem>
    static outside::Result<KRTBulkIntelligenceInferenceCluster> decode(const nlohmann::ordered_json& json, const DecodeItem& decodeItem) {
        auto text = [&](const char* key) -> const std::string* {
            auto found = json.find(key);
            return found != json.end() && found->is_string() ? &found->template get_ref<const std::string&>() : nullptr;
        };
        auto optionalText = [&](const char* key, std::optional<std::string>& out) {
            if (!json.contains(key)) return true;
            if (const auto* value = text(key)) out = *value;
            return out.has_value();
        };
        KRTBulkIntelligenceInferenceCluster out;
        if (!json.is_object() || !text("name") || !json.contains("tabs") || !json["tabs"].is_array())
            return KRTBulkIntelligenceInferenceDecodingError("A cluster needs a “name” and “tabs”");
        out.name = *text("name");
        if (!optionalText("topicID", out.topicID) || !optionalText("nameSource", out.nameSource))
            return KRTBulkIntelligenceInferenceDecodingError("A cluster's “topicID” and “nameSource” are texts");
        for (const auto& element : json["tabs"]) {
            auto item = decodeItem(element);
            if (!item) return item.error();
            out.tabs.push_back(std::move(*item));
        }
        return out;
    }

    // `encodeItem` writes one item.
    template <typename EncodeItem>
    nlohmann::ordered_json encode(const EncodeItem& encodeItem) const {
        auto out = KRTBulkIntelligenceInferenceClusterJSON(name, topicID, tabs, encodeItem);
        if (nameSource) out["nameSource"] = *nameSource;
        return out;
    }
};
// An expected cluster of the tab clustering subtest's configuration.
using KRTBulkIntelligenceInferenceExpectedCluster = KRTBulkIntelligenceInferenceCluster<KRTBulkIntelligenceInferencePagePtr>;

// A configuration whose pages are one stored list; alone, "pages" and the three script lists.
class KRTBulkIntelligenceInferencePageListConfiguration : public KRTBulkIntelligenceInferenceSubtestConfiguration {
public:
    static outside::Result<KRTBulkIntelligenceInferencePageListConfiguration> decode(const nlohmann::ordered_json& json);
    std::vector<KRTBulkIntelligenceInferencePagePtr> pages() const override { return pages_; }

protected:
    std::vector<KRTBulkIntelligenceInferencePagePtr> pages_;
};

// The configuration of a clustering subtest: the clusters a person expects ("clusteredPages",
// of the subtest's own `ExpectedCluster` over pages, whose pages are its member `Pages`) and
// the pages of no cluster, then the three script lists. Its pages are the unclustered ones,
// then each expected cluster's. An expected cluster is read, and written back, as "name", an
// optional "topicID", its pages under "tabs" and, when the cluster has that member, an optional
// "nameSource"; other keys are dropped.
template <typename ExpectedCluster, std::vector<KRTBulkIntelligenceInferencePagePtr> ExpectedCluster::*Pages>
class KRTBulkIntelligenceInferenceClusteredPagesConfiguration : public KRTBulkIntelligenceInferenceSubtestConfiguration {
public:
    static outside::Result<KRTBulkIntelligenceInferenceClusteredPagesConfiguration> decode(const nlohmann::ordered_json& json);
    std::vector<KRTBulkIntelligenceInferencePagePtr> pages() const override {
        auto pages = unclusteredPages;
        for (const auto& cluster : clusteredPages) pages.insert(pages.end(), (cluster.*Pages).begin(), (cluster.*Pages).end());
        return pages;
    }

    std::vector<ExpectedCluster> clusteredPages;
    std::vector<KRTBulkIntelligenceInferencePagePtr> unclusteredPages;
};

// The one model tag of a clustering subtest: the topic summariser the feature flags of the
// domain "Summarization" choose (read each time): the server's, else the on-device base
// model's, else the system's default.
std::set<std::string> KRTBulkIntelligenceInferenceSummarizerModelTags(const std::string& serverFeature, const std::string& onDeviceFeature);

struct KRTBulkIntelligenceInferenceViewportSize {
    double width = 0;
    double height = 0;
};

struct KRTBulkIntelligenceInferenceRunRecord;

class KRTBulkIntelligenceInferenceSubtest : public std::enable_shared_from_this<KRTBulkIntelligenceInferenceSubtest> {
public:
    // The in-out metrics of an inference whose output is a JSON document: empty on entry; what
    // the subtest leaves in it, also when it fails, goes into the result.
    using MetricsSlot = std::shared_ptr<KRTBulkIntelligenceInferenceMetricsPtr>;
    using InferenceCompletion = std::function<void(outside::Result<nlohmann::ordered_json>)>;

    // The inference of one run in the subtest's own types: it holds the metrics slot (empty at
    // the start) and the output until the run writes the result record
    // (KRTBulkIntelligenceInferenceSubtestResult.h).
    class Inference {
    public:
        virtual ~Inference() = default;
        // Runs the subtest's inference; `completion` gets its failure, or none, once, on the
        // main queue.
        virtual void run(std::function<void(std::optional<outside::Error>)> completion) = 0;
        // The JSON bytes of the run's result record: the output unless `run` holds an error,
        // and whatever the metrics slot holds; the encoder's failure otherwise.
        virtual outside::Result<std::string> encodedResult(const KRTBulkIntelligenceInferenceRunRecord& run) const = 0;
    };

    virtual ~KRTBulkIntelligenceInferenceSubtest() = default;

    virtual KRTBulkIntelligenceInferenceSubtestType subtestType() const = 0;
    virtual bool allowsContentJavaScript() const { return false; }
    virtual bool skipsTermination() const { return false; }
    virtual std::optional<KRTBulkIntelligenceInferenceViewportSize> viewportSize() const { return std::nullopt; }
    virtual const KRTBulkIntelligenceInferenceSubtestConfiguration& configuration() const = 0;
    // The inference of a run on the loaded pages, which drives the feature when the run starts it.
    virtual std::shared_ptr<Inference> makeInference(const std::shared_ptr<KRTBulkIntelligenceInferenceController>& controller) = 0;
    // A script message of the test pages while this is the running subtest. Logs it.
    virtual void handleMessageFromWebContent(const outside::Value::Dictionary& body);

    // The shared run: the JSON bytes of the result record, or the failure that left none.
    void run(const std::shared_ptr<KRTBulkIntelligenceInferenceController>& controller,
             std::function<void(outside::Result<std::string>)> completion);

    // The domain of `pageLoadingFailed` (code 0), whose underlying error stopped the pages.
    static constexpr const char* kNonFeatureErrorDomain = "KRTBulkIntelligenceInferenceSubtestNonFeatureError";

    // A subtest file: "type" and "configuration".
    static outside::Result<std::shared_ptr<KRTBulkIntelligenceInferenceSubtest>> decodeFile(const std::string& text);
};

using KRTBulkIntelligenceInferenceSubtestPtr = std::shared_ptr<KRTBulkIntelligenceInferenceSubtest>;

// A subtest whose output is a JSON document and whose metrics are any metrics record.
class KRTBulkIntelligenceInferenceJSONSubtest : public KRTBulkIntelligenceInferenceSubtest {
public:
    // Drives the feature on the loaded pages; `completion` gets the output (written under
    // "result") or the failure, once, on the main queue.
    virtual void runInference(const std::shared_ptr<KRTBulkIntelligenceInferenceController>& controller, MetricsSlot metrics,
                              InferenceCompletion completion) = 0;
    std::shared_ptr<Inference> makeInference(const std::shared_ptr<KRTBulkIntelligenceInferenceController>& controller) override;
};

// How a validator's and an extractor's text reach the page: unchanged only when it begins with
// "return " and holds a line feed.
std::string validatorScriptText(const std::string& javascript);
std::string extractorScriptText(const std::string& javascript);
// The stored text of an extractor's value: "nil" when the script returned nothing, else
// "Optional(" + the value's debug description + ")".
std::string extractorValueText(const std::optional<outside::Value>& value);
