/*
 * Ties a visual feedback agent to an evaluation context, reads it back, and builds the
 * page-variable tools around one store.
 */
#include "Panemoor/GeneratedExtensionAgents/KRTVimbleExtensionsAgentBindings.h"

#include "Outside/Velloway/AgentTools/VellowayIntelligenceLog.h"
#include "Panemoor/AgentTools/KRTVimbleExtensionsVariableTools.h"

namespace KRTVimbleExtensionsAgentBindings {

KRTVimbleExtensionEvaluator::EvaluationContextPtr withVisualFeedbackAgent(
    KRTVimbleExtensionEvaluator::EvaluationContextPtr context, std::shared_ptr<KRTVimbleExtensionsVisualFeedbackAgentController> agent) {
    // A null agent leaves the one already set in place, and a null context comes back as null.
    if (context && agent) context->visualFeedbackAgent = std::move(agent);
    return context;
}

std::shared_ptr<KRTVimbleExtensionsVisualFeedbackAgentController> visualFeedbackAgent(
    const KRTVimbleExtensionEvaluator::EvaluationContextPtr& context) {
    return context ? context->visualFeedbackAgent : nullptr;
}

std::vector<std::shared_ptr<outside::lm::Tool>> pageVariableTools(
    std::shared_ptr<KRTVimbleExtensionsVariableStore> store,
    std::function<KRTVimbleExtensionEvaluator::EvaluationContextPtr()> contextProvider) {
    using namespace KRTVimbleExtensionsTools;
    // The three tools share the same store, so it is copied into each; contextProvider goes to the
    // probe tool alone and can be moved.
    return {std::make_shared<ListUnsafeVariables>(std::string(ListUnsafeVariables::kDescriptionWithoutValues), false, store),
            std::make_shared<ProbeUnsafeVariables>(store, std::move(contextProvider)),
            std::make_shared<AddUnsafeCSSRule>(store)};
}

}  // namespace KRTVimbleExtensionsAgentBindings
