/*
 * Runs a conversation with a model as a loop on a serial queue. start() records the prompt and
 * queues requestTurn(); receiveTurn() either ends the response with the answer or hands the tool
 * calls to runTools(), and toolsDone() queues the next requestTurn() once their outputs are in the
 * transcript. A response ends in finishLocked(), whether by answer, error, limit, deadline, stop
 * or cancel. Ending it raises the epoch, and work queued under the old epoch returns without
 * effect. The mutex guards the shared state because callers may use the session from other
 * threads.
 */
#include "Outside/LanguageModel/LanguageModelSession.h"

#include <mutex>
#include <set>
#include <variant>

#include "Outside/Base/Coding.h"
#include "Outside/Base/UUID.h"
#include "Outside/Dispatch/Timer.h"
#include "Outside/LanguageModel/LanguageModelError.h"

namespace outside::lm {

namespace {

using TextCompletion = std::function<void(Result<Response>)>;
using StructuredCompletion = std::function<void(Result<StructuredResponse>)>;

// A failed tool call is reported to the model as ordinary output text, so that the model can react
// to it in its next turn.
std::string errorText(const Error& error) { return "Error: " + error.localizedDescription(); }

// What the transcript's texts hold together (a prompt's images not counted).
std::size_t transcriptBytes(const Transcript& transcript) {
    // Tool names and structured content add nothing. A call with identifier "c1" and arguments
    // "{}" adds 4 bytes to the text of its entry.
    std::size_t total = 0;
    for (const auto& entry : transcript.entries()) {
        if (const auto* e = std::get_if<InstructionsEntry>(&entry)) total += e->text.size();
        else if (const auto* e = std::get_if<PromptEntry>(&entry)) total += e->prompt.text().size();
        else if (const auto* e = std::get_if<ToolOutputEntry>(&entry)) total += e->text.size();
        else if (const auto* e = std::get_if<ResponseEntry>(&entry)) total += e->text.size();
        else if (const auto* e = std::get_if<ToolCallsEntry>(&entry)) {
            total += e->text.size();
            for (const auto& call : e->calls) total += call.id.size() + call.arguments.size();
        }
    }
    return total;
}

// A JSON object that names why a call's arguments were not kept.
std::string argumentsNote(const std::string& error) {
    // Encoding escapes quotes in the message, such as those around a tool name. The literal
    // fallback keeps the result a JSON object even if encoding fails.
    return json::encode(Value(Value::Dictionary{{"error", Value(error)}})).valueOr(R"({"error": "the arguments were not kept"})");
}

}  // namespace

// Held by shared pointer because queued work, backend completions and tool answers each keep it
// alive, possibly longer than the session object itself.
struct LanguageModelSession::State : std::enable_shared_from_this<State> {
    Configuration configuration;
    std::string identifier = UUID::random().uuidString();
    // Turns, tool answers and the deadline are handled here one after another, so two steps of the
    // loop do not overlap.
    dispatch::QueuePtr queue = dispatch::Queue::makeSerial("com.zantic.outside.LanguageModelSession");
    dispatch::QueuePtr callbackQueue;
    std::vector<ToolDefinition> toolDefinitions;

    // Not recursive. It is released before a backend's complete(), a tool's call() or a handle's
    // cancel() runs, since those are foreign code that may call back into the session.
    mutable std::mutex mutex;
    Transcript transcript;
    SessionMetrics metrics;
    // The response under way.
    bool responding = false;
    // Raised when a response ends. Work carries the value it started with, and a mismatch means
    // its response is over, even if another one is already running.
    std::uint64_t epoch = 0;
    bool stopRequested = false;
    bool toolsRunning = false;
    // Index of the first transcript entry that belongs to this response; finishLocked() hands out
    // the entries from here to the end.
    std::size_t firstEntry = 0;
    std::size_t turnsThisResponse = 0;
    std::int64_t callsThisResponse = 0;
    dispatch::TimePoint deadline{};
    // Ends the response at its deadline; cancelled when it ends before.
    std::shared_ptr<dispatch::Timer> deadlineTimer;
    // The last non-empty text of this response's turns, which becomes the text of a Response.
    std::string lastText;
    // The identifiers of the tool calls the transcript holds.
    std::set<std::string> callIDs;
    GenerationOptions options;
    std::optional<GenerationSchema> schema;
    // Holds the empty alternative while no response runs; the other alternative tells
    // finishLocked() which kind of result to deliver.
    std::variant<std::monostate, TextCompletion, StructuredCompletion> completion;
    // The model request being waited for; null while tools run.
    std::shared_ptr<ModelRequestHandle> pending;

