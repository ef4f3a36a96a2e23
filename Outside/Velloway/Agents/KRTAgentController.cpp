/*
 * Runs a language-model agent: a run is checked, opens or reuses the session, scrubs the prompt,
 * asks the model, scrubs the answer and delivers the result on the owner's queue. RunSteps holds
 * the steps that text and structured runs share, and the state they share sits behind one mutex.
 * Runs may follow one another but not overlap, and finish() or an expired total time refuses later
 * ones. Stopping or cancelling the session happens after the mutex is released, since the
 * session's observers take it too. RetryingBackend sits between session and model and repeats
 * turns that failed in passing.
 */
#include "Outside/Velloway/Agents/KRTAgentController.h"

#include <unistd.h>

#include <atomic>
#include <map>
#include <mutex>

#include "Outside/LanguageModel/LanguageModelError.h"
#include "Outside/LanguageModel/LanguageModelSession.h"
#include "Outside/LanguageModel/ModelBackend.h"
#include "Outside/Velloway/AgentTools/VellowayIntelligenceLog.h"
#include "Outside/Velloway/Agents/KRTDiagnosableToolCall.h"

namespace Velloway {

using outside::Error;
using outside::Result;
using outside::Value;
using outside::log::Pub;
namespace dispatch = outside::dispatch;
using outside::lm::Availability;
using outside::lm::CachePolicy;
using outside::lm::GeneratedContent;
using outside::lm::GenerationOptions;
using outside::lm::GenerationSchema;
using outside::lm::isLanguageModelError;
using outside::lm::LanguageModel;
using outside::lm::LanguageModelBackend;
using outside::lm::LanguageModelErrorCode;
using outside::lm::LanguageModelSession;
using outside::lm::languageModelErrorCode;
using outside::lm::makeError;
using outside::lm::ModelRequest;
using outside::lm::ModelRequestHandle;
using outside::lm::ModelTurn;
using outside::lm::ModelTurnCompletion;
using outside::lm::Prompt;
using outside::lm::PromptSegment;
using outside::lm::Response;
using outside::lm::Sanitizer;
using outside::lm::SanitizerMetadata;
using outside::lm::SessionMetrics;
using outside::lm::StructuredResponse;
using outside::lm::ToolCallEvent;
using outside::lm::ToolChoice;

namespace {

// Multiplied by the number of the try that failed: 500 ms before the first retry, 1 s before the
// second, 1.5 s before the third.
constexpr dispatch::Duration kRetryDelay = std::chrono::milliseconds(500);

// Errors made here carry kAgentControllerErrorDomain, by which RunSteps::run() tells a refused
// start from other failures.
Error controllerError(AgentControllerErrorCode code, std::string description) {
    return Error::withDescription(std::string(kAgentControllerErrorDomain), static_cast<std::int64_t>(code), std::move(description));
}

double seconds(dispatch::Duration d) { return std::chrono::duration<double>(d).count(); }

// Failures of one model turn that a second try may mend.
bool isPassing(const Error& error) {
    // Any other code, a cancellation included, is final and goes straight to the caller.
    auto code = languageModelErrorCode(error);
    return code == LanguageModelErrorCode::NetworkError || code == LanguageModelErrorCode::ServerError ||
           code == LanguageModelErrorCode::MalformedResponse || code == LanguageModelErrorCode::TimedOut;
}

// Tries a failed turn again, up to `retries` times, on the dispatch clock.
class RetryingBackend : public LanguageModelBackend, public std::enable_shared_from_this<RetryingBackend> {
public:
    RetryingBackend(std::shared_ptr<LanguageModelBackend> inner, int retries, dispatch::QueuePtr queue, std::function<void()> onRetry)
        : inner_(std::move(inner)), retries_(retries), queue_(std::move(queue)), onRetry_(std::move(onRetry)) {}

    std::string modelName() const override { return inner_->modelName(); }
    Availability availability() const override { return inner_->availability(); }

