/*
 * Wraps another backend: complete() reduces the request to an expectation before forwarding it,
 * and the completion pairs that with the answer and appends the turn to a shared Script. The
 * script lives in Impl behind a mutex, and script() copies it under the same lock. Model name and
 * availability come straight from the inner backend.
 */
#include "Outside/LanguageModel/TranscriptRecorder.h"

#include <mutex>

#include "Outside/Dispatch/Queue.h"
#include "Outside/LanguageModel/LanguageModelError.h"

namespace outside::lm {

namespace {

ScriptedExpectation expectationOf(const ModelRequest& request) {
    ScriptedExpectation expect;
    const auto& entries = request.transcript.entries();
    // Walks back to just after the last model entry. For prompt, tool calls, output, output, start
    // falls from 4 to 2, so only the two outputs are examined.
    std::size_t start = entries.size();
    while (start > 0 && !std::holds_alternative<ToolCallsEntry>(entries[start - 1]) &&
           !std::holds_alternative<ResponseEntry>(entries[start - 1])) {
        --start;
    }
    std::vector<ScriptedToolOutput> outputs;
    for (std::size_t i = start; i < entries.size(); ++i) {
        if (const auto* p = std::get_if<PromptEntry>(&entries[i])) expect.prompt = p->prompt.text();
        if (const auto* o = std::get_if<ToolOutputEntry>(&entries[i])) {
            outputs.push_back(ScriptedToolOutput{o->toolName, o->text, std::nullopt, o->isError ? std::optional<bool>(true) : std::nullopt});
        }
    }
    // Without outputs the field stays unset, whereas tools is set even when the list is empty.
    if (!outputs.empty()) expect.toolOutputs = std::move(outputs);
    std::vector<std::string> tools;
    for (const auto& t : request.tools) tools.push_back(t.name);
    expect.tools = std::move(tools);
    expect.toolChoice = request.options.toolChoice;
    expect.structured = request.responseSchema.has_value();
    return expect;
}

}  // namespace

struct TranscriptRecorder::Impl {
    std::shared_ptr<LanguageModelBackend> inner;
    mutable std::mutex mutex;
    Script script;
};

std::shared_ptr<TranscriptRecorder> TranscriptRecorder::make(std::shared_ptr<LanguageModelBackend> inner) {
    auto impl = std::make_shared<Impl>();
    // The name must be read before inner is moved away on the next line.
    impl->script.model = inner->modelName();
    impl->inner = std::move(inner);
    return std::shared_ptr<TranscriptRecorder>(new TranscriptRecorder(std::move(impl)));
}

TranscriptRecorder::TranscriptRecorder(std::shared_ptr<Impl> impl) : impl_(std::move(impl)) {}
TranscriptRecorder::~TranscriptRecorder() = default;

std::string TranscriptRecorder::modelName() const { return impl_->inner->modelName(); }
Availability TranscriptRecorder::availability() const { return impl_->inner->availability(); }

std::shared_ptr<ModelRequestHandle> TranscriptRecorder::complete(ModelRequest request, ModelTurnCompletion completion) {
    auto expect = expectationOf(request);
    // Capturing impl rather than this lets a pending answer be recorded after the recorder itself
    // is gone.
    return impl_->inner->complete(std::move(request), [impl = impl_, expect = std::move(expect),
                                                       completion = std::move(completion)](Result<ModelTurn> turn) {
        ScriptedTurn recorded{expect, {}};
        if (turn) {
            recorded.reply.text = turn->text;
            recorded.reply.toolCalls = turn->toolCalls;
            if (turn->content) recorded.reply.content = turn->content->value();
            recorded.reply.usage = turn->usage;
        } else {
            const Error& error = turn.error();
            // An error without a language model code is recorded as NetworkError.
            recorded.reply.error = languageModelErrorCode(error).value_or(LanguageModelErrorCode::NetworkError);
            recorded.reply.errorDescription = error.localizedDescription();
            // The date becomes a delay from now; one 5 seconds past gives 0, not -5.
            if (auto until = retryAfterDate(error)) recorded.reply.retryAfterSeconds = std::max(0.0, until->secondsSince(dispatch::wallNow()));
        }
        {
            // Recorded before completion runs, so a script() call made there includes this turn;
            // the lock is released first, so that call cannot deadlock.
            std::lock_guard lock(impl->mutex);
            impl->script.turns.push_back(std::move(recorded));
        }
        completion(std::move(turn));
    });
}

Script TranscriptRecorder::script() const {
    std::lock_guard lock(impl_->mutex);
    return impl_->script;
}

}  // namespace outside::lm
