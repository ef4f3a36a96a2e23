// Replacements for site icons too small for a start page tile: a monogram (letters of the
// site's title or address on the icon's key colour), or, when no monogram can be made, the
// browser's logo glyph in that colour. A replacement is cached by the inputs that decide it,
// so that a tile redrawn with the same inputs gets the same image object: a bounded cache keeps
// recent replacements alive, and a table of weak references finds one while anything still
// shows it.
//
// Not thread-safe: one thread (the interface thread that draws the tiles).
#pragma once

#include <cstdint>
#include <deque>
#include <memory>
#include <optional>
#include <string>
#include <unordered_map>
#include <utility>

#include "Outside/Imaging/Image.h"
#include "Panemoor/SiteMetadata/KRTTemplateIconMonogramConfiguration.h"

// What decides a replacement. Equal when sizes, title, address and icon (by identity) are
// equal and the configurations' background colours are; the other drawing values do not take
// part.
class KRTStartPageFallbackIconCacheIdentifier {
public:
    KRTStartPageFallbackIconCacheIdentifier(KRTTemplateIconMonogramConfigurationPtr configuration, std::optional<std::string> title,
                                            std::optional<std::string> url, outside::imaging::ImagePtr baseImage,
                                            outside::imaging::Size imageSize)
        : configuration_(std::move(configuration)),
          title_(std::move(title)),
          url_(std::move(url)),
          baseImage_(std::move(baseImage)),
          imageSize_(imageSize) {}

    bool operator==(const KRTStartPageFallbackIconCacheIdentifier& other) const;
    std::uint64_t hash() const;

private:
    KRTTemplateIconMonogramConfigurationPtr configuration_;
    std::optional<std::string> title_;
    std::optional<std::string> url_;
    outside::imaging::ImagePtr baseImage_;
    outside::imaging::Size imageSize_;
};

class KRTStartPageFallbackImageManager {
public:
    static KRTStartPageFallbackImageManager& sharedManager();
    KRTStartPageFallbackImageManager() = default;

    // The image when it is displayable at that size, else none.
    outside::imaging::ImagePtr displayableImageForImage(const outside::imaging::ImagePtr& image, outside::imaging::Size requiredImageSize);
    // The icon when displayable, else a replacement made at the fallback size (the glyph at the
    // required size, when allowed), or none.
    outside::imaging::ImagePtr displayableImageForImage(const outside::imaging::ImagePtr& image, outside::imaging::Size requiredImageSize,
                                                        outside::imaging::Size fallbackImageSize, double fontSize, KRTFontWeight fontWeight,
                                                        KRTFontDesign fontDesign, double baselineOffset, std::optional<KRTColor> backgroundColor,
                                                        double cornerRadius, const std::optional<std::string>& title,
                                                        const std::optional<std::string>& url, bool shouldGenerateGlyph);
    // The fallback size is the required size, and the glyph is allowed.
    outside::imaging::ImagePtr displayableImageForImage(const outside::imaging::ImagePtr& image, outside::imaging::Size requiredImageSize,
                                                        double fontSize, KRTFontWeight fontWeight, KRTFontDesign fontDesign,
                                                        double baselineOffset, std::optional<KRTColor> backgroundColor, double cornerRadius,
                                                        const std::optional<std::string>& title, const std::optional<std::string>& url);

    // Replacements the bounded cache keeps alive (the oldest go first beyond it): this
    // platform has no memory-pressure signal to evict on.
    static constexpr std::size_t cachedImageLimit = 128;

private:
    struct IdentifierHash {
        std::size_t operator()(const KRTStartPageFallbackIconCacheIdentifier& identifier) const { return identifier.hash(); }
    };
    void cacheImage(const KRTStartPageFallbackIconCacheIdentifier& identifier, const outside::imaging::ImagePtr& image);

    std::deque<std::pair<KRTStartPageFallbackIconCacheIdentifier, outside::imaging::ImagePtr>> identifiersToCachedImages_;
    std::unordered_map<KRTStartPageFallbackIconCacheIdentifier, std::weak_ptr<outside::imaging::Image>, IdentifierHash>
        identifiersToLiveCachedImages_;
};