    std::shared_ptr<ModelRequestHandle> complete(ModelRequest request, ModelTurnCompletion completion) override {
        // One handle serves all tries of a turn, so the caller can cancel whichever is current
        // without knowing about retries.
        auto handle = std::make_shared<Handle>();
        // The request is shared between the tries, and each hands a copy to the inner backend, so
        // a retry sends the same request again.
        attempt(std::make_shared<ModelRequest>(std::move(request)), std::move(completion), 0, handle);
        return handle;
    }

private:
    // Links the caller to the try in progress. The flag stays set once cancelled, which also
    // covers the pause between two tries, when there is nothing running to cancel.
    struct Handle : ModelRequestHandle {
        std::mutex mutex;
        bool cancelled = false;
        std::shared_ptr<ModelRequestHandle> current;
        void cancel() override {
            std::shared_ptr<ModelRequestHandle> running;
            {
                std::lock_guard lock(mutex);
                cancelled = true;
                running = current;
            }
            // Called without the lock: if the inner request answers from within cancel(), the
            // callback in attempt() takes this same mutex and would deadlock.
            if (running) running->cancel();
        }
    };

    void attempt(std::shared_ptr<ModelRequest> request, ModelTurnCompletion completion, int tried, std::shared_ptr<Handle> handle) {
        // The callbacks keep the backend alive: a retry may be due after its session is gone.
        auto inner = inner_->complete(*request, [self = shared_from_this(), request, completion, tried, handle](Result<ModelTurn> turn) {
            bool cancelled;
            {
                std::lock_guard lock(handle->mutex);
                cancelled = handle->cancelled;
            }
            // Passes the result on when it is a success, was cancelled, has used up its retries or
            // would not improve by repeating. With retries_ at 2, tried goes 0, 1, 2, so a turn is
            // sent three times at most.
            if (turn || cancelled || tried >= self->retries_ || !isPassing(turn.error())) {
                completion(std::move(turn));
                return;
            }
            intelligenceLog().info("Model turn failed ({}); trying again", {Pub(turn.error().localizedDescription())});
            // Counts the retry when it is scheduled, even if a cancellation then stops it from
            // being sent.
            if (self->onRetry_) self->onRetry_();
            self->queue_->after(kRetryDelay * (tried + 1), [self, request, completion, tried, handle] {
                bool stop;
                {
                    std::lock_guard lock(handle->mutex);
                    stop = handle->cancelled;
                }
                // A cancel() during the pause takes effect here, when the delay is over; the
                // caller gets a Cancelled error instead of another try.
                if (stop) {
                    completion(makeError(LanguageModelErrorCode::Cancelled, "The response was cancelled."));
                    return;
                }
                self->attempt(request, completion, tried + 1, handle);
            });
        });
        std::lock_guard lock(handle->mutex);
        handle->current = std::move(inner);
    }

    std::shared_ptr<LanguageModelBackend> inner_;
    int retries_;
    dispatch::QueuePtr queue_;
    std::function<void()> onRetry_;
};

}  // namespace

// Everything a controller knows. The names and queues are set in make() and stay fixed; of the
// configuration, only the total time-out and the remaining tool call count change later, both
// under the mutex.
struct AgentControllerCore::State {
    explicit State(Configuration c) : configuration(std::move(c)) {}
    Configuration configuration;
    std::string agentName;
    dispatch::QueuePtr queue;
    dispatch::QueuePtr deliveryQueue;

