// The browser's start page background: the global background and the backgrounds of tab
// groups and profiles that have one of their own, loaded from their stored files (the embedded
// thumbnail first, then the full image), the queries the start page asks, and the reactions to
// removed tab groups and profiles; the appearance queries and the analysis and
// post-processing of a newly chosen image (luminance, appearance, threshold by the colour
// kernel, orientation), with the process-wide kernel, image-processing context and the
// hardware on which post-processing is skipped.
//
// Queries, notifications and the per-identifier tables belong to the main thread; loads run
// on the internal queue; the global image and appearance sit behind a lock. The kernel, the
// context and the skip flag are made once and read-only after.
#pragma once

#include <atomic>
#include <functional>
#include <map>
#include <mutex>
#include <vector>
#include <memory>
#include <optional>
#include <string>
#include <string_view>

#include "Outside/Base/URL.h"
#include "Outside/Base/Value.h"
#include "Outside/Dispatch/Queue.h"
#include "Outside/Folioset/TabCollection/QNTabGroupManager.h"
#include "Outside/Imaging/ImageSource.h"
#include "Outside/UI/Appearance.h"
#include "Outside/Velloway/StartPageBackgrounds/KRTCGImage.h"
#include "Panemoor/BackgroundImages/KRTGeneratedProfileBackground.h"
#include "Panemoor/WebViewHelpers/Interface/KRTColor.h"

// The threshold colour kernel "lumora_threshold", computed on the processor: one sample of the
// input and the numbers min, max and multiplier give one colour per pixel. The pixel keeps its
// hue and alpha; its Rec. 709 luminance is brought into [min, max x multiplier].
struct KRTStartPageBackgroundThresholdKernel {
    std::string name;
    outside::imaging::Bitmap apply(const outside::imaging::Bitmap& input, double minValue, double maxValue, double multiplier) const;
};

// How processed images are rendered: no high-quality downsampling, 8-bit RGBA in device RGB.
struct KRTStartPageBackgroundProcessingContext {
    bool highQualityDownsample = false;
    std::string_view workingFormat = "RGBA8";
    std::string_view outputColorSpace = KRTColorSpaceDeviceRGB;
};

inline constexpr std::string_view KRTStartPageBackgroundImageDidChangeNotification = "StartPageBackgroundImageDidChangeNotification";
inline constexpr std::string_view KRTStartPageBackgroundImageNeedsSkyledgerUpdateNotification = "StartPageBackgroundImageNeedsSkyledgerUpdateNotification";
inline constexpr std::string_view KRTStartPageBackgroundImageIdentifierUserInfoKey = "BackgroundImageIdentifier";
inline constexpr std::string_view KRTProfileBackgroundImageUserInfoKey = "ProfileBackgroundImageIsDefined";
// Exported for the browser; this class does not post them.
inline constexpr std::string_view KRTStartPageBackgroundAppearanceDidChangeNotification = "StartPageBackgroundAppearanceDidChangeNotification";
inline constexpr std::string_view KRTStartPageBackgroundImageDidChangeRemotelyNotification = "StartPageBackgroundImageDidChangeRemotelyNotification";
inline constexpr std::string_view KRTStartPageBackgroundImageDeletedRemotelyNotification = "StartPageBackgroundImageDeletedRemotelyNotification";
inline constexpr std::string_view KRTProfileBackgroundImageDidChangeNotification = "ProfileBackgroundImageDidChangeNotification";
inline constexpr std::string_view KRTProfileStartPageBackgroundToggleUpdateNotification = "ProfileStartPageBackgroundToggleUpdate";

// Whether the application's interface is dark: its appearance is one of the dark, vibrant
// dark, high-contrast dark or high-contrast vibrant dark appearances.
bool isDarkSystemAppearance();

class KRTStartPageBackgroundManager : public QNTabGroupManagerObserver, public std::enable_shared_from_this<KRTStartPageBackgroundManager> {
public:
    using AppearancePtr = std::shared_ptr<const outside::ui::Appearance>;

