// probe_unsafe_variables_tool: the generating agent asks, in words, for page values it needs;
// the page access agent probes the live page and stores what it finds in the run's variable
// store through add_unsafe_variable_tool; this tool answers with the names, kinds, match
// counts, facts and scope of the variables captured, and the files to reference, never the
// values themselves.
//
// Immutable tool value; any thread. The page access agent is made on the first invocation that
// finds a page and then reused; it reaches this tool's state only through weak references.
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

namespace KRTVimbleExtensionsTools {

// The page access agent as this tool drives it.
class PageAccessAgent {
public:
    enum class Scope { general, siteSpecific };
    struct Outcome {
        std::string summary;
        std::optional<Scope> scope;
    };
    // What the agent's add_unsafe_variable_tool reads and tells for the current invocation.
    struct Providers {
        std::function<std::set<std::string>()> allowedWordsProvider;
        std::function<std::optional<std::string>()> fileSuffixProvider;
        std::function<void(const std::string& name)> onAdded;
    };

    virtual ~PageAccessAgent() = default;
    // Runs a fresh agent on `prompt` against the page.
    virtual void run(std::string prompt, std::function<void(outside::Result<Outcome>)> completion) = 0;
};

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
    // Makes the page access agent for the run's current page over the store; null when the
    // run has no page (or is gone).
    using AgentMaker =
        std::function<std::shared_ptr<PageAccessAgent>(std::shared_ptr<KRTVimbleExtensionsVariableStore>, PageAccessAgent::Providers)>;

    ProbeUnsafeVariables(std::shared_ptr<KRTVimbleExtensionsVariableStore> variableStore, AgentMaker agentMaker);

    std::string usageDescription() const { return usageDescription_; }
    void invoke(Arguments arguments, outside::lm::ToolCompletion completion) override;

private:
    struct TrackedAdded {
        std::mutex lock;
        std::vector<std::string> names;
    };
    struct State {
        std::mutex lock;
        AgentMaker agentMaker;
        std::shared_ptr<PageAccessAgent> controller;
        std::set<std::string> allowedWords;
        std::optional<std::string> fileSuffix;
        std::function<void(const std::string&)> onAdded;

        // Caller holds `lock`.
        std::shared_ptr<PageAccessAgent> pageAccessController(const std::shared_ptr<KRTVimbleExtensionsVariableStore>& store,
                                                              const std::shared_ptr<State>& self);
    };

    // The invocation's work, once it has its turn; `completion` hands the turn on.
    void start(Arguments arguments, outside::lm::ToolCompletion completion) const;
    std::string answerText(const Arguments& arguments, const PageAccessAgent::Outcome& outcome) const;

    std::string usageDescription_;
    std::shared_ptr<KRTVimbleExtensionsVariableStore> variableStore_;
    std::shared_ptr<State> state_;
    std::shared_ptr<TrackedAdded> trackedAdded_;
    // The words, the suffix and the names added belong to the invocation under way.
    std::shared_ptr<KRTAgentTools::InvocationTurns> turns_ = KRTAgentTools::InvocationTurns::make();
};

}  // namespace KRTVimbleExtensionsTools
