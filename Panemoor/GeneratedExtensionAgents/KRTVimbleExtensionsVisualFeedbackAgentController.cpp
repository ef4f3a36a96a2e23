/*
 * Shows a model a screenshot taken before an extension ran and two taken after it, and turns the
 * answer into a verdict. evaluate() keeps one agent controller open across calls: until a turn has
 * succeeded it sends the whole prompt, and after that only the new after screenshots. finish()
 * takes the controller out, keeps its metrics and clears the turn flag. The controller, the
 * metrics and the flag live in a shared state under one mutex, which is released before a turn is
 * run or the controller is finished.
 */
#include "Panemoor/GeneratedExtensionAgents/KRTVimbleExtensionsVisualFeedbackAgentController.h"

#include <cstdint>
#include <mutex>

#include "Outside/Velloway/AgentTools/VellowayIntelligenceLog.h"
#include "Outside/Velloway/Agents/KRTAgentControllerError.h"
#include "Panemoor/GeneratedExtensionAgents/KRTVimbleExtensionsAgentInstructions.h"

using outside::Result;
using outside::log::Priv;
using outside::log::Pub;
using outside::lm::GenerationSchema;
using outside::lm::SchemaField;
using outside::lm::SchemaType;
using VisualFeedbackAgent = KRTVimbleExtensionsVisualFeedbackAgentController;
using SharedData = outside::Value::SharedData;

namespace {

const outside::log::Handle& visualFeedbackLog() { return Velloway::intelligenceLog(); }

const char* visualFeedbackFlag(bool value) { return value ? "true" : "false"; }

// What a rate limit or a refusal of the guardrails answers: no visible change, not passed.
VisualFeedbackResult visualFeedbackDeclinedResult() { return {"", false, VisualFeedbackReason::noVisibleChange}; }

// The label and identifier of one after section.
struct VisualFeedbackSection {
    // The heading above the image, without the leading "# ", which makePrompt() adds.
    std::string label;
    // Names the image in the prompt. Images with equal bytes share one identifier, so the model
    // can tell that they are the same picture.
    std::string identifier;
};

}  // namespace

std::string_view rawValue(VisualFeedbackReason reason) { return outside::lm::generableRawValue(reason); }

// The inverse of rawValue(). The match is exact, case included; other text gives no reason, and
// fromGeneratedContent() then fills one in.
std::optional<VisualFeedbackReason> visualFeedbackReasonFromRawValue(std::string_view raw) {
    for (const auto& [reason, text] : outside::lm::GenerableCases<VisualFeedbackReason>::cases)
        if (text == raw) return reason;
    return std::nullopt;
}

// The field names must stay the same as those fromGeneratedContent() reads. Only `passed` is
// required, because it is the one field that has no fallback there.
GenerationSchema VisualFeedbackResult::generationSchema() {
    static const GenerationSchema schema(
        "VisualFeedbackResult", "",
        {SchemaField::optional("summary",
                               "One sentence describing what changed visually (or did not change) between the before and after screenshots.",
                               SchemaType::string()),
         SchemaField::required("passed",
                               "Whether the extension visually achieves the user's request. True if the visual change is clearly applied in "
                               "the after screenshot.",
                               SchemaType::boolean()),
         SchemaField::optional("reason", "The single classification that best describes the visual comparison result.",
                               outside::lm::GenerableTraits<VisualFeedbackReason>::schemaType())});
    return schema;
}

