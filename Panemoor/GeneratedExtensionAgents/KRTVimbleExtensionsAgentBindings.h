// The joints between the generated-extension agents' pieces that are built apart: the
// evaluator's context and its visual feedback agent, and the page-variable tools of a
// generating agent.
//
// Free functions; each adapter holds what it is given and copies no state of its own.
#pragma once

#include <filesystem>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "Outside/Velloway/Agents/KRTAgentController.h"
#include "Panemoor/AgentTools/KRTVimbleExtensionsProbeUnsafeVariables.h"
#include "Panemoor/AgentTools/KRTVimbleExtensionsValidateExtension.h"
#include "Panemoor/AgentTools/KRTVimbleExtensionsVariableStore.h"
#include "Panemoor/GeneratedExtensionAgents/KRTVimbleExtensionsPageComplete.h"
#include "Panemoor/GeneratedExtensionAgents/KRTVimbleExtensionsVisualFeedbackAgentController.h"
#include "Panemoor/VimbleExtensionsController/KRTVimbleExtensionEvaluator.h"

namespace KRTVimbleExtensionsAgentBindings {

// The same context, now owning `agent` as its visual feedback agent: the agent's conversation
// ends (finish()) when the last holder lets the context go, so never while a check is running.
KRTVimbleExtensionEvaluator::EvaluationContextPtr withVisualFeedbackAgent(
    KRTVimbleExtensionEvaluator::EvaluationContextPtr context, std::shared_ptr<KRTVimbleExtensionsVisualFeedbackAgentController> agent);
// The visual feedback agent the context owns; none for a context made without one.
std::shared_ptr<KRTVimbleExtensionsVisualFeedbackAgentController> visualFeedbackAgent(
    const KRTVimbleExtensionEvaluator::EvaluationContextPtr& context);

// The page-variable tools of a generating agent with a page, in the order the model sees them:
// list_unsafe_variables_tool (no values), probe_unsafe_variables_tool (its page access agent
// made on the context `contextProvider` gives at its first call that finds one) and
// add_unsafe_css_rule_tool, over `store`.
std::vector<std::shared_ptr<outside::lm::Tool>> pageVariableTools(
    std::shared_ptr<KRTVimbleExtensionsVariableStore> store,
    std::function<KRTVimbleExtensionEvaluator::EvaluationContextPtr()> contextProvider);

}  // namespace KRTVimbleExtensionsAgentBindings
