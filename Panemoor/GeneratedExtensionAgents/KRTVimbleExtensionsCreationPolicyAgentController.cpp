/*
 * Decides whether a request to create or refine an extension may go ahead, by asking a
 * language-model agent for a PolicyResult. evaluateRequest sanitizes the page's domain first, then
 * the extension names, and only then runs the agent on the text from makePrompt.
 * fromGeneratedContent checks that the agent's verdict and error code fit together. Rate limiting
 * and safety rejections are turned into declined results, while other failures reach the caller as
 * errors. The state is shared with the callbacks, so an evaluation can finish after its controller
 * is gone.
 */
#include "Panemoor/GeneratedExtensionAgents/KRTVimbleExtensionsCreationPolicyAgentController.h"

#include <algorithm>

#include <mutex>

#include "Outside/Base/UUID.h"
#include "Outside/Velloway/AgentTools/VellowayIntelligenceLog.h"
#include "Outside/Velloway/Agents/KRTAgentControllerError.h"
#include "Panemoor/GeneratedExtensionAgents/KRTVimbleExtensionsAgentInstructions.h"
#include "Panemoor/GeneratedExtensionAgents/KRTVimbleExtensionsSanitizer.h"

using outside::Result;
using outside::log::Priv;
using outside::log::Pub;
using outside::lm::GenerationSchema;
using outside::lm::SchemaField;
using outside::lm::SchemaType;
using KRTVimbleExtensionsTools::GenerationError;
using Code = GenerationError::Code;
using PolicyController = KRTVimbleExtensionsCreationPolicyAgentController;

namespace {

const outside::log::Handle& policyLog() { return Velloway::intelligenceLog(); }

// These codes describe how a creation run failed, not why a request is refused, so the model may
// not choose them. allowedPolicyCodes takes everything else, which means a code newly added to
// GenerationError is open to the model unless it is listed here.
bool isNonPolicyCode(Code code) {
    return code == Code::implementationFailed || code == Code::validationFailed || code == Code::networkError || code == Code::rateLimited;
}

std::string allowedCodesText() {
    std::string text;
    for (auto code : KRTVimbleExtensionsPolicyResult::allowedPolicyCodes()) {
        if (!text.empty()) text += ", ";
        text += GenerationError::rawValue(code);
    }
    return text;
}

outside::Error invalidErrorCode(std::string description) {
    return outside::Error::withDescription(std::string(KRTVimbleExtensionsPolicyResult::kInvalidErrorCodeDomain), 1, std::move(description));
}

// Builds a refusal directly, without the checks in fromGeneratedContent. That is how the
// controller itself can decline with rateLimited, a code the model may not use.
KRTVimbleExtensionsPolicyResult declined(std::string reason, Code code) { return {std::move(reason), false, code}; }

}  // namespace

// The list is filtered once and keeps the order of allCases, which is also the order the model
// sees in the refusal texts.
const std::vector<Code>& KRTVimbleExtensionsPolicyResult::allowedPolicyCodes() {
    static const std::vector<Code> codes = [] {
        std::vector<Code> allowed;
        for (auto code : GenerationError::allCases())
            if (!isNonPolicyCode(code)) allowed.push_back(code);
        return allowed;
    }();
    return codes;
}

// The schema can only mark "errorCode" as optional. That it must be there for a refusal and absent
// for an approval is enforced in fromGeneratedContent.
GenerationSchema KRTVimbleExtensionsPolicyResult::generationSchema() {
    static const GenerationSchema schema(
        "PolicyResult", "",
        {SchemaField::required("reason", "Internal reasoning for the decision - detailed explanation of why the request was approved or denied.",
                               SchemaType::string()),
         SchemaField::required("approved", "Whether the request is allowed to proceed with creation or refinement.", SchemaType::boolean()),
         SchemaField::optional("errorCode", "The error case indicating why the request was declined. Omit if approved.",
                               outside::lm::GenerableTraits<Code>::schemaType())});
    return schema;
}

Result<KRTVimbleExtensionsPolicyResult> KRTVimbleExtensionsPolicyResult::fromGeneratedContent(const outside::lm::GeneratedContent& content) {
    auto reason = content.required<std::string>("reason");
    if (!reason) return std::move(reason).error();
    auto approved = content.required<bool>("approved");
    if (!approved) return std::move(approved).error();
    std::optional<Code> code;
    // A code that cannot be read leaves `code` empty, as if it had been omitted. With approved
    // false the answer is then refused below with the list of codes to choose from.
    if (auto read = content.optional<Code>("errorCode"); read) code = *read;
    // The refusals speak to the model: each says what to change in the answer.
    if (code && isNonPolicyCode(*code)) {
        policyLog().error("Invalid policy error code '{}' used in policy result", {Pub(std::string(GenerationError::rawValue(*code)))});
        return invalidErrorCode("'" + std::string(GenerationError::rawValue(*code)) + "' is not a valid policy error code. Use one of: " +
                                allowedCodesText() + ".");
    }
    // Exactly one of the two may hold, approval or a code. For example, approved true with
    // unsafeRequest is refused here, and approved false without a code on the next line, so a
    // result that passes always has a code when it is declined.
    if (*approved && code) return invalidErrorCode("'errorCode' must be omitted when approved is true.");
    if (!*approved && !code) return invalidErrorCode("'errorCode' is required when approved is false. Use one of: " + allowedCodesText() + ".");
    return KRTVimbleExtensionsPolicyResult{std::move(*reason), *approved, code};
}

