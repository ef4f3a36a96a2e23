// probe_style_variables_tool: the CSS custom properties the live page defines, with their
// computed values on the document's root element, each value through the page-string filter,
// the block fenced in the run's sentinel.
//
// Immutable; any thread, several calls at once.
#pragma once

#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "Panemoor/AgentTools/KRTAgentToolFrame.h"
#include "Panemoor/AgentTools/KRTAgentToolsProbes.h"

namespace KRTAgentTools {

struct ProbeStyleVariablesArguments {
    std::string reason;
    std::optional<std::vector<std::string>> searchTerms;
    static outside::lm::GenerationSchema schema();
    static outside::lm::GenerationSchema generationSchema() { return schema(); }
    static outside::Result<ProbeStyleVariablesArguments> fromGeneratedContent(const outside::lm::GeneratedContent& content);
    bool operator==(const ProbeStyleVariablesArguments&) const = default;
};

class ProbeStyleVariables : public PageProbeTool<ProbeStyleVariables, ProbeStyleVariablesArguments> {
public:
    using Arguments = ProbeStyleVariablesArguments;
    static constexpr std::string_view kName = "probe_style_variables_tool";

    using PageProbeTool::PageProbeTool;

    std::string usageDescription() const;
    void invoke(Arguments arguments, outside::lm::ToolCompletion completion) override;

    static const std::string& script();
};

}  // namespace KRTAgentTools
