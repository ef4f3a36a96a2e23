/*
 * Writes fonts as attribute values and reads them back, checking that an equal font returns and
 * that unfit values are refused.
 */
#include <gtest/gtest.h>

#include "Outside/UI/FontAttribute.h"

namespace {

using outside::Value;
using outside::ui::Font;

TEST(FontAttribute, AFontReadsBackAsItWasWritten) {
    Font heavy;
    heavy.style = Font::Style::subheadline;
    heavy.weight = Font::Weight::heavy;
    heavy.size = Font::kSystemFontSize;
    Font mono = Font::system(11).monospacedFont();
    for (const Font& font : {Font{}, heavy, mono, Font{}.bold(), Font::system(13, 0.2)}) {
        auto back = outside::ui::fontFromAttributeValue(outside::ui::fontAttributeValue(font));
        ASSERT_TRUE(back);
        EXPECT_EQ(*back, font);
    }
    // Weight and style are stored as names, so these spellings are part of the stored form.
    EXPECT_EQ(*outside::ui::fontAttributeValue(heavy).find("weight")->asString(), "heavy");
    EXPECT_EQ(*outside::ui::fontAttributeValue(heavy).find("textStyle")->asString(), "subheadline");
}

// The values fail in turn as no dictionary, as lacking a textStyle, and for the weight "black".
TEST(FontAttribute, AValueNamingNoStyleOrWeightIsNoFont) {
    for (const Value& value : {Value("bold"), Value(Value::Dictionary{{"weight", Value("bold")}}),
                               Value(Value::Dictionary{{"textStyle", Value("body")}, {"weight", Value("black")}})})
        EXPECT_FALSE(outside::ui::fontFromAttributeValue(value));
}

}  // namespace
