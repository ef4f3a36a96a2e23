// One agent's instructions: a Markdown resource of a bundle, read once on first use, and a
// replacement text set while debugging an agent (the debug editors list these objects by their
// identifier; only the internal interface offers them). The override lives in memory only.
//
// Shared by every run of its agent; thread-safe.
#pragma once

#include <memory>
#include <mutex>
#include <optional>
#include <string>

#include "Outside/Base/Bundle.h"

class KRTAgentInstructions {
public:
    // `path` is the resource's path inside the bundle's resources ("Instructions/creation.md").
    // Nothing is read or checked here.
    KRTAgentInstructions(std::string useCaseIdentifier, std::string promptIdentifier, std::optional<outside::Bundle> bundle,
                         std::string path);

    const std::string& useCaseIdentifier() const { return useCaseIdentifier_; }
    const std::string& promptIdentifier() const { return promptIdentifier_; }
    // Identifiable by its prompt identifier.
    const std::string& id() const { return promptIdentifier_; }
    const std::string& path() const { return path_; }

    // The text of the bundle resource; nothing when the bundle has no such resource or it is
    // not UTF-8 text.
    std::optional<std::string> builtIn() const;

    // The text set last, read back unchanged (an empty text is an override too, distinct from
    // nothing).
    std::optional<std::string> debugOverride() const;
    void setDebugOverride(std::optional<std::string> text);

    // What an agent runs on: the override when there is one, else the built-in text; nothing when
    // neither exists.
    std::optional<std::string> text() const;

private:
    const std::string useCaseIdentifier_;
    const std::string promptIdentifier_;
    const std::optional<outside::Bundle> bundle_;
    const std::string path_;
    // Guards the fields below.
    mutable std::mutex mutex_;
    mutable bool builtInRead_ = false;
    mutable std::optional<std::string> builtIn_;
    std::optional<std::string> debugOverride_;
};

using KRTAgentInstructionsPtr = std::shared_ptr<KRTAgentInstructions>;
