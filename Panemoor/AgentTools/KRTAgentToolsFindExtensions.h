// find_extensions_tool: searches a fixed catalogue of well-known extensions of other developers
// for what the person asked for and lists the best matches (at most ten), so that an agent can
// suggest one of them before it generates a new extension.
//
// Scoring is plain case-insensitive substring tests of the whole query and of each of its
// words against an entry's name, description and keywords; equal scores keep catalogue order.
//
// Immutable; any thread, several calls at once.
#pragma once

#include <string>
#include <string_view>

#include "Panemoor/AgentTools/KRTAgentToolFrame.h"

namespace KRTAgentTools {

struct FindExtensionsArguments {
    std::string query;
    static outside::lm::GenerationSchema schema();
    static outside::lm::GenerationSchema generationSchema() { return schema(); }
    static outside::Result<FindExtensionsArguments> fromGeneratedContent(const outside::lm::GeneratedContent& content);
    std::string description() const;
    bool operator==(const FindExtensionsArguments&) const = default;
};

class FindExtensions : public Tooling<FindExtensions, FindExtensionsArguments> {
public:
    using Arguments = FindExtensionsArguments;
    static constexpr std::string_view kName = "find_extensions_tool";

    explicit FindExtensions(std::string usageDescription) : usageDescription_(std::move(usageDescription)) {}

    std::string usageDescription() const { return usageDescription_; }
    void invoke(Arguments arguments, outside::lm::ToolCompletion completion) override;

    // The answer for `query` (what invoke() answers, without the log line).
    static std::string search(const std::string& query);

private:
    std::string usageDescription_;
};

}  // namespace KRTAgentTools
