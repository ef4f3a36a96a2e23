#include "Panemoor/GeneratedExtensionAgents/KRTVimbleExtensionsAgentBindings.h"

#include "Outside/Velloway/AgentTools/VellowayIntelligenceLog.h"
#include "Panemoor/AgentTools/KRTVimbleExtensionsVariableTools.h"

namespace KRTVimbleExtensionsAgentBindings {

using outside::Result;
using Evaluation = KRTVimbleExtensionEvaluator::EvaluationResult;

namespace {

// Owns the context the shared pointer shows and its visual feedback agent; called when the last
// user lets the context go.
// The evaluation alone, without the visual check.
KRTVimbleExtensionsTools::ValidateExtension::EvaluationContext evaluationOnly(KRTVimbleExtensionEvaluator::EvaluationContextPtr context) {
    KRTVimbleExtensionsTools::ValidateExtension::EvaluationContext bound;
    bound.evaluate = [context](outside::webengine::WebExtensionPtr extension, std::function<void(Result<Evaluation>)> done) {
        KRTVimbleExtensionEvaluator::evaluate(std::move(extension), context, context->cachedBeforeScreenshot,
                                              [context, done = std::move(done)](Result<Evaluation> result) {
                                                  if (!result) return done(result.error());
                                                  context->cachedEvaluationResult = *result;
                                                  if (!context->cachedBeforeScreenshot) context->cachedBeforeScreenshot = result->beforeScreenshot;
                                                  done(std::move(*result));
                                              });
    };
    const auto& host = context->pageComplete().pageURL.host();
    bound.pageHost = host.value_or("");
    bound.setScreenshotDirectory = [context](const std::filesystem::path& directory) { context->screenshotDirectory = directory.string(); };
    return bound;
}

}  // namespace

KRTVimbleExtensionEvaluator::EvaluationContextPtr withVisualFeedbackAgent(
    KRTVimbleExtensionEvaluator::EvaluationContextPtr context, std::shared_ptr<KRTVimbleExtensionsVisualFeedbackAgentController> agent) {
    if (context && agent) context->visualFeedbackAgent = std::move(agent);
    return context;
}

std::shared_ptr<KRTVimbleExtensionsVisualFeedbackAgentController> visualFeedbackAgent(
    const KRTVimbleExtensionEvaluator::EvaluationContextPtr& context) {
    return context ? context->visualFeedbackAgent : nullptr;
}

KRTVimbleExtensionsTools::ValidateExtension::EvaluationContext validationContext(
    KRTVimbleExtensionEvaluator::EvaluationContextPtr context, std::shared_ptr<KRTVimbleExtensionsVisualFeedbackAgentController> agent) {
    auto bound = evaluationOnly(context);
    if (!agent) return bound;
    bound.visualFeedback = [context, agent](std::string request, std::string page, const Evaluation& screenshots,
                                            std::function<void(Result<VisualFeedbackResult>)> done) {
        agent->evaluate(std::move(request), std::move(page), screenshots.beforeScreenshot, screenshots.afterLoadScreenshot,
                        screenshots.afterClickScreenshot, [context, agent, done = std::move(done)](Result<VisualFeedbackResult> verdict) mutable {
            auto metrics = agent->metrics();
            // The context moves on to the main queue: it is let go there, never on the agent's queue.
            outside::dispatch::Queue::main()->async([context = std::move(context), metrics = std::move(metrics), verdict = std::move(verdict),
                                                     done = std::move(done)]() mutable {
                if (metrics) context->addVisualFeedbackAgentMetrics(std::move(*metrics));
                done(std::move(verdict));
            });
        });
    };
    return bound;
}

KRTVimbleExtensionsTools::ValidateExtension::EvaluationContext validationContext(KRTVimbleExtensionEvaluator::EvaluationContextPtr context) {
    if (auto agent = visualFeedbackAgent(context)) return validationContext(std::move(context), std::move(agent));
    return evaluationOnly(std::move(context));
}

std::vector<std::shared_ptr<outside::lm::Tool>> pageVariableTools(
    std::shared_ptr<KRTVimbleExtensionsVariableStore> store,
    std::function<KRTVimbleExtensionEvaluator::EvaluationContextPtr()> contextProvider) {
    using namespace KRTVimbleExtensionsTools;
    return {std::make_shared<ListUnsafeVariables>(std::string(ListUnsafeVariables::kDescriptionWithoutValues), false, store),
            std::make_shared<ProbeUnsafeVariables>(store, std::move(contextProvider)),
            std::make_shared<AddUnsafeCSSRule>(store)};
}

}  // namespace KRTVimbleExtensionsAgentBindings
