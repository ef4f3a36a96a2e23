// The result document of one subtest run: what ran, what the feature produced or why it failed,
// what the page scripts found, the configuration used, where and when it ran, the subtest's
// measurements and when each phase began and ended. Only written, never read back.
//
// There is one record per subtest kind, over the kind's configuration, output and metrics;
// its nested records (`Error`, `Environment`, `Timings`) are the same for every kind. The run
// encodes it with the process's one encoder, `KRTAgentControllerMetrics::encoder`.
#pragma once

#include <map>
#include <memory>
#include <optional>
#include <string>
#include <type_traits>

#include <nlohmann/json.hpp>

#include "Outside/Dispatch/Date.h"
#include "Outside/Marrowin/Support/KRTCodableISO8601Date.h"
#include "Outside/Velloway/Agents/KRTAgentControllerMetrics.h"
#include "Panemoor/BulkInference/KRTBulkIntelligenceInferenceSubtest.h"

// The nested records every kind's result shares, and how the environment is filled.
struct KRTBulkIntelligenceInferenceSubtestResultRecords {
    // The web engine's bundle, whose version the environment names.
    static constexpr const char* kWebEngineBundleIdentifier = "com.zantic.Orvale";

    // Why the run failed: the localized description of the error that ended it.
    struct Error {
        explicit Error(std::string message) : message(std::move(message)) {}
        std::string message;
        nlohmann::ordered_json encode() const { return nlohmann::ordered_json{{"message", message}}; }
        bool operator==(const Error&) const = default;
    };
    struct Timings {
        using Instant = KRTCodableISO8601Date<std::optional<outside::Date>>;
        Instant pageLoadingStarted, pageLoadingFinished, javascriptActionsStarted, javascriptActionsFinished, inferenceStarted, inferenceFinished,
            validatorsStarted, validatorsFinished, javascriptExtractorsStarted, javascriptExtractorsFinished, errorThrown;
        // Every key is written, an instant never set as null.
        nlohmann::ordered_json encode() const;
    };
    struct Environment {
        KRTCodableISO8601Date<outside::Date> timestamp;
        std::optional<std::string> platform;
        std::optional<std::string> build;
        std::optional<std::string> orvaleVersion;
        std::string lumoraVersion;
        std::string model;
        nlohmann::ordered_json encode() const;
        // Now, on this system, with `model` as the models used.
        static Environment current(std::string model);
    };

    // "Not Set" without metrics; else the sorted tags joined by ", ".
    static std::string modelText(const std::set<std::string>* modelTags);
};

namespace bulk_inference_coding {
// A value of a subtest's own types as it is written into the result: a JSON document as it
// is, a record by its `encode()` (with its failure, for a record whose encoding can fail), a
// shared record through its pointer.
inline outside::Result<nlohmann::ordered_json> encoded(const nlohmann::ordered_json& value) { return value; }
template <typename T>
    requires requires(const T& t) { t.encode(); }
outside::Result<nlohmann::ordered_json> encoded(const T& value) {
    return value.encode();
}
template <typename T>
outside::Result<nlohmann::ordered_json> encoded(const std::shared_ptr<T>& value) {
    return encoded(*value);
}
template <typename M>
std::set<std::string> modelTagsOf(const M& metrics) {
    if constexpr (requires { metrics->modelTags(); }) return metrics->modelTags();
    else return metrics.modelTags();
}
}  // namespace bulk_inference_coding

template <typename Configuration, typename Output, typename Metrics>
struct KRTBulkIntelligenceInferenceSubtestResult : KRTBulkIntelligenceInferenceSubtestResultRecords {
    KRTBulkIntelligenceInferenceSubtestType type;
    std::optional<Output> result;
    std::optional<Error> error;
    std::optional<std::map<std::string, bool>> validatorResults;
    std::optional<std::map<std::string, std::string>> extractorResults;
    // The subtest's own configuration, which outlives the record (the record is written at once).
    const Configuration& configuration;
    Environment environment;
    std::optional<Metrics> metrics;
    Timings timings;

    // Stores the fields and fills the environment from the clock, the system and the model tags
    // of `metrics`.
    KRTBulkIntelligenceInferenceSubtestResult(KRTBulkIntelligenceInferenceSubtestType type, std::optional<Output> result, std::optional<Error> error,
                                              std::optional<std::map<std::string, bool>> validatorResults,
                                              std::optional<std::map<std::string, std::string>> extractorResults, const Configuration& configuration,
                                              std::optional<Metrics> metrics, Timings timings)
        : type(type),
          result(std::move(result)),
          error(std::move(error)),
          validatorResults(std::move(validatorResults)),
          extractorResults(std::move(extractorResults)),
          configuration(configuration),
          metrics(std::move(metrics)),
          timings(timings) {
        std::optional<std::set<std::string>> tags;
        if (this->metrics) tags = bulk_inference_coding::modelTagsOf(*this->metrics);
        environment = Environment::current(modelText(tags ? &*tags : nullptr));
    }

