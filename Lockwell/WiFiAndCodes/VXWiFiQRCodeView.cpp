#include "Lockwell/WiFiAndCodes/VXWiFiQRCodeView.h"

#include <qrencode.h>

#include <memory>
#include <vector>

#include "Lockwell/SharedComponents/VXPlatformRoleButton.h"
#include "Outside/Base/LocalizedFormat.h"
#include "Outside/Base/Value.h"
#include "Outside/Marrowin/Support/KRTLookUpLocalizedString.h"

using namespace outside::ui;

namespace {

constexpr int quietZoneModules = 4;

std::string filled(const std::string& format, const std::string& name) {
    auto text = outside::formatLocalized(format, {outside::Value(name)});
    return text.ok() ? std::move(text).value() : name;
}

}  // namespace

std::optional<BitmapImage> VXWiFiQRCodeView::image(const std::string& text) {
    std::unique_ptr<QRcode, decltype(&QRcode_free)> code(
        QRcode_encodeData(static_cast<int>(text.size()), reinterpret_cast<const unsigned char*>(text.data()), 0, QR_ECLEVEL_M), &QRcode_free);
    if (!code || code->width <= 0) return std::nullopt;
    // One pixel a module, white where no dark module is; the view does all the enlarging.
    const int modules = code->width + 2 * quietZoneModules;
    auto pixels = std::make_shared<std::vector<std::uint8_t>>(std::size_t(modules) * modules * 4, 0xff);
    for (int row = 0; row < code->width; ++row) {
        for (int column = 0; column < code->width; ++column) {
            if ((code->data[row * code->width + column] & 1) == 0) continue;
            std::uint8_t* pixel = pixels->data() + (std::size_t(row + quietZoneModules) * modules + column + quietZoneModules) * 4;
            pixel[0] = pixel[1] = pixel[2] = 0;
        }
    }
    BitmapImage bitmap;
    bitmap.pixelWidth = modules;
    bitmap.pixelHeight = modules;
    bitmap.rgba = std::move(pixels);
    return bitmap;
}

Element VXWiFiQRCodeView::body(Context& cx) const {
    Font title{Font::Style::title};
    title.weight = Font::Weight::bold;
    // A long name wraps onto further lines rather than being cut short.
    std::vector<Element> content{Text(filled(KRTLookUpLocalizedString("Scan the QR Code to join “%@”"), network.ssid))
                                     .font(title)
                                     .foregroundStyle(Color::primary())
                                     .style("multilineTextAlignment", std::string("center"))
                                     .fixedSize(false, true)
                                     .accessibilityTraits("isHeader")};
    if (auto text = network.qrCodeURI()) {
        if (auto bitmap = image(*text)) {
            content.push_back(Image(*bitmap)
                                  .style("resizable", true)
                                  .style("interpolation", std::string("none"))
                                  .frame(side, side)
                                  .accessibilityLabel(filled(KRTLookUpLocalizedString("QR Code for %@"), network.ssid))
                                  .accessibilityIdentifier("WiFiQRCodeImage"));
        }
    }
    const auto dismiss = cx.environment(env::dismiss);
    Element done = Element(VXPlatformRoleButton{KRTLookUpLocalizedString("Done"), ButtonRole::close, [dismiss] { dismiss(); }})
                       .style("toolbarPlacement", std::string("cancellationAction"))
                       .accessibilityIdentifier("DoneButton");
    return VStack(std::move(content), 60, HorizontalAlignment::center)
        .toolbar({std::move(done)})
        .padding(EdgeInsets{60, 0, 60, 0})
        .padding(EdgeInsets{0, 60, 0, 60})
        .accessibilityIdentifier("WiFiQRCodeView");
}
