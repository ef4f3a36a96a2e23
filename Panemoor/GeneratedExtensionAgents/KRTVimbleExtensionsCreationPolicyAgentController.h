// The policy check that runs before any extension is generated or refined: a model is shown the
// person's request, the store extensions already found for it and the current page's domain,
// and answers whether the request may proceed (PolicyResult). A rate limit, a guardrail refusal
// and a domain that fails the input sanitizer become declined results; other failures are errors
// and mean no decision was made.
//
// One evaluation at a time per object; callers make a new one per request. Not thread-safe
// beyond that. The completion runs on the environment's queue (the main queue by default).
#pragma once

#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "Outside/Base/Error.h"
#include "Outside/Base/Result.h"
#include "Outside/Dispatch/Queue.h"
#include "Outside/Velloway/Agents/KRTAgentController.h"
#include "Panemoor/VimbleExtensionsController/KRTVimbleExtensionsTools.h"

struct KRTVimbleExtensionsPolicyResult {
    std::string reason;
    bool approved = false;
    std::optional<KRTVimbleExtensionsTools::GenerationError::Code> errorCode;

    bool operator==(const KRTVimbleExtensionsPolicyResult&) const = default;

    static outside::lm::GenerationSchema generationSchema();
    // Refuses (InvalidErrorCode, its description addressed to the model) a code that is not a
    // policy code, a code on an approval and a refusal without a code.
    static outside::Result<KRTVimbleExtensionsPolicyResult> fromGeneratedContent(const outside::lm::GeneratedContent& content);

    static constexpr std::string_view kInvalidErrorCodeDomain = "KRTVimbleExtensionsPolicyResult.InvalidErrorCode";
    // The thirteen codes a refusal may give, in declaration order.
    static const std::vector<KRTVimbleExtensionsTools::GenerationError::Code>& allowedPolicyCodes();
};

class KRTVimbleExtensionsCreationPolicyAgentController {
public:
    using PolicyResult = KRTVimbleExtensionsPolicyResult;

    struct Error {
        enum class Kind { policyViolation = 1, evaluationFailed = 2 };
        static constexpr std::string_view kErrorDomain = "KRTVimbleExtensionsCreationPolicyAgentController.Error";
        Kind kind = Kind::evaluationFailed;
        KRTVimbleExtensionsTools::GenerationError generationError;  // policyViolation
        std::string message;                                         // evaluationFailed
        // policyViolation: the code's user message; evaluationFailed: the message.
        outside::Error toError() const;
    };

    struct Environment {
        KRTAgentControllerModel model = KRTAgentControllerModel::vimbleExtensions();
        outside::dispatch::QueuePtr queue = nullptr;
    };

    KRTVimbleExtensionsCreationPolicyAgentController();
    explicit KRTVimbleExtensionsCreationPolicyAgentController(Environment environment);

    void evaluateRequest(std::string request, std::vector<std::string> wareyardExtensionNames, std::optional<std::string> domain,
                         std::function<void(outside::Result<PolicyResult>)> completion);

    // The running agent's metrics, else those of the last evaluation.
    std::optional<KRTAgentControllerMetrics> metrics() const;

    static KRTAgentInstructionsPtr instructions();

    // The prompt for the request, the sanitized names (in the given order) and the sanitized domain.
    static std::string makePrompt(const std::string& request, const std::vector<std::string>& names, const std::optional<std::string>& domain);

private:
    struct State;
    std::shared_ptr<State> state_;
};
