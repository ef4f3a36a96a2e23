// The line tests, features and hashing the classifier's input is made of, on small element texts.
#include <gtest/gtest.h>

#include <cmath>

#include "Panemoor/PasswordChangeClassifier/KRTPasswordChangeClassifierHashing.h"
#include "Panemoor/PasswordChangeClassifier/KRTPasswordChangeClassifierLineFeatures.h"
#include "Panemoor/PasswordChangeClassifier/KRTPasswordChangeClassifierTokenizer.h"

using namespace KRTPasswordChangeClassifierTokenizer;
using namespace KRTPasswordChangeClassifierHashing;
using Features = KRTPasswordChangeClassifierLineFeatures;
using Strings = std::vector<std::string>;

namespace {

TEST(ClassifierTokenizer, LineTestsReadElementLinesAsTheClassifierExpects) {
    struct Case {
        const char* line;
        // A plain function pointer lets one table drive the three line tests.
        bool (*test)(std::string_view);
        bool expected;
    };
    // An element line must start with an element word, so a leading attribute or quoted text does
    // not count. Value texts are what a field shows instead of a label: masks, digits, dashes,
    // addresses, empty quotes and set phrases in either case. A bare list, or a group with only a
    // role, describes nothing, but a name makes a group descriptive, and a heading is descriptive
    // even when bare.
    const Case cases[] = {
        {"\t\tbutton uid=12 'Continue'", isOtherElementLine, true},
        {"\tuid=12 'Continue'", isOtherElementLine, false},
        {"'Forgot password?'", isOtherElementLine, false},
        {"'••••••••'", isValueText, true},
        {"'Not set'", isValueText, true},
        {"'NOT VERIFIED'", isValueText, true},
        {"'XXXX'", isValueText, true},
        {"'0123 456 789'", isValueText, true},
        {"''", isValueText, true},
        {"'jo@example.com'", isValueText, true},
        {"'— '", isValueText, true},
        {"'Email address'", isValueText, false},
        {"'*************************************************************'", isValueText, false},  // 61 asterisks
        {"list", isDescriptiveLine, false},
        {"group role='group'", isDescriptiveLine, false},
        {"group 'Account'", isDescriptiveLine, true},
        {"div aria-label='Menu'", isDescriptiveLine, true},
        {"heading", isDescriptiveLine, true},
        {"", isDescriptiveLine, false},
        {"'Account'", isDescriptiveLine, true},
    };
    for (const auto& c : cases) EXPECT_EQ(c.test(c.line), c.expected) << c.line;
    // Sixty mask characters is the longest run tested that still counts as a value; the table
    // holds the 61 that do not.
    EXPECT_TRUE(isValueText("'" + std::string(60, '*') + "'"));
    // Counting stops at the first character that is not a tab, so a tab after blanks adds nothing.
    EXPECT_EQ(leadingTabCount("\t\t  x"), 2);
    EXPECT_EQ(leadingTabCount("  \tx"), 0);
}

// The cut runs up to the last slash of each address in the line. A trailing slash therefore leaves
// an empty component, and an address without a slash stays whole.
TEST(ClassifierTokenizer, URLsAreCutToTheirLastPathComponent) {
    const std::pair<const char*, const char*> cases[] = {
        {"link url=/account/security 'Security'", "link url=security 'Security'"},
        {"link url=https://example.com/settings/ 'Settings'", "link url= 'Settings'"},
        {"link url=about:blank", "link url=about:blank"},
        {"link url=/a/b 'x' url=/c/d", "link url=b 'x' url=d"},
        {"no urls here", "no urls here"},
    };
    for (const auto& [in, out] : cases) EXPECT_EQ(normalizingURLs(in), out) << in;
}

// Both quote styles and the unquoted name attribute are read, while the uid is not a text. A
// placeholder of blanks only is dropped rather than kept as an empty entry.
TEST(ClassifierTokenizer, VisibleTextsAreQuotedTextsAndTextBearingAttributes) {
    EXPECT_EQ(visibleTexts(R"(button uid=4 'Next' aria-label="Go on" name=next)"), (std::set<std::string>{"Next", "Go on", "next"}));
    EXPECT_EQ(visibleTexts("textbox placeholder='  '"), std::set<std::string>{});
}

TEST(ClassifierLineFeatures, AButtonTakesItsContextFromTheDescriptiveLinesAbove) {
    // Leading tabs give the depth, so the last three lines are children of the form.
    const Strings lines = {"form", "\t'Sign in'", "\ttextbox uid=3 placeholder='Email'", "\tbutton uid=5 'Continue'"};
    Features button(lines[3], 3, lines, {"has_placeholder", "has_label"});
    EXPECT_EQ(button.elementType, "button");
    // The uid value is replaced by a fixed mark and the text is lowercased, so the same button
    // with another number gives the same features.
    EXPECT_EQ(button.lineText, "button [uid] 'continue'");
    // The textbox directly above is not descriptive and is skipped. The near context stops at the
    // quoted text, while the wide one goes on to the form.
    EXPECT_EQ(button.contextText, "'sign in'");
    EXPECT_EQ(button.contextWideText, "form 'sign in'");
    // There is one entry for each requested key, in the order of the keys.
    EXPECT_EQ(button.attributes, (std::vector<std::int64_t>{0, 0}));
    EXPECT_EQ(Features(lines[2], 2, lines, {"has_placeholder", "has_label"}).attributes, (std::vector<std::int64_t>{1, 0}));
    EXPECT_EQ(Features(lines[0], 0, lines, {}).contextText, "");
    EXPECT_TRUE(Features(lines[0], 0, lines, {}).attributes.empty());
    // A key that is not known still takes its place with a 0, so the length of the vector always
    // equals the number of keys and later entries do not shift.
    EXPECT_EQ(Features(lines[2], 2, lines, {"has_unknown"}).attributes, (std::vector<std::int64_t>{0}));
}

// Masked text directly above says nothing about the field, so the search goes on to the label over
// it. Both are then joined in document order, label first.
TEST(ClassifierLineFeatures, AShownValueLooksFurtherUpForItsLabel) {
    const Strings labelled = {"\t'Password'", "\t'••••••'", "\ttextbox uid=1 secure"};
    EXPECT_EQ(Features::precedingContext(labelled, 2), "'Password' '••••••'");
    EXPECT_EQ(Features(labelled[2], 2, labelled, {}).contextText, "'password' '••••••'");
    const Strings bare = {"\t'••••••'", "\ttextbox uid=1 secure"};
    EXPECT_EQ(Features::precedingContext(bare, 1), "'••••••'");
    // With no label to be found, precedingContext falls back to the value itself, but
    // precedingContexts returns nothing for the same lines.
    EXPECT_EQ(Features::precedingContexts(bare, 1, 2), Strings{});
}

TEST(ClassifierLineFeatures, WideContextOnlyForButtonsAndLinksThatSayLittle) {
    struct Case {
        const char* line;
        bool hasWideContext;
    };
    // The limit lies between 12 characters, which still get wide context, and 13, which do not.
    // "Next" with the name "next2" is only nine characters, so it is the second text that rules it
    // out. An autocomplete purpose also rules it out, though "off" does not count as one, and a
    // textbox gets none however short its text.
    const Case cases[] = {
        {"\tlink uid=5 autocomplete=email 'Go'", false},
        {"\tlink uid=5 autocomplete=off 'Go'", true},
        {"\tbutton uid=5 'Thirteen char'", false},
        {"\tbutton uid=5 'Twelve chars'", true},
        {"\tbutton uid=5 'Next' name=next2", false},
        {"\ttextbox uid=5 'Go'", false},
    };
    for (const auto& c : cases) {
        // The two lines above are the same in each case and offer context, so an empty result
        // comes from the tested line alone.
        const Strings lines = {"heading 'Welcome'", "\t'Sign in'", c.line};
        EXPECT_EQ(!Features(lines[2], 2, lines, {}).contextWideText.empty(), c.hasWideContext) << c.line;
    }
}

// The walk ends at three texts, at an empty line or at a line no deeper than the element. A nested
// link is stepped over together with its own text, without ending the walk.
TEST(ClassifierLineFeatures, ChildTextStopsAtTheElementsEndAndAfterThreeTexts) {
    const Strings lines = {"button uid=1", "\t'One'", "\tlink uid=2 'skipped'", "\t'Two'", "\t'Three'", "\t'Four'"};
    EXPECT_EQ(Features::childText(lines, 0, "button"), "'One' 'Two' 'Three'");
    EXPECT_EQ(Features::childText({"button uid=1", "\t'One'", "", "\t'Two'"}, 0, "button"), "'One'");
    EXPECT_EQ(Features::childText({"button uid=1", "'Sibling'"}, 0, "button"), "");
    // The type passed in decides, not the line at the index: the same button lines give nothing
    // when read as a list or a form.
    EXPECT_EQ(Features::childText(lines, 0, "list"), "");
    EXPECT_EQ(Features::childText(lines, 0, "form"), "");
    EXPECT_EQ(Features(lines[0], 0, lines, {}).lineText, "button [uid] 'one' 'two' 'three'");
}

// The result order is part of the expectation. Word n-grams come shortest first across the whole
// text, while character n-grams are finished for one word before the next begins.
TEST(ClassifierHashing, NgramsFollowTheirSchemeAndRange) {
    using Scheme = std::vector<std::string> (*)(std::string_view, int, int);
    struct Case {
        Scheme scheme;
        const char* text;
        int min, max;
        Strings ngrams;
    };
    // One-letter words are dropped before word n-grams are formed, so "a b" gives none, and
    // punctuation only separates words. For characters, "a" is padded to three characters, so a
    // range of 2 to 4 ends at the padded word itself and does not repeat it for length 4.
    // Lowercasing also covers accented letters.
    const Case cases[] = {
        {wordNgrams, "Sign in to continue", 1, 2, {"sign", "in", "to", "continue", "sign in", "in to", "to continue"}},
        {wordNgrams, "Sign in to continue", 2, 3, {"sign in", "in to", "to continue", "sign in to", "in to continue"}},
        {wordNgrams, "Sign in to continue", 1, 1, {"sign", "in", "to", "continue"}},
        {wordNgrams, "a b", 1, 2, {}},
        {wordNgrams, "button [uid] 'continue'", 1, 1, {"button", "uid", "continue"}},
        // Character n-grams stay within words padded with one blank on each side.
        {charWordBoundaryNgrams, "Go", 2, 3, {" g", "go", "o ", " go", "go "}},
        {charWordBoundaryNgrams, "Go", 2, 4, {" g", "go", "o ", " go", "go ", " go "}},
        {charWordBoundaryNgrams, "a", 2, 4, {" a", "a ", " a "}},
        {charWordBoundaryNgrams, "abc de", 3, 3, {" ab", "abc", "bc ", " de", "de "}},
        {charWordBoundaryNgrams, "a", 1, 1, {" ", "a", " "}},
        {charWordBoundaryNgrams, "  ", 1, 3, {}},
        {charWordBoundaryNgrams, "É", 2, 2, {" é", "é "}},
    };
    for (const auto& c : cases) EXPECT_EQ(c.scheme(c.text, c.min, c.max), c.ngrams) << c.text << " " << c.min << "-" << c.max;
}

// The expected values are known results of the 32-bit MurmurHash3. The empty text is tried with
// three seeds because it skips the mixing of input and shows the seed and the final step alone.
TEST(ClassifierHashing, MurmurHashAndBucketsMatchThePublishedFunction) {
    auto hash = [](std::string_view text, std::uint32_t seed) {
        return murmurHash3(std::span(reinterpret_cast<const std::uint8_t*>(text.data()), text.size()), seed);
    };
    EXPECT_EQ(hash("", 0), 0u);
    EXPECT_EQ(hash("", 1), 0x514E28B7u);
    EXPECT_EQ(hash("", 0xffffffff), 0x81F16F39u);
    EXPECT_EQ(hash("abc", 0), 0xB3DD93FAu);
    EXPECT_EQ(hash("Hello, world!", 0x9747b28c), 0x24884CBAu);
    EXPECT_EQ(hash("The quick brown fox jumps over the lazy dog", 0x9747b28c), 0x2FA826CDu);
    // The hash is read as a signed number and its absolute value is taken: all bits set is -1,
    // which lands in bucket 1 of 7, where an unsigned reading would give 3.
    EXPECT_EQ(bucketOfHash(0xFFFFFFFF, 7), 1);
    // The smallest signed 32-bit number has no positive counterpart in 32 bits, so the absolute
    // value needs a wider type. The expected bucket is 648.
    EXPECT_EQ(bucketOfHash(0x80000000, 1000), 2147483648 % 1000);
    EXPECT_EQ(bucketOfHash(5, 4), 1);
}

TEST(ClassifierHashing, ABlockAddsAUnitVectorOfItsWeights) {
    const std::uint32_t seed = 42;
    // Two n-grams that share a bucket of a one-bucket block.
    SparseInput input;
    // Both n-grams fall into the only bucket, so its weight is 2 x 2.0 = 4. Dividing by the
    // block's length, also 4, leaves 1.0 at offset 10.
    const float two[] = {2.0f};
    hashFeatures({"a", "b"}, 1, seed, two, 10, input);
    EXPECT_EQ(input, (SparseInput{{10, 1.0f}}));

    // A weight of zero makes the block's length zero as well. Nothing may be written then, since
    // the division would have no meaning, and a block without n-grams behaves the same.
    const float zero[] = {0.0f};
    SparseInput none;
    hashFeatures({"a", "b"}, 1, seed, zero, 0, none);
    hashFeatures({}, 1, seed, two, 0, none);
    EXPECT_TRUE(none.empty());

    // Several buckets: a unit vector, weights in proportion to idf x count.
    const float idf[] = {1, 2, 3, 4, 5, 6, 7, 8};
    // "sign" appears twice so that a count above one enters the weights.
    Strings grams = {"sign", "in", "sign", "continue", "to"};
    SparseInput spread;
    hashFeatures(grams, 8, seed, idf, 100, spread);
    auto counts = bucketCounts(grams, 8, seed);
    // The length is worked out here again from the bucket counts, so the check also holds if some
    // of these words collide in one of the eight buckets.
    double norm = 0;
    for (const auto& [b, c] : counts) norm += std::pow(idf[b] * c, 2);
    double length = 0;
    for (const auto& [b, c] : counts) {
        EXPECT_NEAR(spread.at(100 + b), idf[b] * c / std::sqrt(norm), 1e-6);
        length += std::pow(spread.at(100 + b), 2);
    }
    EXPECT_NEAR(length, 1, 1e-6);
    // Equal sizes show that no entry was written outside the buckets in use.
    EXPECT_EQ(spread.size(), counts.size());

    // Blocks that overlap add into the same entries; disjoint ones do not touch each other.
    SparseInput shared = {{10, 0.5f}, {20, 3.0f}};
    // The block alone gives 1.0 at entry 10, which is added to the 0.5 already there; entry 20
    // keeps its 3.0.
    hashFeatures({"a"}, 1, seed, two, 10, shared);
    EXPECT_EQ(shared, (SparseInput{{10, 1.5f}, {20, 3.0f}}));
}

}  // namespace
