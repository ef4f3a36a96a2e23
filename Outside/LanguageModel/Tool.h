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
#pragma once

#include <functional>
#include <string>

#include "Outside/Base/Result.h"
#include "Outside/LanguageModel/Generable.h"
#include "Outside/LanguageModel/GeneratedContent.h"
#include "Outside/LanguageModel/GenerationSchema.h"
#include "Outside/LanguageModel/ToolOutput.h"

namespace outside::lm {

using ToolCompletion = std::function<void(Result<ToolOutput>)>;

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
