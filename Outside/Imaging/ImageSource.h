// An image file opened for reading: its media type, recognised from its content (not its
// name), and its image when asked. Thread-safe: an immutable object.
#pragma once

#include <filesystem>
#include <memory>
#include <string>

#include "Outside/Base/URL.h"
#include "Outside/Imaging/Image.h"

namespace outside::imaging {

class ImageSource {
public:
    // None for a URL that is not a "file:" URL, or a file that the codecs do not recognise.
    static std::shared_ptr<ImageSource> withURL(const URL& fileURL);

    const std::filesystem::path& path() const { return path_; }
    // The media type of its content ("image/png").
    const std::string& type() const { return type_; }
    // Decodes the file; none when it cannot be read or decoded.
    ImagePtr image() const;

    ImageSource(std::filesystem::path path, std::string type) : path_(std::move(path)), type_(std::move(type)) {}

private:
    std::filesystem::path path_;
    std::string type_;
};

}  // namespace outside::imaging
