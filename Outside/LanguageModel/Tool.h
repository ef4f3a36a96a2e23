// Tools a model may call during a session.
//
// A Tool (dynamic arguments) has a name, a usage description and an argument schema, and an
// asynchronous invocation that takes the generated argument values and answers a ToolOutput
// or an Error. The session shows name, description and schema to the model, checks the
// model's arguments against the schema, passes them to call() and hands the output back to
// the model.
//
// A TypedTool<Arguments> (typed arguments) derives the dynamic members from a generable
// argument record: its schema is the record's, and call() builds the record from the generated
// values and calls invoke(). An error while the record is built, or one invoke() answers, goes
// back to the session unchanged (what the session then does: LanguageModelSession.h).
//
// A tool is shared by the sessions it is given to and may be called from any thread; call()
// may answer on any thread, exactly once.
//
// Each call has a ToolCallCancellation, which the session cancels when the response ends
// before the call has answered (cancel(), its deadline, a failure). A tool that waits or polls
// takes it while call() runs (ToolCallCancellation::current()) and, once it is cancelled,
// answers cancelledToolCallError() without finishing its work; a tool that ignores it simply
// answers late, to nobody.
#pragma once

#include <atomic>
#include <functional>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include "Outside/Base/Result.h"
#include "Outside/LanguageModel/Generable.h"
#include "Outside/LanguageModel/GeneratedContent.h"
#include "Outside/LanguageModel/GenerationSchema.h"
#include "Outside/LanguageModel/ToolOutput.h"

namespace outside::lm {

using ToolCompletion = std::function<void(Result<ToolOutput>)>;

// Whether a tool call is still wanted. Thread-safe.
class ToolCallCancellation {
public:
    static std::shared_ptr<ToolCallCancellation> make() { return std::shared_ptr<ToolCallCancellation>(new ToolCallCancellation()); }

    bool isCancelled() const { return cancelled_.load(); }
    // Runs `handler` once when the call is cancelled: at once, on this thread, when it already
    // is; otherwise on the thread that cancels.
    void onCancel(std::function<void()> handler);
    // Cancels the call (a second time does nothing) and runs the handlers given so far.
    void cancel();

    // The cancellation of the call the session is making on this thread while Tool::call runs;
    // elsewhere one that is never cancelled.
    static std::shared_ptr<ToolCallCancellation> current();
    // Makes `cancellation` the current one on this thread until the scope ends.
    class Scope {
    public:
        explicit Scope(std::shared_ptr<ToolCallCancellation> cancellation);
        ~Scope();
        Scope(const Scope&) = delete;
        Scope& operator=(const Scope&) = delete;

    private:
        std::shared_ptr<ToolCallCancellation> previous_;
    };

private:
    ToolCallCancellation() = default;
    std::atomic<bool> cancelled_{false};
    std::mutex lock_;
    std::vector<std::function<void()>> handlers_;
};

// The error a cancelled call answers (LanguageModelErrorCode::Cancelled).
Error cancelledToolCallError();

class Tool {
public:
    virtual ~Tool() = default;

    // Letters, digits, '_' and '-', at most 64 characters (what chat-completions servers accept).
    virtual std::string name() const = 0;
    virtual std::string description() const = 0;
    virtual GenerationSchema parameters() const = 0;

    virtual void call(GeneratedContent arguments, ToolCompletion completion) = 0;
};

template <GenerableRecord Arguments>
class TypedTool : public Tool {
public:
    GenerationSchema parameters() const override { return Arguments::generationSchema(); }

    void call(GeneratedContent arguments, ToolCompletion completion) final {
        auto built = Arguments::fromGeneratedContent(arguments);
        if (!built) {
            completion(std::move(built).error());
            return;
        }
        invoke(std::move(*built), std::move(completion));
    }

    virtual void invoke(Arguments arguments, ToolCompletion completion) = 0;
};

// True when `name` is a name a tool may have.
bool isValidToolName(std::string_view name);

}  // namespace outside::lm