    // What the manager asks of a profile of the browser's profile store.
    class Profile {
    public:
        virtual ~Profile() = default;
        virtual std::int64_t kind() const = 0;
        virtual std::string identifier() const = 0;
        // The profile's own setting; none when it has none.
        virtual std::optional<bool> settingForKey(std::string_view key) const = 0;
    };
    // The one shared instance, made at the first call over the default profile's file of the
    // folder the background files are placed in then (lumora_setStartPageBackgroundImageFolder).
    static std::shared_ptr<KRTStartPageBackgroundManager> defaultManager();
    static void warmUp() { (void)defaultManager(); }
    // Starts loading the global background from `imageURL`.
    static std::shared_ptr<KRTStartPageBackgroundManager> initWithImageURL(const outside::URL& imageURL);

    // Each queues a load of the identifier's background (the global one for "").
    void loadImageFromDiskForIdentifier(const std::string& identifier);
    void reloadTabGroupSpecificBackgroundImageFromDisk(const std::string& identifier) { loadImageFromDiskForIdentifier(identifier); }
    void reloadProfileSpecificBackgroundImageFromDisk(const std::string& identifier) { loadImageFromDiskForIdentifier(identifier); }

    using PrefetchCompletion = std::function<void(KRTCGImage image)>;
    // Decodes a newly chosen image and keeps it until it is committed. Successive prefetches are
    // coalesced: each waits longer (0, 0.2, 0.4 ... 1 s) until one decodes; a request that a newer
    // one overtook ends without decoding. Completions run on the internal queue (or at once
    // when the image is already the prefetched one).
    void prefetchImage(const outside::URL& url, PrefetchCompletion completion) { prefetchImage(url, 0, std::move(completion)); }
    void prefetchImage(const outside::URL& url, double luminance, PrefetchCompletion completion);
    // A prefetch without delay.
    void cacheImageFromURL(const outside::URL& url, PrefetchCompletion completion);
    // Decodes at once, keeping nothing.
    KRTCGImage fetchImage(const outside::URL& url);
    // Post-processes the prefetched image, installs it for the identifier ("" the global
    // background), stores it and announces it; nothing when no image is prefetched.
    void processImageForIdentifier(const std::string& identifier, bool isGeneratedImage, bool withinProfile,
                                   std::function<void()> completionHandler = nullptr);
    // Commits the prefetched image unprocessed with the given luminance.
    void commitPrefetchedImageWithLuminance(double luminance, const std::string& identifier, bool isGeneratedImage, bool withinProfile);
    void clearPrefetchedImage();
    // Drops the global background and removes its file.
    void clearImage();
    // Drops an identifier's own background; it shows its profile's or the global one again.
    void clearImageWithIdentifier(const std::string& identifier, bool withinProfile);
    // The prefetched image while one is chosen and the background shows; else none.
    KRTCGImage prefetchedImageThumbnailForProfile(const Profile* profile) const;
    // The chosen image's name, the stored one, or "A custom image".
    std::string prefetchedImageNameForProfile(const Profile* profile) const;

    // Profile backgrounds made from a symbol: a 240 x 320 tile of the colour with eight copies
    // of the symbol, written to "GeneratedProfileBackground.heic" in a fresh temporary folder.
    // The handler gets the file (none on failure), once, on the caller's thread.
    using SymbolScale = backgroundimages::SymbolScale;
    static std::optional<KRTNamedColorOption> presetIconColorForSymbol(const std::string& symbol);
    void generateProfileSpecificBackgroundImageWithSymbol(const std::string& symbol, const std::string& profileIdentifier,
                                                          const std::optional<KRTNamedColorOption>& color,
                                                          const std::function<void(std::optional<outside::URL>)>& completionHandler);
    static double _iconOpacityForBackgroundColor(const KRTColor& color, bool forDarkIcon);
    static SymbolScale _generatedImageScaleWithSymbol(const std::string& symbol);
    // The colour in the image's shape.
    static KRTCGImage _templateImageWithImage(const outside::imaging::Image& image, const KRTColor& color);