    std::shared_ptr<Tool> tool(std::string_view name) const {
        for (const auto& t : configuration.tools) {
            if (t->name() == name) return t;
        }
        return nullptr;
    }

    // Takes the response's completion and entries (under the lock) and ends the response.
    void finishLocked(std::unique_lock<std::mutex>& lock, std::optional<Error> error, std::optional<GeneratedContent> content,
                      bool stopped) {
        // Moving the completion out under the lock ensures that it is called once, even when an
        // answer, a cancel and the deadline arrive together: the later ones find responding false.
        auto done = std::move(completion);
        completion = std::monostate{};
        responding = false;
        pending.reset();
        ++epoch;
        // Copied while the lock is held, because the next response may append to the transcript as
        // soon as it is released.
        std::vector<TranscriptEntry> entries(transcript.entries().begin() + static_cast<std::ptrdiff_t>(firstEntry),
                                             transcript.entries().end());
        std::string text = lastText;
        auto timer = std::move(deadlineTimer);
        deadlineTimer = nullptr;
        std::vector<std::shared_ptr<ToolCallCancellation>> unanswered;
        // Slots are null for calls that were answered or not yet started. Copying them here
        // matters because startCall() and callAnswered() write them under the lock.
        if (runningBatch) unanswered = runningBatch->cancellations;
        runningBatch = nullptr;
        // The caller's lock comes back released, so callers return without touching guarded state
        // again.
        lock.unlock();
        if (timer) timer->cancel();
        // The calls still running are no longer wanted (their cancellations are cancelled
        // outside the lock: a tool's handler may answer on this thread).
        for (const auto& cancellation : unanswered)
            if (cancellation) cancellation->cancel();
        if (auto* c = std::get_if<TextCompletion>(&done)) {
            auto call = std::move(*c);
            if (error) {
                // Delivered through the queue rather than called here, so a completion may start
                // the next response at once.
                callbackQueue->async([call, e = *error] { call(e); });
            } else {
                callbackQueue->async([call, r = Response{text, stopped, std::move(entries)}]() mutable { call(std::move(r)); });
            }
        } else if (auto* s = std::get_if<StructuredCompletion>(&done)) {
            auto call = std::move(*s);
            // A stopped text response can return partial text, but a structured one has no partial
            // value to give and ends as Cancelled.
            if (!error && !content) {
                error = makeError(LanguageModelErrorCode::Cancelled, "the response was stopped before the model answered");
            }
            if (error) {
                callbackQueue->async([call, e = *error] { call(e); });
            } else {
                callbackQueue->async([call, r = StructuredResponse{std::move(*content), std::move(entries)}]() mutable {
                    call(std::move(r));
                });
            }
        }
    }

    void start(Prompt prompt, GenerationOptions o, std::optional<GenerationSchema> s,
               std::variant<std::monostate, TextCompletion, StructuredCompletion> c) {
        std::unique_lock lock(mutex);
        // A second prompt is refused without disturbing the response under way; its completion
        // still gets an answer, through the callback queue.
        if (responding) {
            lock.unlock();
            auto error = makeError(LanguageModelErrorCode::ConcurrentRequest, "the session is still answering an earlier prompt");
            if (auto* t = std::get_if<TextCompletion>(&c)) callbackQueue->async([call = std::move(*t), error] { call(error); });
            if (auto* t = std::get_if<StructuredCompletion>(&c)) callbackQueue->async([call = std::move(*t), error] { call(error); });
            return;
        }
        responding = true;
        stopRequested = false;
        turnsThisResponse = 0;
        callsThisResponse = 0;
        deadline = dispatch::now() + configuration.responseTimeout;
        lastText.clear();
        options = o;
        // Copied here because the prompt entry below takes the original by move.
        schema = s;
        completion = std::move(c);
        firstEntry = transcript.size();
        // Instructions are written once, ahead of the first prompt, and count among the first
        // response's entries. In that case index 0 holds the instructions and index 1 the prompt.
        if (transcript.empty() && configuration.instructions) {
            transcript.append(InstructionsEntry{*configuration.instructions});
            firstEntry = 0;
        }
        transcript.append(PromptEntry{std::move(prompt), o, std::move(s)});
        const auto current = epoch;
        // The weak pointer avoids a cycle in which the state owns the timer and the timer owns the
        // state. The captured epoch makes a timer that fires late harmless to a later response.
        deadlineTimer = dispatch::Timer::make(queue, configuration.responseTimeout, false, [weak = weak_from_this(), current] {
            if (auto self = weak.lock()) self->timeOut(current);
        });
        lock.unlock();
        queue->async([self = shared_from_this(), current] { self->requestTurn(current); });
    }

