#include "Keystile/RequestPanes/_HZCABLEQRCodeView.h"

#include <qrencode.h>

#include <cmath>
#include <memory>
#include <vector>

#include "Outside/UI/Observe.h"

using namespace outside::ui;

namespace {

// Modules of quiet zone the code is made with; one is trimmed off every side again.
constexpr int quietZone = 1;
constexpr int trimmed = 1;

double roundedAwayFromZero(double value) { return std::round(value); }

}  // namespace

std::uint32_t qrCodeContentsColor(ColorScheme scheme) {
    // Near black on the white platter in both appearances; a touch softer in dark mode.
    return scheme == ColorScheme::dark ? 0x1c1c1eff : 0x000000ff;
}

std::optional<BitmapImage> _HZCABLEQRCodeImage(const std::string& message, std::uint32_t rgba) {
    std::unique_ptr<QRcode, decltype(&QRcode_free)> code(
        QRcode_encodeData(static_cast<int>(message.size()), reinterpret_cast<const unsigned char*>(message.data()), 0, QR_ECLEVEL_M), &QRcode_free);
    if (!code || code->width <= 0) return std::nullopt;
    const int full = code->width + 2 * quietZone;
    const int side = full - 2 * trimmed;
    if (side <= 0) return std::nullopt;
    auto pixels = std::make_shared<std::vector<std::uint8_t>>(static_cast<std::size_t>(side) * side * 4, 0);
    for (int y = 0; y < side; ++y) {
        for (int x = 0; x < side; ++x) {
            const int moduleX = x + trimmed - quietZone, moduleY = y + trimmed - quietZone;
            if (moduleX < 0 || moduleY < 0 || moduleX >= code->width || moduleY >= code->width) continue;
            if ((code->data[moduleY * code->width + moduleX] & 1) == 0) continue;
            auto* pixel = pixels->data() + (static_cast<std::size_t>(y) * side + x) * 4;
            pixel[0] = static_cast<std::uint8_t>(rgba >> 24);
            pixel[1] = static_cast<std::uint8_t>(rgba >> 16);
            pixel[2] = static_cast<std::uint8_t>(rgba >> 8);
            pixel[3] = static_cast<std::uint8_t>(rgba);
        }
    }
    BitmapImage image;
    image.pixelWidth = side;
    image.pixelHeight = side;
    image.rgba = std::move(pixels);
    return image;
}

_HZCABLEQRCodeBadgeMetrics _HZCABLEQRCodeBadgeMetrics::forWidth(double width) {
    return {roundedAwayFromZero(width * 0.24), roundedAwayFromZero(width * 0.085), 0.62 * width, -0.035 * width, -0.015 * width};
}

_HZCABLEQRCodeView::_HZCABLEQRCodeView(std::string message, ColorScheme scheme) : message_(std::move(message)), scheme_(scheme) {
    image_ = _HZCABLEQRCodeImage(message_, qrCodeContentsColor(scheme_));
}

void _HZCABLEQRCodeView::viewDidChangeEffectiveAppearance(ColorScheme scheme) {
    scheme_ = scheme;
    image_ = _HZCABLEQRCodeImage(message_, qrCodeContentsColor(scheme_));
    revision.set(revision.get() + 1);
}

Element _HZCABLEQRCodeViewBody::body(Context& cx) const {
    if (!view) return EmptyView();
    observe(cx, view->revision);
    // Drawn in the appearance it is shown in; the view's own image serves when it matches.
    const auto scheme = cx.environment(env::colorScheme);
    const auto image = scheme == view->appearance() ? view->image() : _HZCABLEQRCodeImage(view->message(), qrCodeContentsColor(scheme));
    const double codeSide = _HZCABLEQRCodeView::edgeLength - 2 * _HZCABLEQRCodeView::platterInset;
    const double badgeSide = codeSide * _HZCABLEQRCodeView::badgeFraction;
    const auto badge = _HZCABLEQRCodeBadgeMetrics::forWidth(badgeSide);
    Element code = image ? Image(*image).style("resizable", true).style("interpolation", std::string("none")).frame(codeSide, codeSide)
                                 : EmptyView().frame(codeSide, codeSide);
    Element badgeView = ZStack({EmptyView()
                                    .frame(badgeSide, badgeSide)
                                    .background(EmptyView().style("fill", Color::custom(qrCodeContentsColor(scheme))))
                                    .style("cornerRadius", badge.cornerRadius)
                                    .style("border", std::make_pair(Color::custom(0xffffffff), badge.rimLineWidth / 2)),
                                Image("person.badge.key.fill")
                                    .foregroundStyle(Color::custom(0xffffffff))
                                    .font(Font::system(badge.iconPointSize))
                                    .offset(badge.iconOffsetX, badge.iconOffsetY)})
                            .accessibilityIdentifier("_HZCABLEQRCodeView.badge");
    return ZStack({std::move(code), std::move(badgeView)})
        .padding(_HZCABLEQRCodeView::platterInset)
        .background(EmptyView().style("fill", Color::custom(0xffffffff)))
        .style("cornerRadius", _HZCABLEQRCodeView::platterCornerRadius)
        .style("border", std::make_pair(HZViewServiceInterfaceUtilities::iconBorderColor(), 1.0))
        .frame(_HZCABLEQRCodeView::edgeLength, _HZCABLEQRCodeView::edgeLength)
        .accessibilityIdentifier("_HZCABLEQRCodeView");
}
