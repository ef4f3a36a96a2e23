/*
 * Draws a message as a QR code on a bordered platter with a badge at its centre. The view object
 * encodes the message when it is built and keeps the resulting image for one colour scheme; the
 * body element draws from that object. When the body is shown in another scheme, it draws that
 * frame from a temporary image and then tells the view, which encodes again and raises its
 * revision. The body observes that revision, so the change leads to a redraw from the stored
 * image. Layout is recorded as constraints, but the drawn sizes come from the same constants by
 * direct arithmetic.
 */
#include "Keystile/RequestPanes/_HZCABLEQRCodeView.h"

#include <qrencode.h>

#include <algorithm>
#include <cmath>
#include <memory>
#include <vector>

#include "Keystile/RequestPanes/HZViewExtras.h"
#include "Outside/Marrowin/Support/KRTUtilities.h"
#include "Outside/UI/NamedColor.h"
#include "Outside/UI/Observe.h"

using namespace outside::ui;

namespace {

// Modules of quiet zone the code is made with; one is trimmed off every side again.
constexpr int quietZone = 1;
constexpr int trimmed = 1;

// Halves move away from zero: 2.5 becomes 3 and -2.5 becomes -3.
double roundedAwayFromZero(double value) { return std::round(value); }

}  // namespace

std::uint32_t qrCodeContentsColor(ColorScheme scheme) {
    // Looked up on the first call only; the result is kept for later calls, even if it is empty.
    static const auto bundle = hz_keystileBundle();
    if (bundle)
        if (auto color = namedColor(*bundle, "CABLEQRCodeContentsColor", scheme)) return color->rgba();
    // Opaque black, used when the bundle or the named colour is missing. The red byte is the
    // highest and alpha the lowest, the order in which the pixel loop takes them apart.
    return 0x000000ff;
}