    mutable std::mutex mutex;
    // Made by the first run that gets through begin() and kept for the later ones; null until
    // then.
    std::shared_ptr<LanguageModelSession> session;
    std::shared_ptr<LanguageModel> model;
    // Chosen together with the session. Either may be null, and that scrubbing step is then
    // skipped.
    std::shared_ptr<Sanitizer> inputSanitizer, outputSanitizer;
    bool running = false;
    // Never cleared: a finished agent cannot be started again.
    bool finished = false;
    // Set when the total time ran out: during a run (which then ends with timedOut) or between runs.
    bool timedOut = false;
    // Set by the first run and not reset, so the total time covers all runs and the pauses between
    // them.
    std::optional<dispatch::TimePoint> startedAt;
    KRTAgentControllerMetrics metrics;
    // Counts the total-time timers set; only the latest one acts.
    std::uint64_t timeoutGeneration = 0;
    // Shared with the backend that counts them, which may outlive this state by a pending retry.
    std::shared_ptr<std::atomic<std::int64_t>> retries = std::make_shared<std::atomic<std::int64_t>>(0);
};

AgentControllerCore::AgentControllerCore(std::unique_ptr<State> state) : state_(std::move(state)) {}
AgentControllerCore::~AgentControllerCore() = default;

// The constructor is called through new because make_shared could not reach it if it is not
// public. The reference c points into the heap-allocated state, so it must not outlive this
// function's use of it.
std::shared_ptr<AgentControllerCore> AgentControllerCore::make(Configuration configuration) {
    auto state = std::make_unique<State>(std::move(configuration));
    const auto& c = state->configuration;
    state->agentName = c.name.value_or("agent");
    state->queue = dispatch::Queue::makeSerial("com.zantic.Velloway.AgentController." + state->agentName);
    // Results go to the main queue unless the owner named another; the session, the retries and
    // the timer use the agent's own serial queue.
    state->deliveryQueue = c.queue ? c.queue : dispatch::Queue::main();
    state->metrics.agentName = state->agentName;
    state->metrics.modelName = c.model.name();
    // The configured model is the one every inference of this agent runs on.
    if (!state->metrics.modelName.empty()) state->metrics.recordedModelTags = {state->metrics.modelName};
    return std::shared_ptr<AgentControllerCore>(new AgentControllerCore(std::move(state)));
}

bool AgentControllerCore::isFinished() const {
    std::lock_guard lock(state_->mutex);
    return state_->finished;
}

// Returns a snapshot. During a run the total time is worked out at the moment of the call;
// otherwise it is the figure that end() stored last. The retry count is kept outside the metrics
// and filled in here.
KRTAgentControllerMetrics AgentControllerCore::metrics() const {
    std::lock_guard lock(state_->mutex);
    KRTAgentControllerMetrics copy = state_->metrics;
    copy.inferenceRetries = state_->retries->load();
    if (state_->running && state_->startedAt) copy.totalSeconds = seconds(dispatch::now() - *state_->startedAt);
    return copy;
}

const KRTAgentControllerModel& AgentControllerCore::model() const { return state_->configuration.model; }

bool AgentControllerCore::shouldSaveMetrics() const { return state_->configuration.shouldSaveMetrics; }

void AgentControllerCore::addTranscriptEventEntryToMetrics(const std::function<KRTAgentTranscriptEventEntry()>& entry) {
    // Runs the caller's function before taking the lock, so it may itself call the controller, for
    // instance metrics(), without a deadlock.
    auto made = entry();
    std::lock_guard lock(state_->mutex);
    state_->metrics.appendTranscriptEventEntry(std::move(made));
}

void AgentControllerCore::addSpanToMetrics(const std::function<KRTAgentSpan()>& span) {
    auto made = span();
    std::lock_guard lock(state_->mutex);
    state_->metrics.spans.push_back(std::move(made));
}

std::optional<dispatch::Duration> AgentControllerCore::totalTimeout() const {
    std::lock_guard lock(state_->mutex);
    return state_->configuration.totalTimeout;
}

std::optional<std::int64_t> AgentControllerCore::remainingToolCallCount() const {
    std::lock_guard lock(state_->mutex);
    return state_->configuration.remainingToolCallCount;
}

// Works before and after the first run: an existing session is told directly, and without one
// begin() reads the stored count when it builds the session.
void AgentControllerCore::setRemainingToolCallCount(std::optional<std::int64_t> count) {
    std::shared_ptr<LanguageModelSession> session;
    {
        std::lock_guard lock(state_->mutex);
        state_->configuration.remainingToolCallCount = count;
        session = state_->session;
    }
    if (session) session->setMaximumToolCalls(count);
}

// Ends the agent for good; repeated calls do nothing. A run in progress is not answered here:
// stopping the session makes its response return, and runText() or runStructured() then delivers
// what finish() entails.
void AgentControllerCore::finish() {
    std::shared_ptr<LanguageModelSession> session;
    {
        std::lock_guard lock(state_->mutex);
        if (state_->finished) return;
        state_->finished = true;
        state_->metrics.finished = true;
        if (state_->running) session = state_->session;
    }
    intelligenceLog().debug("Agent {} finished", {Pub(state_->agentName)});
    // Outside the lock, because a response that returns from within stop() would lead to end(),
    // which takes the mutex.
    if (session) session->stop();
}

namespace {

// Passes each text segment of `prompt` through `sanitizer`, in order.
void scrubPrompt(std::shared_ptr<Sanitizer> sanitizer, SanitizerMetadata metadata, std::shared_ptr<std::vector<PromptSegment>> segments,
                 std::size_t index, std::function<void(Result<Prompt>)> done) {
    while (index < segments->size() && !std::holds_alternative<std::string>((*segments)[index])) ++index;
    // Also the way out for a prompt that is empty or has no text: it is done at once, without
    // calling the sanitizer.
    if (index >= segments->size()) {
        done(Prompt(*segments));
        return;
    }
    std::string text = std::get<std::string>((*segments)[index]);
    // The segments are scrubbed one after another, each starting when the last has answered. With
    // text at 0 and 2, the call for 0 stores its result and goes on from 1, which skips to 2. The
    // shared vector keeps the partly scrubbed prompt alive in between, and the first failure ends
    // the chain.
    sanitizer->scrub(std::move(text), metadata, [sanitizer, metadata, segments, index, done](Result<std::string> scrubbed) {
        if (!scrubbed) {
            done(std::move(scrubbed).error());
            return;
        }
        (*segments)[index] = std::move(*scrubbed);
        scrubPrompt(sanitizer, metadata, segments, index + 1, done);
    });
}

}  // namespace

// One run, text or structured: checks, session, input sanitizer, time-out; then `respond`
// with the session and the sanitized prompt, whose answer `end` turns into the run's result.
struct RunSteps {
    template <typename Answer>
    static void run(const std::shared_ptr<AgentControllerCore>& self, Prompt prompt, std::function<void(Answer)> completion,
                    std::function<void(std::shared_ptr<LanguageModelSession>, Prompt, std::function<void(Answer)>)> respond);
    static bool endedByFinish(AgentControllerCore::State& s);