    void timeOut(std::uint64_t current) {
        std::unique_lock lock(mutex);
        if (epoch != current || !responding) return;
        // Copied first because finishLocked() clears pending. The request is cancelled only after
        // the lock is gone.
        auto handle = pending;
        // Whole seconds, cut off: a limit of 1500 ms is reported as 1 s.
        const auto seconds = std::chrono::duration_cast<std::chrono::seconds>(configuration.responseTimeout).count();
        finishLocked(lock, makeError(LanguageModelErrorCode::TimedOut, "the response took longer than the " + std::to_string(seconds) + " s it may take"),
                     std::nullopt, false);
        if (handle) handle->cancel();
    }

    // Carries the calls answered over the whole session, not just in this response. Reads the
    // metrics, so the caller must hold the lock.
    Error limitError(std::string words) const {
        Error error = makeError(LanguageModelErrorCode::ToolCallLimitExceeded, std::move(words));
        error.set(kToolCallCountKey, Value(metrics.toolCalls));
        return error;
    }

    // Runs only on the session's queue, once per model turn. Its checks are repeated each turn
    // because a stop, a lost model or a long tool output can arise between turns.
    void requestTurn(std::uint64_t current) {
        std::unique_lock lock(mutex);
        if (epoch != current || !responding) return;
        if (stopRequested) {
            finishLocked(lock, std::nullopt, std::nullopt, true);
            return;
        }
        const auto& model = configuration.model;
        if (auto availability = model->availability(); !availability.isAvailable) {
            finishLocked(lock, makeError(LanguageModelErrorCode::Unavailable, "the language model is " + availability.description()),
                         std::nullopt, false);
            return;
        }
        // A conversation of exactly the maximum still goes out. Tool outputs count too, so a
        // response can pass here on its first turn and end here on its second.
        if (const auto bytes = transcriptBytes(transcript); bytes > configuration.maximumTranscriptBytes) {
            finishLocked(lock,
                         makeError(LanguageModelErrorCode::ContextLengthExceeded, "the conversation holds " + std::to_string(bytes) +
                                                                                    " bytes, more than the " + std::to_string(configuration.maximumTranscriptBytes) +
                                                                                    " it may hold"),
                         std::nullopt, false);
            return;
        }
        // With a maximum of 3, turns 1 to 3 are requested while the counter reads 0, 1 and 2; the
        // fourth attempt ends the response.
        if (static_cast<std::int64_t>(turnsThisResponse) >= configuration.maximumTurnsPerResponse) {
            finishLocked(lock, limitError("the model took " + std::to_string(turnsThisResponse) + " turns without answering"), std::nullopt, false);
            return;
        }
        ModelRequest request;
        request.deadline = deadline;
        request.sessionIdentifier = identifier;
        request.transcript = transcript;
        request.tools = toolDefinitions;
        request.options = options;
        // Required holds for the first turn only. Kept on later turns, it would demand another
        // tool call each time and the model could not give its final answer.
        if (turnsThisResponse > 0 && options.toolChoice == ToolChoice::Required) request.options.toolChoice = ToolChoice::Automatic;
        request.responseSchema = schema;
        request.parallelToolCalls = configuration.parallelToolCalls;
        ++turnsThisResponse;
        auto backend = model->backend();
        lock.unlock();
        auto handle = backend->complete(std::move(request), [self = shared_from_this(), current](Result<ModelTurn> turn) {
            // Queuing the answer also fixes the order: this function occupies the serial queue
            // until pending is set, so receiveTurn() comes after that even when the backend
            // completes inside complete().
            self->queue->async([self, current, turn = std::move(turn)]() mutable { self->receiveTurn(current, std::move(turn)); });
        });
        lock.lock();
        if (epoch == current && responding) pending = std::move(handle);
    }

