/*
 * Draws QR codes into bitmaps and expects the detector to return the same bytes, UTF-8 and
 * backslash escapes included, and an empty list where there is nothing to read.
 */
#include <gtest/gtest.h>

#include "Outside/Imaging/BarcodeDetector.h"
#include "Outside/Imaging/Tests/Support/QRCodeImages.h"

namespace outside::imaging {
namespace {

using outside::imaging::testing::qrCodeBitmap;

TEST(BarcodeDetectorTest, ReadsBackTheMessageOfAQRCode) {
    for (const std::string message : {"otpauth://totp/Shop:alice?secret=GEZDGNBVGY3TQOJQ&issuer=Shop", "WIFI:S:caf\xC3\xA9;T:WPA;P:a\\;b;;"}) {
        EXPECT_EQ(detectQRCodeMessages(qrCodeBitmap(message)), std::vector<std::string>{message});
    }
}

TEST(BarcodeDetectorTest, FindsNothingWhereNoCodeIs) {
    EXPECT_TRUE(detectQRCodeMessages(Bitmap::filled(64, 64, 255, 255, 255)).empty());
    EXPECT_TRUE(detectQRCodeMessages(Bitmap{}).empty());
    Bitmap transparent = qrCodeBitmap("hidden");
    // Clears the alpha byte of each pixel: the code's colours stay in the buffer, yet it must not
    // be found.
    for (std::size_t i = 3; i < transparent.rgba.size(); i += 4) transparent.rgba[i] = 0;
    EXPECT_TRUE(detectQRCodeMessages(transparent).empty());
}

}  // namespace
}  // namespace outside::imaging