// For a policy violation the text is the generation error's user message and `message` is not
// used. The encoded generation error goes along under "generationError", so a receiver can get the
// code back and not just the text. Other kinds carry only `message`.
outside::Error PolicyController::Error::toError() const {
    if (kind == Kind::policyViolation) {
        auto error = outside::Error::withDescription(std::string(kErrorDomain), static_cast<std::int64_t>(kind), generationError.userMessage());
        error.set("generationError", generationError.encode());
        return error;
    }
    return outside::Error::withDescription(std::string(kErrorDomain), static_cast<std::int64_t>(kind), message);
}

// Held by shared_ptr, by the controller and by the callbacks of a running evaluation. The
// environment is set in the constructor and only read afterwards, so it needs no lock; the mutex
// guards the two fields below it.
struct PolicyController::State {
    Environment environment;
    mutable std::mutex mutex;
    std::optional<KRTAgentController<PolicyResult>> agentController;
    std::optional<KRTAgentControllerMetrics> agentControllerMetrics;
};

PolicyController::KRTVimbleExtensionsCreationPolicyAgentController() : PolicyController(Environment{}) {}

PolicyController::KRTVimbleExtensionsCreationPolicyAgentController(Environment environment) : state_(std::make_shared<State>()) {
    // The queue is filled in before the environment is stored, because evaluateRequest posts its
    // answer to it without checking for null.
    if (!environment.queue) environment.queue = outside::dispatch::Queue::main();
    state_->environment = std::move(environment);
}

KRTAgentInstructionsPtr PolicyController::instructions() {
    static const auto instructions = makeVimbleExtensionsAgentInstructions("CreationPolicy", "creation-policy.md");
    return instructions;
}

// Gives the live numbers while an evaluation is under way, including the time spent sanitizing,
// and the kept ones after it has ended. Before the first evaluation there are none.
std::optional<KRTAgentControllerMetrics> PolicyController::metrics() const {
    std::lock_guard lock(state_->mutex);
    if (state_->agentController) return state_->agentController->metrics();
    return state_->agentControllerMetrics;
}

namespace {

// A store's name or a domain on one line: a line break in it could start a section of its own.
std::string policyPromptLine(std::string text) {
    // Each character is replaced by itself, so "\r\n" becomes two spaces and the length stays the
    // same.
    std::replace_if(text.begin(), text.end(), [](char c) { return c == '\n' || c == '\r'; }, ' ');
    return text;
}

}  // namespace

std::string PolicyController::makePrompt(const std::string& request, const std::vector<std::string>& names,
                                         const std::optional<std::string>& domain) {
    // With no context to set apart, the request goes out alone, without any heading.
    if (names.empty() && !domain) return request;
    std::string prompt;
    if (!names.empty()) {
        prompt += "# Wareyard Extensions\n\nExtensions available for this search:\n";
        // The line break comes before each name but the first, and one more follows the loop.
        // Names "A" and "B" give "- A", a line break, "- B" and a line break.
        for (std::size_t i = 0; i < names.size(); ++i) prompt += (i ? "\n- " : "- ") + policyPromptLine(names[i]);
        prompt += "\n";
    }
    // The domain and the names are shown to the model as data under their headings.
    if (domain) prompt += "\n# Current Page\n\n**Domain**: " + policyPromptLine(*domain) + "\n";
    // The request comes last, under its own heading and with its line breaks kept, unlike the
    // names and the domain.
    return prompt + "\n# User's Request\n\n" + request;
}

