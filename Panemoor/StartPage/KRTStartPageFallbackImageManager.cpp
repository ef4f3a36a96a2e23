/*
 * Turns a site icon that is too small for its tile into an image that can be shown, and remembers
 * the result. A request returns a displayable icon untouched, then looks for an earlier
 * replacement under a key made of the inputs, and only then draws a monogram or, failing that, the
 * coloured logo glyph. New and found replacements both go through cacheImage, which updates the
 * bounded cache and the weak table together.
 */
#include "Panemoor/StartPage/KRTStartPageFallbackImageManager.h"

#include <algorithm>

#include "Outside/Base/Bundle.h"
#include "Outside/Base/URL.h"
#include "Outside/Imaging/DrawingContext.h"
#include "Outside/Imaging/SymbolImages.h"
#include "Panemoor/SiteMetadata/KRTSiteIconKeyColorExtractor.h"
#include "Panemoor/SiteMetadata/KRTTemplateIconMonogramGenerator.h"
#include "Panemoor/WebViewHelpers/Interface/ImageVellowayExtras.h"
#include "Panemoor/WebViewHelpers/Interface/KRTImageUtilities.h"

namespace im = outside::imaging;

namespace {

// The browser's logo glyph, a symbol of the library's resources.
im::ImagePtr logoGlyph() {
    // Loaded once, on first use, and kept for the life of the process, a failure included: if the
    // bundle or the symbol cannot be read then, later calls get null without another try.
    static const im::ImagePtr glyph = []() -> im::ImagePtr {
        auto bundle = outside::Bundle::named("Panemoor");
        if (!bundle) return nullptr;
        auto source = bundle->dataForResource("lumora.fill", "svg", "Symbols");
        if (!source.ok()) return nullptr;
        return im::makeSymbolImage("lumora.fill", std::string(source.value().begin(), source.value().end()));
    }();
    return glyph;
}

}  // namespace

bool KRTStartPageFallbackIconCacheIdentifier::operator==(const KRTStartPageFallbackIconCacheIdentifier& other) const {
    if (imageSize_.width != other.imageSize_.width || imageSize_.height != other.imageSize_.height) return false;
    // Icons are compared by pointer. The key owns its icon, so the address cannot pass to another
    // image while the entry exists; a reloaded copy of the same icon counts as different.
    if (title_ != other.title_ || url_ != other.url_ || baseImage_ != other.baseImage_) return false;
    auto colorOf = [](const KRTTemplateIconMonogramConfigurationPtr& configuration) {
        return configuration ? configuration->backgroundColor : std::nullopt;
    };
    return colorOf(configuration_) == colorOf(other.configuration_);
}

std::uint64_t KRTStartPageFallbackIconCacheIdentifier::hash() const {
    // Width fills the low 32 bits and height goes above them, so 60 by 40 gives 60 + 40 * 2^32.
    // Icon and colour are left out of the hash, which can cost collisions, but operator== still
    // tells such keys apart.
    const std::uint64_t sizeBits = static_cast<std::uint64_t>(imageSize_.width) | (static_cast<std::uint64_t>(imageSize_.height) << 32);
    return std::hash<std::optional<std::string>>{}(title_) ^ std::hash<std::optional<std::string>>{}(url_) ^ sizeBits;
}

KRTStartPageFallbackImageManager& KRTStartPageFallbackImageManager::sharedManager() {
    static KRTStartPageFallbackImageManager manager;
    return manager;
}

im::ImagePtr KRTStartPageFallbackImageManager::displayableImageForImage(const im::ImagePtr& image, im::Size requiredImageSize) {
    return KRTImageUtilities::isDisplayableImage(image.get(), requiredImageSize) ? image : nullptr;
}

im::ImagePtr KRTStartPageFallbackImageManager::displayableImageForImage(const im::ImagePtr& image, im::Size requiredImageSize,
                                                                        double fontSize, KRTFontWeight fontWeight, KRTFontDesign fontDesign,
                                                                        double baselineOffset, std::optional<KRTColor> backgroundColor,
                                                                        double cornerRadius, const std::optional<std::string>& title,
                                                                        const std::optional<std::string>& url) {
    return displayableImageForImage(image, requiredImageSize, requiredImageSize, fontSize, fontWeight, fontDesign, baselineOffset,
                                    backgroundColor, cornerRadius, title, url, true);
}