    // Admits a run or says why not, all under one lock, so two threads cannot both start one. The
    // running flag is set as the very last condition is met; if building the session fails,
    // nothing is marked as running and the next run builds it afresh.
    static Result<std::shared_ptr<LanguageModelSession>> begin(AgentControllerCore::State& s, std::weak_ptr<AgentControllerCore> weak) {
        std::lock_guard lock(s.mutex);
        if (s.finished) return controllerError(AgentControllerErrorCode::finished, "The agent has finished.");
        // Checked before the time-out, so errors returned below this point mean that no run was in
        // progress.
        if (s.running) return controllerError(AgentControllerErrorCode::alreadyRunning, "The agent is already running.");
        if (s.timedOut) return KRTAgentControllerError::timedOut().toError();
        if (!s.session) {
            const auto& c = s.configuration;
            s.model = c.model.languageModel();
            // The configuration's own sanitizer wins over the one the model brings; the same goes
            // for the output.
            s.inputSanitizer = c.model.inputSanitizer() ? c.model.inputSanitizer() : s.model->promptSanitizer();
            s.outputSanitizer = c.model.outputSanitizer() ? c.model.outputSanitizer() : s.model->responseSanitizer();
            // Without a configured count there are no retries, and the wrapper merely passes turns
            // through. The counter is captured by itself, not through the state, since a pending
            // retry may outlive the controller.
            auto backend = std::make_shared<RetryingBackend>(s.model->backend(), c.retryInferenceErrors.value_or(0), s.queue,
                                                             [retries = s.retries] { ++*retries; });
            LanguageModelSession::Configuration sc;
            sc.model = LanguageModel::make(backend);
            sc.tools = c.tools;
            if (c.instructions) {
                // The instructions are read when the session is built, so later changes to their
                // source do not reach this agent.
                sc.instructions = c.instructions->text();
                if (!sc.instructions)
                    return Error::withDescription(std::string(kAgentControllerErrorDomain),
                                                  static_cast<std::int64_t>(AgentControllerErrorCode::instructionsUnavailable),
                                                  "The instructions " + c.instructions->path() + " cannot be read.");
            }
            sc.parallelToolCalls = c.parallelToolExecution.value_or(false);
            sc.maximumToolCalls = c.remainingToolCallCount;
            // When nothing is configured, the session keeps its own default limit.
            if (c.maximumToolCallArgumentBytes) sc.maximumToolCallArgumentBytes = *c.maximumToolCallArgumentBytes;
            sc.queue = s.queue;
            // The tools that can sum up a call of theirs, by name: each of their calls gets a
            // diagnostics line with the summary.
            std::map<std::string, std::weak_ptr<const outside::lm::Tool>> diagnosable;
            // Null entries are skipped, and if two tools share a name the first one keeps it. Weak
            // pointers are stored, so this map does not keep a tool alive.
            for (const auto& tool : c.tools)
                if (tool && dynamic_cast<const KRTDiagnosableToolCall*>(tool.get())) diagnosable.emplace(tool->name(), tool);
            // The controller is captured weakly: it owns the session, which owns this observer,
            // and a strong reference would close a cycle that is never freed.
            sc.toolCallObserver = [weak, diagnosable, agentName = s.agentName](const ToolCallEvent& event) {
                if (auto self = weak.lock()) {
                    std::lock_guard lock(self->state_->mutex);
                    ++self->state_->metrics.toolCallCounts[event.call.toolName];
                }
                auto found = diagnosable.find(event.call.toolName);
                auto tool = found == diagnosable.end() ? nullptr : found->second.lock();
                if (!tool) return;
                // This cast cannot throw, as only tools that passed the same cast above are in the
                // map. A tool that gives no summary gets no line.
                if (auto summary = dynamic_cast<const KRTDiagnosableToolCall&>(*tool).diagnosticSummary(event.call.arguments))
                    intelligenceLog().debug("Agent {} called {} ({})", {Pub(agentName), Pub(event.call.toolName), Pub(*summary)});
            };
            sc.turnObserver = [weak](const SessionMetrics& m) {
                if (auto self = weak.lock()) {
                    std::lock_guard lock(self->state_->mutex);
                    auto& metrics = self->state_->metrics;
                    // The figures are assigned, not added up, so the metrics show what the session
                    // reported last.
                    metrics.modelTurns = m.modelTurns;
                    metrics.toolCalls = m.toolCalls;
                    metrics.failedToolCalls = m.failedToolCalls;
                    metrics.promptTokens = m.usage.promptTokens;
                    metrics.completionTokens = m.usage.completionTokens;
                    metrics.modelSeconds = seconds(m.modelTime);
                    metrics.toolSeconds = seconds(m.toolTime);
                }
            };
            auto made = LanguageModelSession::make(std::move(sc));
            if (!made)
                return controllerError(AgentControllerErrorCode::invalidTools, made.error().localizedDescription())
                    .setUnderlyingError(made.error());
            s.session = *made;
        }
        s.running = true;
        // A failure recorded by an earlier run must not show up in the metrics of this one.
        s.metrics.failure.reset();
        // Only the first run sets the start and the timer; later runs use up the same total time.
        if (!s.startedAt) {
            s.startedAt = dispatch::now();
            s.metrics.startDate = dispatch::wallNow();
            armTimeout(s, weak);
        }
        intelligenceLog().debug("Agent {} started a run", {Pub(s.agentName)});
        return s.session;
    }

