// The QR code a phone scans to sign in over the hybrid transport: a 300-point square with a
// white rounded platter, the code's dark modules in the library's named contents colour (light
// modules stay clear, so the platter shows through) and a passkey badge over the middle 30 %.
// The code is made once when the view is made and again when the appearance changes, never on
// resize: it is drawn scaled up without smoothing, so the modules stay sharp.
//
// The view is built of three private views placed by layout constraints: the image view (the
// scaled bitmap), the badge view (its platter and the passkey symbol, centred by two offset
// constraints that follow the badge's width) and the badge's platter, which draws itself.
//
// Main queue only.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "Keystile/RequestPanes/HZViewServiceInterfaceUtilities.h"
#include "Outside/Dispatch/Observable.h"
#include "Outside/UI/ColorScheme.h"
#include "Outside/UI/LayoutConstraint.h"
#include "Outside/UI/UI.h"

// The colour of the code's dark modules in an appearance: the library's named colour
// "CABLEQRCodeContentsColor" (black when the library's resources are not installed).
std::uint32_t qrCodeContentsColor(outside::ui::ColorScheme scheme);

// The QR modules of `message` (UTF-8) as an image: one pixel per module, dark modules in
// `rgba`, light ones transparent. Nothing when the message cannot be encoded.
std::optional<outside::ui::BitmapImage> _HZCABLEQRCodeImage(const std::string& message, std::uint32_t rgba);

// What the badge draws at a width: the platter's corner radius and rim, the icon's point size
// and its offset from the platter's centre.
struct _HZCABLEQRCodeBadgeMetrics {
    double cornerRadius = 0;
    double rimLineWidth = 0;
    double iconPointSize = 0;
    double iconOffsetX = 0;
    double iconOffsetY = 0;
    static _HZCABLEQRCodeBadgeMetrics forWidth(double width);
    bool operator==(const _HZCABLEQRCodeBadgeMetrics&) const = default;
};

// Shows the code's bitmap as its layer's contents, stretched over its bounds and magnified
// with the nearest-neighbour filter.
class _HZCABLEQRCodeImageView {
public:
    const std::optional<outside::ui::BitmapImage>& image() const { return image_; }
    void setImage(std::optional<outside::ui::BitmapImage> image) { image_ = std::move(image); }
    outside::ui::Element body(double side) const;

private:
    std::optional<outside::ui::BitmapImage> image_;
};

// The badge's background, drawn at its bounds' width W: a rounded square of radius
// round(W × 0.24) filled with the contents colour 1 point inside the edge, and a white rim
// inside the edge, the inner half of a round(W × 0.085) stroke of the clipped outer square.
class _HZCABLEQRCodeBadgePlatterView {
public:
    outside::ui::Element drawRect(double width, std::uint32_t contentsColor) const;
};

class _HZCABLEQRCodeBadgeView {
public:
    static constexpr const char* iconSymbolName = "person.badge.key.fill";

    // The platter fills the badge; the icon, tinted white, is centred on it through the two
    // offset constraints. The six constraints, activated together.
    _HZCABLEQRCodeBadgeView();
    _HZCABLEQRCodeBadgeView(const _HZCABLEQRCodeBadgeView&) = delete;
    _HZCABLEQRCodeBadgeView& operator=(const _HZCABLEQRCodeBadgeView&) = delete;

    const _HZCABLEQRCodeBadgePlatterView& platterView() const { return platterView_; }
    // The icon view: the symbol, white, at the point size and regular weight the width gives.
    struct IconView {
        std::string symbolName = iconSymbolName;
        outside::ui::Color tint = outside::ui::Color::custom(0xffffffff);
        double pointSize = 0;
        outside::ui::Font::Weight weight = outside::ui::Font::Weight::regular;
    };
    const IconView& iconView() const { return iconView_; }
    const outside::ui::LayoutConstraint& iconOffsetXConstraint() const { return constraints_[4]; }
    const outside::ui::LayoutConstraint& iconOffsetYConstraint() const { return constraints_[5]; }
    const std::vector<outside::ui::LayoutConstraint>& constraints() const { return constraints_; }

    // Takes the new size and recomputes the icon's offsets and size from its width.
    void setFrameSize(HZInterfaceSize size);
    HZInterfaceSize frameSize() const { return frameSize_; }

    outside::ui::Element body(std::uint32_t contentsColor) const;

private:
    _HZCABLEQRCodeBadgePlatterView platterView_;
    IconView iconView_;
    std::vector<outside::ui::LayoutConstraint> constraints_;
    HZInterfaceSize frameSize_{};
};

class _HZCABLEQRCodeView {
public:
    static constexpr double _edgeLength = 300;
    static constexpr double platterInset = 10;
    static constexpr double platterCornerRadius = 8;
    static constexpr double platterBorderWidth = 1;
    static constexpr double badgeFraction = 0.3;

    // The white layer-backed platter behind the code: its corners continuous, its border the
    // system separator colour (read in the appearance it is drawn in).
    struct PlatterView {
        outside::ui::Color backgroundColor = outside::ui::Color::custom(0xffffffff);
        double cornerRadius = platterCornerRadius;
        bool continuousCorners = true;
        double borderWidth = platterBorderWidth;
        outside::ui::Color borderColor = outside::ui::Color::separator();
    };

    explicit _HZCABLEQRCodeView(std::string message, outside::ui::ColorScheme scheme = outside::ui::ColorScheme::light);
    _HZCABLEQRCodeView(const _HZCABLEQRCodeView&) = delete;
    _HZCABLEQRCodeView& operator=(const _HZCABLEQRCodeView&) = delete;

    const std::string& message() const { return message_; }
    HZInterfaceSize intrinsicContentSize() const { return {_edgeLength, _edgeLength}; }
    const _HZCABLEQRCodeImageView& imageView() const { return imageView_; }
    const PlatterView& platterView() const { return platterView_; }
    const _HZCABLEQRCodeBadgeView& badgeView() const { return badgeView_; }
    // The fourteen constraints that place the platter, the image view and the badge.
    const std::vector<outside::ui::LayoutConstraint>& constraints() const { return constraints_; }
    // The code drawn in the appearance's contents colour.
    const std::optional<outside::ui::BitmapImage>& image() const { return imageView_.image(); }
    outside::ui::ColorScheme appearance() const { return scheme_; }
    // Refreshes the platter's border and makes the code again in the new appearance's colour.
    void viewDidChangeEffectiveAppearance(outside::ui::ColorScheme scheme);

    // Counts new images; a shown view observes it.
    mutable outside::Observable<std::uint64_t> revision{0};

private:
    void updatePlatterBorder();
    void generateQRCode();

    std::string message_;
    _HZCABLEQRCodeImageView imageView_;
    PlatterView platterView_;
    _HZCABLEQRCodeBadgeView badgeView_;
    std::vector<outside::ui::LayoutConstraint> constraints_;
    outside::ui::ColorScheme scheme_;
};

// Shows the view and tells it the appearance it is shown in, and each change of it.
struct _HZCABLEQRCodeViewBody {
    std::shared_ptr<_HZCABLEQRCodeView> view;
    bool operator==(const _HZCABLEQRCodeViewBody&) const = default;
    outside::ui::Element body(outside::ui::Context& cx) const;
};
