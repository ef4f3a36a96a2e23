// A photograph taken on its side: an 8 x 4 JPEG, red on its left half and blue on its right,
// whose EXIF data says to turn it a quarter clockwise (orientation 6). Upright it is 4 x 8,
// red above and blue below.
#pragma once

#include <iterator>
#include <optional>

#include "Outside/Base/Value.h"
#include "Outside/Imaging/Image.h"

inline std::optional<outside::Data> sidewaysPhotoJPEG() {
    outside::imaging::Bitmap bitmap = outside::imaging::Bitmap::filled(8, 4, 0, 0, 255);
    for (int y = 0; y < 4; ++y)
        for (int x = 0; x < 4; ++x) {
            std::uint8_t* p = bitmap.pixel(x, y);
            p[0] = 255, p[1] = 0, p[2] = 0;
        }
    auto jpeg = outside::imaging::encodeJPEG(bitmap, 1.0);
    if (!jpeg || jpeg->size() <= 2) return std::nullopt;
    // An EXIF segment after the start marker: one entry, orientation 6.
    const std::uint8_t exif[] = {0xFF, 0xE1, 0x00, 0x22, 'E', 'x', 'i', 'f', 0, 0, 'I', 'I', 0x2A, 0x00, 0x08, 0x00, 0x00, 0x00,
                                 0x01, 0x00, 0x12, 0x01, 0x03, 0x00, 0x01, 0x00, 0x00, 0x00, 0x06, 0x00, 0x00, 0x00,
                                 0x00, 0x00, 0x00, 0x00};
    outside::Data file(jpeg->begin(), jpeg->begin() + 2);
    file.insert(file.end(), std::begin(exif), std::end(exif));
    file.insert(file.end(), jpeg->begin() + 2, jpeg->end());
    return file;
}

// Whether an image is the upright photograph: red above, blue below (JPEG blurs the colours).
inline bool isUprightSidewaysPhoto(const outside::imaging::Bitmap& bitmap) {
    if (bitmap.width != 4 || bitmap.height != 8) return false;
    const std::uint8_t* top = bitmap.pixel(2, 1);
    const std::uint8_t* bottom = bitmap.pixel(2, 6);
    return top[0] > 150 && top[2] < 100 && bottom[2] > 150 && bottom[0] < 100;
}
