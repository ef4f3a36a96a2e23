/*
 * Parses inline markup into plain text with separate runs for style, weight and links, and checks
 * both parts together. described() folds a parsed result into one line, so that a table of cases
 * can compare text and runs at once. Input that is not UTF-8 yields no result, and the last test
 * follows the runs through MarkupText into the style hints of a shown view.
 */
#include <gtest/gtest.h>

#include <set>
#include <string>

#include "Outside/UI/Inspector.h"
#include "Outside/UI/InlineMarkup.h"

namespace inline_markup_tests {

using namespace outside::ui;

// The text cut where any run starts or ends, each stretch with what it is drawn as:
// "plain|[i]slanted|[b]bold|[code]mono|[s]struck|[a url]link".
std::string described(const MarkedUpText& t) {
    // The ends of the text are cuts too, so text without runs is still one stretch. The set sorts
    // the cuts and drops duplicates, so no stretch is empty.
    std::set<std::size_t> cuts{0, t.text.size()};
    for (const auto& r : t.styleRuns) cuts.insert({r.begin, r.end});
    for (const auto& r : t.weightRuns) cuts.insert({r.begin, r.end});
    for (const auto& r : t.linkRuns) cuts.insert({r.begin, r.end});
    std::string out;
    // For empty text 0 and size() are the same cut, so the loop does not run and the result is "".
    for (auto it = cuts.begin(); std::next(it) != cuts.end(); ++it) {
        const std::size_t begin = *it, end = *std::next(it);
        std::string marks;
        auto mark = [&](const std::string& m) { marks += (marks.empty() ? "" : " ") + m; };
        // Since run ends are cuts, a stretch lies wholly inside or outside a run. "*a **b** c*"
        // reads as "a b c" with cuts 0, 2, 3 and 5, which gives "a ", "b" and " c". Marks come in
        // the order style, weight, link, hence "[i b]".
        for (const auto& r : t.styleRuns)
            if (r.begin <= begin && end <= r.end) {
                if (r.italic) mark("i");
                if (r.monospaced) mark("code");
                if (r.strikethrough) mark("s");
            }
        for (const auto& r : t.weightRuns)
            if (r.begin <= begin && end <= r.end && r.weight == Font::Weight::bold) mark("b");
        for (const auto& r : t.linkRuns)
            if (r.begin <= begin && end <= r.end) mark("a " + r.url);
        if (!out.empty()) out += "|";
        out += (marks.empty() ? "" : "[" + marks + "]") + t.text.substr(begin, end - begin);
    }
    return out;
}

// A reference definition such as "[g]: /g" leaves no text of its own, and its label is found
// whatever the case, so [G] links too. A mail address in angle brackets is shown as written but
// links with "mailto:" in front.
TEST(InlineMarkup, ReadsEmphasisCodeLinksAndEscapesAsTheLanguageDefinesThem) {
    struct Case {
        const char* markup;
        const char* shown;
    } cases[] = {
        {"You can [report a concern.](report-a-concern://)", "You can |[a report-a-concern://]report a concern."},
        {"*slanted* and _too_", "[i]slanted| and |[i]too"},
        {"**bold** and __bold__", "[b]bold| and |[b]bold"},
        {"***both***", "[i b]both"},
        {"*a **b** c*", "[i]a |[i b]b|[i] c"},
        {"`a *b*` code", "[code]a *b*| code"},
        {"`` a ` b ``", "[code]a ` b"},
        {"~~gone~~ stays", "[s]gone| stays"},
        {"[**bold** link](https://example.com/a_(b) \"Title\")", "[b a https://example.com/a_(b)]bold|[a https://example.com/a_(b)] link"},
        {"[spaced](<a b>)", "[a a b]spaced"},
        {"<https://example.com/x> and <me@example.com>", "[a https://example.com/x]https://example.com/x| and |[a mailto:me@example.com]me@example.com"},
        {"See [the guide][g].\n\n[g]: https://example.com/guide", "See |[a https://example.com/guide]the guide|."},
        {"[g][] and [G]\n\n[g]: /g", "[a /g]g| and |[a /g]G"},
        {"![a picture](p.png) text", "a picture text"},
        // What does not pair up is text.
        {"a * b * c", "a * b * c"},
        {"snake_case_name", "snake_case_name"},
        {"*open only", "*open only"},
        {"a [bracket] and a [broken](link", "a [bracket] and a [broken](link"},
        {"no `closing", "no `closing"},
        {"~~~three~~~", "~~~three~~~"},
        {"\\*not\\* \\[a link\\](x)", "*not* [a link](x)"},
        {"&amp; &#38; &#x26; &copy; &nosuch;", "& & & \xc2\xa9 &nosuch;"},
        // Lines join with a space; two spaces or a backslash break; a blank line parts paragraphs.
        {"one\ntwo", "one two"},
        {"one  \ntwo\\\nthree", "one\ntwo\nthree"},
        {"first\n\n\nsecond", "first\nsecond"},
        {"", ""},
    };
    for (const auto& c : cases) {
        const auto read = parseInlineMarkup(c.markup);
        // Empty markup also has to give a result, one with empty text; no result means that the
        // input could not be read.
        ASSERT_TRUE(read) << c.markup;
        EXPECT_EQ(described(*read), c.shown) << c.markup;
    }
}

// A link holds no link: the inner one is the link, the outer brackets are text.
TEST(InlineMarkup, ANestedLinkLeavesTheOuterBracketsAsText) {
    const auto read = parseInlineMarkup("[a [b](/inner) c](/outer)");
    ASSERT_TRUE(read);
    EXPECT_EQ(described(*read), "[a |[a /inner]b| c](/outer)");
}

TEST(InlineMarkup, TextThatIsNotUTF8DoesNotRead) {
    // 0xff occurs in no UTF-8 text, the second string stops inside a three-byte sequence, and 0xc0
    // 0xaf is an overlong form of a slash.
    for (const char* broken : {"bad \xff byte", "cut \xe2\x80", "over\xc0\xaf"}) EXPECT_FALSE(parseInlineMarkup(broken)) << broken;
    // Runs count bytes, not characters: the italic run starts at 6, because the accented letter
    // before it takes two bytes.
    const auto accented = parseInlineMarkup("caf\xc3\xa9 *\xc3\xa9t\xc3\xa9*");
    ASSERT_TRUE(accented);
    EXPECT_EQ(described(*accented), "caf\xc3\xa9 |[i]\xc3\xa9t\xc3\xa9");
}

TEST(InlineMarkup, AMarkupTextCarriesItsRunsAsTheTextsHints) {
    const auto read = parseInlineMarkup("*a* **b** [c](d)");
    ASSERT_TRUE(read);
    Inspector inspector(VStack({MarkupText(*read).accessibilityIdentifier("text")}));
    auto text = inspector.byId("text");
    ASSERT_TRUE(text);
    EXPECT_EQ(text.text(), "a b c");
    const auto* styles = text.style("styleRuns").get<std::vector<TextStyleRun>>();
    const auto* weights = text.style("weightRuns").get<std::vector<TextWeightRun>>();
    const auto* links = text.style("linkRuns").get<std::vector<TextLinkRun>>();
    // The three pointers are checked before they are read, since a missing hint would leave
    // nothing to compare.
    ASSERT_TRUE(styles && weights && links);
    EXPECT_EQ(*styles, read->styleRuns);
    EXPECT_EQ(*weights, read->weightRuns);
    EXPECT_EQ(*links, read->linkRuns);
}

}  // namespace inline_markup_tests