    // Main-thread queries.
    KRTCGImage image() const;
    KRTCGImage imageForIdentifier(const std::string& identifier, const Profile* profile) const;
    AppearancePtr appearanceForImageWithIdentifier(const std::string& identifier, const Profile* profile) const;
    bool isCorrectBackgroundImageLoadedForIdentifier(const std::string& identifier) const;
    bool hasTabGroupSpecificBackgroundImage(const std::string& identifier) const;
    bool hasProfileSpecificBackgroundImage(const std::string& identifier) const;
    bool hasGlobalBackgroundImage() const;
    bool hasAnyBackgroundImage() const;
    // Whether the background a tab group of a profile shows is a generated tile; at once when
    // known, else on the main queue.
    void getHasGeneratedBackgroundImage(const std::string& tabGroupIdentifier, const std::string& profileIdentifier,
                                        std::function<void(bool)> completionHandler);

    // Removal callbacks of the tab group manager, whose owner adds the manager as an observer
    // (main thread).
    void tabGroupManagerDidRemoveTabGroupWithUUID(QNTabGroupManager& manager, const std::string& uuid) override;
    void tabGroupManagerDidRemoveProfileWithIdentifier(QNTabGroupManager& manager, const std::string& identifier) override;

    static AppearancePtr appearanceForLuminance(double luminance);
    // None for false; for true the global background's appearance, vibrant dark without one.
    AppearancePtr appearanceIfImageExists(bool imageExists) const;
    AppearancePtr appearanceForImage(const KRTCGImage& image) const { return appearanceIfImageExists(static_cast<bool>(image)); }

    // The image as it is shown: copied when post-processing is skipped, as it came in the PQ
    // colour space, else thresholded for a bright or a dark image. `appearanceName` is always
    // set; `luminance` (when given) is left alone when post-processing is skipped. A
    // precomputed luminance of exactly 0 is recomputed from the thumbnail, or the image.
    static KRTCGImage analyzeImageAndThresholdIfNecessary(const KRTCGImage& image, const KRTCGImage& thumbnail, double precomputedLuminance,
                                                          std::string& appearanceName, double* luminance);
    // Empty without a kernel.
    static KRTCGImage thresholdImage(const KRTCGImage& image, double minValue, double maxValue, double multiplier);
    // The image turned upright by its "Orientation" property (1 to 8, 1 when absent), unless
    // post-processing is skipped.
    static KRTCGImage normalizeImage(const KRTCGImage& image, const outside::Value::Dictionary& properties);
    // `newImage` when it has pixels, else `oldImage`.
    static KRTCGImage assignImage(const KRTCGImage& newImage, const KRTCGImage& oldImage);
    static bool _isColorSpaceIncompatibleForThresholdingInImage(const KRTCGImage& image);

