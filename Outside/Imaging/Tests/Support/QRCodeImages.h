// QR codes as a screen or a photo shows them, for tests that read codes back: black modules
// of `scale` pixels on white, inside the quiet zone of four modules the readers need.
#pragma once

#include <filesystem>
#include <string>

#include "Outside/Imaging/Image.h"

namespace outside::imaging::testing {

// An empty bitmap when `message` is too long for a QR code.
Bitmap qrCodeBitmap(const std::string& message, int scale = 4);
// The bitmap written as a PNG file at `file`; `file` again, or an empty path when it failed.
std::filesystem::path writeQRCodeImage(const std::filesystem::path& file, const std::string& message, int scale = 4);

}  // namespace outside::imaging::testing
