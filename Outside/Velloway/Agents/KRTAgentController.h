// The language-model agent controller that every agent runs on: one conversation with a
// model, the agent's instructions and tools, run turn by turn until the model answers or the
// agent's owner calls finish().
//
// - Text output (KRTAgentController<std::string>): runTranscript() runs from the user's prompt
//   until the model stops calling tools (or finish()), and gives the model's final text.
// - Structured output (KRTAgentController<Record>, Record a generable record): runFirst() gives
//   the first structured answer, or nothing when the owner finished the agent first; a later
//   call continues the same conversation.
//
// The run is bounded: `remainingToolCallCount` caps the tool calls over the controller's life
// (the call past it ends the run with reasoningLimitExceeded), and `totalTimeout` counts on the
// dispatch clock from the first run's start (past it the run ends with timedOut). A failed model
// turn of a passing kind (unreachable service, server failure, malformed answer, a turn that
// timed out) is tried again up to `retryInferenceErrors` times, 0.5 s apart and more each time.
// An agent given instructions that cannot be read does not run without them.
// Model errors reach the owner as KRTAgentControllerError where they are of its kinds, else
// unchanged. The input sanitizer sees the prompt and the output sanitizer the answer; either
// refusing or failing ends the run with its error.
//
// Thread-safe. A handle: copies share one controller. Completions run on `queue` (the main
// queue when none is given).
#pragma once

#include <concepts>
#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "Outside/Base/Result.h"
#include "Outside/Dispatch/Queue.h"
#include "Outside/LanguageModel/Generable.h"
#include "Outside/LanguageModel/GeneratedContent.h"
#include "Outside/LanguageModel/GenerationOptions.h"
#include "Outside/LanguageModel/GenerationSchema.h"
#include "Outside/LanguageModel/Prompt.h"
#include "Outside/LanguageModel/Tool.h"
#include "Outside/Velloway/Agents/KRTAgentControllerError.h"
#include "Outside/Velloway/Agents/KRTAgentControllerMetrics.h"
#include "Outside/Velloway/Agents/KRTAgentControllerModel.h"
#include "Outside/Velloway/Agents/KRTAgentInstructions.h"
#include "Outside/Velloway/Agents/KRTAgentSpan.h"

namespace Velloway {

// Errors of the controller itself (not of the model).
inline constexpr std::string_view kAgentControllerErrorDomain = "Velloway.AgentController";
enum class AgentControllerErrorCode : std::int64_t {
    finished = 1,        // a run was asked for after finish()
    alreadyRunning = 2,  // a run was asked for while one runs
    invalidTools = 3,    // two tools share a name, or a name is not a valid tool name
    instructionsUnavailable = 4,  // the agent has instructions, but their text cannot be read
};

struct RunSteps;

class AgentControllerCore : public std::enable_shared_from_this<AgentControllerCore> {
public:
    // In the order of the controller's initializer.
    struct Configuration {
        KRTAgentControllerModel model;
        std::optional<outside::lm::CachePolicy> cachePolicy = {};
        std::optional<std::string> name = {};
        std::optional<std::string> description = {};
        KRTAgentInstructionsPtr instructions = nullptr;
        std::vector<std::shared_ptr<outside::lm::Tool>> tools = {};
        std::optional<outside::lm::ToolChoice> toolChoice = {};
        std::optional<bool> parallelToolExecution = {};
        std::optional<double> temperature = {};
        std::optional<outside::lm::SamplingStrategy> samplingStrategy = {};
        outside::lm::ThoughtBudget thoughtBudget = outside::lm::ThoughtBudget::None;
        std::optional<outside::dispatch::Duration> totalTimeout = {};
        std::optional<std::int64_t> remainingToolCallCount = {};
        // The most one tool call's arguments may hold (the session's own default when absent):
        // a larger call is refused, and not kept in the conversation.
        std::optional<std::size_t> maximumToolCallArgumentBytes = {};
        std::optional<int> retryInferenceErrors = {};
        outside::dispatch::QueuePtr queue = nullptr;
        // Whether the owner is to save this agent's metrics when a run ends.
        bool shouldSaveMetrics = false;
    };