    void receiveTurn(std::uint64_t current, Result<ModelTurn> turn) {
        std::unique_lock lock(mutex);
        if (epoch != current || !responding) return;
        pending.reset();
        if (!turn) {
            finishLocked(lock, std::move(turn).error(), std::nullopt, false);
            return;
        }
        metrics.modelTurns += 1;
        metrics.usage.promptTokens += turn->usage.promptTokens;
        metrics.usage.completionTokens += turn->usage.completionTokens;
        metrics.modelTime += turn->modelDuration;
        // The observer gets a copy of the metrics as they stand after this turn, so later turns do
        // not change what it sees.
        if (configuration.turnObserver) callbackQueue->async([observer = configuration.turnObserver, m = metrics] { observer(m); });
        // An empty text does not erase an earlier one. If turn 1 says "Checking" with a tool call
        // and turn 2 answers with no text, the Response holds "Checking".
        if (!turn->text.empty()) lastText = turn->text;

        if (!turn->toolCalls.empty()) {
            // keptCalls() must run before the calls are moved into runTools(): it also rewrites
            // repeated identifiers in place, so outputs carry the same identifiers as the
            // transcript.
            transcript.append(ToolCallsEntry{keptCalls(turn->toolCalls), turn->text});
            if (stopRequested) {
                finishLocked(lock, std::nullopt, std::nullopt, true);
                return;
            }
            runTools(lock, current, std::move(turn->toolCalls));
            return;
        }

        if (!schema) {
            transcript.append(ResponseEntry{turn->text, std::nullopt});
            finishLocked(lock, std::nullopt, std::nullopt, false);
            return;
        }
        std::optional<GeneratedContent> content = std::move(turn->content);
        // A backend may deliver parsed content; otherwise the text itself has to be the JSON.
        if (!content) {
            auto parsed = GeneratedContent::fromJSON(turn->text);
            if (!parsed) {
                finishLocked(lock, std::move(parsed).error(), std::nullopt, false);
                return;
            }
            content = std::move(*parsed);
        }
        // Checked before the response entry is appended, so content that does not fit the schema
        // is not recorded as an answer.
        if (auto valid = schema->validate(*content); !valid) {
            finishLocked(lock, std::move(valid).error(), std::nullopt, false);
            return;
        }
        transcript.append(ResponseEntry{turn->text, content});
        finishLocked(lock, std::nullopt, std::move(content), false);
    }

    // Gives each call an identifier no earlier call of the session had (the outputs answer to
    // it), and answers the calls as the transcript keeps them: valid to send back.
    std::vector<ToolCall> keptCalls(std::vector<ToolCall>& calls) {
        std::vector<ToolCall> kept;
        for (auto& call : calls) {
            if (!callIDs.insert(call.id).second) {
                std::string unique;
                // Tries suffixes from 2 until one is free. Three calls all named "a" become "a",
                // "a_2" and "a_3", and each new identifier is reserved by the same insert.
                for (std::size_t n = 2; !callIDs.insert(unique = call.id + "_" + std::to_string(n)).second; ++n) {}
                call.id = std::move(unique);
            }
            // Only the copy's arguments are replaced. The original keeps what the model sent, and
            // startCall() judges it again to produce the error output.
            ToolCall copy = call;
            if (auto refusal = argumentsRefusal(call)) {
                copy.arguments = argumentsNote(*refusal);
            } else {
                auto parsed = json::decode(call.arguments.empty() ? std::string_view("{}") : std::string_view(call.arguments));
                if (!parsed || !parsed->isDictionary()) copy.arguments = argumentsNote("the arguments were not a JSON object");
            }
            kept.push_back(std::move(copy));
        }
        return kept;
    }

    // Why a call's arguments are not read at all.
    std::optional<std::string> argumentsRefusal(const ToolCall& call) const {
        if (call.arguments.size() <= configuration.maximumToolCallArgumentBytes) return std::nullopt;
        return "the arguments of \"" + call.toolName.substr(0, 64) + "\" hold " + std::to_string(call.arguments.size()) + " bytes, more than the " +
               std::to_string(configuration.maximumToolCallArgumentBytes) + " a tool call may hold";
    }

