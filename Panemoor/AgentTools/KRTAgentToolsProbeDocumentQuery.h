// Two read-only page probes of the page access agent:
//  - probe_document_query_tool counts what up to 15 CSS selectors or XPath expressions match in
//    the page's document; its answer holds only the model's own queries and numbers or
//    booleans, so nothing in it is fenced;
//  - probe_document_style_tool reads computed style values of the first element a selector
//    matches; every value passes the page-string filter and the block is fenced in the run's
//    sentinel.
//
// Immutable; any thread, several calls at once.
#pragma once

#include <array>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "Outside/LanguageModel/Generable.h"
#include "Panemoor/AgentTools/KRTAgentToolFrame.h"
#include "Panemoor/AgentTools/KRTAgentToolsProbes.h"

namespace KRTAgentTools {

struct ProbeDocumentQueryArguments {
    enum class Mode { css, xpath };
    std::string reason;
    std::vector<std::string> queries;
    Mode mode = Mode::css;
    static outside::lm::GenerationSchema schema();
    static outside::lm::GenerationSchema generationSchema() { return schema(); }
    static outside::Result<ProbeDocumentQueryArguments> fromGeneratedContent(const outside::lm::GeneratedContent& content);
    bool operator==(const ProbeDocumentQueryArguments&) const = default;
};

}  // namespace KRTAgentTools

template <>
struct outside::lm::GenerableCases<KRTAgentTools::ProbeDocumentQueryArguments::Mode> {
    static constexpr std::array cases = {std::pair{KRTAgentTools::ProbeDocumentQueryArguments::Mode::css, std::string_view("css")},
                                         std::pair{KRTAgentTools::ProbeDocumentQueryArguments::Mode::xpath, std::string_view("xpath")}};
};

namespace KRTAgentTools {

class ProbeDocumentQuery : public PageProbeTool<ProbeDocumentQuery, ProbeDocumentQueryArguments> {
public:
    using Arguments = ProbeDocumentQueryArguments;
    static constexpr std::string_view kName = "probe_document_query_tool";
    static constexpr std::size_t kMaximumQueries = 15;

    using PageProbeTool::PageProbeTool;

    std::string usageDescription() const;
    void invoke(Arguments arguments, outside::lm::ToolCompletion completion) override;

    // The answer for the script's value over the kept queries ("2 CSS queries:\n...").
    static std::string answerText(const std::vector<std::string>& queries, Arguments::Mode mode, const outside::Value& value);
};

struct ProbeDocumentStyleArguments {
    enum class SearchMode { names, values, both, exactName, exactValue };
    std::string reason;
    std::string selector;
    std::vector<std::string> searchTerms;
    std::optional<SearchMode> searchMode;
    static outside::lm::GenerationSchema schema();
    static outside::lm::GenerationSchema generationSchema() { return schema(); }
    static outside::Result<ProbeDocumentStyleArguments> fromGeneratedContent(const outside::lm::GeneratedContent& content);
    bool operator==(const ProbeDocumentStyleArguments&) const = default;
};

class ProbeDocumentStyle : public PageProbeTool<ProbeDocumentStyle, ProbeDocumentStyleArguments> {
public:
    using Arguments = ProbeDocumentStyleArguments;
    static constexpr std::string_view kName = "probe_document_style_tool";

    using PageProbeTool::PageProbeTool;

    std::string usageDescription() const;
    void invoke(Arguments arguments, outside::lm::ToolCompletion completion) override;

    static const std::string& computedStyleScript();
};

}  // namespace KRTAgentTools
