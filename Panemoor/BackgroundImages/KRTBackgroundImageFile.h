// What a start page background file holds: one HEIC image with an embedded thumbnail and three
// XMP tags (whether it is a generated tile, which built-in or downloaded image it came from,
// and its luminance as the EXIF user comment), and how they are written and read back.
// Stateless; thread-safe.
#pragma once

#include <optional>
#include <set>
#include <string>
#include <string_view>

#include "Outside/Base/URL.h"
#include "Outside/Imaging/Image.h"
#include "Outside/Imaging/ImageSource.h"

// Tag paths in the browser's XMP namespace (prefix "lumora").
inline constexpr std::string_view generatedBackgroundImageMetadataTag = "lumora:startPageBackgroundTile";
inline constexpr std::string_view KRTBackgroundImageFileNameMetadataTag = "lumora:fileName";
// The namespace of those tags and its prefix; files are found through it, so it never changes.
inline constexpr std::string_view KRTStartPageBackgroundMetadataNamespace = "http://ns.zantic.com/lumora";
inline constexpr std::string_view KRTStartPageBackgroundMetadataNamespacePrefix = "lumora";

namespace backgroundimages {

// The file name tag of an image that is neither built in nor downloaded.
inline constexpr std::string_view kCustomFileName = "custom";

// The base names of the backgrounds that come with the browser.
const std::set<std::string>& builtInBackgroundImageNames();

// Text read as a boolean: true when, after leading white space, it starts with T, t, Y, y or a
// digit 1 to 9.
bool boolFromTagText(std::string_view text);
// The tile tag of the source's first image; false without source, metadata or tag.
bool isGeneratedBackgroundImageInImageSource(const outside::imaging::ImageSource* source);
// The file name tag of the source's first image; none when absent.
std::optional<std::string> fileNameTagInImageSource(const outside::imaging::ImageSource* source);
// The file name tag a background written from `sourceURL` gets: its base name when built in,
// else "custom"; its last path component when that is a downloaded background.
std::string fileNameTagForSourceURL(const outside::URL& sourceURL, const std::set<std::string>& downloadedNames);

// Writes `image` as a background file at `destination` (see above); the file name tag comes
// from `sourceURL` ("custom" without one). False when the file could not be made or completed.
// A failure to register the namespace logs `namespaceFailureMessage` and the write goes on.
bool writeBackgroundImageFile(const outside::imaging::Image& image, double luminance, bool isGenerated, const std::optional<outside::URL>& sourceURL,
                              const outside::URL& destination, const std::set<std::string>& downloadedNames,
                              std::string_view namespaceFailureMessage = "Failed to register Lumora metadata namespace for background image");

}  // namespace backgroundimages
