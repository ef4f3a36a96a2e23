// probe_unsafe_variables_tool: the generating agent asks, in words, for page values it needs;
// the page access agent probes the live page and stores what it finds in the run's variable
// store through add_unsafe_variable_tool; this tool answers with the names, kinds, match
// counts, facts and scope of the variables captured, and the files to reference, never the
// values themselves.
//
// Immutable tool value; any thread. The page access agent controller is made on the first
// invocation whose context provider gives the run's evaluation context, then reused; it reaches
// this tool's state only through weak references. It runs on the configured extensions model
// (a harness puts its own in place through KRTAgentControllerModel::replaceConfigured).
// Invocations of one tool value (and its copies) run one after another, so parallel calls of a
// model turn each answer with their own captures.
#pragma once

#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <set>
#include <string>
#include <vector>

#include "Panemoor/AgentTools/KRTAgentToolFrame.h"
#include "Panemoor/AgentTools/KRTVimbleExtensionsVariableStore.h"
#include "Panemoor/VimbleExtensionsController/KRTVimbleExtensionEvaluator.h"
#include "Panemoor/VimbleExtensionsController/KRTVimbleExtensionsPageAccessAgentController.h"

namespace KRTVimbleExtensionsTools {

struct ProbeUnsafeVariablesArguments {
    std::string reason;
    std::string query;
    std::vector<std::string> variableWords;
    std::string fileSuffix;

    static outside::lm::GenerationSchema generationSchema();
    static outside::Result<ProbeUnsafeVariablesArguments> fromGeneratedContent(const outside::lm::GeneratedContent& content);
    bool operator==(const ProbeUnsafeVariablesArguments&) const = default;
};

class ProbeUnsafeVariables : public KRTAgentTools::Tooling<ProbeUnsafeVariables, ProbeUnsafeVariablesArguments> {
public:
    using Arguments = ProbeUnsafeVariablesArguments;
    static constexpr std::string_view kName = "probe_unsafe_variables_tool";
    // The run's evaluation context; none once the run's controller or its context is gone.
    using ContextProvider = std::function<KRTVimbleExtensionEvaluator::EvaluationContextPtr()>;

    ProbeUnsafeVariables(std::shared_ptr<KRTVimbleExtensionsVariableStore> variableStore, ContextProvider contextProvider);

    std::string usageDescription() const { return usageDescription_; }
    void invoke(Arguments arguments, outside::lm::ToolCompletion completion) override;

private:
    struct TrackedAdded {
        std::mutex lock;
        std::vector<std::string> names;
    };
    struct State {
        std::mutex lock;
        ContextProvider contextProvider;
        std::shared_ptr<KRTVimbleExtensionsPageAccessAgentController> controller;
        std::set<std::string> allowedWords;
        std::optional<std::string> fileSuffix;
        std::function<void(const std::string&)> onAdded;

        // Caller holds `lock`.
        std::shared_ptr<KRTVimbleExtensionsPageAccessAgentController> pageAccessController(const std::shared_ptr<KRTVimbleExtensionsVariableStore>& store,
                                                                                  const std::shared_ptr<State>& self);
    };

    // The invocation's work, once it has its turn; `completion` hands the turn on.
    void start(Arguments arguments, outside::lm::ToolCompletion completion) const;
    std::string answerText(const Arguments& arguments, const KRTVimbleExtensionsPageAccessAgentController::RunResult& outcome) const;

    std::string usageDescription_;
    std::shared_ptr<KRTVimbleExtensionsVariableStore> variableStore_;
    std::shared_ptr<State> state_;
    std::shared_ptr<TrackedAdded> trackedAdded_;
    // The words, the suffix and the names added belong to the invocation under way.
    std::shared_ptr<KRTAgentTools::InvocationTurns> turns_ = KRTAgentTools::InvocationTurns::make();
};

}  // namespace KRTVimbleExtensionsTools
