#include <gtest/gtest.h>

#include <cmath>

#include "Outside/Base/Coding.h"
#include "Outside/Base/KeyedArchive.h"
#include "Outside/Log/Log.h"
#include "Outside/UI/Appearance.h"
#include "Panemoor/WebViewHelpers/Interface/ColorVellowayExtras.h"

using namespace outside;
using outside::ui::Appearance;
using outside::ui::Color;

namespace {

Value array(std::initializer_list<Value> values) { return Value(Value::Array(values)); }

TEST(ColorVellowayExtras, StoredComponentsMustBeThreeNumbersInRange) {
    struct Case {
        const char* name;
        Value components;
        bool valid;
    };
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
    for (const auto& c : cases) EXPECT_EQ(lumora_colorWithRGBColorComponents(c.components).has_value(), c.valid) << c.name;
    // The components come back exactly, not through 8-bit steps.
    auto color = lumora_colorWithRGBColorComponents(array({Value(0.1), Value(0.5), Value(1.0)}));
    ASSERT_TRUE(color);
    EXPECT_EQ(color->space, Color::Space::sRGB);
    EXPECT_EQ(lumora_rgbColorComponents(*color), array({Value(0.1), Value(0.5), Value(1.0)}));
    EXPECT_EQ(color->alphaComponent(), 1);
}

// The fields the browser's colours were archived with before they were the toolkit's.
struct EarlierArchivedColor final : SecureCoding {
    std::string_view archiveClassName() const override { return "KRTColor"; }
    void encodeWithCoder(KeyedArchiver& coder) const override {
        coder.encodeString("space", "displayP3");
        coder.encodeDouble("red", 0.25);
        coder.encodeDouble("green", 0.5);
        coder.encodeDouble("blue", 0.75);
        coder.encodeDouble("alpha", 0.5);
    }
};

TEST(ColorVellowayExtras, SerialisedDataRoundTripsAndBadDataGivesNothing) {
    for (const Color& color : {Color::inSpace(Color::Space::displayP3, 0.25, 0.5, 0.75, 0.5), Color::extendedWhite(1.2, 0.3), Color::accent()})
        EXPECT_EQ(lumora_colorWithSerializedColorData(lumora_colorDataForSerialization(color)), color);
    EXPECT_EQ(lumora_colorWithSerializedColorData(*KeyedArchiver::archivedData(EarlierArchivedColor())),
              Color::inSpace(Color::Space::displayP3, 0.25, 0.5, 0.75, 0.5))
        << "colours archived before are still read";
    EXPECT_FALSE(lumora_colorWithSerializedColorData(std::nullopt));
    EXPECT_FALSE(lumora_colorWithSerializedColorData(Data{'n', 'o', 'p', 'e'}));
    // A keyed archive whose root is another class is refused.
    struct Other final : SecureCoding {
        std::string_view archiveClassName() const override { return "Other"; }
        void encodeWithCoder(KeyedArchiver& coder) const override { coder.encodeDouble("red", 1); }
    };
    KeyedArchive::registerClass("Other", [](KeyedUnarchiver&) -> std::shared_ptr<SecureCoding> { return std::make_shared<Other>(); });
    EXPECT_FALSE(lumora_colorWithSerializedColorData(*KeyedArchiver::archivedData(Other())));
    EXPECT_EQ(lumora_colorWithKRTNamedColorOption({.isClear = true}), Color::clear());
    EXPECT_EQ(lumora_colorWithKRTNamedColorOption({false, 1, 0, 0, 0.5}), Color::sRGB(1, 0, 0, 0.5));
}

TEST(ColorVellowayExtras, LuminanceContrastThresholdsAndHex) {
    auto black = Color::sRGB(0, 0, 0), white = Color::sRGB(1, 1, 1);
    EXPECT_DOUBLE_EQ(lumora_contrastRatioWithColor(black, white), 21);
    EXPECT_DOUBLE_EQ(lumora_contrastRatioWithColor(Color::sRGB(0.3, 0.6, 0.1), Color::sRGB(0.3, 0.6, 0.1)), 1);
    // Linear luminance weighs decoded components; sRGB luminance the encoded ones.
    auto gray = Color::sRGB(0.5, 0.5, 0.5);
    EXPECT_NEAR(lumora_luminance(gray), 0.2140, 1e-4);
    EXPECT_DOUBLE_EQ(lumora_sRGBLuminance(gray), 0.5);
    EXPECT_TRUE(lumora_meetsThresholdForDarkAppearance(Color::sRGB(0.6, 0.6, 0.6)));
    EXPECT_TRUE(lumora_meetsThresholdForDarkAppearance(Color::extendedWhite(0.6))) << "a gray level of exactly 0.6";
    EXPECT_FALSE(lumora_meetsThresholdForDarkAppearance(Color::sRGB(0.61, 0.61, 0.61)));
    EXPECT_TRUE(lumora_isOffWhite(Color::sRGB(0.98, 0.98, 0.97)));
    EXPECT_FALSE(lumora_isOffWhite(Color::sRGB(1, 0.9, 0.9))) << "too saturated";
    EXPECT_FALSE(lumora_isOffWhite(Color::sRGB(0.8, 0.8, 0.8))) << "too dark";

    EXPECT_EQ(lumora_hexString(Color::sRGB(1, 0, 0, 0.5)), "#ff0000");
    EXPECT_EQ(lumora_hexString(Color::sRGB(0.5, 1.0 / 255 * 127.5, 0)), "#808000") << "halves round away from zero";
    EXPECT_EQ(lumora_hexString(Color::sRGB(1, 1, 1, 0)), std::nullopt);
    auto p3Red = lumora_p3Color(Color::sRGB(1, 0, 0));
    ASSERT_TRUE(p3Red);
    EXPECT_EQ(p3Red->space, Color::Space::displayP3);
    EXPECT_EQ(lumora_hexString(*p3Red), "#ff0000") << "written in device RGB whatever its space";
    EXPECT_EQ(lumora_sRGBColor(*p3Red)->space, Color::Space::extendedSRGB);
}

TEST(ColorVellowayExtras, LuminancesAreKeptOnTheColourObject) {
    Color color = Color::sRGB(0.5, 0.5, 0.5);
    const double first = lumora_luminance(color), firstSRGB = lumora_sRGBLuminance(color);
    // Planting other numbers where the answers are kept shows that later calls read them.
    color.setAssociatedNumber(KRTLuminanceKey, 0.75);
    color.setAssociatedNumber(KRTSRGBLuminanceKey, 0.25);
    EXPECT_EQ(lumora_luminance(color), 0.75);
    EXPECT_EQ(lumora_sRGBLuminance(color), 0.25);
    const Color other = Color::sRGB(0.5, 0.5, 0.5);
    EXPECT_EQ(lumora_luminance(other), first) << "another object computes its own";
    EXPECT_EQ(lumora_sRGBLuminance(other), firstSRGB);
}

// A colour given by hue, saturation and brightness in Display P3, where likeness is judged.
Color p3(double hue, double saturation, double brightness) { return Color::hsb(hue, saturation, brightness, 1, Color::Space::displayP3); }

TEST(ColorVellowayExtras, SimilarityWrapsHueAndIncludesItsBounds) {
    struct Case {
        const char* name;
        Color a, b;
        bool similar;
    };
    const Case cases[] = {
        {"hues across zero", p3(0.98, 0.8, 0.8), p3(0.02, 0.8, 0.8), true},
        {"hue 30 degrees apart", p3(0.1, 0.8, 0.8), p3(0.1 + 1.0 / 12, 0.8, 0.8), false},
        {"saturation apart", p3(0.5, 0.9, 0.8), p3(0.5, 0.5, 0.8), false},
        {"brightness apart", p3(0.5, 0.8, 0.9), p3(0.5, 0.8, 0.5), false},
        {"the same", p3(0.3, 0.3, 0.3), p3(0.3, 0.3, 0.3), true},
        {"hue exactly 20 degrees apart", p3(0.2, 0.5, 0.8), p3(0.2 + 1.0 / 18, 0.5, 0.8), true},
        {"saturation exactly 0.18 apart", p3(0.2, 0.5, 0.8), p3(0.2, 0.68, 0.8), true},
        {"an sRGB colour by its Display P3 copy", Color::sRGB(1, 0, 0), *lumora_p3Color(Color::sRGB(1, 0, 0)), true},
    };
    for (const auto& c : cases) EXPECT_EQ(lumora_isSimilarToColor(c.a, c.b), c.similar) << c.name;
}

TEST(ColorVellowayExtras, BlendingAndBrightness) {
    const auto light = Appearance::named(ui::kAppearanceNameLight), dark = Appearance::named(ui::kAppearanceNameDark);
    auto a = Color::sRGB(0.6, 0.2, 0.5), b = Color::sRGB(0.6, 0.3, 0.1);
    auto lighter = lumora_blendColors(a, b, 27, light);
    ASSERT_TRUE(lighter);
    EXPECT_EQ(lighter->space, Color::Space::deviceRGB);
    EXPECT_NEAR(lighter->redComponent(), 1.0, 1e-12);
    EXPECT_NEAR(lighter->greenComponent(), 0.5, 1e-12);
    EXPECT_EQ(lighter->alphaComponent(), 1) << "two opaque colours stay opaque";
    auto darker = lumora_blendColors(a, b, 26, light);
    EXPECT_NEAR(darker->redComponent(), 0.2, 1e-12);
    EXPECT_NEAR(darker->greenComponent(), 0.0, 1e-12);
    EXPECT_EQ(darker->alphaComponent(), 1);
    auto kept = lumora_blendColors(a, b, 0, light);
    EXPECT_NEAR(kept->blueComponent(), 0.5, 1e-12) << "another mode keeps this colour";
    EXPECT_FALSE(lumora_blendColors(a, b, 27, nullptr));
    // A system colour resolves in the appearance the blend is given, not the application's.
    const auto onBlack = [&](const std::shared_ptr<const Appearance>& appearance) {
        return lumora_blendColors(Color::primary(), Color::sRGB(0, 0, 0), 27, appearance)->redComponent();
    };
    EXPECT_EQ(onBlack(dark), 1) << "the dark appearance's foreground is light";
    EXPECT_EQ(onBlack(light), 0);
    EXPECT_EQ(Appearance::currentDrawingAppearance(), Appearance::applicationEffectiveAppearance()) << "the appearance is put back";

    auto brighter = lumora_colorByModifyingBrightnessByMultiplier(Color::hsb(0.25, 0.5, 0.6), 2);
    EXPECT_NEAR(brighter.brightnessComponent(), 1.2, 1e-12) << "not clamped";
    EXPECT_NEAR(brighter.hueComponent(), 0.25, 1e-12);
    auto faint = lumora_colorByModifyingBrightnessByMultiplier(Color::hsb(0.25, 0.5, 0.6, 0.8).withOpacity(0.5), 1.5);
    EXPECT_NEAR(faint.alphaComponent() * faint.opacity, 0.4, 1e-12) << "the rest of the colour, its opacity too, unchanged";
}

TEST(ColorVellowayExtras, OnlyDataThatDoesNotOpenAsAnArchiveIsLogged) {
    std::vector<std::string> lines;
    log::setSinkForTesting([&](const log::Record& record) {
        if (record.message.rfind("Failed to read from color data: ", 0) == 0) lines.push_back(record.message);
    });
    // An archive holding a colour whose fields are damaged opens: it gives no colour, quietly.
    struct Damaged final : SecureCoding {
        std::string_view archiveClassName() const override { return "Color"; }
        void encodeWithCoder(KeyedArchiver& coder) const override { coder.encodeString("red", "not a number"); }
    };
    EXPECT_FALSE(lumora_colorWithSerializedColorData(*KeyedArchiver::archivedData(Damaged())));
    // So does an archive whose root entry is no archived object.
    auto archive = cbor::decode(*KeyedArchiver::archivedData(Damaged()));
    ASSERT_TRUE(archive);
    (*archive)["$top"]["root"] = Value(Value::Dictionary{{"nope", Value(1)}});
    EXPECT_FALSE(lumora_colorWithSerializedColorData(*cbor::encode(*archive)));
    EXPECT_TRUE(lines.empty());
    EXPECT_FALSE(lumora_colorWithSerializedColorData(Data{'n', 'o', 'p', 'e'}));
    log::setSinkForTesting(nullptr);
    EXPECT_EQ(lines.size(), 1u);
}

}  // namespace
