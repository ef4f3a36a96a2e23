// find_glyphset_tool: turns a word such as "star" into one symbol name of the system's symbol
// library for a generated extension's icon. With a curated list, only names from that list
// come back (an empty list finds nothing).
//
// Immutable; any thread, several calls at once.
#pragma once

#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "Outside/Imaging/SymbolStore.h"
#include "Panemoor/AgentTools/KRTAgentToolFrame.h"

namespace KRTAgentTools {

struct FindGlyphsetArguments {
    std::string query;
    static outside::lm::GenerationSchema schema();
    static outside::lm::GenerationSchema generationSchema() { return schema(); }
    static outside::Result<FindGlyphsetArguments> fromGeneratedContent(const outside::lm::GeneratedContent& content);
    std::string description() const;
    bool operator==(const FindGlyphsetArguments&) const = default;
};

class FindGlyphset : public Tooling<FindGlyphset, FindGlyphsetArguments> {
public:
    using Arguments = FindGlyphsetArguments;
    static constexpr std::string_view kName = "find_glyphset_tool";

    // `store` is the system's library unless a test gives another.
    explicit FindGlyphset(std::optional<std::vector<std::string>> curatedSymbols,
                          const outside::imaging::SymbolStore& store = outside::imaging::SymbolStore::system());

    std::string usageDescription() const;
    const std::optional<std::vector<std::string>>& curatedSymbols() const { return curatedSymbols_; }
    void invoke(Arguments arguments, outside::lm::ToolCompletion completion) override;

private:
    std::optional<std::vector<std::string>> curatedSymbols_;
    const outside::imaging::SymbolStore* store_;
};

}  // namespace KRTAgentTools
