/*
 * Loads a background image on a background queue and reports it with attributes derived from its
 * pixels, tags and file name. Loads run one at a time, in call order, on the serial image
 * operation queue, and each result is then passed to the main queue. A missing URL is the
 * exception: its error is delivered at once, on the caller's thread. Loading depends on the queues
 * that make creates before it returns the manager.
 */
#include "Panemoor/BackgroundImages/KRTBackgroundImageManager.h"

#include <cstdio>
#include <filesystem>

#include "Outside/Desktop/ExtensionRequestHost.h"
#include "Panemoor/BackgroundImages/KRTBackgroundAppearance.h"
#include "Panemoor/BackgroundImages/KRTBackgroundImageAssetController.h"
#include "Panemoor/BackgroundImages/KRTBackgroundImageFile.h"
#include "Panemoor/WebViewHelpers/Interface/ImageVellowayExtras.h"
#include "Panemoor/WebViewHelpers/Interface/KRTImageUtilities.h"

namespace dispatch = outside::dispatch;
using outside::desktop::kGeneralErrorDomain;

namespace {

constexpr std::int64_t kFileReadUnknownErrorCode = 259;
constexpr std::int64_t kFileReadNoSuchFileErrorCode = 260;

std::string queueLabel(const void* object, const char* name) {
    char address[32];
    std::snprintf(address, sizeof address, "%p", object);
    return std::string("com.zantic.Velloway.KRTBackgroundImageManager.KRTBackgroundImageManager.") + address + "." + name;
}

outside::Error errorWithURL(std::int64_t code, std::string description, const outside::URL& url) {
    return outside::Error::withDescription(kGeneralErrorDomain, code, std::move(description)).set(outside::ErrorKey::url, outside::Value(url.absoluteString()));
}

}  // namespace

std::shared_ptr<KRTBackgroundImageManager> KRTBackgroundImageManager::make() {
    // The object has to exist before its queues, since their labels contain its address.
    std::shared_ptr<KRTBackgroundImageManager> manager(new KRTBackgroundImageManager());
    manager->_internalQueue = dispatch::Queue::makeSerial(queueLabel(manager.get(), "_internalQueue"), dispatch::QoS::UserInitiated);
    manager->_imageOperationQueue = dispatch::Queue::makeSerial(queueLabel(manager.get(), "_imageOperationQueue"), dispatch::QoS::UserInitiated);
    return manager;
}

bool KRTBackgroundImageManager::_isGeneratedBackgroundImageInImageSource(const outside::imaging::ImageSource* source) {
    return backgroundimages::isGeneratedBackgroundImageInImageSource(source);
}

void KRTBackgroundImageManager::loadImageFromDiskAtURL(const std::optional<outside::URL>& url, LoadCompletion completionHandler) {
    if (!completionHandler) return;
    if (!url) {
        completionHandler(nullptr, std::nullopt, outside::Error::withDescription(kGeneralErrorDomain, kFileReadUnknownErrorCode, "Invalid parameters"));
        return;
    }
    // Holds its own copy of the handler, so it stays valid after the load call has returned, and
    // keeps the handler's work off the image operation queue.
    auto reply = [completionHandler](std::shared_ptr<KRTRBImage> image, std::optional<Attributes> attributes, std::optional<outside::Error> error) {
        dispatch::Queue::main()->async([=] { completionHandler(image, attributes, error); });
    };
    // The block captures the URL and the reply but not the manager, so a queued load does not keep
    // the manager alive or touch its members.
    _imageOperationQueue->async([url = *url, reply] {
        auto path = url.filePath();
        std::error_code ec;
        // With the error code overload a failed check does not throw but counts as not found. A
        // URL without a file path ends here too, and its full text is shown instead.
        if (!path || !std::filesystem::exists(*path, ec)) {
            const std::string shown = path ? path->string() : url.absoluteString();
            reply(nullptr, std::nullopt, errorWithURL(kFileReadNoSuchFileErrorCode, "File not found at path: " + shown, url));
            return;
        }
        auto source = KRTImageUtilities::lumora_createBackgroundImageSourceWithURL(url);
        auto decoded = source ? source->image() : nullptr;
        if (!decoded) {
            // The attributes are present but empty here, whereas a missing file reports none at
            // all.
            reply(nullptr, Attributes{}, errorWithURL(kFileReadUnknownErrorCode, "Unable to create image from image source", url));
            return;
        }
        const double luminance = KRTComputeAverageLuminance(decoded.get());
        const bool isTiled = backgroundimages::isGeneratedBackgroundImageInImageSource(source.get());
        const auto fileNameTag = backgroundimages::fileNameTagInImageSource(source.get());
        const auto& builtIn = backgroundimages::builtInBackgroundImageNames();
        // Either the tag or the file's own stem is enough: a built-in image saved under another
        // name is known by its tag, an untagged one by its stem.
        const bool isBuiltIn = (fileNameTag && builtIn.contains(*fileNameTag)) || builtIn.contains(path->stem().string());
        // Depends on the tag alone, and the names on disk are fetched only when there is one. Once
        // the name is gone from that set, the image no longer counts as downloaded.
        const bool isDownloaded = fileNameTag && KRTBackgroundImageAssetController::tidepackBackgroundImageNamesOnDisk().contains(*fileNameTag);
        Attributes attributes;
        attributes.emplace(kLuminanceAttribute, luminance);
        attributes.emplace(kAppearanceAttribute, backgroundimages::appearanceForLuminance(luminance));
        attributes.emplace(kIsTiledAttribute, isTiled);
        // Custom is what remains when the other three kinds are ruled out: a tag of "custom" with
        // the tile tag "False" gives true, unless the file's stem is a built-in name.
        attributes.emplace(kIsCustomAttribute, !isDownloaded && !isBuiltIn && !isTiled);
        reply(KRTRBImage::imageByAdoptingRBImage(decoded), attributes, std::nullopt);
    });
}
