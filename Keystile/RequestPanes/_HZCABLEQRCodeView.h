// The QR code a phone scans to sign in over the hybrid transport: a 300-point square with a
// white rounded platter, the code's dark modules in the contents colour (light modules stay
// clear, so the platter shows through) and a passkey badge over the middle 30 %. The code is
// made once when the view is made and again when the appearance changes, never on resize: it
// is drawn scaled up without smoothing, so the modules stay sharp.
//
// Main queue only.
#pragma once

#include <cstdint>
#include <optional>
#include <string>

#include "Keystile/RequestPanes/HZViewServiceInterfaceUtilities.h"
#include "Outside/Dispatch/Observable.h"
#include "Outside/UI/ColorScheme.h"
#include "Outside/UI/UI.h"

// The colour of the code's dark modules in an appearance.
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

class _HZCABLEQRCodeView {
public:
    static constexpr double edgeLength = 300;
    static constexpr double platterInset = 10;
    static constexpr double platterCornerRadius = 8;
    static constexpr double badgeFraction = 0.3;

    explicit _HZCABLEQRCodeView(std::string message, outside::ui::ColorScheme scheme = outside::ui::ColorScheme::light);

    const std::string& message() const { return message_; }
    HZInterfaceSize intrinsicContentSize() const { return {edgeLength, edgeLength}; }
    // The code drawn in the appearance's contents colour.
    const std::optional<outside::ui::BitmapImage>& image() const { return image_; }
    outside::ui::ColorScheme appearance() const { return scheme_; }
    // Makes the code again in the new appearance's colour.
    void viewDidChangeEffectiveAppearance(outside::ui::ColorScheme scheme);

    // Counts new images; a shown view observes it.
    mutable outside::Observable<std::uint64_t> revision{0};

private:
    std::string message_;
    outside::ui::ColorScheme scheme_;
    std::optional<outside::ui::BitmapImage> image_;
};

// Shows the view and tells it when the appearance changes.
struct _HZCABLEQRCodeViewBody {
    std::shared_ptr<_HZCABLEQRCodeView> view;
    bool operator==(const _HZCABLEQRCodeViewBody&) const = default;
    outside::ui::Element body(outside::ui::Context& cx) const;
};
