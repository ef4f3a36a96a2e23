// QR code detection in still images: the messages of the QR codes a bitmap shows, read by the
// system's barcode reader (zbar). An image that holds none, or one that cannot be read, gives
// an empty list. Blocking, and about as slow as the image is large: call it off the main
// queue for large images. Thread-safe (every call has a reader of its own).
#pragma once

#include <string>
#include <vector>

#include "Outside/Imaging/Image.h"

namespace outside::imaging {

// The messages of the QR codes in `bitmap` (their bytes as encoded, UTF-8 text untouched), in
// the order the reader finds them; transparent pixels count as white.
std::vector<std::string> detectQRCodeMessages(const Bitmap& bitmap);

}  // namespace outside::imaging
