// Changes an existing generated extension as the person asks in a follow-up request ("make the
// banner blue", "hide the sidebar too"). One language-model agent edits a working copy of the
// extension's folder (a sibling named after it with "-refinement" appended) through the file
// tools, must pass validate_extension_tool (load, file checks, code review) and then reports
// through finished_generation_tool. Only a success after a passing validation replaces the
// extension's folder with the copy and updates its texts; any other end throws the copy away
// and leaves the extension as it was.
//
// Made with make(), which starts the run at once. The object owns its run: the run keeps it
// alive until the agent stops, the tools hold it weakly. result() answers once the refinement
// has completed (at most one waiter at a time); finishGeneration() or invalidate() ends it. Any thread; the
// waiter is answered on the main queue.
#pragma once

#include <filesystem>
#include <functional>
#include <memory>
#include <optional>
#include <string>

#include "Outside/Base/Bundle.h"
#include "Outside/Base/Result.h"
#include "Outside/Dispatch/Queue.h"
#include "Outside/Velloway/Agents/KRTAgentControllerModel.h"
#include "Outside/Velloway/Agents/KRTAgentInstructions.h"
#include "Outside/Velloway/GeneratedExtensions/KRTVimbleExtension.h"
#include "Outside/WebEngine/WebView.h"
#include "Panemoor/VimbleExtensionsController/KRTVimbleExtensionEvaluator.h"
#include "Panemoor/VimbleExtensionsController/KRTVimbleExtensionsTools.h"

class KRTVimbleExtensionsRefinementAgentController : public std::enable_shared_from_this<KRTVimbleExtensionsRefinementAgentController> {
public:
    struct Error {
        static constexpr std::string_view kErrorDomain = "KRTVimbleExtensionsRefinementAgentController.Error";
        enum class Code : std::int64_t { invalidState = 1, refinementFailed = 2, invalidated = 3 };
        static outside::Error invalidState(std::string reason);
        // The generation error's code and reason travel in the details.
        static outside::Error refinementFailed(const KRTVimbleExtensionsTools::GenerationError& error);
        static outside::Error invalidated();
        // The generation error of a refinementFailed error; nothing for any other error.
        static std::optional<KRTVimbleExtensionsTools::GenerationError> refinementFailure(const outside::Error& error);
        static bool isInvalidated(const outside::Error& error);
    };

    struct Options {
        // The person's configured model when not given (also for the code reviews).
        std::optional<KRTAgentControllerModel> model;
        // Where the documentation is (this library's bundle when not given).
        std::optional<outside::Bundle> documentationBundle;
        // Where validations and the waiter are answered (the main queue when not given).
        outside::dispatch::QueuePtr queue;
        // Where the page's copy goes (the system's temporary directory when empty).
        std::filesystem::path temporaryDirectory;
    };

    // Copies the extension's folder, builds the agent and starts it with the first turn.
    // With a web view, its page is copied into the evaluator's offscreen browser first: the
    // validation runs the extension there, the page-variable tools probe it, and the prompt
    // names its host. `currentPageDomain` names the page otherwise ("unknown" when not given).
    static std::shared_ptr<KRTVimbleExtensionsRefinementAgentController> make(std::shared_ptr<KRTVimbleExtension> vimbleExtension,
                                                                               std::string refinementPrompt,
                                                                               outside::webengine::WebViewPtr webView,
                                                                               std::optional<std::string> currentPageDomain,
                                                                               Options options = {});
    static std::shared_ptr<KRTVimbleExtensionsRefinementAgentController> make(std::shared_ptr<KRTVimbleExtension> vimbleExtension,
                                                                               std::string refinementPrompt,
                                                                               std::optional<std::string> currentPageDomain,
                                                                               Options options = {});
    ~KRTVimbleExtensionsRefinementAgentController();

    // The finishing message on success, else the error the refinement ended with.
    void result(std::function<void(outside::Result<std::string>)> done);
    // Ends a refinement that has not completed: a failure ends it with `error`, a success is
    // taken as the agent's own finish (kept only after a passing validation). A completed
    // refinement ignores it.
    void finishGeneration(bool success, outside::Error error);
    // finishGeneration(false, Error::invalidated()).
    void invalidate();

    const std::filesystem::path& refinementBaseURL() const;
    // The copy of the page in the evaluator, once made from the web view; none after the end.
    KRTVimbleExtensionEvaluator::EvaluationContextPtr evaluationContext() const;

    // Built once per process.
    static const KRTAgentInstructionsPtr& instructions();

    struct State;

private:
    explicit KRTVimbleExtensionsRefinementAgentController(std::unique_ptr<State> state);
    void start(outside::webengine::WebViewPtr webView, std::optional<std::string> currentPageDomain);
    void runAgent(std::string domain);
    void recordValidationResult(bool passed, std::optional<std::string> failureReason, bool countsAsAttempt);
    void finishRefinement(bool success, std::string name, std::string message, std::string usageDescription,
                          std::optional<outside::Error> error);
    void resumeFinishContinuation(outside::Result<std::string> outcome);

    std::unique_ptr<State> state_;
};
