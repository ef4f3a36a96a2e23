// The pixel size an encoded image declares, read from its header without decoding it, so a
// caller can refuse absurd dimensions (a decompression bomb) before paying for the pixels.
// Thread-safe.
#pragma once

#include <optional>

#include "Outside/Base/Value.h"
#include "Outside/Imaging/Geometry.h"

namespace outside::imaging {

// None when no codec recognises the data or its header declares no size.
std::optional<Size> encodedPixelSize(const Data& encoded);

}  // namespace outside::imaging
