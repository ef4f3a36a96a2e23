// The start page's background in the browser host: the picture the person chose, kept in the
// profile, or the generated profile background when none was chosen.
//
// Choosing decodes the picture under the pixel cap (its header is read first, so an oversized
// picture is refused before any pixel is decoded), turns it upright, post-processes it for
// readable text over it (threshold of its luminance) and stores it in the profile as the
// start page's background file ("StartPageBackground/Background.heic", folder 0700, file
// 0600) with its luminance and name tags. A damaged, unreadable, unsupported or oversized
// picture is refused with a message that says which; what was stored before stays.
//
// Loading reads the stored file (again under the cap) and answers it scaled to cover a window
// of the given size (centred, cropped to it); without a stored file, or with one that no
// longer decodes, it answers the generated profile background tiled over the window.
//
// Both are synchronous and touch only the profile's folder: call them off the main thread.
// Thread-safe.
#pragma once

#include <filesystem>
#include <string>

#include "Outside/Base/Result.h"
#include "Outside/Imaging/Image.h"

namespace lumora::browser {

// The stored background file of a profile.
std::filesystem::path startPageBackgroundFile(const std::filesystem::path& profile);

// Stores `imageFile` as the profile's start page background.
outside::Status chooseStartPageBackground(const std::filesystem::path& profile, const std::filesystem::path& imageFile);

struct StartPageBackground {
    outside::imaging::ImagePtr image;  // `width` x `height` pixels
    // The appearance text over it takes (an `Outside/UI/Appearance.h` name).
    std::string appearanceName;
    // False for the generated profile background.
    bool chosen = false;
};

// The background for a window of `width` x `height` pixels (each 1 to 16384).
outside::Result<StartPageBackground> loadStartPageBackground(const std::filesystem::path& profile, int width, int height);

}  // namespace lumora::browser
