// The generated extensions subtest: on the opened pages it finds which store items already offer
// a matching extension (a store search, then one request to the store's item lookup endpoint),
// asks the creation policy, lets the generated-extensions controller write the extension into a
// database of the run's own, reports the extension's archive and snapshots of the page, loads
// the extension into the host's web extension controller, performs its default action, and
// unloads it again. The output names the extension, or says why there was none.
//
// The lookup sends only the found items' numeric identifiers, as the one query value "id"; the
// session is ephemeral and adds no header of its own.
//
// Main queue only.
#pragma once

#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include <nlohmann/json.hpp>

#include "Outside/Base/Result.h"
#include "Outside/Base/URL.h"
#include "Outside/Base/URLSession.h"
#include "Panemoor/BulkInference/KRTBulkIntelligenceInferenceSubtest.h"
#include "Outside/Velloway/Agents/KRTAgentControllerMetrics.h"
#include "Panemoor/GeneratedExtensionAgents/KRTVimbleExtensionsCreationPolicyAgentController.h"
#include "Panemoor/GeneratedExtensionAgents/KRTWareyardExtensionSearchController.h"
#include "Panemoor/VimbleExtensionsController/KRTVimbleExtensionsController.h"
#include "Panemoor/VimbleExtensionsController/KRTVimbleExtensionsTools.h"

class KRTVimbleExtension;

class KRTVimbleExtensionsSubtest : public KRTBulkIntelligenceInferenceJSONSubtest {
public:
    class Configuration : public KRTBulkIntelligenceInferenceSubtestConfiguration {
    public:
        // "pages" and "prompt" are required; the three script lists are optional.
        static outside::Result<Configuration> decode(const nlohmann::ordered_json& json);
        std::vector<KRTBulkIntelligenceInferencePagePtr> pages() const override { return pages_; }
        const std::string& prompt() const { return prompt_; }

    private:
        std::vector<KRTBulkIntelligenceInferencePagePtr> pages_;
        std::string prompt_;
    };

    struct Output {
        struct WareyardResult {
            std::int64_t id = 0;
            std::string name;
            std::string description;
            friend bool operator==(const WareyardResult&, const WareyardResult&) = default;
        };

        // The one rule every output is made by: success exactly with an extension; the message
        // given, else the error code's message to the person, else empty; the code and reason
        // only with an error.
        static Output make(const KRTVimbleExtension* extension, std::optional<std::string> message,
                           const std::optional<KRTVimbleExtensionsTools::GenerationError>& error,
                           std::vector<WareyardResult> wareyardResults);
        // A request the creation policy did not approve: its code ("unknown" when it gave none)
        // and its reason.
        static Output refused(std::optional<KRTVimbleExtensionsTools::GenerationError::Code> code, std::string reason,
                              std::vector<WareyardResult> wareyardResults);
        // Absent members are left out, never written as null.
        nlohmann::ordered_json encode() const;

        bool success = false;
        std::optional<std::string> extensionName;
        std::optional<std::string> extensionDescription;
        std::string message;
        std::optional<std::string> errorCode;
        std::optional<std::string> failureReason;
        std::vector<WareyardResult> wareyardResults;
    };

    using AgentMetrics = std::map<std::string, KRTAgentControllerMetrics>;
    // The run's metrics once the policy was asked: the generated-extensions controller's
    // `agentMetrics` over the run's own, then "policy" from the run's policy agent (its running
    // agent controller's metrics, else those it kept), or no "policy" entry at all when it has
    // none.
    static void collectAgentMetrics(AgentMetrics& into, const KRTVimbleExtensionsController& extensionsController,
                                    const KRTVimbleExtensionsCreationPolicyAgentController& policyAgent);
    // The run's answers to the generated-extensions controller (a VimbleExtensionsControllerDelegate).
    static std::shared_ptr<KRTVimbleExtensionsControllerDelegate> makeControllerDelegate(std::shared_ptr<KRTWebExtensionsController> webExtensionsController);
    // The merge itself: the controller's entries win a shared key, then "policy" set or removed.
    static void mergeAgentMetrics(AgentMetrics& into, const AgentMetrics& controllerAgentMetrics,
                                  std::optional<KRTAgentControllerMetrics> policyMetrics);

