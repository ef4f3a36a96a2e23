// finished_generation_tool: how the creation and refinement agents end a run, either with
// success (the extension's name, a message for the person and a one-sentence usage
// description) or by declining with a generation error code.
//
// The argument record refuses combinations that make no sense (declining without a code,
// success with one, the codes the program itself reports). Before a successful finish the
// agent may veto it (preCompletionCheck), and the three texts pass the output sanitizer of the
// generated-extensions use case; when it refuses one, the run completes with neutral fallback
// texts instead of the model's.
//
// Immutable; any thread, several calls at once.
#pragma once

#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <variant>
#include <vector>

#include "Outside/Base/UUID.h"
#include "Outside/Velloway/Agents/KRTAgentControllerModel.h"
#include "Panemoor/AgentTools/KRTAgentToolFrame.h"
#include "Panemoor/VimbleExtensionsController/KRTVimbleExtensionsTools.h"

namespace KRTVimbleExtensionsTools {

struct FinishedGenerationArguments {
    std::string reason;
    bool success = false;
    std::string name;
    std::string message;
    std::string usageDescription;
    std::optional<GenerationError::Code> errorCode;

    static outside::lm::GenerationSchema schema();
    static outside::lm::GenerationSchema generationSchema() { return schema(); }
    static outside::Result<FinishedGenerationArguments> fromGeneratedContent(const outside::lm::GeneratedContent& content);
    bool operator==(const FinishedGenerationArguments&) const = default;

    // The codes the model may choose (all but the ones the program reports itself), in
    // declaration order.
    static const std::vector<GenerationError::Code>& offeredCodes();
};

// What a successful run hands over.
struct FinishedExtension {
    std::string name;
    std::string message;
    std::string usageDescription;
    bool operator==(const FinishedExtension&) const = default;
};

class FinishedGeneration : public KRTAgentTools::Tooling<FinishedGeneration, FinishedGenerationArguments> {
public:
    using Arguments = FinishedGenerationArguments;
    static constexpr std::string_view kName = "finished_generation_tool";
    using Outcome = std::variant<FinishedExtension, GenerationError>;
    using CompletionHandler = std::function<void(Outcome)>;
    using PreCompletionCheck = std::function<std::optional<std::string>()>;

    // The texts pass KRTVimbleExtensionsSanitizer::sanitizeOutput with `userRequestIdentifier`,
    // on the output sanitizer of `model`: the generated extensions' configured model, or the one
    // the agent runs on when it was given another (a harness, a test), whose sanitizer its other
    // texts pass too.
    FinishedGeneration(std::string usageDescription, CompletionHandler completionHandler, outside::UUID userRequestIdentifier,
                       PreCompletionCheck preCompletionCheck, KRTAgentControllerModel model = KRTAgentControllerModel::vimbleExtensions());

    // What the creation and refinement agents tell the model of this tool.
    static std::string_view generatingAgentUsageDescription();
    std::string usageDescription() const { return parts_->usageDescription; }
    void invoke(Arguments arguments, outside::lm::ToolCompletion completion) override;

    struct Parts {
        std::string usageDescription;
        CompletionHandler completionHandler;
        outside::UUID userRequestIdentifier;
        PreCompletionCheck preCompletionCheck;
        KRTAgentControllerModel model;
    };

private:
    std::shared_ptr<const Parts> parts_;
};

}  // namespace KRTVimbleExtensionsTools