std::optional<BitmapImage> _HZCABLEQRCodeImage(const std::string& message, std::uint32_t rgba) {
    // Version 0 lets the library choose the smallest symbol that fits. Level M can restore roughly
    // 15 % of the codewords, which matters because the badge hides the middle of the code: at 0.3
    // of the side it covers about 9 % of the area.
    QRcode* code = QRcode_encodeData(static_cast<int>(message.size()), reinterpret_cast<const unsigned char*>(message.data()), 0, QR_ECLEVEL_M);
    // The step's own reference goes when it ends; the image keeps pixels of its own.
    const KRTScopeExitHandler releaseCode([code] {
        if (code) QRcode_free(code);
    });
    // The encoder returns null on failure, for example when the message is too long for a QR
    // symbol. The release handler is set up before this check, so every return from here on frees
    // the code.
    if (!code || code->width <= 0) return std::nullopt;
    const int full = code->width + 2 * quietZone;
    // With the present constants the margin cancels out: a code 25 modules wide gives full = 27
    // and side = 25, so the image has one pixel per module and no border. The light margin on
    // screen comes from the platter inset.
    const int side = full - 2 * trimmed;
    if (side <= 0) return std::nullopt;
    // Zero-filled, so light modules stay fully transparent and the platter's background shows
    // through them.
    auto pixels = std::make_shared<std::vector<std::uint8_t>>(static_cast<std::size_t>(side) * side * 4, 0);
    for (int y = 0; y < side; ++y) {
        for (int x = 0; x < side; ++x) {
            // Maps an image pixel back to a module. While both constants are equal this is x and y
            // unchanged; with a wider quiet zone the result can fall outside the code, and the
            // next check leaves such pixels transparent.
            const int moduleX = x + trimmed - quietZone, moduleY = y + trimmed - quietZone;
            if (moduleX < 0 || moduleY < 0 || moduleX >= code->width || moduleY >= code->width) continue;
            // Only the lowest bit tells dark from light; the library uses the higher bits to mark
            // the kind of module, so testing the whole byte would be wrong.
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

// Scales the badge's measures with its width. The first two are rounded to whole points and the
// rest keep their fractions: a width of 60 gives 14, 5, 37.2, -2.1 and -0.9. The values are
// positional, so their order must follow the struct's fields.
_HZCABLEQRCodeBadgeMetrics _HZCABLEQRCodeBadgeMetrics::forWidth(double width) {
    return {roundedAwayFromZero(width * 0.24), roundedAwayFromZero(width * 0.085), 0.62 * width, -0.035 * width, -0.015 * width};
}

Element _HZCABLEQRCodeImageView::body(double side) const {
    // Without an image the same square is still taken up, so the layout around it does not depend
    // on whether encoding worked.
    if (!image_) return EmptyView().frame(side, side);
    // The image has one pixel per module and is stretched to the side; turning interpolation off
    // keeps the module edges sharp instead of blurred.
    return Image(*image_).style("resizable", true).style("interpolation", std::string("none")).frame(side, side);
}

Element _HZCABLEQRCodeBadgePlatterView::drawRect(double width, std::uint32_t contentsColor) const {
    const auto metrics = _HZCABLEQRCodeBadgeMetrics::forWidth(width);
    // The fill 1 point inside the edge; over it the visible inner half of the white stroke.
    Element fill = ZStack({})
                       .frame(std::max(0.0, width - 2), std::max(0.0, width - 2))
                       .style("fill", Color::custom(contentsColor))
                       .style("cornerRadius", metrics.cornerRadius)
                       .padding(1)
                       .accessibilityIdentifier("_HZCABLEQRCodeBadgePlatterView.fill");
    Element rim = ZStack({})
                      .frame(width, width)
                      .style("cornerRadius", metrics.cornerRadius)
                      .style("strokeBorder", Color::custom(0xffffffff))
                      .style("strokeWidth", metrics.rimLineWidth / 2)
                      .accessibilityIdentifier("_HZCABLEQRCodeBadgePlatterView.rim");
    // The rim comes last so that it is drawn over the edge of the fill.
    return ZStack({std::move(fill), std::move(rim)}).accessibilityIdentifier("_HZCABLEQRCodeBadgePlatterView");
}

_HZCABLEQRCodeBadgeView::_HZCABLEQRCodeBadgeView() {
    using A = LayoutAttribute;
    const void* badge = this;
    const void* platter = &platterView_;
    const void* icon = &iconView_;
    const auto anchor = [](const void* item, A attribute) { return LayoutAnchor{item, attribute}; };
    // The order matters: setFrameSize reaches the two icon centring constraints by their
    // positions, 4 and 5, so anything new belongs after them.
    constraints_ = {
        anchor(platter, A::leading).constraintEqualToAnchor(anchor(badge, A::leading)),
        anchor(platter, A::trailing).constraintEqualToAnchor(anchor(badge, A::trailing)),
        anchor(platter, A::top).constraintEqualToAnchor(anchor(badge, A::top)),
        anchor(platter, A::bottom).constraintEqualToAnchor(anchor(badge, A::bottom)),
        anchor(icon, A::centerX).constraintEqualToAnchor(anchor(platter, A::centerX)),
        anchor(icon, A::centerY).constraintEqualToAnchor(anchor(platter, A::centerY)),
    };
}

// Must run before body, which draws with the frame, icon size and offsets stored here. The metrics
// follow the width alone; the height is used just for the outer frame.
void _HZCABLEQRCodeBadgeView::setFrameSize(HZInterfaceSize size) {
    frameSize_ = size;
    const auto metrics = _HZCABLEQRCodeBadgeMetrics::forWidth(size.width);
    constraints_[4].constant = metrics.iconOffsetX;
    constraints_[5].constant = metrics.iconOffsetY;
    iconView_.pointSize = metrics.iconPointSize;
    iconView_.weight = Font::Weight::regular;
}

Element _HZCABLEQRCodeBadgeView::body(std::uint32_t contentsColor) const {
    const double width = frameSize_.width;
    return ZStack({platterView_.drawRect(width, contentsColor),
                   Image(iconView_.symbolName)
                       .foregroundStyle(iconView_.tint)
                       .font(Font::system(iconView_.pointSize, iconView_.weight))
                       .offset(iconOffsetXConstraint().constant, iconOffsetYConstraint().constant)})
        .frame(width, frameSize_.height)
        .accessibilityIdentifier("_HZCABLEQRCodeView.badge");
}

_HZCABLEQRCodeView::_HZCABLEQRCodeView(std::string message, ColorScheme scheme) : message_(std::move(message)), scheme_(scheme) {
    using A = LayoutAttribute;
    const void* view = this;
    const void* platter = &platterView_;
    const void* image = &imageView_;
    const void* badge = &badgeView_;
    const auto anchor = [](const void* item, A attribute) { return LayoutAnchor{item, attribute}; };
    // Ties a badge dimension to the same dimension of the image, scaled by badgeFraction, which
    // the anchor helper used for the other constraints does not express here.
    const auto fraction = [](const void* first, A attribute, const void* second) {
        return LayoutConstraint{first, attribute, LayoutRelation::equal, second, attribute, badgeFraction, 0};
    };
    // Trailing and bottom insets are written from the platter to the image, so the constant stays
    // positive on all four sides. The view's height is fixed and its width follows the height,
    // which keeps it square.
    constraints_ = {
        anchor(platter, A::leading).constraintEqualToAnchor(anchor(view, A::leading)),
        anchor(platter, A::trailing).constraintEqualToAnchor(anchor(view, A::trailing)),
        anchor(platter, A::top).constraintEqualToAnchor(anchor(view, A::top)),
        anchor(platter, A::bottom).constraintEqualToAnchor(anchor(view, A::bottom)),
        anchor(image, A::leading).constraintEqualToAnchor(anchor(platter, A::leading), platterInset),
        anchor(platter, A::trailing).constraintEqualToAnchor(anchor(image, A::trailing), platterInset),
        anchor(image, A::top).constraintEqualToAnchor(anchor(platter, A::top), platterInset),
        anchor(platter, A::bottom).constraintEqualToAnchor(anchor(image, A::bottom), platterInset),
        fraction(badge, A::width, image),
        fraction(badge, A::height, image),
        anchor(badge, A::centerX).constraintEqualToAnchor(anchor(image, A::centerX)),
        anchor(badge, A::centerY).constraintEqualToAnchor(anchor(image, A::centerY)),
        LayoutConstraint{view, A::height, LayoutRelation::equal, nullptr, A::height, 1, _edgeLength},
        LayoutConstraint{view, A::width, LayoutRelation::equal, view, A::height, 1, 0},
    };
    // The layout the constraints give: the badge is 0.3 of the code's side.
    const double codeSide = _edgeLength - 2 * platterInset;
    // The badge gets its size by hand, from the same inset and fraction as the constraints,
    // because its metrics are computed from this frame.
    badgeView_.setFrameSize({codeSide * badgeFraction, codeSide * badgeFraction});
    updatePlatterBorder();
    generateQRCode();
}

void _HZCABLEQRCodeView::updatePlatterBorder() {
    platterView_.borderWidth = platterBorderWidth;
    platterView_.borderColor = Color::separator();
}

void _HZCABLEQRCodeView::generateQRCode() { imageView_.setImage(_HZCABLEQRCodeImage(message_, qrCodeContentsColor(scheme_))); }

// The scheme is stored first because generateQRCode reads it. The revision is raised last, so
// whoever observes it finds the new border and image already in place.
void _HZCABLEQRCodeView::viewDidChangeEffectiveAppearance(ColorScheme scheme) {
    scheme_ = scheme;
    updatePlatterBorder();
    generateQRCode();
    revision.set(revision.get() + 1);
}

Element _HZCABLEQRCodeViewBody::body(Context& cx) const {
    if (!view) return EmptyView();
    // Ties this body to the view's revision, so an image made again later causes a redraw.
    observe(cx, view->revision);
    // Drawn in the appearance it is shown in; the view's own image serves when it matches.
    const auto scheme = cx.environment(env::colorScheme);
    const double codeSide = _HZCABLEQRCodeView::_edgeLength - 2 * _HZCABLEQRCodeView::platterInset;
    Element code = view->imageView().body(codeSide);
    if (scheme != view->appearance()) {
        // A throwaway image view is used so that drawing does not alter the shared view while its
        // body is being built; the change handler below does the lasting update.
        _HZCABLEQRCodeImageView shown;
        shown.setImage(_HZCABLEQRCodeImage(view->message(), qrCodeContentsColor(scheme)));
        code = shown.body(codeSide);
    }
    const auto& platter = view->platterView();
    // The badge follows the code in the stack and so covers its centre. Its colour is resolved for
    // the current scheme on each pass, so it needs no stored copy.
    return ZStack({std::move(code), view->badgeView().body(qrCodeContentsColor(scheme))})
        .padding(_HZCABLEQRCodeView::platterInset)
        .frame(_HZCABLEQRCodeView::_edgeLength, _HZCABLEQRCodeView::_edgeLength)
        .style("fill", platter.backgroundColor)
        .style("cornerRadius", platter.cornerRadius)
        .style("continuousCorners", platter.continuousCorners)
        .style("strokeBorder", platter.borderColor)
        .style("strokeWidth", platter.borderWidth)
        .accessibilityIdentifier("_HZCABLEQRCodeView")
        // The view follows the appearance it is shown in: its border and its code are made
        // again for it (this frame already draws in it).
        .onChange<ColorScheme>(
            scheme,
            [weak = std::weak_ptr<_HZCABLEQRCodeView>(view)](const ColorScheme&, const ColorScheme& now) {
                // The weak pointer keeps the handler from prolonging the view's life. Comparing
                // the schemes first avoids encoding again, and raising the revision again, when
                // the view already has this appearance.
                if (auto shown = weak.lock(); shown && shown->appearance() != now) shown->viewDidChangeEffectiveAppearance(now);
            },
            true);
}
