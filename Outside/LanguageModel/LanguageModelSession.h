// A conversation with a model: instructions, tools, and the transcript so far. respond() adds
// a prompt and runs the model's turns until it answers:
//   1. ask the backend for the model's turn, with the whole transcript and the tools;
//   2. when the model calls tools: check each call (a tool of this session, arguments that are
//      JSON fitting the tool's schema), run the tools (one after another, or all at once when
//      parallel tool calls are on), add their outputs to the transcript, and go to 1;
//   3. otherwise the turn is the answer: its text, or for a structured response its values,
//      checked against the schema.
// A call the model got wrong (an unknown tool, arguments that do not fit) and an error a tool
// answers are shown to the model as that call's output ("Error: ..."), so it can mend its
// call, unless `stopOnToolError` is set: then the response fails with ToolCallFailed, the
// tool's error underlying. The tool-choice option applies to the response's first turn; later
// turns of the same response use Automatic (a model required to call a tool could otherwise
// never answer).
//
// One response at a time (another respond() meanwhile fails with ConcurrentRequest). stop()
// lets the response end after the tools running now have answered: it completes with the
// model's last words and `stopped` set. cancel() ends it at once with Cancelled.
// `maximumToolCalls` caps the calls over the session's life: the call past the cap is not
// run and the response fails with ToolCallLimitExceeded. Every response is bounded besides,
// whatever its caller asks, so that a model that never stops calling tools cannot hold a run:
// at most `maximumTurnsPerResponse` model turns (then ToolCallLimitExceeded),
// `maximumToolCallsPerResponse` tool calls (the call past it is not run:
// ToolCallLimitExceeded), and `responseTimeout` on the dispatch clock from respond() (then
// TimedOut, the model's turn in flight cancelled). Each turn's request carries that deadline.
// What the transcript keeps of a model's tool calls is valid to send back: every call's
// identifier is unique in the session (a repeated one gets a suffix), and arguments that are
// not a JSON object, or hold more than `maximumToolCallArgumentBytes`, are kept as a JSON
// object naming the error. The transcript's texts are bounded by `maximumTranscriptBytes`.
//
// Thread-safe. The session keeps its state on a serial queue of its own; completions and
// observers are called on `Configuration::queue` (its own queue when none is given).
#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "Outside/Base/Result.h"
#include "Outside/Dispatch/Queue.h"
#include "Outside/LanguageModel/Generable.h"
#include "Outside/LanguageModel/GenerationOptions.h"
#include "Outside/LanguageModel/LanguageModel.h"
#include "Outside/LanguageModel/Prompt.h"
#include "Outside/LanguageModel/Tool.h"
#include "Outside/LanguageModel/Transcript.h"

namespace outside::lm {

struct SessionMetrics {
    std::int64_t modelTurns = 0;
    std::int64_t toolCalls = 0;
    // Calls whose output was an error (a call the model got wrong, or a failing tool).
    std::int64_t failedToolCalls = 0;
    TokenUsage usage;
    // Time spent waiting for the model, and in the tools.
    dispatch::Duration modelTime{0};
    dispatch::Duration toolTime{0};
    friend bool operator==(const SessionMetrics&, const SessionMetrics&) = default;
};

struct Response {
    std::string text;
    // Set when stop() ended the response before the model answered.
    bool stopped = false;
    // The entries this response added (prompt first).
    std::vector<TranscriptEntry> entries;
};

struct StructuredResponse {
    GeneratedContent content;
    std::vector<TranscriptEntry> entries;
};

// What the session tells an observer, on its queue.
struct ToolCallEvent {
    ToolCall call;
    // The output shown to the model, and whether it was an error.
    std::string output;
    bool isError = false;
    dispatch::Duration duration{0};
};

class LanguageModelSession : public std::enable_shared_from_this<LanguageModelSession> {
public:
    struct Configuration {
        std::shared_ptr<LanguageModel> model;
        std::vector<std::shared_ptr<Tool>> tools = {};
        std::optional<std::string> instructions = {};
        bool parallelToolCalls = false;
        std::optional<std::int64_t> maximumToolCalls = {};
        std::int64_t maximumTurnsPerResponse = 150;
        std::int64_t maximumToolCallsPerResponse = 300;
        dispatch::Duration responseTimeout = std::chrono::minutes(30);
        bool stopOnToolError = false;
        // The most a tool call's arguments may hold: a larger call is not run (its output says
        // so), and the transcript keeps a note of the refusal in place of its arguments.
        std::size_t maximumToolCallArgumentBytes = std::size_t{2} << 20;
        // The most the transcript's texts may hold together: a turn that would send more is not
        // asked for, and the response fails with ContextLengthExceeded.
        std::size_t maximumTranscriptBytes = std::size_t{16} << 20;
        dispatch::QueuePtr queue = nullptr;
        // Called after each tool call, on `queue`.
        std::function<void(const ToolCallEvent&)> toolCallObserver = {};
        // Called after each model turn with the session's metrics so far, on `queue`.
        std::function<void(const SessionMetrics&)> turnObserver = {};
    };

    // Fails (InvalidGeneratedContent) when two tools share a name or a name is not a valid
    // tool name.
    static Result<std::shared_ptr<LanguageModelSession>> make(Configuration configuration);
    ~LanguageModelSession();

    const std::string& identifier() const;
    const std::shared_ptr<LanguageModel>& model() const;

    void respond(Prompt prompt, GenerationOptions options, std::function<void(Result<Response>)> completion);
    void respond(Prompt prompt, GenerationSchema schema, GenerationOptions options,
                 std::function<void(Result<StructuredResponse>)> completion);
    // A structured response built into a generable record.
    template <GenerableRecord T>
    void respond(Prompt prompt, GenerationOptions options, std::function<void(Result<T>)> completion) {
        respond(std::move(prompt), T::generationSchema(), std::move(options),
                [completion = std::move(completion)](Result<StructuredResponse> r) {
                    if (!r) {
                        completion(std::move(r).error());
                        return;
                    }
                    completion(T::fromGeneratedContent(r->content));
                });
    }

    void stop();
    void cancel();
    // Changes the cap on tool calls for the rest of the session's life; none lifts it.
    void setMaximumToolCalls(std::optional<std::int64_t> maximum);

    bool isResponding() const;
    Transcript transcript() const;
    SessionMetrics metrics() const;

    struct State;

private:
    explicit LanguageModelSession(std::shared_ptr<State> state);
    std::shared_ptr<State> state_;
};

}  // namespace outside::lm