    // The tool calls of one turn. The vectors are parallel, indexed by the call's position, and
    // are sized before the first call starts.
    struct Batch {
        std::vector<ToolCall> calls;
        std::vector<std::optional<ToolOutputEntry>> outputs;
        std::vector<std::optional<Error>> toolErrors;
        // The first this many calls run; the rest are dropped and the response ends with
        // limitWords.
        std::size_t allowed = 0;
        // Why fewer than all calls are allowed.
        std::string limitWords;
        std::size_t next = 0;
        std::size_t answered = 0;
        // One per started call; cancelled when the response ends while the call runs.
        std::vector<std::shared_ptr<ToolCallCancellation>> cancellations;
    };
    // The tools' batch under way, whose calls are cancelled when the response ends first.
    std::shared_ptr<Batch> runningBatch;

    // Expects the lock held and returns with it released, because startCall() and toolsDone() take
    // it themselves.
    void runTools(std::unique_lock<std::mutex>& lock, std::uint64_t current, std::vector<ToolCall> calls) {
        auto batch = std::make_shared<Batch>();
        batch->outputs.resize(calls.size());
        batch->toolErrors.resize(calls.size());
        batch->cancellations.resize(calls.size());
        batch->allowed = calls.size();
        // Keeps the tightest limit and its wording. For 5 calls with 2 left in the session and 4
        // left in the response, the first cap allows 2 and the second changes nothing. The clamp
        // to 0 matters because a negative number would turn into a huge unsigned one.
        auto cap = [&](std::int64_t left, std::string words) {
            left = std::max<std::int64_t>(0, left);
            if (static_cast<std::size_t>(left) < batch->allowed) {
                batch->allowed = static_cast<std::size_t>(left);
                batch->limitWords = std::move(words);
            }
        };
        if (configuration.maximumToolCalls) {
            cap(*configuration.maximumToolCalls - metrics.toolCalls,
                "the session may make no more than " + std::to_string(*configuration.maximumToolCalls) + " tool calls");
        }
        cap(configuration.maximumToolCallsPerResponse - callsThisResponse,
            "a response may make no more than " + std::to_string(configuration.maximumToolCallsPerResponse) + " tool calls");
        // Counts the calls admitted, not those asked for: 5 asked and 2 allowed adds 2.
        callsThisResponse += static_cast<std::int64_t>(batch->allowed);
        batch->calls = std::move(calls);
        toolsRunning = true;
        runningBatch = batch;
        lock.unlock();
        // With no call to start, no answer would ever arrive to move the response on, so the batch
        // is closed here and ends with the limit error.
        if (batch->allowed == 0) {
            toolsDone(current, batch);
            return;
        }
        // In the sequential case only the first call starts here; callAnswered() starts each
        // following one.
        if (configuration.parallelToolCalls) {
            for (std::size_t i = 0; i < batch->allowed; ++i) startCall(current, batch, i);
        } else {
            startCall(current, batch, 0);
        }
    }

    void startCall(std::uint64_t current, const std::shared_ptr<Batch>& batch, std::size_t index) {
        const ToolCall& call = batch->calls[index];
        const auto started = dispatch::now();
        // Refusals and real outputs take this same path through the queue, so an unknown tool or
        // bad arguments count as a failed call that the model can read about.
        auto answer = [self = shared_from_this(), current, batch, index, started](Result<ToolOutput> output) {
            self->queue->async([self, current, batch, index, started, output = std::move(output)]() mutable {
                self->callAnswered(current, batch, index, started, std::move(output));
            });
        };
        auto tool = this->tool(call.toolName);
        if (!tool) {
            answer(makeError(LanguageModelErrorCode::InvalidGeneratedContent, "there is no tool named \"" + call.toolName.substr(0, 64) + "\""));
            return;
        }
        if (auto refusal = argumentsRefusal(call)) {
            answer(makeError(LanguageModelErrorCode::InvalidGeneratedContent, std::move(*refusal)));
            return;
        }
        // Empty arguments mean an empty object. The floor of 2 leaves room for the text "{}" when
        // the configured maximum is 0 or 1.
        auto arguments = GeneratedContent::fromJSON(call.arguments.empty() ? std::string_view("{}") : std::string_view(call.arguments),
                                                    std::max(configuration.maximumToolCallArgumentBytes, std::size_t{2}));
        if (!arguments) {
            answer(makeError(LanguageModelErrorCode::InvalidGeneratedContent,
                             "the arguments of \"" + call.toolName + "\" are not valid JSON"));
            return;
        }
        // The tool sees only arguments that fit its declared parameters.
        if (auto valid = tool->parameters().validate(*arguments); !valid) {
            answer(std::move(valid).error());
            return;
        }
        // Stored in the batch before the tool is called, so that a response ending during the call
        // can find and cancel it.
        auto cancellation = ToolCallCancellation::make();
        {
            std::lock_guard guard(mutex);
            batch->cancellations[index] = cancellation;
            // A call started after its response ended (the rest of a parallel batch) is
            // unwanted from the start.
            if (epoch != current || !responding) cancellation->cancel();
        }
        // Exactly one answer reaches the session, whatever the tool does.
        auto once = std::make_shared<std::once_flag>();
        // Lasts until this function returns, so it covers the part of the tool's work done inside
        // call().
        const ToolCallCancellation::Scope scope(cancellation);
        tool->call(std::move(*arguments), [answer, once](Result<ToolOutput> output) {
            std::call_once(*once, [&] { answer(std::move(output)); });
        });
    }