im::ImagePtr KRTStartPageFallbackImageManager::displayableImageForImage(
    const im::ImagePtr& image, im::Size requiredImageSize, im::Size fallbackImageSize, double fontSize, KRTFontWeight fontWeight,
    KRTFontDesign fontDesign, double baselineOffset, std::optional<KRTColor> backgroundColor, double cornerRadius,
    const std::optional<std::string>& title, const std::optional<std::string>& url, bool shouldGenerateGlyph) {
    if (KRTImageUtilities::isDisplayableImage(image.get(), requiredImageSize)) return image;

    // The key carries the caller's background colour, not the icon's key colour, so a lookup needs
    // no colour extraction. The key colour is taken from the icon, which is itself part of the
    // key.
    auto configuration = KRTTemplateIconMonogramConfiguration::configurationWithIconSize(fallbackImageSize, fontSize, fontWeight, fontDesign,
                                                                                         baselineOffset, backgroundColor, cornerRadius);
    KRTStartPageFallbackIconCacheIdentifier identifier(configuration, title, url, image, fallbackImageSize);
    if (auto live = identifiersToLiveCachedImages_.find(identifier); live != identifiersToLiveCachedImages_.end()) {
        // This strong reference must outlive the cacheImage call, which first drops the bounded
        // cache's own entry, possibly the last other owner.
        if (auto found = live->second.lock()) {
            // Storing a hit again moves it to the young end of the bounded cache, so eviction goes
            // by last use, and an evicted image that is still shown gets a place back.
            cacheImage(identifier, found);
            return found;
        }
    }

    std::optional<KRTColor> color = backgroundColor;
    // The caller's background colour is drawn only when there is no icon to take one from.
    if (image) color = KRTSiteIconKeyColorExtractor::keyColorForIcon(image);
    auto monogramConfiguration = KRTTemplateIconMonogramConfiguration::configurationWithIconSize(fallbackImageSize, fontSize, fontWeight,
                                                                                                 fontDesign, baselineOffset, color, cornerRadius);
    std::optional<outside::URL> parsedURL = url ? outside::URL::parse(*url) : std::nullopt;
    im::ImagePtr replacement = KRTTemplateIconMonogramGenerator::monogramWithTitle(title, parsedURL, *monogramConfiguration, true);

    if (!replacement && shouldGenerateGlyph) {
        const KRTColor fill = color.value_or(KRTColor::clear());
        const auto glyph = logoGlyph();
        replacement = lumora_imageWithSize(requiredImageSize, false, [fill, glyph, requiredImageSize](im::DrawingContext& context) {
            // The colour stays only where the glyph is (at its natural size at the origin); the
            // rest of the image stays clear.
            if (!glyph) return;
            // With an 80 by 40 glyph and a 60 by 60 image, the filled area is 60 by 40.
            const im::Rect glyphRect{0, 0, std::min(glyph->size().width, requiredImageSize.width),
                                     std::min(glyph->size().height, requiredImageSize.height)};
            context.fillRect(glyphRect, fill.redComponent(), fill.greenComponent(), fill.blueComponent(), fill.alphaComponent());
            // Must follow the fill: destinationIn keeps the pixels already there in proportion to
            // the glyph's alpha, so the glyph acts as a mask and its own colours do not show.
            context.drawImage(*glyph, {0, 0, glyph->size().width, glyph->size().height}, im::CompositingOperation::destinationIn, 1);
        });
    }
    // A failure is not cached, so the next request with the same inputs tries again.
    if (replacement) cacheImage(identifier, replacement);
    return replacement;
}

void KRTStartPageFallbackImageManager::cacheImage(const KRTStartPageFallbackIconCacheIdentifier& identifier, const im::ImagePtr& image) {
    // Keeps one entry per key; otherwise a repeated key would take up several of the 128 places.
    // Both arguments must be owned outside the bounded cache, or this erase would leave them
    // dangling.
    std::erase_if(identifiersToCachedImages_, [&](const auto& entry) { return entry.first == identifier; });
    identifiersToCachedImages_.emplace_back(identifier, image);
    while (identifiersToCachedImages_.size() > cachedImageLimit) identifiersToCachedImages_.pop_front();
    identifiersToLiveCachedImages_.insert_or_assign(identifier, image);
    // Entries whose images are gone point at nothing any more.
    if (identifiersToLiveCachedImages_.size() > 4 * cachedImageLimit) {
        // Runs once the table passes 512 entries. Entries whose images are still in use stay, so
        // this is a threshold for cleaning, not a hard limit.
        std::erase_if(identifiersToLiveCachedImages_, [](const auto& entry) { return entry.second.expired(); });
    }
}
