// validate_extension_tool: the gate a generation run passes before it may finish. One call runs,
// in order, stopping at the first that fails: (1) the engine loads the extension folder and
// reports what is wrong with its package; (2) every file manifest.json names must exist, and a
// "background.js" in the folder must be named by it; (3) the code review; (4) when the run has a
// captured page, the runtime evaluation on it, whose screenshots (5) the visual check compares
// (and, with KRTDebugSaveAgentMetricsKey set, saves owner-only under the temporary directory).
// Every outcome is answered to the model and also handed to validationResultHandler.
//
// Each call that reaches the review makes its own code review agent for the folder (on the
// model and documentation the building agent names in `codeReview`) and lets it go at the end.
// The runtime stage runs the evaluator on the context contextProvider gives, keeps the result
// (and the first before screenshot) in it, and the visual check asks the context's visual
// feedback agent and adds that agent's metrics to it. The loading stage and the runtime stage run on `queue` (the main
// queue by default); the handler is called there.
//
// Immutable; any thread. Calls of one tool value (and its copies) take turns: a call rewrites the
// folder's generated files (stubs for the review, real values for the runtime stage) and its
// manifest, so calls at once would hand the reviewer another call's page values.
#pragma once

#include <filesystem>
#include <functional>
#include <memory>
#include <optional>
#include <set>
#include <string>
#include <string_view>
#include <vector>

#include "Outside/Base/Defaults.h"
#include "Outside/Dispatch/Queue.h"
#include "Outside/Velloway/Agents/KRTAgentControllerMetrics.h"
#include "Outside/WebEngine/WebExtension.h"
#include "Panemoor/AgentTools/KRTAgentToolFrame.h"
#include "Panemoor/GeneratedExtensionAgents/KRTVimbleExtensionsVisualFeedbackAgentController.h"
#include "Panemoor/VimbleExtensionsController/KRTVimbleExtensionEvaluator.h"
#include "Panemoor/VimbleExtensionsController/KRTVimbleExtensionsCodeReviewAgentController.h"

namespace KRTVimbleExtensionsTools {

struct ValidateExtensionArguments {
    std::string reason;
    static outside::lm::GenerationSchema schema();
    static outside::lm::GenerationSchema generationSchema() { return schema(); }
    static outside::Result<ValidateExtensionArguments> fromGeneratedContent(const outside::lm::GeneratedContent& content);
    bool operator==(const ValidateExtensionArguments&) const = default;
};

// The failure text of the loading and file stage for an extension the engine loaded from
// `directory`; nothing when it passes.
std::optional<std::string> manifestAndFileProblems(const outside::webengine::WebExtension& extension, const std::filesystem::path& directory);
// Removes "file:///*" from the "matches" of every content script of the folder's manifest.json
// and, when `add`, appends it again, so that the extension can run on a page saved as a file.
outside::Status addFileURLMatchToContentScripts(bool add, const std::filesystem::path& directory);

class ValidateExtension : public KRTAgentTools::Tooling<ValidateExtension, ValidateExtensionArguments> {
public:
    using Arguments = ValidateExtensionArguments;
    static constexpr std::string_view kName = "validate_extension_tool";

    using Done = std::function<void()>;
    using DirectoryHandler = std::function<void(const std::filesystem::path& directory, Done done)>;
    // What running the extension on the captured page gave: the evaluator's own result.
    using EvaluationResult = KRTVimbleExtensionEvaluator::EvaluationResult;
    struct Parts {
        std::string usageDescription;
        std::function<std::optional<std::filesystem::path>()> extensionURLProvider;
        std::function<std::optional<std::string>()> extensionPromptProvider;
        std::function<void(std::function<void(std::set<std::string>)>)> accessedDocumentsProvider;
        // The run's evaluation context (captured page, simulated browser, cached screenshots);
        // none without a captured page.
        std::function<KRTVimbleExtensionEvaluator::EvaluationContextPtr()> contextProvider;
        DirectoryHandler preCodeReviewHandler;
        DirectoryHandler preValidationHandler;
        std::function<void(std::optional<KRTAgentControllerMetrics>)> codeReviewAgentMetricsHandler;
        std::function<void(bool passed, std::optional<std::string> failure, bool reviewCouldRun)> validationResultHandler;
        // The model, documentation and queue of each call's code review agent.
        KRTVimbleExtensionsCodeReviewAgentController::Options codeReview;
        outside::dispatch::QueuePtr queue;
        // Where KRTDebugSaveAgentMetricsKey is read; the browser's defaults when not given.
        std::shared_ptr<outside::Defaults> defaults;
    };

    explicit ValidateExtension(Parts parts);

    // What the creation and refinement agents tell the model of this tool.
    static std::string_view generatingAgentUsageDescription();
    std::string usageDescription() const { return parts_->usageDescription; }
    void invoke(Arguments arguments, outside::lm::ToolCompletion completion) override;

private:
    std::shared_ptr<const Parts> parts_;
    std::shared_ptr<KRTAgentTools::InvocationTurns> turns_ = KRTAgentTools::InvocationTurns::make();
};

}  // namespace KRTVimbleExtensionsTools
