// The document structure probes of the page access agent:
//  - probe_document_hierarchy_tool: an outline of the element tree, or the element chains that
//    match search terms;
//  - probe_document_matches_tool: the innermost elements whose text matches a string or a
//    regular expression, each with a selector and a match count;
//  - probe_document_at_point_tool: the element stack under a point of the viewport.
// Elements are described by semantic selectors (site-specific identifiers on request); every
// page-derived string passes the page-string filter, and page data is fenced in the run's
// sentinel.
//
// Immutable; any thread, several calls at once.
#pragma once

#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "Outside/Velloway/AgentTools/KRTAgentTypes.h"
#include "Panemoor/AgentTools/KRTAgentToolFrame.h"
#include "Panemoor/AgentTools/KRTAgentToolsProbes.h"

namespace KRTAgentTools {

struct ProbeDocumentHierarchyArguments {
    std::string reason;
    std::optional<std::vector<std::string>> searchTerms;
    std::optional<std::string> rootSelector;
    std::optional<bool> includeSiteSpecificIdentifiers;
    std::optional<bool> includeAncestors;
    static outside::lm::GenerationSchema schema();
    static outside::lm::GenerationSchema generationSchema() { return schema(); }
    static outside::Result<ProbeDocumentHierarchyArguments> fromGeneratedContent(const outside::lm::GeneratedContent& content);
    bool operator==(const ProbeDocumentHierarchyArguments&) const = default;
};

class ProbeDocumentHierarchy : public PageProbeTool<ProbeDocumentHierarchy, ProbeDocumentHierarchyArguments> {
public:
    using Arguments = ProbeDocumentHierarchyArguments;
    static constexpr std::string_view kName = "probe_document_hierarchy_tool";

    using PageProbeTool::PageProbeTool;
    std::string usageDescription() const;
    void invoke(Arguments arguments, outside::lm::ToolCompletion completion) override;
    static const std::string& treeScript();
    static const std::string& searchScript();
};

struct ProbeDocumentMatchesArguments {
    std::string reason;
    std::string query;
    bool isRegex = false;
    std::optional<std::string> flags;
    std::optional<bool> includeSiteSpecificIdentifiers;
    static outside::lm::GenerationSchema schema();
    static outside::lm::GenerationSchema generationSchema() { return schema(); }
    static outside::Result<ProbeDocumentMatchesArguments> fromGeneratedContent(const outside::lm::GeneratedContent& content);
    bool operator==(const ProbeDocumentMatchesArguments&) const = default;
};

class ProbeDocumentMatches : public PageProbeTool<ProbeDocumentMatches, ProbeDocumentMatchesArguments> {
public:
    using Arguments = ProbeDocumentMatchesArguments;
    static constexpr std::string_view kName = "probe_document_matches_tool";

    using PageProbeTool::PageProbeTool;
    std::string usageDescription() const;
    void invoke(Arguments arguments, outside::lm::ToolCompletion completion) override;
    static const std::string& script();
};

struct ProbeDocumentAtPointArguments {
    std::string reason;
    KRTAgentTypes::Point point;
    std::optional<bool> includeSiteSpecificIdentifiers;
    static outside::lm::GenerationSchema schema();
    static outside::lm::GenerationSchema generationSchema() { return schema(); }
    static outside::Result<ProbeDocumentAtPointArguments> fromGeneratedContent(const outside::lm::GeneratedContent& content);
    bool operator==(const ProbeDocumentAtPointArguments&) const = default;
};

class ProbeDocumentAtPoint : public PageProbeTool<ProbeDocumentAtPoint, ProbeDocumentAtPointArguments> {
public:
    using Arguments = ProbeDocumentAtPointArguments;
    static constexpr std::string_view kName = "probe_document_at_point_tool";

    using PageProbeTool::PageProbeTool;
    std::string usageDescription() const;
    void invoke(Arguments arguments, outside::lm::ToolCompletion completion) override;
    static const std::string& script();
};

}  // namespace KRTAgentTools
