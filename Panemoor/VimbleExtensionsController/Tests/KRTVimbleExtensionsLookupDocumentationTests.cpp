#include <gtest/gtest.h>

#include <fstream>

#include "Outside/Testing/TemporaryDirectory.h"
#include "Panemoor/VimbleExtensionsController/KRTVimbleExtensionsLookupDocumentation.h"

namespace {

namespace fs = std::filesystem;
using KRTVimbleExtensionsTools::LookupDocumentation;

class LookupDocumentationTest : public ::testing::Test {
protected:
    void SetUp() override { fs::create_directories(folder() / "sub"); }
    fs::path folder() const { return dir / "Resources" / "VimbleExtensionDocumentation"; }
    void put(const std::string& name, const std::string& text) { std::ofstream(folder() / name) << text; }
    LookupDocumentation tool() {
        return LookupDocumentation([this](std::string name, std::function<void()> done) {
            accessed.push_back(name);
            done();
        }, *outside::Bundle::atPath(dir.path()));
    }
    std::string lookUp(const std::string& name) {
        std::optional<std::string> text;
        tool().invoke({"why", name}, [&](outside::Result<outside::lm::ToolOutput> output) {
            text = output ? *output->textContent() : "thrown: " + output.error().localizedDescription();
        });
        return text.value_or("no answer");
    }
    outside::testing::TemporaryDirectory dir;
    std::vector<std::string> accessed;
};

TEST_F(LookupDocumentationTest, ExactPartialAndAmbiguousRequests) {
    put("content-scripts.md", "# Content scripts");
    put("scripting.md", "# Scripting");
    put("notes.txt", "ignored");
    put(".hidden.md", "ignored");
    put("sub/background.md", "ignored");

    EXPECT_EQ(lookUp("Content_Scripts"), "# Content scripts");
    EXPECT_EQ(accessed, std::vector<std::string>{"content-scripts"});
    EXPECT_EQ(lookUp("script"),
              "Multiple partial matches found for 'script':\n\n- content-scripts\n- scripting\n\nPlease specify the exact documentation name to view it.");
    EXPECT_EQ(accessed.size(), 1u) << "a candidate list reads nothing";
    EXPECT_EQ(lookUp("ripting"), "# Scripting");

    auto missing = lookUp("background");
    EXPECT_EQ(missing.rfind("thrown: No matches found for 'background'. Available documentation: ", 0), 0u) << missing;
    EXPECT_NE(missing.find("content-scripts"), std::string::npos);
    EXPECT_NE(missing.find("scripting"), std::string::npos);
    EXPECT_EQ(missing.find("notes"), std::string::npos);
}

TEST_F(LookupDocumentationTest, CaseOfTheDocumentNameMatters) {
    put("Content-Scripts.md", "# Mixed case");
    EXPECT_EQ(lookUp("content-scripts"), "# Mixed case") << "found as the one partial match";
    EXPECT_EQ(accessed, std::vector<std::string>{"Content-Scripts"});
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
