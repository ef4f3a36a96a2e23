#include "Outside/Imaging/BarcodeDetector.h"

#include <zbar.h>

#include <memory>

namespace outside::imaging {

std::vector<std::string> detectQRCodeMessages(const Bitmap& bitmap) {
    using namespace zbar;  // the C interface, which the header puts in a namespace for C++
    if (!bitmap.valid() || bitmap.width == 0 || bitmap.height == 0) return {};
    // The reader wants one byte of luminance per pixel.
    std::vector<unsigned char> gray(std::size_t(bitmap.width) * std::size_t(bitmap.height));
    for (std::size_t i = 0; i < gray.size(); ++i) {
        const std::uint8_t* p = bitmap.rgba.data() + i * 4;
        const unsigned luminance = (p[0] * 299u + p[1] * 587u + p[2] * 114u) / 1000u;
        const unsigned alpha = bitmap.hasAlpha ? p[3] : 255u;
        gray[i] = static_cast<unsigned char>((luminance * alpha + 255u * (255u - alpha)) / 255u);
    }
    std::unique_ptr<zbar_image_scanner_t, decltype(&zbar_image_scanner_destroy)> scanner(zbar_image_scanner_create(),
                                                                                          &zbar_image_scanner_destroy);
    std::unique_ptr<zbar_image_t, decltype(&zbar_image_destroy)> image(zbar_image_create(), &zbar_image_destroy);
    if (!scanner || !image) return {};
    zbar_image_scanner_set_config(scanner.get(), ZBAR_NONE, ZBAR_CFG_ENABLE, 0);
    zbar_image_scanner_set_config(scanner.get(), ZBAR_QRCODE, ZBAR_CFG_ENABLE, 1);
    // The message's bytes as encoded: the reader's guess at their character set turns UTF-8
    // into something else.
    zbar_image_scanner_set_config(scanner.get(), ZBAR_QRCODE, ZBAR_CFG_BINARY, 1);
    zbar_image_set_format(image.get(), zbar_fourcc('Y', '8', '0', '0'));
    zbar_image_set_size(image.get(), static_cast<unsigned>(bitmap.width), static_cast<unsigned>(bitmap.height));
    zbar_image_set_data(image.get(), gray.data(), static_cast<unsigned long>(gray.size()), nullptr);  // the buffer stays ours
    std::vector<std::string> messages;
    if (zbar_scan_image(scanner.get(), image.get()) <= 0) return messages;
    for (const zbar_symbol_t* symbol = zbar_image_first_symbol(image.get()); symbol; symbol = zbar_symbol_next(symbol)) {
        if (zbar_symbol_get_type(symbol) != ZBAR_QRCODE) continue;
        messages.emplace_back(zbar_symbol_get_data(symbol), zbar_symbol_get_data_length(symbol));
    }
    return messages;
}

}  // namespace outside::imaging
