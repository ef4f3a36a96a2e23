#include "Keystile/RequestPanes/_HZCABLEQRCodeView.h"

#include <gtest/gtest.h>

#include "Keystile/RequestPanes/HZViewExtras.h"
#include "Outside/UI/Inspector.h"
#include "Outside/UI/NamedColor.h"

namespace cable_qr_code {

using outside::ui::ColorScheme;

std::uint32_t pixel(const outside::ui::BitmapImage& image, int x, int y) {
    const auto* p = image.rgba->data() + (static_cast<std::size_t>(y) * image.pixelWidth + x) * 4;
    return std::uint32_t(p[0]) << 24 | std::uint32_t(p[1]) << 16 | std::uint32_t(p[2]) << 8 | p[3];
}

TEST(CABLEQRCodeView, CodeIsTheMessagesModulesInTheContentsColour) {
    _HZCABLEQRCodeView view("FIDO:/1234");
    ASSERT_TRUE(view.image());
    const auto& image = *view.image();
    ASSERT_TRUE(image.isValid());
    // The smallest code: 21 modules a side, one pixel each, no quiet zone left.
    EXPECT_EQ(image.pixelWidth, 21);
    EXPECT_EQ(image.pixelHeight, 21);
    // A finder pattern's dark corner, its light separator, and the light ring inside it.
    EXPECT_EQ(pixel(image, 0, 0), qrCodeContentsColor(ColorScheme::light));
    EXPECT_EQ(pixel(image, 7, 0), 0u);
    EXPECT_EQ(pixel(image, 1, 1), 0u);
    EXPECT_EQ(pixel(image, 3, 3), qrCodeContentsColor(ColorScheme::light));

    // A longer message makes a larger code; the view stays 300 points square.
    _HZCABLEQRCodeView longer("FIDO:/" + std::string(200, '7'));
    ASSERT_TRUE(longer.image());
    EXPECT_GT(longer.image()->pixelWidth, 21);
    EXPECT_EQ(longer.intrinsicContentSize(), view.intrinsicContentSize());
    EXPECT_EQ(view.intrinsicContentSize(), (HZInterfaceSize{300, 300}));
}

TEST(CABLEQRCodeView, AppearanceChangeRedrawsInTheNewColour) {
    _HZCABLEQRCodeView view("FIDO:/1234");
    const auto before = view.revision.get();
    view.viewDidChangeEffectiveAppearance(ColorScheme::dark);
    EXPECT_EQ(view.revision.get(), before + 1);
    ASSERT_TRUE(view.image());
    EXPECT_EQ(pixel(*view.image(), 0, 0), qrCodeContentsColor(ColorScheme::dark));
    EXPECT_NE(qrCodeContentsColor(ColorScheme::dark), qrCodeContentsColor(ColorScheme::light));

    outside::ui::Inspector ui(outside::ui::Element(_HZCABLEQRCodeViewBody{std::make_shared<_HZCABLEQRCodeView>("FIDO:/1")}));
    EXPECT_TRUE(ui.byId("_HZCABLEQRCodeView"));
    EXPECT_TRUE(ui.byId("_HZCABLEQRCodeView.badge"));
}

// Shown in the dark appearance, the view makes its code again in that appearance's colour.
TEST(CABLEQRCodeView, AShownViewFollowsTheAppearanceItIsShownIn) {
    auto view = std::make_shared<_HZCABLEQRCodeView>("FIDO:/1234");
    const auto environment = outside::ui::EnvironmentValues{}.with(outside::ui::env::colorScheme, ColorScheme::dark);
    outside::ui::Inspector ui(outside::ui::Element(_HZCABLEQRCodeViewBody{view}), environment);
    ui.root();
    EXPECT_EQ(view->appearance(), ColorScheme::dark);
    ASSERT_TRUE(view->image());
    EXPECT_EQ(pixel(*view->image(), 0, 0), qrCodeContentsColor(ColorScheme::dark));
}

TEST(CABLEQRCodeView, BadgeMetricsFollowItsWidth) {
    const auto hundred = _HZCABLEQRCodeBadgeMetrics::forWidth(100);
    EXPECT_EQ(hundred.cornerRadius, 24);
    EXPECT_EQ(hundred.rimLineWidth, 9);  // 8.5, away from zero
    EXPECT_DOUBLE_EQ(hundred.iconPointSize, 62);
    EXPECT_DOUBLE_EQ(hundred.iconOffsetX, -3.5);
    EXPECT_DOUBLE_EQ(hundred.iconOffsetY, -1.5);
    const auto badge = _HZCABLEQRCodeBadgeMetrics::forWidth(84);  // the badge of the 300-point view
    EXPECT_EQ(badge.cornerRadius, 20);
    EXPECT_EQ(badge.rimLineWidth, 7);
}

// The contents colour is the library's named colour, one variant per appearance.
TEST(CABLEQRCodeView, TheContentsColourIsTheLibrarysNamedColour) {
    auto bundle = hz_keystileBundle();
    ASSERT_TRUE(bundle);
    for (const auto scheme : {ColorScheme::light, ColorScheme::dark}) {
        const auto named = outside::ui::namedColor(*bundle, "CABLEQRCodeContentsColor", scheme);
        ASSERT_TRUE(named);
        EXPECT_EQ(qrCodeContentsColor(scheme), named->rgba());
    }
    EXPECT_EQ(qrCodeContentsColor(ColorScheme::light), 0x000000ffu);
    EXPECT_FALSE(outside::ui::namedColor(*bundle, "NoSuchColor", ColorScheme::light));
}

// Built of its three private views, placed by fourteen constraints: the platter fills the
// view, the code sits 10 points inside it, the badge is 0.3 of the code and centred on it, and
// the view is 300 points high and as wide as high.
TEST(CABLEQRCodeView, ThePrivateViewsArePlacedByTheirConstraints) {
    using outside::ui::LayoutAttribute;
    using outside::ui::LayoutConstraint;
    _HZCABLEQRCodeView view("FIDO:/1234");
    const void* self = &view;
    const void* platter = &view.platterView();
    const void* image = &view.imageView();
    const void* badge = &view.badgeView();
    const auto& c = view.constraints();
    ASSERT_EQ(c.size(), 14u);
    const auto equal = [](const void* a, LayoutAttribute x, const void* b, LayoutAttribute y, double multiplier, double constant) {
        return LayoutConstraint{a, x, outside::ui::LayoutRelation::equal, b, y, multiplier, constant};
    };
    EXPECT_EQ(c[0], equal(platter, LayoutAttribute::leading, self, LayoutAttribute::leading, 1, 0));
    EXPECT_EQ(c[4], equal(image, LayoutAttribute::leading, platter, LayoutAttribute::leading, 1, 10));
    EXPECT_EQ(c[5], equal(platter, LayoutAttribute::trailing, image, LayoutAttribute::trailing, 1, 10));
    EXPECT_EQ(c[8], equal(badge, LayoutAttribute::width, image, LayoutAttribute::width, 0.3, 0));
    EXPECT_EQ(c[11], equal(badge, LayoutAttribute::centerY, image, LayoutAttribute::centerY, 1, 0));
    EXPECT_EQ(c[12], equal(self, LayoutAttribute::height, nullptr, LayoutAttribute::height, 1, 300));
    EXPECT_EQ(c[13], equal(self, LayoutAttribute::width, self, LayoutAttribute::height, 1, 0));

    // The platter: white, continuous corners of 8, a 1-point border in the separator colour.
    EXPECT_EQ(view.platterView().backgroundColor, outside::ui::Color::custom(0xffffffff));
    EXPECT_EQ(view.platterView().cornerRadius, 8);
    EXPECT_TRUE(view.platterView().continuousCorners);
    EXPECT_EQ(view.platterView().borderWidth, 1);
    EXPECT_EQ(view.platterView().borderColor, outside::ui::Color::separator());

    // The badge of the 300-point view is 84 points: its icon and offsets follow that width.
    const auto& badgeView = view.badgeView();
    EXPECT_EQ(badgeView.frameSize(), (HZInterfaceSize{84, 84}));
    ASSERT_EQ(badgeView.constraints().size(), 6u);
    EXPECT_EQ(badgeView.iconView().symbolName, "person.badge.key.fill");
    EXPECT_EQ(badgeView.iconView().tint, outside::ui::Color::custom(0xffffffff));
    EXPECT_DOUBLE_EQ(badgeView.iconView().pointSize, 0.62 * 84);
    EXPECT_EQ(badgeView.iconView().weight, outside::ui::Font::Weight::regular);
    EXPECT_DOUBLE_EQ(badgeView.iconOffsetXConstraint().constant, -0.035 * 84);
    EXPECT_DOUBLE_EQ(badgeView.iconOffsetYConstraint().constant, -0.015 * 84);
    EXPECT_EQ(badgeView.iconOffsetXConstraint().firstAttribute, LayoutAttribute::centerX);
    EXPECT_EQ(badgeView.iconOffsetXConstraint().secondItem, &badgeView.platterView());
}

TEST(CABLEQRCodeView, ABadgesNewWidthMovesAndSizesItsIcon) {
    _HZCABLEQRCodeBadgeView badge;
    badge.setFrameSize({100, 100});
    EXPECT_DOUBLE_EQ(badge.iconView().pointSize, 62);
    EXPECT_DOUBLE_EQ(badge.iconOffsetXConstraint().constant, -3.5);
    EXPECT_DOUBLE_EQ(badge.iconOffsetYConstraint().constant, -1.5);
    // The platter's fill stands 1 point inside the edge; the white rim is half the 9-point stroke.
    outside::ui::Inspector ui(badge.platterView().drawRect(100, 0x000000ff));
    auto fill = ui.byId("_HZCABLEQRCodeBadgePlatterView.fill");
    ASSERT_TRUE(fill);
    EXPECT_EQ(fill.style("fill"), outside::ui::AnyTag(outside::ui::Color::custom(0x000000ff)));
    EXPECT_EQ(fill.style("cornerRadius"), outside::ui::AnyTag(24.0));
    const auto* padding = fill->modifier(outside::ui::ModKind::padding);
    ASSERT_TRUE(padding);
    EXPECT_EQ(padding->as<outside::ui::EdgeInsets>(), outside::ui::EdgeInsets::all(1));
    auto rim = ui.byId("_HZCABLEQRCodeBadgePlatterView.rim");
    ASSERT_TRUE(rim);
    EXPECT_EQ(rim.style("strokeBorder"), outside::ui::AnyTag(outside::ui::Color::custom(0xffffffff)));
    EXPECT_EQ(rim.style("strokeWidth"), outside::ui::AnyTag(4.5));
    EXPECT_EQ(rim.style("cornerRadius"), outside::ui::AnyTag(24.0));
    outside::ui::Inspector shown(badge.body(0x000000ff));
    EXPECT_TRUE(shown.byId("_HZCABLEQRCodeView.badge"));
}

// The code's bitmap is stretched without smoothing, so its modules stay sharp.
TEST(CABLEQRCodeView, TheCodeIsMagnifiedWithoutSmoothing) {
    _HZCABLEQRCodeImageView imageView;
    imageView.setImage(_HZCABLEQRCodeImage("FIDO:/1", 0x000000ff));
    ASSERT_TRUE(imageView.image());
    outside::ui::Inspector ui(imageView.body(280));
    EXPECT_EQ(ui.root().style("interpolation"), outside::ui::AnyTag(std::string("none")));
    EXPECT_EQ(ui.root().style("resizable"), outside::ui::AnyTag(true));
}

}  // namespace cable_qr_code