    static const KRTStartPageBackgroundThresholdKernel* ciColorKernel();
    static const KRTStartPageBackgroundProcessingContext& ciContext();
    // Decided once from the hardware model.
    static bool shouldSkipPostProcessing();
    // The machines on which post-processing is skipped; `model` as the system names it.
    static bool isPostProcessingSkippedForHardwareModel(std::string_view model);
    // Tests stand in another answer for shouldSkipPostProcessing (none: the machine's).
    static void setShouldSkipPostProcessingForTesting(std::optional<bool> skip);

private:
    // Made only by initWithImageURL, which gives it its queues.
    KRTStartPageBackgroundManager() = default;
    // Removes an identifier's stored background and what is loaded of it (main thread).
    void _deleteImageWithIdentifier(const std::string& identifier);
    // Marks (or unmarks) the identifier in the defaults as having a background of its own.
    void _setHasTabGroupSpecificBackgroundImage(bool flag, const std::string& identifier);
    void _setHasProfileSpecificBackgroundImage(bool flag, const std::string& identifier);
    void _loadImageFromDiskForIdentifier(const std::string& identifier);
    void _readImagePropertiesFromImageSource(std::shared_ptr<outside::imaging::ImageSource> source, const std::string& identifier,
                                             bool isNonGlobalBackgroundImage);
    void _setImageOnAnyQueue(const KRTCGImage& image, std::optional<std::string> appearanceName, const std::string& identifier);
    // Installs the image from the internal queue: forwards to _setImageOnAnyQueue.
    void _setImage(const KRTCGImage& image, std::optional<std::string> appearanceName, const std::string& identifier) {
        _setImageOnAnyQueue(image, std::move(appearanceName), identifier);
    }
    // Whether the source is a generated tile: its "lumora:startPageBackgroundTile" tag reads true
    // (the reading the background image manager shares).
    static bool _isGeneratedBackgroundImageInImageSource(const outside::imaging::ImageSource* source);
    bool showsBackground(const Profile* profile) const;
    void _prefetchImage(const outside::URL& url, double luminance, PrefetchCompletion completion, std::int64_t nanoseconds);
    KRTCGImage _fetchImage(const outside::URL& url, const outside::imaging::ImageSource* source, bool adjustForDarkAppearance) const;
    // Which image of a file is shown: the second of a night variant (a name ending in
    // " Night.heic") or, while the interface is dark, of a desktop picture, when the file holds
    // more than one; else the first.
    static std::size_t _primaryIndexForImage(const outside::URL& url, const outside::imaging::ImageSource& source, bool adjustForDarkAppearance);
    // The embedded thumbnail of that image.
    static KRTCGImage _thumbnailForImage(const outside::URL& url, const outside::imaging::ImageSource& source, bool adjustForDarkAppearance);
    void _updateThumbnailIfNeeded();
    void _processImageForIdentifier(const std::string& identifier, bool isGeneratedImage, bool withinProfile, std::function<void()> completionHandler);
    void _commitImage(const KRTCGImage& image, const std::string& appearanceName, double luminance, const std::string& identifier, bool isGeneratedImage,
                      bool withinProfile, std::function<void()> completionHandler);
    void _saveImage(const KRTCGImage& image, const std::string& appearanceName, double luminance, const std::string& identifier, bool isGeneratedImage,
                    bool withinProfile, std::function<void()> completion);
    void _clearPrefetchedImage();
    KRTCGImage _prefetchedImageForProfileLocked(const Profile* profile) const;  // _imageLock held
    std::optional<outside::URL> fileURLForIdentifier(const std::string& identifier) const;
    bool _tabGroupShouldUseGlobalBackgroundImage(const std::string& tabGroup, const std::string& profile) const;
    bool _tabGroupShouldInheritProfileBackgroundImage(const std::string& tabGroup, const std::optional<std::string>& profile) const;

    outside::dispatch::QueuePtr _internalQueue;
    outside::dispatch::QueuePtr _imageReadWriteQueue;
    KRTCGImage _prefetchedImage;                                          // _imageLock
    std::optional<outside::URL> _prefetchedImageURL;                      // _imageLock
    std::optional<std::string> _lastPrefetchedFilePath;                   // _imageLock
    std::atomic<std::int64_t> _prefetchingCoalescingDelay{0};            // nanoseconds
    outside::URL _imageURL = *outside::URL::parse("file:///");
    AppearancePtr _appearance;   // _imageLock
    mutable std::mutex _imageLock;
    KRTCGImage _prefetchedImageThumbnail;                                 // _imageLock
    double _prefetchedImageLuminance = 0;                                 // _imageLock
    // The raw decoded images themselves: a KRTCGImage here is the decoded bitmap and its colour
    // space shared by reference, with no wrapper object around it, so the image queries hand
    // out the same pixels they keep.
    std::map<std::string, KRTCGImage> _backgroundImageIdentifierToImage;  // main thread
    std::map<std::string, double> _backgroundImageIdentifierToLuminance;  // main thread
    std::map<std::string, bool> _imageURLToTileRequired;                  // main thread; by URL text
    KRTCGImage _image;           // _imageLock
};