    // Sets the total-time timer from the first run's start; called with the state locked.
    static void armTimeout(AgentControllerCore::State& s, std::weak_ptr<AgentControllerCore> weak) {
        // Raised even when no timer follows, so removing the time-out also disarms the old timer.
        // With 60 s set at the start and 90 s set after 50 s, the new timer waits 40 s, and the
        // old one fires at 60 s, finds a newer generation and does nothing.
        auto generation = ++s.timeoutGeneration;
        // Before the first run there is no start to count from; begin() calls this again once
        // there is.
        if (!s.configuration.totalTimeout || !s.startedAt) return;
        auto due = *s.startedAt + *s.configuration.totalTimeout;
        // A limit that has already passed gives a delay of zero, so the time-out fires at once
        // instead of at a negative time.
        auto delay = std::max(dispatch::Duration(0), due - dispatch::now());
        // The weak capture lets the controller be freed while its timer is still pending.
        s.queue->after(delay, [weak, generation] {
            auto self = weak.lock();
            if (!self) return;
            std::shared_ptr<LanguageModelSession> session;
            {
                std::lock_guard lock(self->state_->mutex);
                if (self->state_->timeoutGeneration != generation) return;
                if (self->state_->timedOut || self->state_->finished) return;
                // Never cleared, so a longer limit set afterwards does not revive the agent.
                // Between runs the flag is all that changes, and begin() refuses the next run
                // because of it.
                self->state_->timedOut = true;
                if (self->state_->running) session = self->state_->session;
            }
            intelligenceLog().error("Agent {} timed out", {Pub(self->state_->agentName)});
            // Cancelling makes the pending response fail, and mapped() then reports that failure
            // as a time-out.
            if (session) session->cancel();
        });
    }

    // Fills in defaults for the tool choice and the cache policy; the other settings are handed on
    // as they are, set or not.
    static GenerationOptions options(const AgentControllerCore::Configuration& c) {
        GenerationOptions o;
        o.toolChoice = c.toolChoice.value_or(ToolChoice::Automatic);
        o.temperature = c.temperature;
        o.samplingStrategy = c.samplingStrategy;
        o.thoughtBudget = c.thoughtBudget;
        o.cachePolicy = c.cachePolicy.value_or(CachePolicy::None);
        return o;
    }

