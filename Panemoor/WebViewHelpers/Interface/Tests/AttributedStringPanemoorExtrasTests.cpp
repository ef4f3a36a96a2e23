#include <gtest/gtest.h>

#include "Panemoor/WebViewHelpers/Interface/AttributedStringPanemoorExtras.h"

using namespace outside;

namespace {

const std::string kLink(kLinkAttributeName);

Value attachment(const char* identifier, Data contents = {1, 2, 3}) {
    return Value(Value::Dictionary{{"contents", Value(std::move(contents))}, {"fileType", Value("image/png")}, {"identifier", Value(identifier)}});
}

TEST(AttributedStringExtras, LinksWithAndWithoutURLOrTitle) {
    auto plain = lumora_attributedStringWithLinkText("Open", std::nullopt, std::nullopt);
    EXPECT_EQ(plain.string(), "Open\n");
    for (const auto& run : plain.runs()) EXPECT_TRUE(run.attributes.empty());

    auto titled = lumora_attributedStringWithLinkText("Open", std::string("https://a.test/"), std::string("Shared"));
    EXPECT_EQ(titled.string(), "Shared\nOpen\n");
    EXPECT_TRUE(titled.attributesAtIndex(0).empty());
    EXPECT_EQ(*titled.attributesAtIndex(7).at(kLink).asString(), "https://a.test/");
    EXPECT_TRUE(titled.attributesAtIndex(11).empty()) << "the last line break carries no link";
}

TEST(AttributedStringExtras, ReplacingAndAppending) {
    AttributedString s("plain ");
    s.append(AttributedString("linked", {{kLink, Value("https://a.test/")}, {"font", Value("body")}}));
    auto swapped = lumora_attributedStringByReplacingAttributeName(s, kLink, {{"color", Value("blue")}});
    EXPECT_EQ(swapped.string(), s.string());
    EXPECT_EQ(swapped.runs().size(), 2u);
    EXPECT_EQ(swapped.attributesAtIndex(6), (Value::Dictionary{{"color", Value("blue")}, {"font", Value("body")}}));
    EXPECT_TRUE(swapped.attributesAtIndex(0).empty());
    EXPECT_TRUE(lumora_isEqualToAttributedString(lumora_attributedStringByReplacingAttributeName(s, "absent", {{"x", Value(1)}}), s))
        << "an attribute the string does not carry changes nothing";

    auto both = lumora_attributedStringByAppendingAttributedString(s, AttributedString("!"));
    EXPECT_EQ(both.string(), "plain linked!");
    EXPECT_EQ(s.string(), "plain linked") << "the receiver is unchanged";
}

TEST(AttributedStringExtras, EqualityByTable) {
    auto withAttachment = [](const char* identifier, Data contents = {1, 2, 3}) {
        AttributedString s("x ");
        s.append(AttributedString("\xEF\xBF\xBC", {{std::string(kAttachmentAttributeName), attachment(identifier, std::move(contents))},
                                                   {"size", Value(12)}}));
        return s;
    };
    AttributedString whole("ab", {{"bold", Value(true)}});
    AttributedString split("a", {{"bold", Value(true)}});
    split.append(AttributedString("b", {{"bold", Value(true)}}));
    struct Case {
        const char* name;
        AttributedString a, b;
        bool equal;
    };
    const Case cases[] = {
        {"same", whole, whole, true},
        {"other text", whole, AttributedString("ac", {{"bold", Value(true)}}), false},
        {"runs split differently", whole, split, false},
        {"other attributes", whole, AttributedString("ab", {{"bold", Value(false)}}), false},
        {"equal attachments of other identity", withAttachment("one"), withAttachment("two"), true},
        {"attachments of other contents", withAttachment("one"), withAttachment("one", {9}), false},
        {"an attachment against none", withAttachment("one"), AttributedString("x \xEF\xBF\xBC", {}), false},
    };
    for (const auto& c : cases) EXPECT_EQ(lumora_isEqualToAttributedString(c.a, c.b), c.equal) << c.name;
}

// Attachments are equal when they show the same thing (contents, type and image; a file
// wrapper only when none of those is set) in the same bounds, padding and view flags.
TEST(AttributedStringExtras, AttachmentEqualityByTable) {
    auto with = [](Value::Dictionary base, Value::Dictionary extra) {
        for (auto& [key, value] : extra) base[key] = std::move(value);
        return Value(std::move(base));
    };
    const Value::Dictionary shown{{"contents", Value(Data{1, 2, 3})}, {"fileType", Value("image/png")}, {"identifier", Value("one")}};
    const Value::Dictionary wrapped{{"fileWrapper", Value("report.pdf")}, {"identifier", Value("one")}};
    const Value bounds(Value::Array{Value(0), Value(0), Value(16), Value(16)});
    struct Case {
        const char* name;
        Value a, b;
        bool equal;
    };
    const Case cases[] = {
        {"other identity", with(shown, {}), with(shown, {{"identifier", Value("two")}}), true},
        {"other image", with(shown, {{"image", Value("a")}}), with(shown, {{"image", Value("b")}}), false},
        {"an image against none", with(shown, {{"image", Value("a")}}), with(shown, {}), false},
        {"with contents the file wrapper is not compared", with(shown, {{"fileWrapper", Value("a")}}),
         with(shown, {{"fileWrapper", Value("b")}}), true},
        {"same file wrappers", with(wrapped, {}), with(wrapped, {{"identifier", Value("two")}}), true},
        {"other file wrappers", with(wrapped, {}), with(wrapped, {{"fileWrapper", Value("other.pdf")}}), false},
        {"other bounds", with(shown, {{"bounds", bounds}}), with(shown, {}), false},
        {"same bounds", with(shown, {{"bounds", bounds}}), with(shown, {{"bounds", bounds}}), true},
        {"other padding", with(shown, {{"lineLayoutPadding", Value(2.0)}}), with(shown, {{"lineLayoutPadding", Value(4.0)}}), false},
        {"an absent flag is off", with(shown, {{"allowsTextAttachmentView", Value(false)}}), with(shown, {}), true},
        {"other allows-view flag", with(shown, {{"allowsTextAttachmentView", Value(true)}}), with(shown, {}), false},
        {"other uses-view flag", with(shown, {{"usesTextAttachmentView", Value(true)}}),
         with(shown, {{"usesTextAttachmentView", Value(false)}}), false},
    };
    for (const auto& c : cases) EXPECT_EQ(lumora_isEqualToAttachment(&c.a, &c.b), c.equal) << c.name;
    EXPECT_FALSE(lumora_isEqualToAttachment(&cases[0].a, nullptr));
}

TEST(AttributedStringExtras, TheFirstOccurrenceBecomesALink) {
    AttributedString s("Read the terms and the terms.");
    EXPECT_TRUE(lumora_replaceOccurrenceOfString(s, "terms", "Terms of Use", Value("https://a.test/terms")));
    EXPECT_EQ(s.string(), "Read the Terms of Use and the terms.");
    AttributedStringRange linked;
    EXPECT_EQ(*s.attributesAtIndex(9, &linked).at(kLink).asString(), "https://a.test/terms");
    EXPECT_EQ(linked, (AttributedStringRange{9, 12}));
    EXPECT_TRUE(s.attributesAtIndex(30).empty());
    AttributedString before = s;
    EXPECT_FALSE(lumora_replaceOccurrenceOfString(s, "absent", "x", Value("https://a.test/")));
    EXPECT_EQ(s, before);
}

}  // namespace
