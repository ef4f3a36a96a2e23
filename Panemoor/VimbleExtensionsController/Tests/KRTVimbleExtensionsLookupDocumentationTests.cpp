#include <gtest/gtest.h>

#include <fstream>
#include <limits>

#include <unicode/locid.h>

#include "Outside/Base/FileSystem.h"
#include "Outside/Testing/TemporaryDirectory.h"
#include "Panemoor/VimbleExtensionsController/KRTVimbleExtensionsCodeReviewAgentController.h"
#include "Panemoor/VimbleExtensionsController/KRTVimbleExtensionsLookupDocumentation.h"

namespace {

namespace fs = std::filesystem;
using KRTVimbleExtensionsTools::LookupDocumentation;

class LookupDocumentationTest : public ::testing::Test {
protected:
    void SetUp() override { fs::create_directories(folder() / "sub"); }
    fs::path folder() const { return dir / "Resources" / "VimbleExtensionDocumentation"; }
    void put(const std::string& name, const std::string& text) { std::ofstream(folder() / name) << text; }
    // The pages the library ships, copied into the test's bundle so that a test can add to them.
    void copyShippedPages() {
        auto shipped = outside::Bundle::named("Panemoor");
        ASSERT_TRUE(shipped) << shipped.error().localizedDescription();
        auto pages = shipped->pathForResource(LookupDocumentation::kDocumentationFolder);
        ASSERT_TRUE(pages) << "the library's bundle has no documentation folder";
        fs::copy(*pages, folder(), fs::copy_options::recursive | fs::copy_options::overwrite_existing);
    }
    static std::string shippedPage(const std::string& name) {
        auto page = outside::Bundle::named("Panemoor")->pathForResource(name, "md", LookupDocumentation::kDocumentationFolder);
        auto bytes = page ? outside::readFile(*page, std::numeric_limits<std::size_t>::max()) : outside::Result<outside::Data>(outside::Error("test", 1));
        return bytes ? std::string(bytes->begin(), bytes->end()) : "missing page " + name;
    }
    // The tool over the test's bundle, or over the library's own (as the agents use it) with `shipped`.
    LookupDocumentation tool(bool shipped = false) {
        LookupDocumentation::DocumentAccessed accessedPage = [this](std::string name, std::function<void()> done) {
            accessed.push_back(name);
            done();
        };
        if (shipped) return LookupDocumentation(accessedPage);
        return LookupDocumentation(accessedPage, *outside::Bundle::atPath(dir.path()));
    }
    std::string lookUp(const std::string& name, bool shipped = false) {
        std::optional<std::string> text;
        tool(shipped).invoke({"why", name}, [&](outside::Result<outside::lm::ToolOutput> output) {
            text = output ? *output->textContent() : "thrown: " + output.error().localizedDescription();
        });
        return text.value_or("no answer");
    }
    outside::testing::TemporaryDirectory dir;
    std::vector<std::string> accessed;
};

// Every page a written file can require, and every page of the review's fallback set, ships
// with the library and reads as a page of its own (a heading first) through the tool the agents
// are given, which lists them all.
TEST_F(LookupDocumentationTest, TheLibraryShipsEveryPageTheAgentsRequire) {
    using Review = KRTVimbleExtensionsCodeReviewAgentController;
    std::vector<std::string> required(Review::fallbackDocumentation());
    for (const auto* table : {&Review::contentRules(), &Review::fileNameRules()})
        for (const auto& [text, page] : *table) required.emplace_back(page);
    const auto description = tool(true).usageDescription();
    const auto listed = description.substr(description.find("AVAILABLE DOCUMENTATION:\n") + 25);
    for (const auto& page : required) {
        auto text = lookUp(page, true);
        EXPECT_EQ(text.rfind("# ", 0), 0u) << page << ": " << text.substr(0, 200);
        EXPECT_EQ(text, shippedPage(page));
        EXPECT_NE((", " + listed + ", ").find(", " + page + ", "), std::string::npos) << page << " is not listed: " << listed;
    }
    EXPECT_EQ(accessed.size(), required.size());
}

// The shipped pages, with a text file, a hidden page and a page in a subfolder added beside them.
TEST_F(LookupDocumentationTest, ExactPartialAndAmbiguousRequests) {
    copyShippedPages();
    put("notes.txt", "ignored");
    put(".hidden.md", "ignored");
    put("sub/extra.md", "ignored");

    EXPECT_EQ(lookUp("Content_Scripts"), shippedPage("content-scripts"));
    EXPECT_EQ(accessed, std::vector<std::string>{"content-scripts"});
    EXPECT_EQ(lookUp("script"),
              "Multiple partial matches found for 'script':\n\n- content-scripts\n- javascript\n- scripting\n\nPlease specify the exact "
              "documentation name to view it.");
    EXPECT_EQ(accessed.size(), 1u) << "a candidate list reads nothing";
    EXPECT_EQ(lookUp("ripting"), shippedPage("scripting"));

    for (const char* absent : {"notes", "hidden", "extra"}) {
        auto missing = lookUp(absent);
        EXPECT_EQ(missing.rfind("thrown: No matches found for '" + std::string(absent) + "'. Available documentation: ", 0), 0u) << missing;
        EXPECT_NE(missing.find("content-scripts"), std::string::npos);
        EXPECT_NE(missing.find("scripting"), std::string::npos);
    }
}

TEST_F(LookupDocumentationTest, CaseOfTheDocumentNameMatters) {
    put("Content-Scripts.md", "# Mixed case");
    EXPECT_EQ(lookUp("content-scripts"), "# Mixed case") << "found as the one partial match";
    EXPECT_EQ(accessed, std::vector<std::string>{"Content-Scripts"});
}

// A partial request is matched as the person's language compares letters: case never matters,
// canonically equivalent spellings are one, diacritics still count.
TEST_F(LookupDocumentationTest, PartialRequestsMatchAsTheLanguageComparesLetters) {
    struct Case {
        const char* locale;
        std::string document;
        std::string request;
        bool found;
    };
    const Case cases[] = {
        {"en_US", "Manifest-Keys", "FEST-K", true},
        {"en_US", "caf\u00e9-pages", "cafe\u0301", true},   // the request's é in two code points
        {"en_US", "cafe\u0301-pages", "caf\u00e9", true},   // the document's
        {"en_US", "caf\u00e9-pages", "cafe", false},        // an accent is not a case
        {"tr_TR", "\u0130pucu-list", "ipucu", true},         // Turkish dotted capital I and i
        {"tr_TR", "Ipucu-list", "ipucu", false},             // Turkish dotless capital I is not i
    };
    const icu::Locale previous = icu::Locale::getDefault();
    for (const auto& test : cases) {
        fs::remove_all(folder());
        fs::create_directories(folder());
        put(test.document + ".md", "# " + test.document);
        put("unrelated.md", "# unrelated");
        UErrorCode status = U_ZERO_ERROR;
        icu::Locale::setDefault(icu::Locale(test.locale), status);
        ASSERT_TRUE(U_SUCCESS(status));
        const auto text = lookUp(test.request);
        icu::Locale::setDefault(previous, status);
        if (test.found)
            EXPECT_EQ(text, "# " + test.document) << test.locale << " " << test.request;
        else
            EXPECT_EQ(text.rfind("thrown: No matches found for '" + test.request + "'", 0), 0u) << test.locale << " " << test.request << ": " << text;
    }
}

// A document is read whole, however long.
TEST_F(LookupDocumentationTest, ALongDocumentIsReadWhole) {
    const std::string text = "# Long\n" + std::string(std::size_t{5} << 20, 'x');
    put("long.md", text);
    EXPECT_EQ(lookUp("long"), text);
    EXPECT_EQ(accessed, std::vector<std::string>{"long"});
}

TEST_F(LookupDocumentationTest, EmptyFolderAndUnreadableDocument) {
    EXPECT_EQ(lookUp("anything"), "thrown: No documentation found");
    auto description = tool().usageDescription();
    EXPECT_EQ(description.substr(description.size() - 25), "AVAILABLE DOCUMENTATION:\n");

    put("binary.md", "\xff\xfe");
    EXPECT_EQ(lookUp("binary"), "thrown: Cannot read documentation 'binary'");
    EXPECT_EQ(accessed, std::vector<std::string>{"binary"}) << "told before the read";
    EXPECT_EQ(tool().usageDescription().substr(description.size()), "binary");

    fs::remove_all(folder());
    EXPECT_EQ(tool().usageDescription().substr(description.size()), "(none)");
    EXPECT_EQ(LookupDocumentation::toolName(), "lookup_documentation_tool");
}

}  // namespace
