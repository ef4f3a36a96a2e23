// Keeps two folders filled from the downloadable-asset service's background image assets:
// every available thumbnail (installed as soon as it is reported) and the full-size images the
// host asks for one at a time. Tells its delegate of installed thumbnails and of failures,
// answers which images are downloaded, and posts
// KRTBackgroundImageTidepackDidInstallBackgroundImageNotification for each installed image.
//
// Thread-safe: the delegate, the recorded assets and thumbnail installation live on `_queue`;
// the thumbnail names and download states sit behind a lock of their own (they are written on
// the main queue, the caller's thread and the asset service's thread).
#pragma once

#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <set>
#include <string>
#include <string_view>
#include <vector>

#include "Outside/Base/Error.h"
#include "Outside/Base/URL.h"
#include "Outside/Dispatch/Queue.h"
#include "Outside/Dispatch/Subscription.h"
#include "Outside/Velloway/StartPageBackgrounds/KRTTidepackController.h"

inline constexpr std::string_view KRTBackgroundImageTidepackDidInstallBackgroundImageNotification = "KRTBackgroundImageTidepackDidInstallBackgroundImage";
inline constexpr std::string_view KRTBackgroundImageTidepackFileNameKey = "FileName";
inline constexpr std::string_view KRTBackgroundImageAssetErrorDomain = "com.zantic.Panemoor.BackgroundImageAsset.ErrorDomain";

class KRTBackgroundImageAssetController;

class KRTBackgroundImageAssetControllerDelegate {
public:
    virtual ~KRTBackgroundImageAssetControllerDelegate() = default;
    virtual void backgroundImageAssetControllerDidInstallBackgroundImageThumbnailAtURL(KRTBackgroundImageAssetController&, const outside::URL&) = 0;
    virtual void backgroundImageAssetControllerDidFailCatalogDownload(KRTBackgroundImageAssetController&, const outside::Error&) = 0;
    virtual void backgroundImageAssetControllerDidFailDownload(KRTBackgroundImageAssetController&, const outside::Error&) = 0;
    virtual void backgroundImageAssetControllerDidFailLoad(KRTBackgroundImageAssetController&, const outside::Error&) = 0;
};

class KRTBackgroundImageAssetControllerProtocol {
public:
    virtual ~KRTBackgroundImageAssetControllerProtocol() = default;
    virtual std::shared_ptr<KRTBackgroundImageAssetControllerDelegate> delegate() const = 0;
    virtual void setDelegate(std::weak_ptr<KRTBackgroundImageAssetControllerDelegate> delegate) = 0;
};

class KRTBackgroundImageAssetController final : public KRTTidepackControllerDelegate,
                                                public KRTBackgroundImageAssetControllerProtocol,
                                                public std::enable_shared_from_this<KRTBackgroundImageAssetController> {
public:
    enum DownloadState : std::int64_t { notDownloaded = 0, downloading = 1, downloaded = 2 };
    using DownloadCompletion = std::function<void(std::optional<outside::URL> fileURL, std::optional<outside::Error> error)>;

    static std::string tidepackType() { return "com.zantic.Tidepack.LumoraBackgroundImage"; }
    // The names in the downloaded background image folder.
    static std::set<std::string> tidepackBackgroundImageNamesOnDisk();
    // The same list under the name the start page background manager asks for it by; it only
    // forwards to the controller's own name above.
    static std::set<std::string> rivariDidadBackgroundImageNamesOnDisk() { return tidepackBackgroundImageNamesOnDisk(); }

    // Over a new KRTTidepackController (a week between updates, at least three minutes).
    static std::shared_ptr<KRTBackgroundImageAssetController> init();
    static std::shared_ptr<KRTBackgroundImageAssetController> initWithTidepackController(std::shared_ptr<KRTTidepackControllerProtocol> assetController);

    void downloadTidepackBackgroundImage(const std::string& fileName, DownloadCompletion completionHandler);
    std::int64_t downloadStateForFileName(const std::string& fileName) const;
    // The thumbnail names, case-insensitively descending.
    std::vector<std::string> fileNames() const;
    std::shared_ptr<KRTBackgroundImageAssetControllerDelegate> delegate() const override;
    void setDelegate(std::weak_ptr<KRTBackgroundImageAssetControllerDelegate> delegate) override;
    // Returns once the work queued before it has run.
    void savePendingChangesBeforeTermination();
    // Run at creation on internal installations: removes the placeholder thumbnail once.
    static void _removePlaceholderTidepackIfNeeded();

    // KRTTidepackControllerDelegate
    void tidepackControllerWillPerformQuery(KRTTidepackControllerProtocol&, KRTTidepackQuery& query) override;
    void tidepackControllerDidBecomeAvailable(KRTTidepackControllerProtocol&, const outside::URL& localURL,
                                              const outside::Value::Dictionary& attributes) override;
    void tidepackControllerDidDownload(KRTTidepackControllerProtocol&, const outside::URL& localURL,
                                       const outside::Value::Dictionary& attributes) override;
    void tidepackControllerDidFailCatalogDownload(KRTTidepackControllerProtocol&, const outside::Error& error) override;
    void tidepackControllerDidFailDownload(KRTTidepackControllerProtocol&, const outside::Error& error) override;
    void tidepackControllerDidFailRetrieve(KRTTidepackControllerProtocol&, const outside::Error& error) override;

    KRTBackgroundImageAssetController() = default;

private:
    void recordAsset(const outside::URL& localURL, const outside::Value::Dictionary& attributes);
    void _sendBackgroundImageThumbnailAssetsToDelegateIfPossible();
    void _sendBackgroundImageThumbnailAssetsToDelegate(const std::shared_ptr<KRTBackgroundImageAssetControllerDelegate>& delegate);
    static bool _saveAssetAtURL(const outside::URL& source, const outside::URL& destination);
    void setDownloadState(const std::string& fileName, std::int64_t state);
    std::shared_ptr<KRTBackgroundImageAssetControllerDelegate> currentDelegate() const;

    outside::dispatch::QueuePtr _queue;
    std::shared_ptr<KRTTidepackControllerProtocol> _assetController;
    std::weak_ptr<KRTBackgroundImageAssetControllerDelegate> _delegate;                                 // set on _queue; stateLock_
    std::map<std::string, std::pair<outside::URL, outside::Value::Dictionary>> _assetURLToAttributes;  // _queue; by URL text
    mutable std::mutex stateLock_;
    std::vector<std::string> _fileNames;                                   // stateLock_; each name once
    std::map<std::string, std::int64_t> _imageNamesToDownloadStates;       // stateLock_
    outside::Subscription installedObservation_;
};