// Fails only when `passed` cannot be read. For example, passed=true with an unknown reason becomes
// appliedOnLoad, and passed=false with neither reason nor summary becomes noVisibleChange with an
// empty summary.
Result<VisualFeedbackResult> VisualFeedbackResult::fromGeneratedContent(const outside::lm::GeneratedContent& content) {
    std::string summary;
    if (auto read = content.optional<std::string>("summary"); read && *read) summary = std::move(**read);
    auto passed = content.required<bool>("passed");
    if (!passed) return std::move(passed).error();
    std::optional<VisualFeedbackReason> reason;
    // Read as a plain string and then looked up, so that a missing, unknown or non-string reason
    // reaches the fallback below instead of failing the whole verdict.
    if (const auto* value = content.value().find("reason"); value && value->asString())
        reason = visualFeedbackReasonFromRawValue(*value->asString());
    if (!reason) {
        // The verdict stands as the model gave it; only the classification is filled in.
        const auto fallback = *passed ? VisualFeedbackReason::appliedOnLoad : VisualFeedbackReason::noVisibleChange;
        visualFeedbackLog().error("Visual feedback model didn't produce a valid VisualFeedbackReason; keeping passed={}, reason={}",
                                  {outside::log::Pub(*passed ? "true" : "false"), outside::log::Pub(std::string(rawValue(fallback)))});
        return VisualFeedbackResult{std::move(summary), *passed, fallback};
    }
    return VisualFeedbackResult{std::move(summary), *passed, *reason};
}

outside::Error VisualFeedbackAgent::Error::toError() const {
    return outside::Error::withDescription(std::string(kErrorDomain), static_cast<std::int64_t>(Kind::evaluationFailed), message);
}

// Held by shared pointer, because the completion of a running turn uses it and may arrive after
// the agent object is gone.
struct VisualFeedbackAgent::State {
    Environment environment;
    // Guards the three members below.
    mutable std::mutex mutex;
    // The open conversation: created by the first evaluate() and emptied by finish().
    std::optional<KRTAgentController<VisualFeedbackResult>> agentController;
    // Metrics of the last finished conversation, empty until finish() has closed one.
    std::optional<KRTAgentControllerMetrics> agentControllerMetrics;
    // Set by a successful reply, even one without a verdict, and cleared by finish(). A failed
    // first turn leaves it false, so the next call sends the whole prompt again.
    bool hasSentInitialTurn = false;
};

VisualFeedbackAgent::KRTVimbleExtensionsVisualFeedbackAgentController() : VisualFeedbackAgent(Environment{}) {}

VisualFeedbackAgent::KRTVimbleExtensionsVisualFeedbackAgentController(Environment environment) : state_(std::make_shared<State>()) {
    // Settled here once, so evaluate() can hand the queue on without testing it.
    if (!environment.queue) environment.queue = outside::dispatch::Queue::global();
    state_->environment = std::move(environment);
}

// An agent dropped with a conversation open ends it, so no model session outlives its owner.
VisualFeedbackAgent::~KRTVimbleExtensionsVisualFeedbackAgentController() { finish(); }

KRTAgentInstructionsPtr VisualFeedbackAgent::instructions() {
    // Built on first use and then shared by all agents; initialization of a local static is
    // thread-safe.
    static const auto instructions = makeVimbleExtensionsAgentInstructions("VisualFeedback", "visual-feedback.md");
    return instructions;
}

std::optional<KRTAgentControllerMetrics> VisualFeedbackAgent::metrics() const {
    std::lock_guard lock(state_->mutex);
    // An open conversation takes precedence over the saved metrics, so the figures of an earlier
    // one are hidden while a new one runs.
    if (state_->agentController) return state_->agentController->metrics();
    return state_->agentControllerMetrics;
}

bool VisualFeedbackAgent::hasSentInitialTurn() const {
    std::lock_guard lock(state_->mutex);
    return state_->hasSentInitialTurn;
}

// Does nothing when no conversation is open, so it may be called repeatedly, and the destructor
// may follow an explicit call. Earlier metrics are then kept.
void VisualFeedbackAgent::finish() {
    std::optional<KRTAgentController<VisualFeedbackResult>> controller;
    {
        std::lock_guard lock(state_->mutex);
        if (!state_->agentController) return;
        controller = std::move(state_->agentController);
        // Moving from an optional leaves it engaged with a moved-from value. Without the reset,
        // evaluate() and metrics() would take that husk for an open conversation.
        state_->agentController.reset();
        state_->agentControllerMetrics = controller->metrics();
        state_->hasSentInitialTurn = false;
    }
    // Called after the mutex is released: a completion run from inside this call would lock the
    // same mutex, which is not recursive.
    controller->finish();
}

