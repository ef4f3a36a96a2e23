// The authentication developer page: the snapshot button's label and address, and its footer.
#include <gtest/gtest.h>

#include "Lockwell/SettingsAndOnboarding/VXKeystileDeveloperSettingsRootView.h"
#include "Lockwell/SharedComponents/VXMarkdown.h"
#include "Outside/Base/Defaults.h"
#include "Outside/Pinhallow/HZFeatureManager.h"
#include "Outside/UI/Inspector.h"
#include "Outside/UI/TextLinkRun.h"
#include "Outside/UI/TextStyleRun.h"
#include "Outside/UI/TextWeightRun.h"

using namespace outside::ui;

namespace {

// Both keys live in a defaults domain that outlasts a single test, so whatever a test writes has
// to be removed again. The footer test writes neither key and relies on starting without them.
struct KeystileDeveloperSettingsTest : ::testing::Test {
    std::shared_ptr<outside::Defaults> core = *outside::Defaults::forDomain(HZFeatureManager::kDefaultsDomain);
    // GoogleTest calls this even when an ASSERT has ended the test body early, so a failing test
    // does not hand its commit or address on to the next one.
    void TearDown() override {
        core->removeObject(HZFeatureManager::kTessmoorProjectImportCommitKey);
        core->removeObject(HZFeatureManager::kTessmoorProjectURLKey);
    }
};

// The label is cut from the forty-digit commit: "0123abcdef…" gives "0123abc". The address is
// changed between two presses to tell a read at press time from a value captured when the view was
// built.
TEST_F(KeystileDeveloperSettingsTest, TheButtonNamesTheFirstSevenDigitsOfTheCommitAndOpensTheAddressReadAtEachPress) {
    core->setObject(outside::Value(std::string("0123abcdef0123abcdef0123abcdef0123abcdef")), HZFeatureManager::kTessmoorProjectImportCommitKey);
    core->setObject(outside::Value(std::string("https://rules.example/first")), HZFeatureManager::kTessmoorProjectURLKey);
    Inspector ui(VXKeystileDeveloperSettingsRootView{});
    ui.update();
    NodeRef button = ui.byId("OpenQuirksSnapshotCommit");
    ASSERT_TRUE(button.exists());
    EXPECT_EQ(button.text(), "Open Commit 0123abc");
    EXPECT_EQ(ui.byId("KeystileDeveloperSettings")->navigationTitle(), "Keystile Testing");

    ASSERT_TRUE(button.press());
    // The test asks for no update between this write and the next press. An address captured while
    // building the view would therefore open the first page twice.
    core->setObject(outside::Value(std::string("https://rules.example/second")), HZFeatureManager::kTessmoorProjectURLKey);
    ASSERT_TRUE(ui.byId("OpenQuirksSnapshotCommit").press());
    // The inspector gathers the opened addresses in press order, so one comparison covers both
    // presses.
    EXPECT_EQ(ui.openedURLs(), (std::vector<std::string>{"https://rules.example/first", "https://rules.example/second"}));
}

// The address key is set here, but to a script address, so the case covers a value that is present
// and unusable. The expected fallback carries all forty digits of the commit, not the seven of the
// label.
TEST_F(KeystileDeveloperSettingsTest, WithoutAnAddressOfItsOwnTheButtonOpensTheCommitsProjectPage) {
    core->setObject(outside::Value(std::string("89abcdef0123456789abcdef0123456789abcdef")), HZFeatureManager::kTessmoorProjectImportCommitKey);
    core->setObject(outside::Value(std::string("javascript:alert(1)")), HZFeatureManager::kTessmoorProjectURLKey);
    Inspector ui(VXKeystileDeveloperSettingsRootView{});
    ui.update();
    ASSERT_TRUE(ui.byId("OpenQuirksSnapshotCommit").press());
    ASSERT_EQ(ui.openedURLs().size(), 1u);
    EXPECT_EQ(ui.openedURLs()[0], "https://tessmoor.example/commit/89abcdef0123456789abcdef0123456789abcdef")
        << "an address that is not a web page is not opened";
}

// The footer is one text, its link live within it.
TEST_F(KeystileDeveloperSettingsTest, TheFooterExplainsTheRulesWithALiveLink) {
    Inspector ui(VXKeystileDeveloperSettingsRootView{});
    ui.update();
    NodeRef footer = ui.byId("QuirksSnapshotFooter");
    ASSERT_TRUE(footer.exists());
    // The offsets checked below only mean something if the whole footer is a single text node,
    // rather than a text with a separate link beside it.
    ASSERT_EQ(footer.kind(), Kind::text);
    const std::string text = footer.text();
    EXPECT_NE(text.find("Tessmoor open source project"), std::string::npos);
    // The style value is type-erased and get() hands back a pointer, so it is asserted before the
    // size and the first run are read through it.
    const auto* links = footer.style("linkRuns").get<std::vector<TextLinkRun>>();
    ASSERT_TRUE(links);
    ASSERT_EQ(links->size(), 1u);
    // A link run is a half-open range of bytes, begin included and end excluded. The ellipsis
    // takes three bytes in UTF-8, so this link is 13 bytes long although it shows 11 characters.
    EXPECT_EQ(text.substr(links->front().begin, links->front().end - links->front().begin), "Learn More…");
    EXPECT_EQ(text.substr(links->front().end), "") << "the link ends the sentence";
    EXPECT_EQ(text.find("[Learn"), std::string::npos) << "no Markdown left in the text";
    // The closing parenthesis is left out on purpose. The result has to be empty, not the raw
    // Markdown shown as plain text.
    EXPECT_FALSE(VXQuirksSnapshotFooter("Rules. [Learn More…](https://rules.example/").has_value())
        << "a footer text that does not parse leaves the section without a footer";
}

// Each run: its text, its link (empty for none) and its inline presentation bits.
struct MarkdownRun {
    // The defaults and the implicit conversion keep the table below short: {"Rules apply. "} is a
    // plain run, and {"two", "", strong} is a run without a link.
    MarkdownRun(std::string text, std::string link = {}, std::int64_t intent = 0)
        : text(std::move(text)), link(std::move(link)), intent(intent) {}
    std::string text;
    std::string link;
    std::int64_t intent;
    bool operator==(const MarkdownRun&) const = default;
};

// Flattens the parsed text into comparable runs. A parse failure gives nullopt, while an empty
// text gives an empty list, and the table tells these two apart.
std::optional<std::vector<MarkdownRun>> runsOf(std::string_view markdown) {
    auto parsed = VXAttributedStringFromMarkdown(markdown);
    if (!parsed.ok()) return std::nullopt;
    std::vector<MarkdownRun> runs;
    for (const auto& run : parsed.value().runs()) {
        // Attribute runs are given as location and length, unlike the begin and end of a link run.
        // In "Rules apply. [Learn More…](…)" the link's run has location 13 and length 13, both in
        // bytes.
        MarkdownRun r{parsed.value().string().substr(run.range.location, run.range.length)};
        if (auto link = run.attributes.find(std::string(outside::kLinkAttributeName)); link != run.attributes.end()) r.link = *link->second.asString();
        if (auto intent = run.attributes.find(std::string(VXInlinePresentationIntentAttributeName)); intent != run.attributes.end())
            r.intent = intent->second.asInt64().value_or(0);
        runs.push_back(r);
    }
    return runs;
}

// Formatting splits a text into runs and attributes add up: a link around "**Bold** link" gives
// two runs with the same address, the first also strong. A single line break becomes a space,
// while blocks are parted by a run of their own holding "\n". Underscores inside words and
// asterisks between spaces stay as typed.
TEST(Markdown, TheInlineSyntaxAndParagraphsAreReadAndBrokenTextGivesNothing) {
    using Runs = std::optional<std::vector<MarkdownRun>>;
    constexpr std::int64_t em = VXInlinePresentationIntentEmphasized, strong = VXInlinePresentationIntentStronglyEmphasized;
    const struct {
        const char* markdown;
        // nullopt stands for text that must be refused. The last row spells out an empty vector,
        // because an empty text is parsed successfully and merely has no runs.
        Runs runs;
    } cases[] = {
        {"Rules apply. [Learn More…](https://rules.example/)", Runs({{"Rules apply. "}, {"Learn More…", "https://rules.example/"}})},
        {"a [b] c and \\[d](e)", Runs({{"a [b] c and [d](e)"}})},
        {"*one* **two** `x*y` ~~gone~~", Runs({{"one", "", em}, {" "}, {"two", "", strong}, {" "}, {"x*y", "", VXInlinePresentationIntentCode},
                                               {" "}, {"gone", "", VXInlinePresentationIntentStrikethrough}})},
        {"[**Bold** link](https://rules.example/ \"Title\")", Runs({{"Bold", "https://rules.example/", strong}, {" link", "https://rules.example/"}})},
        {"see <https://rules.example/a>", Runs({{"see "}, {"https://rules.example/a", "https://rules.example/a"}})},
        {"snake_case_name and 2 * 3 * 4", Runs({{"snake_case_name and 2 * 3 * 4"}})},
        {"# Title\nfirst line\nsecond line\n\n- item", Runs({{"Title"}, {"\n"}, {"first line second line"}, {"\n"}, {"item"}})},
        {"text [Learn More…](https://rules.example/", std::nullopt},
        {"text [Learn More…](not a link)", std::nullopt},
        {"", Runs(std::vector<MarkdownRun>{})},
    };
    for (const auto& c : cases) EXPECT_EQ(runsOf(c.markdown), c.runs) << c.markdown;
}

// The attributed text draws each inline presentation: strong in bold, the rest as style runs.
TEST(Markdown, AnAttributedTextDrawsItsEmphasisCodeAndStrikethrough) {
    // With the markers gone the text is "a b c d", so the letters sit at 0–1, 2–3, 4–5 and 6–7.
    // The strong "a" appears only among the weight runs, and the other three only among the style
    // runs, each with one flag set.
    auto parsed = VXAttributedStringFromMarkdown("**a** *b* `c` ~~d~~");
    ASSERT_TRUE(parsed.ok());
    Inspector ui(VXAttributedText(parsed.value()).accessibilityIdentifier("shown"));
    NodeRef shown = ui.byId("shown");
    EXPECT_EQ(shown.text(), "a b c d");
    const auto* weights = shown.style("weightRuns").get<std::vector<TextWeightRun>>();
    ASSERT_TRUE(weights);
    EXPECT_EQ(*weights, (std::vector<TextWeightRun>{{0, 1, Font::Weight::bold}}));
    const auto* styles = shown.style("styleRuns").get<std::vector<TextStyleRun>>();
    ASSERT_TRUE(styles);
    EXPECT_EQ(*styles, (std::vector<TextStyleRun>{{2, 3, true, false, false}, {4, 5, false, true, false}, {6, 7, false, false, true}}));
}

}  // namespace
