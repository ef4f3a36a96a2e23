/*
 * Checks a colour type in three respects: reading and writing stored forms, deriving measures such
 * as luminance, contrast and hex text, and comparing or blending two colours. Stored input that is
 * malformed must give no colour instead of a corrected one, and colour space matters throughout:
 * likeness is judged in Display P3, while hex text is written in sRGB. The tables and paired
 * checks place values close to the limits, so a changed threshold shows up as a failed case.
 */
#include <gtest/gtest.h>

#include <cmath>

#include "Outside/Base/KeyedArchive.h"
#include "Panemoor/WebViewHelpers/Interface/KRTColor.h"

using namespace outside;

namespace {

Value array(std::initializer_list<Value> values) { return Value(Value::Array(values)); }

TEST(Color, StoredComponentsMustBeThreeNumbersInRange) {
    struct Case {
        const char* name;
        Value components;
        bool valid;
    };
    // Integers are accepted as numbers but a Boolean is not, so the type check has to tell these
    // apart. NaN compares false with both bounds, so a test that merely rejects values below 0 or
    // above 1 would let it through.
    const Case cases[] = {
        {"in range", array({Value(0.0), Value(0.5), Value(1.0)}), true},
        {"integers", array({Value(0), Value(1), Value(0)}), true},
        {"two", array({Value(0.0), Value(0.5)}), false},
        {"four", array({Value(0.0), Value(0.5), Value(1.0), Value(1.0)}), false},
        {"above one", array({Value(0.0), Value(0.5), Value(1.01)}), false},
        {"negative", array({Value(-0.01), Value(0.0), Value(0.0)}), false},
        {"not a number", array({Value(std::nan("")), Value(0.0), Value(0.0)}), false},
        {"a string", array({Value("0"), Value(0.0), Value(0.0)}), false},
        {"a Boolean", array({Value(true), Value(0.0), Value(0.0)}), false},
        {"not an array", Value(1.0), false},
    };
    for (const auto& c : cases) EXPECT_EQ(KRTColor::lumora_colorWithRGBColorComponents(c.components).has_value(), c.valid) << c.name;
    auto color = KRTColor::lumora_colorWithRGBColorComponents(array({Value(0.0), Value(0.5), Value(1.0)}));
    EXPECT_EQ(color->lumora_rgbColorComponents(), array({Value(0.0), Value(0.5), Value(1.0)}));
    // Three components carry no alpha, so the colour is opaque.
    EXPECT_EQ(color->alpha(), 1);
}

TEST(Color, SerialisedDataRoundTripsAndBadDataGivesNothing) {
    auto p3 = KRTColor::displayP3(0.25, 0.5, 0.75, 0.5);
    // Equality here covers the Display P3 space and the alpha of 0.5, so losing either on the way
    // through the data would fail.
    EXPECT_EQ(KRTColor::lumora_colorWithSerializedColorData(p3.lumora_colorDataForSerialization()), p3);
    EXPECT_FALSE(KRTColor::lumora_colorWithSerializedColorData(std::nullopt));
    EXPECT_FALSE(KRTColor::lumora_colorWithSerializedColorData(Data{'n', 'o', 'p', 'e'}));
    // A keyed archive whose root is another class is refused.
    struct Other final : SecureCoding {
        std::string_view archiveClassName() const override { return "Other"; }
        void encodeWithCoder(KeyedArchiver& coder) const override { coder.encodeDouble("red", 1); }
    };
    // Makes the class known to the archive by name, so that the refusal below rests on the root
    // being the wrong class and not on an unknown name.
    KeyedArchive::registerClass("Other", [](KeyedUnarchiver&) -> std::shared_ptr<SecureCoding> { return std::make_shared<Other>(); });
    EXPECT_FALSE(KRTColor::lumora_colorWithSerializedColorData(*KeyedArchiver::archivedData(Other())));
    EXPECT_EQ(KRTColor::lumora_colorWithKRTNamedColorOption({.isClear = true}), KRTColor::clear());
    EXPECT_EQ(KRTColor::lumora_colorWithKRTNamedColorOption({false, 1, 0, 0, 0.5}), KRTColor::sRGB(1, 0, 0, 0.5));
}

TEST(Color, LuminanceContrastThresholdsAndHex) {
    auto black = KRTColor::sRGB(0, 0, 0), white = KRTColor::sRGB(1, 1, 1);
    // The ratio is the lighter luminance plus 0.05 over the darker plus 0.05, so white on black
    // gives 1.05 / 0.05 = 21, the highest possible for these colours.
    EXPECT_DOUBLE_EQ(black.lumora_contrastRatioWithColor(white), 21);
    EXPECT_DOUBLE_EQ(KRTColor::sRGB(0.3, 0.6, 0.1).lumora_contrastRatioWithColor(KRTColor::sRGB(0.3, 0.6, 0.1)), 1);
    // Linear luminance weighs decoded components; sRGB luminance the encoded ones.
    auto gray = KRTColor::sRGB(0.5, 0.5, 0.5);
    // The channel weights add up to 1, so a grey's luminance equals its single decoded component:
    // 0.5 decodes to about 0.2140, while the encoded value stays 0.5.
    EXPECT_NEAR(gray.lumora_luminance(), 0.2140, 1e-4);
    EXPECT_DOUBLE_EQ(gray.lumora_sRGBLuminance(), 0.5);
    // For greys the limit lies between 0.6, which still passes, and 0.61.
    EXPECT_TRUE(KRTColor::sRGB(0.6, 0.6, 0.6).lumora_meetsThresholdForDarkAppearance());
    EXPECT_FALSE(KRTColor::sRGB(0.61, 0.61, 0.61).lumora_meetsThresholdForDarkAppearance());
    EXPECT_TRUE(KRTColor::sRGB(0.98, 0.98, 0.97).lumora_isOffWhite());
    EXPECT_FALSE(KRTColor::sRGB(1, 0.9, 0.9).lumora_isOffWhite()) << "too saturated";
    EXPECT_FALSE(KRTColor::sRGB(0.8, 0.8, 0.8).lumora_isOffWhite()) << "too dark";

    // Hex text has no alpha digits, so a half-transparent red reads like an opaque one. A fully
    // transparent colour gives no text at all.
    EXPECT_EQ(KRTColor::sRGB(1, 0, 0, 0.5).lumora_hexString(), "#ff0000");
    // Half of 255 is 127.5, which becomes 128, or 80 in hex.
    EXPECT_EQ(KRTColor::sRGB(0.5, 1.0 / 255 * 127.5, 0).lumora_hexString(), "#808000") << "halves round away from zero";
    EXPECT_EQ(KRTColor::sRGB(1, 1, 1, 0).lumora_hexString(), std::nullopt);
    auto p3Red = KRTColor::sRGB(1, 0, 0).lumora_p3Color();
    ASSERT_TRUE(p3Red);
    EXPECT_EQ(p3Red->lumora_hexString(), "#ff0000") << "written in sRGB whatever its space";
}

// A colour given by hue, saturation and brightness in Display P3, where likeness is judged.
KRTColor p3(double hue, double saturation, double brightness) {
    // The hsb colour serves merely to compute the three components; these numbers are then reused
    // as Display P3 components without conversion, so that the hue, saturation and brightness hold
    // exactly in that space.
    auto c = KRTColor::hsb(hue, saturation, brightness);
    return KRTColor::displayP3(c.red(), c.green(), c.blue());
}

TEST(Color, SimilarityWrapsHueAndIncludesItsBounds) {
    struct Case {
        const char* name;
        KRTColor a, b;
        bool similar;
    };
    // Hues 0.98 and 0.02 are 0.96 apart directly but 0.04 around the circle, about 14 degrees, and
    // count as similar. One twelfth of the circle is 30 degrees and is too far, while the check
    // after the table still accepts one eighteenth, or 20 degrees.
    const Case cases[] = {
        {"hues across zero", p3(0.98, 0.8, 0.8), p3(0.02, 0.8, 0.8), true},
        {"hue 30 degrees apart", p3(0.1, 0.8, 0.8), p3(0.1 + 1.0 / 12, 0.8, 0.8), false},
        {"saturation apart", p3(0.5, 0.9, 0.8), p3(0.5, 0.5, 0.8), false},
        {"brightness apart", p3(0.5, 0.8, 0.9), p3(0.5, 0.8, 0.5), false},
        {"the same", p3(0.3, 0.3, 0.3), p3(0.3, 0.3, 0.3), true},
    };
    for (const auto& c : cases) EXPECT_EQ(c.a.lumora_isSimilarToColor(c.b), c.similar) << c.name;
    // Exactly on the bounds (Display P3 colours are compared as they are).
    EXPECT_TRUE(p3(0.2, 0.5, 0.8).lumora_isSimilarToColor(p3(0.2 + 1.0 / 18, 0.5, 0.8)));
    // A saturation difference of 0.18 is still similar; the table's 0.4 is not.
    EXPECT_TRUE(p3(0.2, 0.5, 0.8).lumora_isSimilarToColor(p3(0.2, 0.68, 0.8)));
    // An sRGB colour is compared by its Display P3 copy.
    EXPECT_TRUE(KRTColor::sRGB(1, 0, 0).lumora_isSimilarToColor(*KRTColor::sRGB(1, 0, 0).lumora_p3Color()));
}

TEST(Color, BlendingAndBrightness) {
    auto a = KRTColor::sRGB(0.6, 0.2, 0.5), b = KRTColor::sRGB(0.6, 0.3, 0.1);
    // The components are added and capped at 1: red 0.6 + 0.6 = 1.2 becomes 1, and green is 0.2 +
    // 0.3 = 0.5.
    auto lighter = a.lumora_blendColors(b, 27, "light");
    ASSERT_TRUE(lighter);
    EXPECT_NEAR(lighter->red(), 1.0, 1e-12);
    EXPECT_NEAR(lighter->green(), 0.5, 1e-12);
    EXPECT_EQ(lighter->alpha(), 1) << "two opaque colours stay opaque";
    // Here 1 is taken off the sum and the result is held at 0: red 0.6 + 0.6 - 1 = 0.2, while
    // green 0.2 + 0.3 - 1 is negative and becomes 0.
    auto darker = a.lumora_blendColors(b, 26, "dark");
    EXPECT_NEAR(darker->red(), 0.2, 1e-12);
    EXPECT_NEAR(darker->green(), 0.0, 1e-12);
    EXPECT_EQ(darker->alpha(), 1);
    EXPECT_EQ(a.lumora_blendColors(b, 0, "light"), a);
    // Without a name for the second choice there is no blend, even though 27 worked above.
    EXPECT_FALSE(a.lumora_blendColors(b, 27, std::nullopt));
    // Doubling a brightness of 0.6 gives 1.2, which is kept beyond the usual range.
    auto brighter = KRTColor::hsb(0.25, 0.5, 0.6).lumora_colorByModifyingBrightnessByMultiplier(2);
    EXPECT_NEAR(brighter.hsb().brightness, 1.2, 1e-12) << "not clamped";
}

}  // namespace
