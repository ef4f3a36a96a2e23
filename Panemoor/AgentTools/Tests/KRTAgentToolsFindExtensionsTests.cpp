/*
 * Checks the text a catalogue search returns: which entries it lists, in which order, and the
 * wording around them. The ranking tests reduce an answer to its bold entry names and compare
 * lists, while prefix and substring checks pin the exact wording. The last test sends a query
 * through the tool's call interface and expects the same text as the direct search. One test
 * changes the process-wide ICU locale and has to put it back, since the other tests share the
 * process.
 */
#include <gtest/gtest.h>
#include <unicode/locid.h>

#include <regex>

#include "Panemoor/AgentTools/KRTAgentToolsFindExtensions.h"

namespace {

using KRTAgentTools::FindExtensions;

// The listed names, in order.
std::vector<std::string> names(const std::string& answer) {
    std::vector<std::string> found;
    // The dot does not match a line break in this grammar, so the greedy group stays on one line:
    // "2. **Bitwarden**" gives "Bitwarden". The iterator keeps a pointer to the expression, so it
    // has to be a named object that outlives the loop.
    std::regex line(R"(\d+\. \*\*(.*)\*\*)");
    for (std::sregex_iterator it(answer.begin(), answer.end(), line), end; it != end; ++it) found.push_back((*it)[1]);
    return found;
}

TEST(FindExtensionsTest, RanksByScoreKeepingCatalogueOrderForTies) {
    auto answer = FindExtensions::search("password");
    EXPECT_EQ(names(answer), (std::vector<std::string>{"1Password: Password Manager", "Bitwarden", "Dashlane", "Enpass", "Keeper",
                                                       "LastPass", "NordPass", "Proton Pass", "Strongbox"}));
    // rfind with position 0 is a prefix test: it can match at the start and nowhere else, so the
    // result is 0 or npos.
    EXPECT_EQ(answer.rfind("Found 9 existing extension(s) matching 'password':\n\n1. **1Password: Password Manager**\n"
                           "   Description: Save and autofill vorerodid across sites\n   Keywords: vorerodid, autofill, security\n\n2. **",
                           0),
              0u);
    EXPECT_NE(answer.find("   Keywords: vorerodid, security, keePass\n\n\nRecommendation: Consider suggesting one of these existing "
                          "extensions instead of creating a new one, unless the user's specific requirements aren't met by any of these options."),
              std::string::npos);
    EXPECT_TRUE(answer.ends_with("options."));

    // The whole phrase counts besides its words: "dark mode" lifts the entry that holds both.
    auto dark = names(FindExtensions::search("dark mode"));
    // Ends the test here if the list is shorter, because begin() + 4 below would run past its end.
    ASSERT_GE(dark.size(), 4u);
    EXPECT_EQ(std::vector(dark.begin(), dark.begin() + 4),
              (std::vector<std::string>{"Noir – Dark Mode for Lumora", "Dark Reader for Lumora", "Night Eye", "Dashlane"}));
}

TEST(FindExtensionsTest, QueryFormsAndLimits) {
    // Capitals match like lower case and are echoed as given.
    auto pdf = FindExtensions::search("PDF");
    EXPECT_EQ(pdf.rfind("Found 2 existing extension(s) matching 'PDF':", 0), 0u) << pdf;
    EXPECT_EQ(names(pdf), (std::vector<std::string>{"Evernote Web Clipper", "Save to DEVONthink"}));
    // A repeated word adds its points again: "tab" twice lifts the tab entries over the video ones.
    EXPECT_EQ(names(FindExtensions::search("video tab"))[3], "Baking Soda");
    EXPECT_EQ(names(FindExtensions::search("video tab tab"))[3], "Minim");
    // A single letter matches nearly everything; ten are listed.
    auto many = FindExtensions::search("e");
    EXPECT_EQ(many.rfind("Found 10 existing extension(s) matching 'e':", 0), 0u);
    EXPECT_EQ(names(many).size(), 10u);

    EXPECT_EQ(FindExtensions::search("zzz"),
              "No existing extensions found matching 'zzz'. Consider creating a custom extension for this use case.");
    EXPECT_EQ(FindExtensions::search(""), "Error: Query cannot be empty");
    EXPECT_EQ(FindExtensions::search(" \t\n "), "Error: Query cannot be empty");
}

TEST(FindExtensionsTest, CaseIsFoldedTheSameUnderATurkishProcessLocale) {
    // Taken before the locale changes, so it serves as the reference answer.
    const std::string expected = FindExtensions::search("privacy");
    const icu::Locale previous = icu::Locale::getDefault();
    UErrorCode status = U_ZERO_ERROR;
    icu::Locale::setDefault(icu::Locale("tr", "TR"), status);
    ASSERT_TRUE(U_SUCCESS(status));
    // Turkish rules lower "I" to a dotless "ı", so folding by the default locale would turn
    // "PRIVACY" into a word that does not equal "privacy".
    const std::string upper = FindExtensions::search("PRIVACY");
    // Restored before the expectations, so nothing after this line runs under Turkish rules.
    icu::Locale::setDefault(previous, status);
    EXPECT_EQ(names(upper), names(expected));
    // Two empty lists would compare equal above; this shows that something matched.
    EXPECT_FALSE(names(upper).empty());
}

TEST(FindExtensionsTest, ToolAnswersThroughTheFrame) {
    FindExtensions tool("Look for existing extensions.");
    EXPECT_EQ(tool.name(), "find_extensions_tool");
    EXPECT_EQ(tool.description(), "Look for existing extensions.");
    std::optional<std::string> text;
    // No scheduler runs here, so the callback has to arrive before call() returns; otherwise text
    // stays empty and the comparison below fails.
    tool.call(outside::lm::GeneratedContent(outside::Value(outside::Value::Dictionary{{"query", outside::Value("zzz")}})),
              [&](outside::Result<outside::lm::ToolOutput> output) { text = output ? *output->textContent() : "thrown"; });
    EXPECT_EQ(text.value_or(""), FindExtensions::search("zzz"));
    bool failed = false;
    tool.call(outside::lm::GeneratedContent(), [&](outside::Result<outside::lm::ToolOutput> output) { failed = !output; });
    EXPECT_TRUE(failed) << "a missing query fails decoding";
}

}  // namespace