std::string VisualFeedbackAgent::screenshotDigest(const outside::Data& png) {
    // FNV-1a over the bytes: equal screenshots get equal digests in every run.
    std::uint64_t hash = 14695981039346656037ull;
    for (std::uint8_t byte : png) {
        hash ^= byte;
        // The product wraps modulo 2^64, which is well defined for unsigned integers and part of
        // the hash.
        hash *= 1099511628211ull;
    }
    // Printed as a signed number, so a digest may begin with a minus sign: empty data leaves the
    // starting value, which prints as -3750763034362895579.
    return std::to_string(static_cast<std::int64_t>(hash));
}

// Builds the prompt as alternating text and image components. The three pointers must not be null,
// since their contents are compared first.
std::vector<VisualFeedbackAgent::PromptComponent> VisualFeedbackAgent::makePrompt(bool initialTurn, const std::string& userPrompt, const std::string& domain,
                                                      const SharedData& before, const SharedData& afterLoad, const SharedData& afterClick) {
    // These compare the PNG bytes, not the pixels, so one picture encoded in two ways counts as a
    // change.
    const bool afterLoadSameAsBefore = *afterLoad == *before;
    const bool afterClickSameAsLoad = *afterClick == *afterLoad;
    const bool afterClickSameAsBefore = *afterClick == *before;
    VisualFeedbackSection load = afterLoadSameAsBefore
                       ? VisualFeedbackSection{"AFTER (load) Screenshot (identical to BEFORE — no change on load):", "before"}
                       : VisualFeedbackSection{"AFTER (load) Screenshot (page with extension loaded, no user interaction):",
                                 "after-load-" + screenshotDigest(*afterLoad)};
    // With before A and load B, a click screenshot equal to A is named "before", one equal to B
    // takes the load's identifier, and a third picture C gets its own digest.
    VisualFeedbackSection click;
    if (afterClickSameAsBefore)
        click = {"AFTER (click) Screenshot (identical to BEFORE — clicking toggled the extension off; consider `toggledOnClick`):", "before"};
    else if (afterClickSameAsLoad)
        click = {"AFTER (click) Screenshot (identical to AFTER (load) — no further change on click; consider `appliedOnLoad`):", load.identifier};
    else
        click = {"AFTER (click) Screenshot (page after one click on the extension's action button):", "after-click-" + screenshotDigest(*afterClick)};

    auto text = [](std::string t) { return PromptComponent{std::move(t), nullptr, {}}; };
    auto image = [](const SharedData& png, std::string identifier) { return PromptComponent{{}, png, std::move(identifier)}; };
    // The conversation already holds the domain, the request and the before screenshot, so a later
    // turn leaves them out; `before` then serves only for the comparisons above. A changed request
    // or domain is not sent on such a turn, so call finish() before evaluating another one.
    if (!initialTurn)
        return {text("# NEW " + load.label + "\n"), image(afterLoad, load.identifier), text("\n# NEW " + click.label + "\n"),
                image(afterClick, click.identifier)};
    return {text("# Current Page\n\n**Domain**: " + domain + "\n\n# User's Request\n\n" + userPrompt +
                 "\n\n# BEFORE Screenshot (original page without extension):\n"),
            image(before, "before"),
            text("\n# " + load.label + "\n"),
            image(afterLoad, load.identifier),
            text("\n# " + click.label + "\n"),
            image(afterClick, click.identifier)};
}

