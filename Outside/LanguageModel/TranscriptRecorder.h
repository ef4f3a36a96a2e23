// A backend that passes every turn to another one and records it as a scripted turn: what the
// program sent since the previous turn as the expectation (exact prompt text and tool
// outputs, tools offered, tool choice, structured or not) and the model's answer (or error) as
// the reply. script() replays through ScriptedBackend as it was recorded.
//
// Thread-safe.
#pragma once

#include <memory>

#include "Outside/LanguageModel/ModelBackend.h"
#include "Outside/LanguageModel/ScriptedBackend.h"

namespace outside::lm {

class TranscriptRecorder : public LanguageModelBackend {
public:
    static std::shared_ptr<TranscriptRecorder> make(std::shared_ptr<LanguageModelBackend> inner);
    ~TranscriptRecorder() override;

    std::string modelName() const override;
    Availability availability() const override;
    std::shared_ptr<ModelRequestHandle> complete(ModelRequest request, ModelTurnCompletion completion) override;

    // The turns recorded so far, in the order they were answered.
    Script script() const;

    struct Impl;

private:
    explicit TranscriptRecorder(std::shared_ptr<Impl> impl);
    std::shared_ptr<Impl> impl_;
};

}  // namespace outside::lm