void PolicyController::evaluateRequest(std::string request, std::vector<std::string> wareyardExtensionNames, std::optional<std::string> domain,
                                       std::function<void(Result<PolicyResult>)> completion) {
    policyLog().debug("Evaluating Vimble Extension policy for prompt: '{}'", {Priv(request)});
    // The callbacks capture this pointer and not the controller, so they stay valid if the
    // controller is destroyed before the answer.
    auto state = state_;
    KRTAgentController<PolicyResult>::Configuration c{state->environment.model};
    c.cachePolicy = outside::lm::CachePolicy::PerSession;
    c.description = "Evaluates whether a user request for creating or refining a Lumora Web Extension is allowed.";
    c.instructions = instructions();
    c.toolChoice = outside::lm::ToolChoice::Automatic;
    c.parallelToolExecution = false;
    c.thoughtBudget = outside::lm::ThoughtBudget::Low;
    c.queue = state->environment.queue;
    KRTAgentController<PolicyResult> agent(std::move(c));
    {
        // Stored before the sanitizing starts, so metrics() already finds an agent while the run
        // is still being prepared.
        std::lock_guard lock(state->mutex);
        state->agentController = agent;
    }
    // Every exit: the agent is finished and its metrics kept before the caller hears the outcome.
    auto end = [state, agent, completion = std::move(completion)](Result<PolicyResult> outcome) mutable {
        // The live agent is dropped and its metrics kept under one lock, so metrics() never falls
        // between the two. The completion is posted to the queue after the lock is released, so a
        // caller may ask for metrics() from within it. It is moved out on the way, so each copy of
        // `end` can answer only once.
        agent.finish();
        {
            std::lock_guard lock(state->mutex);
            state->agentController.reset();
            state->agentControllerMetrics = agent.metrics();
        }
        state->environment.queue->async([completion = std::move(completion), outcome = std::move(outcome)]() mutable { completion(std::move(outcome)); });
    };
    auto requestIdentifier = outside::UUID::random();
    const auto& model = state->environment.model;

    auto run = [agent, request, end](std::vector<std::string> names, std::optional<std::string> domain) mutable {
        agent.runFirst(makePrompt(request, names, domain), [end](Result<std::optional<PolicyResult>> result) mutable {
            // There are three outcomes: a result, which ends the evaluation whether approved or
            // declined; a success without a value, which becomes evaluationFailed; and an error,
            // which is looked at more closely below.
            if (result && *result) {
                if (!(*result)->approved)
                    policyLog().info("Vimble Extension policy agent declined with error {}: {}",
                                     {Pub(GenerationError::rawValue((*result)->errorCode.value_or(Code::unknown))), Priv((*result)->reason)});
                return end(std::move(**result));
            }
            outside::Error error;
            if (result) {
                policyLog().error("Vimble Extension policy agent returned no result");
                error = Error{Error::Kind::evaluationFailed, {}, "Vimble Extension policy agent returned no result"}.toError();
            } else {
                error = result.error();
                // These two agent errors are reported as a declined result, so the caller handles
                // them like any refusal. Any other error keeps its own form and is passed on.
                if (auto agentError = KRTAgentControllerError::fromError(error)) {
                    if (agentError->kind() == KRTAgentControllerError::Kind::rateLimited)
                        return end(declined("Vimble Extension policy rate limited", Code::rateLimited));
                    if (agentError->kind() == KRTAgentControllerError::Kind::safetyRejected)
                        return end(declined("Vimble Extension policy rejected by safety guardrails", Code::unsafeRequest));
                }
            }
            policyLog().error("Vimble Extension policy agent threw error: {}", {Pub(error.localizedDescription())});
            end(std::move(error));
        });
    };

    // The names are sanitized all at once; those that pass join in the order they finish.
    struct Names {
        std::mutex mutex;
        std::vector<std::string> passed;
        std::size_t pending = 0;
        std::optional<std::string> domain;
    };
    auto names = std::make_shared<Names>();
    // The count is set in full before any name is sent off. Counting up inside the loop could
    // reach zero too early if a sanitizer call answered at once. It is also read before the next
    // statement moves the vector away.
    names->pending = wareyardExtensionNames.size();
    auto sanitizeNames = [names, requestIdentifier, model, run, wareyardExtensionNames = std::move(wareyardExtensionNames)]() mutable {
        // Without names no callback would ever bring `pending` to zero, so the agent is started
        // directly.
        if (wareyardExtensionNames.empty()) return run({}, names->domain);
        for (auto& name : wareyardExtensionNames) {
            KRTVimbleExtensionsSanitizer::sanitizeInput(std::move(name), requestIdentifier, model, [names, run](Result<std::string> sanitized) mutable {
                std::unique_lock lock(names->mutex);
                // A name that fails is left out and the evaluation goes on without it. With three
                // names of which one fails, `pending` goes 3, 2, 1, 0 and the last callback runs
                // the agent with two names; if all fail, it runs with none.
                if (sanitized) names->passed.push_back(std::move(*sanitized));
                if (--names->pending != 0) return;
                auto passed = std::move(names->passed);
                // Unlocked before the agent starts, so the lock is not held during a call into
                // other code. The domain can be read without it, because it was written before the
                // first name was sent off.
                lock.unlock();
                run(std::move(passed), names->domain);
            });
        }
    };
    if (!domain) return sanitizeNames();
    KRTVimbleExtensionsSanitizer::sanitizeInput(std::move(*domain), requestIdentifier, model,
                                                [names, end, sanitizeNames](Result<std::string> sanitized) mutable {
        if (!sanitized) {
            policyLog().error("Input sanitization failed for domain during policy evaluation: {}", {Pub(sanitized.error().localizedDescription())});
            // A domain that fails ends the evaluation as a refusal before the agent has run,
            // whereas a failing name is only dropped.
            return end(declined("Input sanitization failed", Code::unsafeRequest));
        }
        // The domain must be in place before sanitizeNames, since the run reads it from `names`
        // when the last name is done.
        names->domain = std::move(*sanitized);
        sanitizeNames();
    });
}