    static SanitizerMetadata metadata(const AgentControllerCore::State& s) {
        SanitizerMetadata m;
        // Without instructions the use case is left empty. The session identifier ties the
        // sanitizer's request to the session.
        m.useCaseIdentifier = s.configuration.instructions ? s.configuration.instructions->useCaseIdentifier() : std::string();
        m.requestIdentifier = s.session ? s.session->identifier() : std::string();
        m.processIdentifier = static_cast<std::int64_t>(::getpid());
        return m;
    }

    // How a run that failed with `error` ends: the time-out and finish() first, then the
    // model's errors in the agents' terms.
    static Error mapped(const AgentControllerCore::State& s, const Error& error) {
        // Read before the error itself, because a timed-out run fails with whatever the cancelled
        // session answers, and the caller should learn of the time-out. The first error is handed
        // to toError() so that its details are not lost.
        if (s.timedOut) return KRTAgentControllerError::timedOut().toError(&error);
        // Errors with no counterpart among the agent's own are returned untouched.
        if (auto agentError = KRTAgentControllerError::fromLanguageModelError(error)) return agentError->toError(&error);
        return error;
    }

    // Takes null for a run that succeeded. The total is measured from the first run's start, not
    // from this one's.
    static void end(AgentControllerCore::State& s, const Error* failure) {
        std::lock_guard lock(s.mutex);
        s.running = false;
        if (s.startedAt) s.metrics.totalSeconds = seconds(dispatch::now() - *s.startedAt);
        if (failure) s.metrics.failure = failureText(*failure);
    }

