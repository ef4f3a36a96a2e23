/*
 * Turns a message into a QR code bitmap through libqrencode and can store it as a PNG. Failure
 * travels as an empty value: no code gives an empty bitmap, which does not encode, which gives an
 * empty path.
 */
#include "Outside/Imaging/Tests/Support/QRCodeImages.h"

#include <qrencode.h>

#include <memory>

#include "Outside/Base/FileSystem.h"

namespace outside::imaging::testing {

Bitmap qrCodeBitmap(const std::string& message, int scale) {
    // The length is passed along, so the message may contain zero bytes.
    std::unique_ptr<QRcode, decltype(&QRcode_free)> code(
        QRcode_encodeData(static_cast<int>(message.size()), reinterpret_cast<const unsigned char*>(message.data()), 0, QR_ECLEVEL_M),
        &QRcode_free);
    if (!code) return {};
    constexpr int quiet = 4;
    // A code 21 modules wide at scale 4 gives (21 + 8) * 4 = 116 pixels a side.
    const int side = (code->width + 2 * quiet) * scale;
    Bitmap bitmap = Bitmap::filled(side, side, 255, 255, 255);
    for (int y = 0; y < code->width; ++y)
        for (int x = 0; x < code->width; ++x) {
            // The lowest bit of a module's byte says whether it is black; the other bits are
            // ignored here.
            if (!(code->data[y * code->width + x] & 1)) continue;
            for (int dy = 0; dy < scale; ++dy)
                for (int dx = 0; dx < scale; ++dx) {
                    std::uint8_t* p = bitmap.pixel((x + quiet) * scale + dx, (y + quiet) * scale + dy);
                    p[0] = p[1] = p[2] = 0;
                }
        }
    return bitmap;
}

std::filesystem::path writeQRCodeImage(const std::filesystem::path& file, const std::string& message, int scale) {
    const auto png = encodePNG(qrCodeBitmap(message, scale));
    if (!png || !writeFileAtomically(file, *png).ok()) return {};
    return file;
}

}  // namespace outside::imaging::testing
