#include "Keystile/RequestPanes/_HZCABLEQRCodeView.h"

#include <gtest/gtest.h>

#include "Outside/UI/Inspector.h"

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

}  // namespace cable_qr_code
