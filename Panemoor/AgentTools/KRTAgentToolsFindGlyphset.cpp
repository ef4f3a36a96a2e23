/*
 * Answers a search word with the name of one symbol, or with a sentence saying that nothing was
 * found. The argument struct describes itself through a schema and is rebuilt from generated
 * content, a failed read being handed on as the error. The tool then queries the symbol store,
 * either freely or narrowed to the curated names, and answers with the first hit in the store's
 * order.
 */
#include "Panemoor/AgentTools/KRTAgentToolsFindGlyphset.h"

#include <set>

using outside::Result;
using outside::imaging::SymbolKey;
using outside::imaging::SymbolMetadataQuery;
using outside::lm::GeneratedContent;
using outside::lm::GenerationSchema;
using outside::lm::SchemaField;
using outside::lm::SchemaType;

namespace KRTAgentTools {

GenerationSchema FindGlyphsetArguments::schema() {
    static const GenerationSchema schema(
        "FindGlyphsetArguments", "",
        {SchemaField::required("query", "Search term to find Glyphsets. Use descriptive terms like 'arrow', 'star', 'gear', 'house', etc.",
                               SchemaType::string())});
    return schema;
}

Result<FindGlyphsetArguments> FindGlyphsetArguments::fromGeneratedContent(const GeneratedContent& content) {
    auto query = content.required<std::string>("query");
    if (!query) return std::move(query).error();
    return FindGlyphsetArguments{std::move(*query)};
}

std::string FindGlyphsetArguments::description() const { return "Arguments(query: \"" + query + "\")"; }

FindGlyphset::FindGlyphset(std::optional<std::vector<std::string>> curatedSymbols, const outside::imaging::SymbolStore& store)
    : curatedSymbols_(std::move(curatedSymbols)), store_(&store) {}

std::string FindGlyphset::usageDescription() const {
    return "Search for Glyphset names using a query string. Returns a symbol that matches the search term.";
}

void FindGlyphset::invoke(Arguments arguments, outside::lm::ToolCompletion completion) {
    logToolInvoked(kName, arguments.description());
    const std::string notFound = "No Glyphsets found matching '" + arguments.query + "'.";
    auto found = [&](const std::string& name) { return "Found an Glyphset matching '" + arguments.query + "':\n- " + name + "\n"; };

    SymbolMetadataQuery query{arguments.query, true, true, std::nullopt};
    if (!curatedSymbols_) {
        auto symbols = store_->symbols(query);
        return answer(completion, symbols.empty() ? notFound : found(symbols.front().name));
    }
    // The set drops duplicate names and serves the name check further down.
    const std::set<std::string> curated(curatedSymbols_->begin(), curatedSymbols_->end());
    std::set<SymbolKey> keys;
    // A curated name for which the store has no key is skipped.
    for (const auto& name : curated)
        if (auto key = store_->keyForSystemName(name)) keys.insert(*key);
    query.keyFilter = std::move(keys);
    // The name is compared again after the key filter, so whatever the store makes of the filter,
    // a name outside the list is not answered; with an empty list nothing passes here.
    for (const auto& symbol : store_->symbols(query))
        if (curated.contains(symbol.name)) return answer(completion, found(symbol.name));
    answer(completion, notFound);
}

}  // namespace KRTAgentTools