    // The keys in the record's order; an empty optional field is left out, never written as null.
    // Fails with the first failure of a member's own encoding.
    outside::Result<nlohmann::ordered_json> encode() const {
        using bulk_inference_coding::encoded;
        auto out = nlohmann::ordered_json::object();
        std::optional<outside::Error> failure;
        auto put = [&](const char* key, outside::Result<nlohmann::ordered_json> value) {
            if (value) out[key] = std::move(*value);
            else if (!failure) failure = std::move(value).error();
        };
        out["type"] = std::string(rawValue(type));
        if (result) put("result", encoded(*result));
        if (error) out["error"] = error->encode();
        if (validatorResults) out["validatorResults"] = *validatorResults;
        if (extractorResults) out["extractorResults"] = *extractorResults;
        put("configuration", encoded(configuration));
        out["environment"] = environment.encode();
        if (metrics) put("metrics", encoded(*metrics));
        out["timings"] = timings.encode();
        if (failure) return *failure;
        return out;
    }
};

// What the run gathered around the inference for the record: the error that ended it, if one
// did, the validators' and extractors' tables (none when no script ran or the run failed) and
// the phase instants.
struct KRTBulkIntelligenceInferenceRunRecord {
    std::optional<KRTBulkIntelligenceInferenceSubtestResultRecords::Error> error;
    std::optional<std::map<std::string, bool>> validatorResults;
    std::optional<std::map<std::string, std::string>> extractorResults;
    KRTBulkIntelligenceInferenceSubtestResultRecords::Timings timings;
};

namespace bulk_inference_coding {
// The inference of one run over a subtest `S` of configuration `C`, output `O` and metrics `M`
// whose metrics slot holds `Slot`; `runInference` is how the subtest runs it.
template <typename S, typename C, typename O, typename M, typename Slot>
class TypedInference : public KRTBulkIntelligenceInferenceSubtest::Inference {
public:
    using Start = std::function<void(std::shared_ptr<Slot>, std::function<void(outside::Result<O>)>)>;
    TypedInference(std::shared_ptr<const S> subtest, Start start) : subtest_(std::move(subtest)), start_(std::move(start)) {}

    void run(std::function<void(std::optional<outside::Error>)> completion) override {
        start_(slot_, [this, completion = std::move(completion)](outside::Result<O> output) {
            if (!output) return completion(output.error());
            output_ = std::move(*output);
            completion(std::nullopt);
        });
    }

    outside::Result<std::string> encodedResult(const KRTBulkIntelligenceInferenceRunRecord& run) const override {
        std::optional<M> metrics;
        if constexpr (std::is_same_v<Slot, M>) {
            if (*slot_) metrics = *slot_;  // a shared record: none while it is null
        } else {
            metrics = *slot_;
        }
        const KRTBulkIntelligenceInferenceSubtestResult<C, O, M> record(subtest_->subtestType(), run.error ? std::nullopt : output_, run.error,
                                                                      run.validatorResults, run.extractorResults, subtest_->configuration(),
                                                                      std::move(metrics), run.timings);
        auto document = record.encode();
        if (!document) return document.error();
        return KRTAgentControllerMetrics::encoder.encode(*document);
    }

private:
    std::shared_ptr<const S> subtest_;
    Start start_;
    std::shared_ptr<Slot> slot_ = std::make_shared<Slot>();
    std::optional<O> output_;
};
}  // namespace bulk_inference_coding

// A subtest of its own `Configuration`, `Output` and `Metrics` types (declared in `Self`), whose
// `runInference(controller, metrics, completion)` fills a `std::optional<Metrics>` slot and hands
// back an `Output`; its result record is the record of those three types.
template <typename Self>
class KRTBulkIntelligenceInferenceSubtestOf : public KRTBulkIntelligenceInferenceSubtest {
public:
    std::shared_ptr<Inference> makeInference(const std::shared_ptr<KRTBulkIntelligenceInferenceController>& controller) override {
        using C = typename Self::Configuration;
        using O = typename Self::Output;
        using M = typename Self::Metrics;
        auto self = std::static_pointer_cast<Self>(shared_from_this());
        return std::make_shared<bulk_inference_coding::TypedInference<Self, C, O, M, std::optional<M>>>(
            self, [self, controller](std::shared_ptr<std::optional<M>> metrics, std::function<void(outside::Result<O>)> completion) {
                self->runInference(controller, std::move(metrics), std::move(completion));
            });
    }
};

// One field of a comma-separated report: quoted, with its quotes doubled, when it holds a comma,
// a quote or a line break.
std::string KRTBulkIntelligenceInferenceCSVField(const std::string& text);
