// probe_javascript_tool: the page access agent tests a hypothesis about the live page with a
// short read-only function body of its own and hears back one boolean, one number, or a list of
// at most four booleans or numbers. No text or object of the page reaches the model this way.
//
// The list of forbidden operations only tells the model what a probe must not do; it is no
// security boundary. The boundary is the world the body runs in. World "main" is the page's
// own, where the body sees what the page's scripts defined and can do nothing the page could
// not. World "isolated" is a content world of its own rather than the engine's default client
// world: a body the model wrote, which the page it read may have steered, could otherwise leave
// behind overrides (of querySelectorAll and the like) in the world where probe_document_query
// counts and the browser's other scripts run, and change what they report afterwards. In
// either world the value is reduced to a boolean, a number, a short text or a list of at most
// four such items before it leaves the page; the answer is computed natively from that.
//
// Immutable; any thread, several calls at once.
#pragma once

#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "Outside/Velloway/AgentTools/KRTAgentToolsForbiddenPattern.h"
#include "Panemoor/AgentTools/KRTAgentToolFrame.h"
#include "Panemoor/AgentTools/KRTAgentToolsProbes.h"

namespace KRTAgentTools {

struct ProbeJavaScriptArguments {
    enum class World { isolated, main };
    std::string reason;
    std::string functionBody;
    std::optional<World> world;
    static outside::lm::GenerationSchema schema();
    static outside::lm::GenerationSchema generationSchema() { return schema(); }
    static outside::Result<ProbeJavaScriptArguments> fromGeneratedContent(const outside::lm::GeneratedContent& content);
    bool operator==(const ProbeJavaScriptArguments&) const = default;
};

class ProbeJavaScript : public PageProbeTool<ProbeJavaScript, ProbeJavaScriptArguments> {
public:
    using Arguments = ProbeJavaScriptArguments;
    static constexpr std::string_view kName = "probe_javascript_tool";
    static constexpr std::size_t kMaximumFunctionBodyLength = 2000;  // user-perceived characters
    static constexpr std::size_t kMaximumListItems = 4;

    using PageProbeTool::PageProbeTool;

    std::string usageDescription() const;
    void invoke(Arguments arguments, outside::lm::ToolCompletion completion) override;

    // The 53 constructs a probe body may not use, in the order they are tested.
    static const std::vector<ForbiddenPattern>& forbiddenPatterns();
    // The world of "isolated" bodies ("LumoraAgentJavaScriptProbe").
    static outside::webengine::ContentWorldPtr contentWorld();
    // The answer for a value a body returned ("Result: ...").
    static std::string resultText(const outside::Value& value);
};

}  // namespace KRTAgentTools
