// Keeps the start page backgrounds of profiles and tab groups. So far: reading any background
// file with its attributes (luminance, appearance, whether it is a generated tile and whether
// it is a custom image). Files are read and decoded on the manager's serial image queue;
// completions come on the main queue.
#pragma once

#include <functional>
#include <memory>
#include <optional>
#include <string>

#include "Outside/Base/Error.h"
#include "Outside/Base/URL.h"
#include "Outside/Dispatch/Queue.h"
#include "Outside/Imaging/ImageSource.h"
#include "Outside/UI/Appearance.h"
#include "Outside/Velloway/StartPageBackgrounds/KRTRBImage.h"

class KRTBackgroundImageManager : public std::enable_shared_from_this<KRTBackgroundImageManager> {
public:
    // What a background file says of its image. "No attributes" is none; an empty set has
    // nothing in it.
    struct Attributes {
        std::optional<double> luminance;
        std::shared_ptr<const outside::ui::Appearance> appearance;
        std::optional<bool> isTiled;
        std::optional<bool> isCustom;
        bool operator==(const Attributes&) const = default;
    };
    using LoadCompletion =
        std::function<void(std::shared_ptr<KRTRBImage> image, std::optional<Attributes> attributes, std::optional<outside::Error> error)>;

    static std::shared_ptr<KRTBackgroundImageManager> make();

    // The file's first image with its attributes. Without a URL the completion is called at
    // once on the caller's thread with code 259 "Invalid parameters"; a missing file gives code
    // 260 with the path, an unreadable or undecodable one code 259 "Unable to create image from
    // image source" and empty attributes (all of the general error domain).
    void loadImageFromDiskAtURL(const std::optional<outside::URL>& url, LoadCompletion completionHandler);

    // The tile tag of an opened file's first image.
    static bool _isGeneratedBackgroundImageInImageSource(const outside::imaging::ImageSource* source);

    const outside::dispatch::QueuePtr& imageOperationQueue() const { return _imageOperationQueue; }

private:
    KRTBackgroundImageManager() = default;

    outside::dispatch::QueuePtr _internalQueue;
    outside::dispatch::QueuePtr _imageOperationQueue;
};
