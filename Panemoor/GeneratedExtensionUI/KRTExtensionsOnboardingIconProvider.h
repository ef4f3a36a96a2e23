// The app icons of six store extensions for the extensions onboarding fan: the store's media
// service is asked once for an editorial list, the artwork addresses of its first six apps that
// offer one are downloaded at once (each body bounded, each download under a deadline), the PNG
// data is kept on disk for 7 days (icon1.png ... icon6.png, owner-only, and the download time
// in the browser's defaults), and the icons rendered for a display scale are kept in memory
// per scale for the process.
//
// Nothing is surfaced but none: each failure is one line in the onboarding log. A set of fewer
// than six icons serves the request that got it but is never written to disk.
//
// State and the public operations belong to the main queue; network, file and decoding work
// runs on the background processing queue (one serial queue for the process). Completions run
// on the main queue.
#pragma once

#include <chrono>
#include <cstdint>
#include <filesystem>
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <string_view>
#include <vector>

#include "Outside/Base/Defaults.h"
#include "Outside/Base/URL.h"
#include "Outside/Base/URLSession.h"
#include "Outside/Base/Value.h"
#include "Outside/Desktop/StoreMediaService.h"
#include "Outside/Dispatch/Queue.h"
#include "Outside/Imaging/Geometry.h"
#include "Outside/Imaging/Image.h"

struct OnboardingExtensionIconLimits {
    // Each icon's body; a larger one fails the download.
    std::size_t maximumIconBytes = std::size_t{2} << 20;
    std::chrono::milliseconds silenceTimeout = std::chrono::seconds(15);
    // The longest one icon's download may take as a whole.
    std::chrono::milliseconds deadline = std::chrono::seconds(30);
    // A PNG declaring more pixels a side than this is not decoded.
    int maximumImageSide = 4096;
};

struct OnboardingExtensionIconEnvironment {
    // The store's media service; the shared one (none on this desktop unless a host
    // installed one) when null.
    std::shared_ptr<outside::desktop::StoreMediaService> storeMedia;
    // The browser's defaults when null.
    std::shared_ptr<outside::Defaults> defaults;
    // cacheDirectoryURL() when none.
    std::optional<std::filesystem::path> cacheDirectory;
    OnboardingExtensionIconLimits limits;
    // Certificates the icon downloads trust beside the system's (tests).
    std::optional<std::filesystem::path> additionalCertificateAuthorityFile;
};

class KRTExtensionsOnboardingIconProvider : public std::enable_shared_from_this<KRTExtensionsOnboardingIconProvider> {
public:
    using Artwork = std::optional<std::vector<outside::imaging::ImagePtr>>;
    using Blocks = std::optional<std::vector<outside::Data>>;

    static constexpr int expectedIconCount = 6;
    static constexpr outside::imaging::Size iconSize{256, 256};
    static constexpr double cacheLifetimeSeconds = 604800;  // 7 days
    static constexpr std::string_view kCachedIconDownloadTimeKey = "CachedExtensionOnboardingIconDownloadTime";

    // The store request.
    static constexpr std::int64_t kMediaTaskType = 5;
    static constexpr std::string_view kClientIdentifier = "com.zantic.MobileLumora.Extensions";
    static constexpr std::string_view kClientVersion = "1";
    static constexpr std::string_view kEditorialListIdentifier = "1377753262";
    static constexpr std::string_view kIncludedResultKey = "canvas";

    using Limits = OnboardingExtensionIconLimits;
    using Environment = OnboardingExtensionIconEnvironment;

    // The process's provider: its own one, made on first use with the default environment,
    // unless a host (or a test) set another; setting none brings its own one back.
    static std::shared_ptr<KRTExtensionsOnboardingIconProvider> shared();
    static void setShared(std::shared_ptr<KRTExtensionsOnboardingIconProvider> provider);
    static std::shared_ptr<KRTExtensionsOnboardingIconProvider> make(Environment environment = {});
    virtual ~KRTExtensionsOnboardingIconProvider() = default;

    // <cache home>/com.zantic.Lumora/OnboardingExtensionIconCache.
    static const std::filesystem::path& cacheDirectoryURL();
    // icon1.png ... icon6.png in the provider's cache folder, in order.
    std::vector<std::filesystem::path> cachedArtworkFileURLs() const;
    // The time of the last complete cache write; none when there is none.
    std::optional<outside::Date> cachedIconDownloadTime() const;

    // The cache holds six files written less than 7 days ago (a time after now counts as fresh).
    virtual bool hasCachedArtworkFiles();
    // The images rendered for exactly this scale, or none. A scale that is not a positive
    // number gives none here and from getProcessedArtwork, which then does no work.
    virtual Artwork cachedProcessedArtwork(double displayScale);
    // The icons for a display scale: from memory, else the disk cache, else the store. Answers
    // on the main queue: the artwork, or none when it could not be had.
    virtual void getProcessedArtwork(double displayScale, std::function<void(Artwork)> completion);

    // The artwork addresses of an editorial item: the apps of its first canvas entry that has a
    // list of contents, those with artwork, at most six, in order. None when the item has no
    // such entry or no app gives an address.
    static std::optional<std::vector<outside::URL>> parseIconURLs(const outside::Value& editorialItem);

    // The queue of the background work, one for the process.
    static const outside::dispatch::QueuePtr& backgroundProcessingActor();

protected:
    // A provider of another source (a test's) is made through its own subclass.
    explicit KRTExtensionsOnboardingIconProvider(Environment environment);

private:

    struct DownloadTask {
        bool finished = false;
        Blocks result;
        std::vector<std::function<void(Blocks)>> waiters;
    };

    bool allCachedArtworkFilesExist() const;
    outside::Defaults& defaults() const;
    void getUnprocessedArtwork(std::function<void(Blocks)> completion);
    void joinOrStartDownload(std::function<void(Blocks)> completion);
    void removeCachedArtwork(std::function<void()> then);
    // Background queue from here on.
    void downloadIcons(std::function<void(Blocks)> completion);
    void performMediaRequest(std::function<void(std::optional<outside::desktop::StoreMediaResult>)> completion);
    void downloadIconData(std::vector<outside::URL> urls, std::function<void(outside::Result<std::vector<outside::Data>>)> completion);
    outside::Status writeArtworkToCache(const std::vector<outside::Data>& blocks);
    std::vector<outside::imaging::ImagePtr> processArtwork(const std::vector<outside::Data>& blocks, double scale) const;

    Environment environment_;
    std::filesystem::path cacheDirectory_;
    std::shared_ptr<outside::URLSession> session_;
    std::shared_ptr<DownloadTask> downloadTask_;
    std::map<double, std::vector<outside::imaging::ImagePtr>> inMemoryProcessedArtworkCache_;
};
