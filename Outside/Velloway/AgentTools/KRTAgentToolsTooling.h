// The frame every agent tool is built on: what the language-model runtime calls on a tool
// (name, usage description, argument schema, asynchronous invocation answering a tool output).
#pragma once

#include <string>
#include <utility>

#include "Outside/LanguageModel/Tool.h"
#include "Outside/Velloway/AgentTools/KRTToolOutputConvertible.h"

namespace KRTAgentTools {

// What the language-model runtime calls on a tool: its name, the schema of its arguments, and
// invocation with the model's generated values, which are made into the typed arguments first
// (a value that cannot be made fails the call with the runtime's error).
template <outside::lm::GenerableRecord Arguments>
using DynamicArgumentsTooling = outside::lm::TypedTool<Arguments>;

// The base of a tool invoked with typed arguments: Derived gives
// `static constexpr std::string_view kName` and `usageDescription()`, and implements invoke().
template <typename Derived, outside::lm::GenerableRecord Arguments>
class Tooling : public DynamicArgumentsTooling<Arguments> {
public:
    static std::string toolName() { return std::string(Derived::kName); }
    std::string name() const override { return toolName(); }
    std::string description() const override { return static_cast<const Derived*>(this)->usageDescription(); }

protected:
    // Answers `text` as the tool output (default logging style).
    static void answer(const outside::lm::ToolCompletion& completion, std::string text) {
        completion(KRTToolOutputConvertible::toToolOutput(std::move(text)));
    }
};

}  // namespace KRTAgentTools