    void callAnswered(std::uint64_t current, const std::shared_ptr<Batch>& batch, std::size_t index,
                      dispatch::TimePoint started, Result<ToolOutput> output) {
        std::unique_lock lock(mutex);
        // An answer arriving after the response ended is dropped whole: no metrics, no observer
        // event, no transcript entry.
        if (epoch != current || !responding) return;
        const ToolCall& call = batch->calls[index];
        batch->cancellations[index] = nullptr;  // answered: nothing left to cancel
        const auto duration = dispatch::now() - started;
        ToolOutputEntry entry{call.id, call.toolName, {}, !output.ok()};
        if (output) {
            entry.text = output->modelText();
        } else {
            entry.text = errorText(output.error());
            batch->toolErrors[index] = output.error();
            metrics.failedToolCalls += 1;
        }
        metrics.toolCalls += 1;
        metrics.toolTime += duration;
        if (configuration.toolCallObserver) {
            callbackQueue->async([observer = configuration.toolCallObserver, event = ToolCallEvent{call, entry.text, entry.isError, duration}] {
                observer(event);
            });
        }
        batch->outputs[index] = std::move(entry);
        batch->answered += 1;
        const bool parallel = configuration.parallelToolCalls;
        lock.unlock();
        // A failed call does not hold back the next one; stopOnToolError is looked at only when
        // the whole batch is answered.
        if (!parallel && index + 1 < batch->allowed) {
            startCall(current, batch, index + 1);
            return;
        }
        // Read without the lock because only this function changes the count, and it runs on the
        // serial queue.
        if (batch->answered == batch->allowed) toolsDone(current, batch);
    }

    void toolsDone(std::uint64_t current, const std::shared_ptr<Batch>& batch) {
        std::unique_lock lock(mutex);
        if (epoch != current || !responding) return;
        toolsRunning = false;
        runningBatch = nullptr;
        // Outputs are appended in the order of the calls, not of the answers. If call 1 answers
        // before call 0, the transcript still lists call 0 first. Each allowed output is set by
        // now, since the batch closes only when all have answered.
        for (std::size_t i = 0; i < batch->allowed; ++i) transcript.append(*batch->outputs[i]);
        if (configuration.stopOnToolError) {
            // When several tools failed, the first in call order is reported. This comes before
            // the limit and stop checks, so a tool failure takes precedence over both.
            for (std::size_t i = 0; i < batch->allowed; ++i) {
                if (!batch->toolErrors[i]) continue;
                Error error = makeError(LanguageModelErrorCode::ToolCallFailed, "the tool \"" + batch->calls[i].toolName + "\" failed");
                error.set(kToolNameKey, Value(batch->calls[i].toolName));
                error.setUnderlyingError(*batch->toolErrors[i]);
                finishLocked(lock, std::move(error), std::nullopt, false);
                return;
            }
        }
        if (batch->allowed < batch->calls.size()) {
            finishLocked(lock, limitError(batch->limitWords), std::nullopt, false);
            return;
        }
        if (stopRequested) {
            finishLocked(lock, std::nullopt, std::nullopt, true);
            return;
        }
        lock.unlock();
        queue->async([self = shared_from_this(), current] { self->requestTurn(current); });
    }

