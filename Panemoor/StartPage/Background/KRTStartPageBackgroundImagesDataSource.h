// The ready-made images the start page's background picker offers: the images the browser
// ships (or the desktop's background pictures when it ships none), each image's luminance
// from its file name (name.L.ext, L in thousandths), and thumbnails from memory, from a
// ready-made thumbnail beside the image, from the thumbnail cache on disk, or made afresh
// and stored there.
//
// Main thread only (the list, the parked requests and the thumbnails in memory live there);
// listing and decoding run on a loading queue, writing on a saving queue.
#pragma once

#include <climits>
#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "Outside/Base/Bundle.h"
#include "Outside/Base/URL.h"
#include "Outside/Dispatch/Queue.h"
#include "Outside/Imaging/ImageSource.h"
#include "Outside/Velloway/StartPageBackgrounds/KRTCGImage.h"

inline constexpr std::string_view KRTStartPageBackgroundImagesDataSourceUpdatedImages = "KRTStartPageBackgroundImagesDataSourceUpdatedImages";

class KRTStartPageBackgroundImageDescription {
public:
    KRTStartPageBackgroundImageDescription(outside::URL url, double luminance) : url_(std::move(url)), luminance_(luminance) {}
    const outside::URL& url() const { return url_; }
    double luminance() const { return luminance_; }

private:
    outside::URL url_;
    double luminance_;
};

class KRTStartPageBackgroundImagesDataSource : public std::enable_shared_from_this<KRTStartPageBackgroundImagesDataSource> {
public:
    static constexpr std::int64_t notFound = INT64_MAX;
    // The thumbnail (or none) and whether it came from memory.
    using ThumbnailCompletion = std::function<void(KRTCGImage thumbnail, bool fromMemory)>;

    // The bundle's "Background Images" resources, HEIC files then PNG files.
    static std::shared_ptr<KRTStartPageBackgroundImagesDataSource> initWithBundle(const outside::Bundle& bundle, const outside::URL& localCachesDirectory);
    static std::shared_ptr<KRTStartPageBackgroundImagesDataSource> initWithBuiltInImageURLs(std::vector<outside::URL> urls,
                                                                                          const outside::URL& localCachesDirectory);
    // Where the desktop's background pictures lie (the offer when the browser ships none).
    static void setDesktopPicturesDirectoryForTesting(std::optional<std::filesystem::path> directory);

    std::int64_t itemCount() const { return _imageURLsWithLuminance ? std::int64_t(_imageURLsWithLuminance->size()) : 0; }
    const KRTStartPageBackgroundImageDescription& imageURLAndLuminanceWithItemIndex(std::int64_t index) const;
    void imageThumbnailWithItemIndex(std::int64_t index, ThumbnailCompletion completion);
    std::int64_t indexOfBackgroundImageWithName(const std::string& name) const;

    // The luminance a file name tells: the number behind the last dot before the extension,
    // in thousandths; 0 without one.
    static double luminanceFromFileURL(const outside::URL& url);

    KRTStartPageBackgroundImagesDataSource() = default;

private:
    void start();
    outside::URL _thumbnailURLWithItemIndex(std::int64_t index) const;
    // On the loading queue.
    KRTCGImage _createThumbnail(const outside::URL& cacheURL, const std::shared_ptr<outside::imaging::ImageSource>& source) const;

    outside::dispatch::QueuePtr _imageLoadingQueue;
    outside::dispatch::QueuePtr _imageSavingQueue;
    std::optional<std::vector<outside::URL>> _defaultImageURLs;
    std::optional<std::vector<KRTStartPageBackgroundImageDescription>> _imageURLsWithLuminance;
    std::optional<std::map<std::int64_t, ThumbnailCompletion>> _pendingImageThumbnailRequests;
    std::map<std::int64_t, KRTCGImage> _imageCache;
    std::filesystem::path _thumbnailsPath;
};
