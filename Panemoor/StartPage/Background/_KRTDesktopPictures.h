// The folder of the desktop's shared background pictures, which the picker's data source
// offers and the background manager shows in their dark variant while the interface is dark.
#pragma once

#include <filesystem>

namespace krt_start_page_background {

// `/usr/share/backgrounds` on this system, unless a test placed it elsewhere
// (KRTStartPageBackgroundImagesDataSource::setDesktopPicturesDirectoryForTesting).
std::filesystem::path desktopPicturesDirectory();

}  // namespace krt_start_page_background