    void stop() {
        std::unique_lock lock(mutex);
        if (!responding) return;
        stopRequested = true;
        // A request being waited for is abandoned at once. While tools run, only the flag is set:
        // they finish, their outputs are recorded, and toolsDone() ends the response.
        if (!toolsRunning && pending) {
            auto handle = pending;
            finishLocked(lock, std::nullopt, std::nullopt, true);
            handle->cancel();
        }
    }

    // Unlike stop(), does not wait for running tools: finishLocked() cancels them, and the
    // completion gets a Cancelled error. Does nothing when no response runs.
    void cancel() {
        std::unique_lock lock(mutex);
        if (!responding) return;
        auto handle = pending;
        finishLocked(lock, makeError(LanguageModelErrorCode::Cancelled, "the response was cancelled"), std::nullopt, false);
        if (handle) handle->cancel();
    }
};

Result<std::shared_ptr<LanguageModelSession>> LanguageModelSession::make(Configuration configuration) {
    if (!configuration.model) configuration.model = LanguageModel::unavailable(Availability::unavailable(
                                  Availability::UnavailableReason::FeaturesNotEnabled, "no model was given"));
    auto state = std::make_shared<State>();
    // Unique names matter because State::tool() takes the first match, so a second tool of the
    // same name could never be called.
    std::set<std::string> names;
    for (const auto& tool : configuration.tools) {
        if (!tool) return makeError(LanguageModelErrorCode::InvalidGeneratedContent, "a tool is missing");
        auto name = tool->name();
        if (!isValidToolName(name)) {
            return makeError(LanguageModelErrorCode::InvalidGeneratedContent, "\"" + name + "\" is not a valid tool name");
        }
        if (!names.insert(name).second) {
            return makeError(LanguageModelErrorCode::InvalidGeneratedContent, "two tools are named \"" + name + "\"");
        }
        // Requests send these definitions as they were when the session was made.
        state->toolDefinitions.push_back(ToolDefinition{name, tool->description(), tool->parameters()});
    }
    // Read before the configuration is moved away below. Without a queue of the caller's,
    // callbacks share the session's serial queue, and a slow one delays the next turn.
    state->callbackQueue = configuration.queue ? configuration.queue : state->queue;
    state->configuration = std::move(configuration);
    return std::shared_ptr<LanguageModelSession>(new LanguageModelSession(std::move(state)));
}

LanguageModelSession::LanguageModelSession(std::shared_ptr<State> state) : state_(std::move(state)) {}

// A response still running ends with Cancelled; its completion is delivered even though the
// session object is gone, because the queued call holds what it needs.
LanguageModelSession::~LanguageModelSession() { state_->cancel(); }

const std::string& LanguageModelSession::identifier() const { return state_->identifier; }
const std::shared_ptr<LanguageModel>& LanguageModelSession::model() const { return state_->configuration.model; }

void LanguageModelSession::respond(Prompt prompt, GenerationOptions options, std::function<void(Result<Response>)> completion) {
    state_->start(std::move(prompt), std::move(options), std::nullopt, TextCompletion(std::move(completion)));
}

void LanguageModelSession::respond(Prompt prompt, GenerationSchema schema, GenerationOptions options,
                                   std::function<void(Result<StructuredResponse>)> completion) {
    state_->start(std::move(prompt), std::move(options), std::move(schema), StructuredCompletion(std::move(completion)));
}

void LanguageModelSession::stop() { state_->stop(); }
void LanguageModelSession::cancel() { state_->cancel(); }

void LanguageModelSession::setMaximumToolCalls(std::optional<std::int64_t> maximum) {
    std::lock_guard lock(state_->mutex);
    // Takes effect at the next batch of tool calls; a batch already admitted keeps its allowance.
    // The maximum may be below the calls already made, which leaves none, and no value lifts the
    // session's limit.
    state_->configuration.maximumToolCalls = maximum;
}

bool LanguageModelSession::isResponding() const {
    std::lock_guard lock(state_->mutex);
    return state_->responding;
}

Transcript LanguageModelSession::transcript() const {
    std::lock_guard lock(state_->mutex);
    // Returns a copy, which during a response may end with a prompt or tool calls that have no
    // answer yet.
    return state_->transcript;
}

SessionMetrics LanguageModelSession::metrics() const {
    std::lock_guard lock(state_->mutex);
    return state_->metrics;
}

}  // namespace outside::lm
