// The creation agent: turns the person's request into a new generated extension. It runs one
// language-model agent with the creation tools (KRTVimbleExtensionsCreationAgentTools.h): the
// agent names the extension and picks its symbol (initialize_tool, which also makes the
// extension's own staging folder in the store at `directoryURL`, moved into the store when the
// extension is kept and removed when the run fails), reads the documentation, writes the files
// through the file tools, validates, and ends through finished_generation_tool.
//
// The controller enforces what the model cannot be trusted to: an extension is accepted only
// after a passing validation with no file changed since, the fifth failed validation verdict
// ends the run, so does the tenth validation service error, and the run completes once.
// Everything the model writes stays inside the extension's folder; text from the page reaches
// the model only as data.
//
// Made with make(), which starts the run at once. Thread-safe: the state sits behind one mutex.
// Waiters are answered on the environment's queue (the main queue by default).
#pragma once

#include <filesystem>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

#include "Outside/Base/Bundle.h"
#include "Outside/Base/Error.h"
#include "Outside/Base/Result.h"
#include "Outside/Base/UUID.h"
#include "Outside/Dispatch/Queue.h"
#include "Outside/LanguageModel/Tool.h"
#include "Outside/Velloway/Agents/KRTAgentController.h"
#include "Outside/Velloway/GeneratedExtensions/KRTVimbleExtension.h"
#include "Outside/WebEngine/WebView.h"
#include "Panemoor/AgentTools/KRTVimbleExtensionsValidateExtension.h"
#include "Panemoor/AgentTools/KRTVimbleExtensionsVariableStore.h"
#include "Panemoor/GeneratedExtensionAgents/KRTVimbleExtensionsPageComplete.h"
#include "Panemoor/VimbleExtensionsController/KRTVimbleExtensionEvaluator.h"
#include "Panemoor/VimbleExtensionsController/KRTVimbleExtensionsTools.h"

namespace KRTVimbleExtensionsCreationAgent {
class AccessedDocumentsTracker;
}

class KRTVimbleExtensionsCreationAgentController : public std::enable_shared_from_this<KRTVimbleExtensionsCreationAgentController> {
public:
    struct Error {
        enum class Kind { invalidState = 1, creationFailed = 2, invalidated = 3 };
        static constexpr std::string_view kErrorDomain = "KRTVimbleExtensionsCreationAgentController.Error";
        Kind kind = Kind::invalidated;
        std::string state;  // invalidState
        KRTVimbleExtensionsTools::GenerationError generationError;  // creationFailed

        static Error invalidated() { return {}; }
        static Error creationFailed(KRTVimbleExtensionsTools::GenerationError error) { return {Kind::creationFailed, {}, std::move(error)}; }
        // The generation error's user message for creationFailed; the error under "generationError".
        outside::Error toError() const;
        static std::optional<Error> fromError(const outside::Error& error);
    };

    struct Initialization {
        std::string name;
        std::string symbol;
    };
    struct Outcome {
        std::shared_ptr<KRTVimbleExtension> extension;
        std::string message;
    };

    using ControllerRef = std::weak_ptr<KRTVimbleExtensionsCreationAgentController>;
    // initialize_tool (KRTVimbleExtensionsCreationAgentTools.h).
    class InitializeTool;

    // What the controller runs on; the defaults are the product's.
    struct Environment {
        KRTAgentControllerModel model = KRTAgentControllerModel::vimbleExtensions();
        outside::dispatch::QueuePtr queue = nullptr;  // the main queue when none is given
        // The library's bundle (instructions and documentation) when none is given.
        std::optional<outside::Bundle> bundle = std::nullopt;
        // Where captured pages go (the system's temporary directory when empty).
        std::filesystem::path temporaryDirectory = {};
        // The model of validate_extension_tool's code review agent; `model` when none is given.
        std::optional<KRTAgentControllerModel> codeReviewModel = std::nullopt;
    };

    static constexpr int kMaxValidationAttempts = 5;
    static constexpr int kMaxValidationServiceErrors = 10;

    static std::shared_ptr<KRTVimbleExtensionsCreationAgentController> make(std::string userPrompt, std::filesystem::path directoryURL,
                                                                             outside::webengine::WebViewPtr webView,
                                                                             std::optional<std::string> currentPageDomain);
    static std::shared_ptr<KRTVimbleExtensionsCreationAgentController> make(std::string userPrompt, std::filesystem::path directoryURL,
                                                                             outside::webengine::WebViewPtr webView,
                                                                             std::optional<std::string> currentPageDomain,
                                                                             Environment environment);
    ~KRTVimbleExtensionsCreationAgentController();

    // Answers as soon as initialize_tool has succeeded, or with the error the run ended with.
    // One waiter at a time.
    void initializationInfo(std::function<void(outside::Result<Initialization>)> completion);
    // Answers the finished extension, or the error the run ended with. One waiter at a time.
    void result(std::function<void(outside::Result<Outcome>)> completion);
    // Ends the run with Error::invalidated unless it has already completed.
    void invalidate();
    // "creation" (the agent), "codeReview1", ..., "visualFeedback1", ... (also once the run
    // has completed).
    std::map<std::string, KRTAgentControllerMetrics> metrics() const;