    using WareyardResults = std::vector<Output::WareyardResult>;
    using LookupCompletion = std::function<void(outside::Result<WareyardResults>)>;

    // The store's item lookup endpoint.
    static const outside::URL& defaultLookupEndpoint();
    // The lookup request for the found items: the endpoint with the one query item "id", the
    // store identifiers of the items that have one, in the items' order, joined by ",".
    static std::optional<outside::URL> lookupURL(const outside::URL& endpoint, const KRTWareyardExtensionSearchController::Apps& apps);
    // The results of a lookup answer, in its order: a transport error as it came, a bad server
    // response for any status but 200, a decoding error for a body without "results" or with an
    // entry missing "trackId", "trackName" or "description".
    static outside::Result<WareyardResults> wareyardResultsFromLookup(const outside::DataTaskResult& answer);
    // Searches the store for the prompt, then looks the found items up over a session of its own;
    // the completion runs on the main queue. A failed search makes no lookup request.
    static void lookUpWareyardResults(KRTWareyardExtensionSearchController& searchController, const std::string& prompt,
                                      const outside::URL& endpoint, LookupCompletion completion);

    // What every run of the process uses: the store search's model and store, the lookup
    // endpoint. The generated-extensions controller runs its own agents on the configured model,
    // and the creation policy agent is made by the run, without arguments: it runs on the
    // configured model too.
    struct Environment {
        KRTWareyardExtensionSearchController::Environment search;
        outside::URL lookupEndpoint = defaultLookupEndpoint();
    };
    static Environment& environment();

    static constexpr const char* kNoExtensionMessage = "Extension creation completed without producing an extension.";
    static constexpr const char* kNoContextMessage = "Extension creation completed but extension context can't be created.";

    explicit KRTVimbleExtensionsSubtest(Configuration configuration) : configuration_(std::move(configuration)) {}

    KRTBulkIntelligenceInferenceSubtestType subtestType() const override { return KRTBulkIntelligenceInferenceSubtestType::vimbleExtensions; }
    bool allowsContentJavaScript() const override { return true; }
    const Configuration& configuration() const override { return configuration_; }
    void runInference(const std::shared_ptr<KRTBulkIntelligenceInferenceController>& controller, MetricsSlot metrics,
                      InferenceCompletion completion) override;

    // The width, in points, the engine draws the run's snapshots at.
    static constexpr double kSnapshotWidth = 1024;
    // The engine's snapshot as the run reports it: a PNG in sRGB, at the size the engine drew
    // it; the engine's bytes as they came when they do not decode.
    static outside::Data snapshotPNG(outside::Data engineBytes);
    // A host that answered with neither an object nor an error.
    static outside::Error hostGaveNothingError(const std::string& what);

private:
    // What the run answers the generated-extensions controller: the host's one web extensions
    // controller, and yes to every creation and refinement, from a task of its own (after the
    // question has returned).
    class VimbleExtensionsControllerDelegate : public KRTVimbleExtensionsControllerDelegate {
    public:
        explicit VimbleExtensionsControllerDelegate(std::shared_ptr<KRTWebExtensionsController> webExtensionsController)
            : webExtensionsController_(std::move(webExtensionsController)) {}
        std::vector<std::shared_ptr<KRTWebExtensionsController>> allWebExtensionsControllers(KRTVimbleExtensionsController&) override;
        void didRequestAuthorizationForExtensionCreation(KRTVimbleExtensionsController&, std::function<void(bool)> completion) override;
        void didRequestAuthorizationForExtensionRefinement(KRTVimbleExtensionsController&, std::function<void(bool)> completion) override;

    private:
        std::shared_ptr<KRTWebExtensionsController> webExtensionsController_;
    };

    // The body of the lookup endpoint's answer: "results", each entry with "trackId",
    // "trackName" and "description"; other keys are ignored, a missing or mistyped one fails
    // the whole body.
    struct AppDetailsLookupResponse {
        struct Result {
            std::int64_t id = 0;
            std::string name;
            std::string description;
        };
        std::vector<Result> results;
        static outside::Result<AppDetailsLookupResponse> decode(const outside::Data& body);
    };

    Configuration configuration_;
};
