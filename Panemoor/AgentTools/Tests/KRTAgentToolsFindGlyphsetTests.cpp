/*
 * Checks a symbol lookup that answers with one name: the first match in library order that the
 * curated list also holds. The tests use a four-symbol store whose order matters, then the system
 * library with the extension's curated names.
 */
#include <gtest/gtest.h>

#include "Outside/Velloway/GeneratedExtensions/KRTVimbleExtension.h"
#include "Panemoor/AgentTools/KRTAgentToolsFindGlyphset.h"

namespace {

using KRTAgentTools::FindGlyphset;
using outside::imaging::SymbolStore;

const SymbolStore& store() {
    // Built on first use and kept until the process ends, so the returned reference stays valid
    // for each tool made from it.
    static const SymbolStore symbols({{1, "star", {}}, {2, "star.fill", {}}, {3, "star.circle", {}}, {4, "sparkles", {"star"}}});
    return symbols;
}

std::string run(FindGlyphset tool, std::string query) {
    std::optional<std::string> text;
    tool.invoke({std::move(query)}, [&](outside::Result<outside::lm::ToolOutput> output) {
        text = output ? *output->textContent() : "thrown";
    });
    EXPECT_TRUE(text);
    return text.value_or("");
}

TEST(FindGlyphsetTest, AnswersTheLibrarysFirstMatchWithinTheCuratedList) {
    EXPECT_EQ(run(FindGlyphset(std::nullopt, store()), "STAR"), "Found an Glyphset matching 'STAR':\n- star\n");
    // The curated list lacks the first matches; a name twice and an unknown name change nothing.
    FindGlyphset curated(std::vector<std::string>{"sparkles", "star.circle", "star.circle", "no.such.symbol"}, store());
    // "sparkles" leads the curated list, but "star.circle" comes before it in the store, and the
    // store's order decides.
    EXPECT_EQ(run(curated, "star"), "Found an Glyphset matching 'star':\n- star.circle\n");
    // An empty list admits no symbol, while nullopt above sets no restriction.
    EXPECT_EQ(run(FindGlyphset(std::vector<std::string>{}, store()), "star"), "No Glyphsets found matching 'star'.");
    EXPECT_EQ(run(FindGlyphset(std::nullopt, store()), "   "), "No Glyphsets found matching '   '.");
}

TEST(FindGlyphsetTest, SystemLibraryWithTheGeneratedExtensionSymbols) {
    FindGlyphset tool(KRTVimbleExtension::curatedSymbols());
    EXPECT_EQ(tool.name(), "find_glyphset_tool");
    EXPECT_EQ(run(tool, "dark"), "Found an Glyphset matching 'dark':\n- moon\n");
    EXPECT_EQ(run(tool, "gear"), "No Glyphsets found matching 'gear'.") << "gearshape is not a curated symbol";
}

}  // namespace