    static KRTAgentInstructionsPtr instructions();

    // The bindings of the creation tools.
    const outside::UUID& userRequestIdentifier() const { return userRequestIdentifier_; }
    const KRTAgentControllerModel& model() const { return environment_.model; }
    // The extension's own staging folder ("/"-terminated), once initialize_tool has made it.
    std::optional<std::filesystem::path> extensionBaseURL() const;
    std::optional<std::string> extensionPrompt() const;
    // The captured page in its offscreen browser, once made from the web view.
    KRTVimbleExtensionEvaluator::EvaluationContextPtr evaluationContext() const;
    // Shared by the page-variable tools, the validation's handlers and the finish.
    // Made on first use, then kept.
    std::shared_ptr<KRTVimbleExtensionsVariableStore> variableStore() const;
    void handleInitialize(std::string name, std::string symbol);
    void recordValidationResult(bool passed, std::optional<std::string> failureReason, bool countsAsAttempt);
    void addCodeReviewAgentMetrics(KRTAgentControllerMetrics metrics);
    void markFilesModified();
    // The text that stops finished_generation_tool while files changed since the last pass.
    std::optional<std::string> preCompletionCheck() const;
    // The only way the run completes; every completion after the first does nothing.
    void finishCreation(bool success, std::string name, std::string message, std::string usageDescription,
                        std::optional<outside::Error> error);

    // The folder name for an extension named `name`: its letters, marks and digits, "-" and 4
    // random upper-case hexadecimal digits ("Dark Mode!" gives "DarkMode-0A3F").
    static std::string extensionDirectoryName(std::string_view name);
    // The extension's own folder ("/"-terminated) for `name`, that folder name in the staging
    // area of the store at `directoryURL`.
    std::filesystem::path makeExtensionDirectoryURL(std::string_view name) const;

private:
    KRTVimbleExtensionsCreationAgentController(std::string userPrompt, std::filesystem::path directoryURL, Environment environment);
    void start(outside::webengine::WebViewPtr webView, std::optional<std::string> currentPageDomain);
    void runAgent(std::string domain);
    void agentEnded(outside::Result<std::string> result);
    std::shared_ptr<KRTVimbleExtension> makeExtensionLocked() const;
    // Removes the folder the run wrote in, after a creation that did not finish.
    void removeUnfinishedFolder();
    void resume(std::function<void(outside::Result<Initialization>)> initialize, std::optional<outside::Result<Initialization>> init,
                std::function<void(outside::Result<Outcome>)> finish, std::optional<outside::Result<Outcome>> outcome);

    const std::string userPrompt_;
    const std::filesystem::path directoryURL_;
    const outside::UUID userRequestIdentifier_ = outside::UUID::random();
    const Environment environment_;
    const KRTVimbleExtension::Color extensionColor_;
    const std::shared_ptr<KRTVimbleExtensionsCreationAgent::AccessedDocumentsTracker> accessedDocuments_;
    mutable std::once_flag variableStoreMade_;
    mutable std::shared_ptr<KRTVimbleExtensionsVariableStore> variableStore_;

    // Held through each initialization, so that one follows the other.
    std::mutex initializeMutex_;
    // Guards the fields below.
    mutable std::mutex mutex_;
    std::optional<KRTAgentController<std::string>> agentController_;
    std::optional<outside::dispatch::TimePoint> lastRequestStartTime_;
    std::function<void(outside::Result<Initialization>)> initializeContinuation_;
    std::function<void(outside::Result<Outcome>)> finishContinuation_;
    std::optional<std::string> extensionPrompt_;
    std::optional<std::string> extensionName_;
    std::optional<std::string> extensionDescription_;
    std::optional<std::string> extensionUsageDescription_;
    std::optional<std::string> extensionSymbol_;
    std::optional<std::filesystem::path> extensionBaseURL_;
    std::shared_ptr<KRTVimbleExtensionStagingFolder> stagingFolder_;
    std::optional<outside::Error> creationError_;
    bool didCallFinish_ = false;
    int validationAttempts_ = 0;
    int validationServiceErrorCount_ = 0;
    bool lastValidationPassed_ = false;
    std::optional<std::string> lastValidationFailureReason_;
    bool filesModifiedSinceLastValidation_ = false;
    std::optional<KRTAgentControllerMetrics> agentControllerMetrics_;
    std::vector<KRTAgentControllerMetrics> codeReviewAgentMetrics_;
    // The visual checks' metrics, kept from the context when the run completes.
    std::vector<KRTAgentControllerMetrics> visualFeedbackAgentMetrics_;
    KRTVimbleExtensionEvaluator::EvaluationContextPtr evaluationContext_;
};
