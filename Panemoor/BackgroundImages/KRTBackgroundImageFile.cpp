/*
 * Writes a background image to disk together with its XMP tags and reads two of those tags back
 * from an image source. Writing derives the file name tag from the source URL, collects the tags
 * in one metadata object and hands it with the image to a HEIC writer, whose finalize decides
 * success. Reading is tolerant: a missing source, metadata or tag gives false or no value instead
 * of an error.
 */
#include "Panemoor/BackgroundImages/KRTBackgroundImageFile.h"

#include <cctype>
#include <cstdio>
#include <filesystem>

#include "Outside/Imaging/ImageDestination.h"
#include "Outside/Imaging/ImageMetadata.h"
#include "Outside/Marrowin/Support/KRTStartPageLog.h"

namespace im = outside::imaging;

namespace backgroundimages {

namespace {

std::string lastPathComponent(const outside::URL& url) {
    auto path = url.filePath();
    return path ? path->filename().string() : std::string();
}

// Seventeen significant digits let the same double be read back; 0.1 becomes 0.10000000000000001.
// The longest finite result, such as -1.7976931348623157e+308, has 24 characters and fits the
// buffer.
std::string decimalText(double value) {
    char text[32];
    std::snprintf(text, sizeof text, "%.17g", value);
    return text;
}

}  // namespace

const std::set<std::string>& builtInBackgroundImageNames() {
    static const std::set<std::string> names = {
        "Lumora-Background_California-Dogface-Butterfly.661",
        "Lumora-Background_California-Quail.602",
        "Lumora-Background_Emoji_Lumora-Animals.699",
        "Lumora_Background_1NE45_Blue.449",
        "Lumora_Background_3NE45_Orange.653",
        "Lumora-Background_California-Grizzly-Bear.497",
        "Lumora-Background_Emoji_Fast-Food.640",
        "Lumora-Background_Emoji_Vacation.609",
        "Lumora_Background_2NE45_Pink.526",
    };
    return names;
}

bool boolFromTagText(std::string_view text) {
    std::size_t i = 0;
    while (i < text.size() && std::isspace(static_cast<unsigned char>(text[i]))) ++i;
    if (i == text.size()) return false;
    const char c = text[i];
    // Only this one character counts: the writer's "True" passes on its T and "False" fails on its
    // F, while "01" is false because of its leading zero.
    return c == 'T' || c == 't' || c == 'Y' || c == 'y' || (c >= '1' && c <= '9');
}

bool isGeneratedBackgroundImageInImageSource(const im::ImageSource* source) {
    if (!source) return false;
    auto metadata = source->metadata();
    if (!metadata) return false;
    auto tag = metadata->tag(generatedBackgroundImageMetadataTag);
    return tag && boolFromTagText(*tag);
}

std::optional<std::string> fileNameTagInImageSource(const im::ImageSource* source) {
    if (!source) return std::nullopt;
    auto metadata = source->metadata();
    return metadata ? metadata->tag(KRTBackgroundImageFileNameMetadataTag) : std::nullopt;
}

std::string fileNameTagForSourceURL(const outside::URL& sourceURL, const std::set<std::string>& downloadedNames) {
    const std::string component = lastPathComponent(sourceURL);
    // Only the last extension is dropped: "Lumora-Background_California-Quail.602.heic" yields the
    // listed name ending in ".602", but without ".heic" the stem would lose ".602" and not match.
    const std::string baseName = std::filesystem::path(component).stem().string();
    std::string name = builtInBackgroundImageNames().contains(baseName) ? baseName : std::string(kCustomFileName);
    // Checked last so that a downloaded name wins over a built-in one; it is compared with its
    // extension, unlike the built-in names.
    if (downloadedNames.contains(component)) name = component;
    return name;
}

bool writeBackgroundImageFile(const im::Image& image, double luminance, bool isGenerated, const std::optional<outside::URL>& sourceURL,
                              const outside::URL& destination, const std::set<std::string>& downloadedNames, std::string_view namespaceFailureMessage) {
    im::ImageMetadata metadata;
    // Done before any tag is set, because two of the tag paths below use this prefix.
    if (!metadata.registerNamespace(std::string(KRTStartPageBackgroundMetadataNamespace), std::string(KRTStartPageBackgroundMetadataNamespacePrefix)))
        KRTOSLogStartPage().error(namespaceFailureMessage);
    metadata.setTag(generatedBackgroundImageMetadataTag, isGenerated ? "True" : "False");
    metadata.setTag(std::string(im::kXMPPrefixEXIF) + ":" + std::string(im::kEXIFUserComment), decimalText(luminance));
    metadata.setTag(KRTBackgroundImageFileNameMetadataTag,
                    sourceURL ? fileNameTagForSourceURL(*sourceURL, downloadedNames) : std::string(kCustomFileName));
    const im::ImageDestinationOptions options{.embedThumbnail = true, .mergeMetadata = true};
    auto writer = im::ImageDestination::withURL(destination, im::kImageTypeHEIC, 1);
    if (!writer) return false;
    writer->addImage(image, &metadata, options);
    return writer->finalize();
}

}  // namespace backgroundimages