// Runs one turn of the conversation and answers with a verdict, a declined result or an error.
void VisualFeedbackAgent::evaluate(std::string userPrompt, std::string domain, outside::Data beforeScreenshot, outside::Data afterLoadScreenshot,
                     outside::Data afterClickScreenshot, std::function<void(Result<VisualFeedbackResult>)> completion) {
    // Shared and const, so the prompt components can refer to the screenshots without copying the
    // image bytes.
    auto before = std::make_shared<const outside::Data>(std::move(beforeScreenshot));
    auto afterLoad = std::make_shared<const outside::Data>(std::move(afterLoadScreenshot));
    auto afterClick = std::make_shared<const outside::Data>(std::move(afterClickScreenshot));
    visualFeedbackLog().debug("Evaluating visual feedback for Vimble Extension prompt: '{}'; afterLoadSameAsBefore={}, afterClickSameAsLoad={}, "
                        "afterClickSameAsBefore={}",
                        {Priv(userPrompt), Pub(visualFeedbackFlag(*afterLoad == *before)), Pub(visualFeedbackFlag(*afterClick == *afterLoad)),
                         Pub(visualFeedbackFlag(*afterClick == *before))});
    auto state = state_;
    std::optional<KRTAgentController<VisualFeedbackResult>> agent;
    bool initialTurn = false;
    {
        std::lock_guard lock(state->mutex);
        // The environment's model and queue are read only when a conversation is opened; later
        // turns keep that configuration.
        if (!state->agentController) {
            KRTAgentController<VisualFeedbackResult>::Configuration c{state->environment.model};
            c.cachePolicy = outside::lm::CachePolicy::PerSession;
            c.description =
                "Evaluates whether a Lumora Web Extension achieves the user's requested visual change by comparing before and after screenshots.";
            c.instructions = instructions();
            c.toolChoice = outside::lm::ToolChoice::Automatic;
            c.parallelToolExecution = false;
            c.thoughtBudget = outside::lm::ThoughtBudget::Low;
            c.queue = state->environment.queue;
            state->agentController.emplace(std::move(c));
        }
        // Copied out so that runFirst() is called without the mutex, which its completion locks.
        agent = state->agentController;
        initialTurn = !state->hasSentInitialTurn;
    }
    outside::lm::Prompt prompt;
    for (auto& component : makePrompt(initialTurn, userPrompt, domain, before, afterLoad, afterClick)) {
        if (component.isImage()) prompt.addPNGImage(std::move(component.png), std::move(component.imageIdentifier));
        else prompt.addText(std::move(component.text));
    }
    agent->runFirst(std::move(prompt), [state, completion = std::move(completion)](Result<std::optional<VisualFeedbackResult>> result) {
        outside::Error error;
        if (result) {
            {
                std::lock_guard lock(state->mutex);
                state->hasSentInitialTurn = true;
            }
            // A run can succeed and still bring no verdict. That case becomes an evaluationFailed
            // error below.
            if (*result) {
                const auto& verdict = **result;
                visualFeedbackLog().debug("Visual feedback result: {}; passed={}, reason={}",
                                    {Priv(verdict.summary), Pub(visualFeedbackFlag(verdict.passed)), Pub(rawValue(verdict.reason))});
                return completion(std::move(**result));
            }
            visualFeedbackLog().error("Visual feedback agent returned no result");
            error = Error{"Visual feedback agent returned no result"}.toError();
        } else {
            error = result.error();
            // Only a rate limit and a safety refusal are turned into results, which reach the
            // caller as a success with passed=false. Other errors go on unchanged to the common
            // end. In either case the conversation stays open and the turn flag keeps its value.
            if (auto agentError = KRTAgentControllerError::fromError(error)) {
                if (agentError->kind() == KRTAgentControllerError::Kind::rateLimited) {
                    visualFeedbackLog().error("Visual feedback evaluation rate limited");
                    return completion(visualFeedbackDeclinedResult());
                }
                if (agentError->kind() == KRTAgentControllerError::Kind::safetyRejected) {
                    visualFeedbackLog().error("Visual feedback evaluation rejected by safety guardrails");
                    return completion(visualFeedbackDeclinedResult());
                }
            }
        }
        // Both the missing verdict and the remaining errors end here, so each is logged with its
        // description before it is handed on.
        visualFeedbackLog().error("Visual feedback agent threw error: {}", {Pub(error.localizedDescription())});
        completion(std::move(error));
    });
}
