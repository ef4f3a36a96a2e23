// The page access agent: a language-model agent that looks at the evaluator's offscreen copy of
// the page before an extension is generated or refined, and records the page-specific values the
// extension's code needs (CSS selectors, XPath expressions, custom property names and literal CSS
// values) in the generated extension's variable store. It never writes extension files.
//
// Each run builds a new agent controller with the seven page probes (sharing one call tracker of
// 20 calls and one sentinel), the store's list and add tools and a private finish_tool. The model
// must call finish_tool to give its answer; finish_tool also recomputes which captured selectors
// lie inside which. What the page holds reaches the model only fenced in the run's sentinel (the
// probes do that); the program reads nothing of it as instructions, and nothing the model gives
// runs in the page's own world: the checks run fixed scripts in the engine's client world, the
// model's strings travelling as script arguments.
//
// The checks handed to the add tool (toolFunctions()): the value validator, the containment check
// and the content filter. All hold the agent weakly; with the agent gone they answer neutral
// values (selector and XPath validation fail with controllerDeallocated).
//
// The agent holds the generated extension's variable store itself, shared with the tools: the
// prompt shows its listing, the list and add tools work on it, and finish_tool writes the
// selectors' ancestor names into it.
//
// Thread-safe; one run at a time. Page scripts run on the main queue; completions arrive on the
// main queue.
#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <set>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "Outside/Base/Error.h"
#include "Outside/Base/Result.h"
#include "Outside/Base/Value.h"
#include "Outside/LanguageModel/Generable.h"
#include "Outside/LanguageModel/Prompt.h"
#include "Outside/LanguageModel/Tool.h"
#include "Outside/Velloway/Agents/KRTAgentController.h"
#include "Outside/WebEngine/WebView.h"
#include "Panemoor/AgentTools/KRTVimbleExtensionsVariableStore.h"
#include "Panemoor/AgentTools/KRTVimbleExtensionsVariableTools.h"
#include "Panemoor/VimbleExtensionsController/KRTVimbleExtensionEvaluator.h"

class KRTVimbleExtensionsPageAccessAgentController : public std::enable_shared_from_this<KRTVimbleExtensionsPageAccessAgentController> {
public:
    enum class Scope { general, siteSpecific };
    using VariableType = KRTVimbleExtensionsVariableStore::VariableType;

    // Failures of a run and of the checks (domain kErrorDomain).
    static constexpr std::string_view kErrorDomain = "KRTVimbleExtensionsPageAccessAgentController";
    enum class ErrorCode : std::int64_t {
        agentInitializationFailed = 1,  // "Failed to initialize page access agent"
        controllerDeallocated = 2,      // "Page access agent controller was deallocated during access"
        invalidValue = 3,               // a value the page check refused; the description says why
    };
    static outside::Error error(ErrorCode code, std::string message = {});

    // What a value check gives the add tool.
    using ValidatedValue = KRTVimbleExtensionsTools::AddUnsafeVariable::ValidatedValue;

    // The functions the agent hands to the store's add tool; all hold the agent weakly.
    struct ToolFunctions {
        std::function<std::set<std::string>()> allowedWords;
        std::function<std::optional<std::string>()> fileSuffix;
        std::function<void(const std::string& name)> added;
        KRTVimbleExtensionsTools::AddUnsafeVariable::ValueValidator valueValidator;
        // (parent selector, child selector): whether the parent's first element holds the child's.
        KRTVimbleExtensionsTools::AddUnsafeVariable::AncestorChecker ancestorChecker;
        KRTVimbleExtensionsTools::AddUnsafeVariable::ContentFilter contentFilter;
    };

    struct RunResult {
        std::string summary;  // "" when the model never finished
        std::optional<Scope> scope;
    };

    // `model` is the extensions' model unless another is given (harnesses and tests).
    // `context`: the evaluation context of the current page; its tab's web view is the page
    // inspected, its captured page's address names the domain and its before screenshot (when
    // there is one) is shown to the model. `variableStore`: the generated extension's store of
    // captured variables, shared with the tools (none: no agent).
    static std::shared_ptr<KRTVimbleExtensionsPageAccessAgentController> make(
        KRTVimbleExtensionEvaluator::EvaluationContextPtr context, std::shared_ptr<KRTVimbleExtensionsVariableStore> variableStore, std::function<std::set<std::string>()> allowedWordsProvider,
        std::function<std::optional<std::string>()> fileSuffixProvider, std::function<void(const std::string&)> onAdded,
        std::optional<KRTAgentControllerModel> model = std::nullopt);

    // One run with `query` (what to find and why). `completion` runs on the main queue.
    void run(std::string query, std::function<void(outside::Result<RunResult>)> completion);

    ToolFunctions toolFunctions();

    // Shared by every run of every page access agent.
    static const KRTAgentInstructionsPtr& instructions();
    // The host of `pageURL`, or "local html page" when it has none or an empty one.
    static std::string domain(const std::string& pageURL);
    static outside::lm::Prompt prompt(const KRTVimbleExtensionEvaluator::EvaluationContext& context, const std::string& existingVariables,
                                      const std::string& query);

    // The page scripts of the checks, each the body of an async function.
    static const std::string& selectorCountScript();
    static const std::string& xpathCountScript();
    static const std::string& customPropertyKindScript();
    static const std::string& valueKindScript();
    static const std::string& containmentScript();

    // The finish tool's answer when a site-specific scope has no site identifier.
    static constexpr std::string_view kSiteSpecificWithoutSuffix =
        "Error: Scope is site-specific but this page has no site identifier — use 'general' instead.";

    const KRTVimbleExtensionEvaluator::EvaluationContextPtr& context() const { return context_; }
    const std::shared_ptr<KRTVimbleExtensionsVariableStore>& variableStore() const { return variableStore_; }

private:
    KRTVimbleExtensionsPageAccessAgentController(KRTVimbleExtensionEvaluator::EvaluationContextPtr context, std::shared_ptr<KRTVimbleExtensionsVariableStore> variableStore,
                                                 std::function<std::set<std::string>()> allowedWordsProvider,
                                                 std::function<std::optional<std::string>()> fileSuffixProvider,
                                                 std::function<void(const std::string&)> onAdded, KRTAgentControllerModel model);
    class FinishTool;
    void finishRun(std::function<void(outside::Result<RunResult>)> completion, std::optional<outside::Error> failure,
                   std::optional<std::string> response);
    void recordFinish(std::string summary, Scope scope);

    // The page inspected, the context's tab's web view.
    std::weak_ptr<outside::webengine::WebView> webView() const;

    const KRTVimbleExtensionEvaluator::EvaluationContextPtr context_;
    const std::shared_ptr<KRTVimbleExtensionsVariableStore> variableStore_;
    const std::function<std::set<std::string>()> allowedWordsProvider_;
    const std::function<std::optional<std::string>()> fileSuffixProvider_;
    const std::function<void(const std::string&)> onAdded_;
    const KRTAgentControllerModel model_;

    // Guards the three fields below; never held across a call out.
    std::mutex lock_;
    std::optional<KRTAgentController<std::string>> agentController_;
    std::optional<std::string> finishToolResult_;
    std::optional<Scope> finishScope_;
};

template <>
struct outside::lm::GenerableCases<KRTVimbleExtensionsPageAccessAgentController::Scope> {
    static constexpr std::array cases = {
        std::pair{KRTVimbleExtensionsPageAccessAgentController::Scope::general, std::string_view("general")},
        std::pair{KRTVimbleExtensionsPageAccessAgentController::Scope::siteSpecific, std::string_view("siteSpecific")}};
};