    static std::shared_ptr<AgentControllerCore> make(Configuration configuration);
    ~AgentControllerCore();

    void runText(outside::lm::Prompt prompt, std::function<void(outside::Result<std::string>)> completion);
    void runStructured(outside::lm::Prompt prompt, outside::lm::GenerationSchema schema,
                       std::function<void(outside::Result<std::optional<outside::lm::GeneratedContent>>)> completion);
    void finish();
    bool isFinished() const;
    KRTAgentControllerMetrics metrics() const;
    const KRTAgentControllerModel& model() const;
    bool shouldSaveMetrics() const;
    void addTranscriptEventEntryToMetrics(const std::function<KRTAgentTranscriptEventEntry()>& entry);
    void addSpanToMetrics(const std::function<KRTAgentSpan()>& span);
    std::optional<outside::dispatch::Duration> totalTimeout() const;
    void setTotalTimeout(std::optional<outside::dispatch::Duration> timeout);
    std::optional<std::int64_t> remainingToolCallCount() const;
    void setRemainingToolCallCount(std::optional<std::int64_t> count);

    struct State;

private:
    friend struct RunSteps;
    explicit AgentControllerCore(std::unique_ptr<State> state);
    std::unique_ptr<State> state_;
};

}  // namespace Velloway

template <typename Output>
class KRTAgentController {
public:
    using Configuration = Velloway::AgentControllerCore::Configuration;

    explicit KRTAgentController(Configuration configuration)
        : core_(Velloway::AgentControllerCore::make(std::move(configuration))) {}

    void runTranscript(outside::lm::Prompt userPrompt, std::function<void(outside::Result<std::string>)> completion)
        requires std::same_as<Output, std::string>
    {
        core_->runText(std::move(userPrompt), std::move(completion));
    }

    void runFirst(outside::lm::Prompt userPrompt, std::function<void(outside::Result<std::optional<Output>>)> completion)
        requires outside::lm::GenerableRecord<Output>
    {
        core_->runStructured(std::move(userPrompt), Output::generationSchema(),
                             [completion = std::move(completion)](outside::Result<std::optional<outside::lm::GeneratedContent>> r) {
                                 if (!r) return completion(std::move(r).error());
                                 if (!*r) return completion(std::optional<Output>());
                                 auto built = Output::fromGeneratedContent(**r);
                                 if (!built) return completion(std::move(built).error());
                                 completion(std::optional<Output>(std::move(*built)));
                             });
    }

    // Ends the agent: a run in progress ends once the tools running now have answered (a text
    // run with the model's last words, a structured run with nothing), and no run starts again.
    void finish() { core_->finish(); }
    bool isFinished() const { return core_->isFinished(); }
    // Readable during a run and after finish().
    KRTAgentControllerMetrics metrics() const { return core_->metrics(); }
    const KRTAgentControllerModel& model() const { return core_->model(); }
    bool shouldSaveMetrics() const { return core_->shouldSaveMetrics(); }
    // Entries and spans the owner records, each made by the closure given when it is recorded;
    // they show in metrics() in the order added.
    void addTranscriptEventEntryToMetrics(const std::function<KRTAgentTranscriptEventEntry()>& entry) { core_->addTranscriptEventEntryToMetrics(entry); }
    KRTAgentSpan::Pending beginSpan(const KRTAgentSpan::Kind& kind) const { return KRTAgentSpan::Pending(kind); }
    void addSpanToMetrics(const std::function<KRTAgentSpan()>& span) { core_->addSpanToMetrics(span); }

    // The limits may change while the agent lives: a new total time counts from the first
    // run's start as before (one already past ends the run), a new tool-call cap counts the
    // calls made so far. None lifts the limit.
    std::optional<outside::dispatch::Duration> totalTimeout() const { return core_->totalTimeout(); }
    void setTotalTimeout(std::optional<outside::dispatch::Duration> timeout) { core_->setTotalTimeout(timeout); }
    std::optional<std::int64_t> remainingToolCallCount() const { return core_->remainingToolCallCount(); }
    void setRemainingToolCallCount(std::optional<std::int64_t> count) { core_->setRemainingToolCallCount(count); }

private:
    std::shared_ptr<Velloway::AgentControllerCore> core_;
};