    // Why a run failed, in the agents' words and then the model's where they say more (a
    // time-out of the run because the model server never answered, say).
    static std::string failureText(const Error& failure) {
        std::string text = failure.localizedDescription();
        const auto underlying = failure.underlyingError();
        const std::string why = underlying ? underlying->localizedDescription() : std::string();
        // "The agent timed out." with "No answer." underneath becomes "The agent timed out: No
        // answer."; one final full stop is dropped before joining. A reason the text already
        // contains is not repeated.
        if (!why.empty() && text.find(why) == std::string::npos) {
            if (!text.empty() && text.back() == '.') text.pop_back();
            text += ": " + why;
        }
        return text;
    }
};

// Starts a run: the checks and the session, then the input sanitizer; `respond` asks the
// session with the sanitized prompt and hands its result to `deliver`, which ends the run and
// calls the owner on the delivery queue.
template <typename Answer>
void RunSteps::run(const std::shared_ptr<AgentControllerCore>& self, Prompt prompt, std::function<void(Answer)> completion,
                   std::function<void(std::shared_ptr<LanguageModelSession>, Prompt, std::function<void(Answer)>)> respond) {
    // Holds the controller strongly, so it stays alive until the run has been answered even if the
    // owner lets go of it.
    std::function<void(Answer)> deliver = [self, completion](Answer result) {
        // Comes before the callback is queued: by the time the owner hears the result, the agent
        // is no longer running and the owner may start the next run from the callback.
        end(*self->state_, result ? nullptr : &result.error());
        self->state_->deliveryQueue->async([completion, result = std::move(result)]() mutable { completion(std::move(result)); });
    };
    auto session = begin(*self->state_, self);
    if (!session) {
        // A refused start leaves the run in progress, if any, alone.
        if (session.error().domain == kAgentControllerErrorDomain)
            return self->state_->deliveryQueue->async([completion, error = session.error()] { completion(error); });
        // Errors from outside the controller's domain are recorded as a failed run; begin()
        // returns those only after it has found no other run in progress.
        return deliver(std::move(session).error());
    }
    auto& s = *self->state_;
    if (!s.inputSanitizer) return respond(*session, std::move(prompt), deliver);
    // The segments are copied into shared storage because the sanitizer may answer after this
    // function has returned.
    scrubPrompt(s.inputSanitizer, metadata(s), std::make_shared<std::vector<PromptSegment>>(prompt.segments()), 0,
                [self, session = *session, respond, deliver](Result<Prompt> sanitized) {
                    // A prompt that cannot be scrubbed ends the run here, and the session is never
                    // asked.
                    if (!sanitized) return deliver(mapped(*self->state_, sanitized.error()));
                    respond(session, std::move(*sanitized), deliver);
                });
}

bool RunSteps::endedByFinish(AgentControllerCore::State& s) {
    std::lock_guard lock(s.mutex);
    // A time-out takes precedence, so a run that hit its limit is reported as timed out even if
    // finish() was called as well.
    return s.finished && !s.timedOut;
}

// Supplies the text-specific part of a run: ask the session, sort out failures, scrub the answer.
// Each path calls deliver once, which is what ends the run; a path that left it out would keep the
// agent marked as running.
void AgentControllerCore::runText(Prompt prompt, std::function<void(Result<std::string>)> completion) {
    using Answer = Result<std::string>;
    auto self = shared_from_this();
    RunSteps::run<Answer>(self, std::move(prompt), std::move(completion),
                          [self](std::shared_ptr<LanguageModelSession> session, Prompt sanitized, std::function<void(Answer)> deliver) {
        session->respond(std::move(sanitized), RunSteps::options(self->state_->configuration), [self, deliver](Result<Response> response) {
            auto& s = *self->state_;
            if (!response) {
                // Being stopped by finish() counts as success with an empty text. Any other error
                // is still reported, even after finish().
                if (RunSteps::endedByFinish(s) && isLanguageModelError(response.error(), LanguageModelErrorCode::Cancelled))
                    return deliver(std::string());
                return deliver(RunSteps::mapped(s, response.error()));
            }
            // The text is delivered as the model gave it when neither the configuration nor the
            // model supplies a sanitizer.
            if (!s.outputSanitizer) return deliver(std::move(response->text));
            s.outputSanitizer->scrub(std::move(response->text), RunSteps::metadata(s), [self, deliver](Result<std::string> scrubbed) {
                if (!scrubbed) return deliver(RunSteps::mapped(*self->state_, scrubbed.error()));
                deliver(std::move(*scrubbed));
            });
        });
    });
}

// The structured counterpart of runText(). The schema is captured by value, since it is needed
// again after the model and the sanitizer have answered.
void AgentControllerCore::runStructured(Prompt prompt, GenerationSchema schema,
                                        std::function<void(Result<std::optional<GeneratedContent>>)> completion) {
    using Answer = Result<std::optional<GeneratedContent>>;
    auto self = shared_from_this();
    RunSteps::run<Answer>(self, std::move(prompt), std::move(completion),
                          [self, schema](std::shared_ptr<LanguageModelSession> session, Prompt sanitized, std::function<void(Answer)> deliver) {
        session->respond(std::move(sanitized), schema, RunSteps::options(self->state_->configuration),
                         [self, deliver, schema](Result<StructuredResponse> response) {
            auto& s = *self->state_;
            if (!response) {
                // An empty optional tells the owner that the agent was finished before an answer
                // came, as opposed to an answer or an error.
                if (RunSteps::endedByFinish(s)) return deliver(std::optional<GeneratedContent>());
                return deliver(RunSteps::mapped(s, response.error()));
            }
            if (!s.outputSanitizer) return deliver(std::optional(std::move(response->content)));
            // The answer is checked as a whole; a sanitizer that changes it must leave values
            // that still fit the schema.
            s.outputSanitizer->scrub(response->content.jsonString(), RunSteps::metadata(s), [self, deliver, schema](Result<std::string> scrubbed) {
                if (!scrubbed) return deliver(RunSteps::mapped(*self->state_, scrubbed.error()));
                // The scrubbed JSON is parsed and validated again, so a sanitizer that broke the
                // syntax or removed a required value leads to an error rather than to content the
                // owner cannot use.
                auto content = GeneratedContent::fromJSON(*scrubbed);
                if (!content) return deliver(std::move(content).error());
                if (auto valid = schema.validate(*content); !valid) return deliver(valid.error());
                deliver(std::optional(std::move(*content)));
            });
        });
    });
}

// May be called at any time. During or after the first run it replaces the running timer, measured
// from the original start; before it, the value is only stored. Null removes the limit. The lock
// is held because armTimeout() relies on it.
void AgentControllerCore::setTotalTimeout(std::optional<dispatch::Duration> timeout) {
    std::lock_guard lock(state_->mutex);
    state_->configuration.totalTimeout = timeout;
    RunSteps::armTimeout(*state_, weak_from_this());
}

}  // namespace Velloway
