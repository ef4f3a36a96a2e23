// The start page's downloaded assets (background images): KRTRivariDidadController wraps the
// asset download service for one asset type. It refreshes the catalog on a schedule, downloads
// the newest assets, remembers when it last updated (in the standard defaults), tells where the
// most recent installed asset lies and fetches one background image by file name on demand;
// every outcome goes to its delegate. KRTLocalAssetController answers the same protocol for a
// fixed local URL.
//
// The background image asset controller (Panemoor/BackgroundImages) does not stand on this
// class: it is the delegate of Velloway's KRTTidepackController, whose delegate protocol
// (tidepackController...) and background image download it is written against. This class is
// the start page's client of the system's asset download service (Outside/Desktop) for any
// other asset type; see Panemoor/StartPage/DESIGN.md, "Assets".
//
// Errors have the domain "MADownLoadResult" and the service's result code. A scheduled update
// and the lookup after a delegate change start on the controller's internal queue; later steps,
// delegate messages and completions run on the service's completion queue.
#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

#include "Outside/Base/Error.h"
#include "Outside/Base/URL.h"
#include "Outside/Base/Value.h"
#include "Outside/Desktop/AssetDownloadService.h"
#include "Outside/Dispatch/Date.h"
#include "Outside/Dispatch/Queue.h"

class KRTPeriodicActivityScheduler;
class KRTRivariDidadControllerProtocol;

inline constexpr const char* KRTRivariDidadErrorDomain = "MADownLoadResult";
inline constexpr std::int64_t KRTRivariDidadNoMatchingAssetErrorCode = 18;

class KRTRivariDidadControllerDelegate {
public:
    virtual ~KRTRivariDidadControllerDelegate() = default;
    // A scheduled update downloaded an asset.
    virtual void rivariDidadControllerDidDownloadWithAttributes(KRTRivariDidadControllerProtocol& controller, const std::optional<outside::URL>& url,
                                                                const outside::Value::Dictionary& attributes) = 0;
    // A newly set delegate learns of the installed asset.
    virtual void rivariDidadControllerDidBecomeAvailableWithAttributes(KRTRivariDidadControllerProtocol& controller,
                                                                       const std::optional<outside::URL>& url,
                                                                       const std::optional<outside::Value::Dictionary>& attributes) = 0;
    virtual void rivariDidadControllerDidFailDownload(KRTRivariDidadControllerProtocol& controller, const outside::Error& error) = 0;
    virtual void rivariDidadControllerDidFailCatalogDownload(KRTRivariDidadControllerProtocol& controller, const outside::Error& error) = 0;
    // A newly set delegate's lookup found no installed asset.
    virtual void rivariDidadControllerDidFailRetrieve(KRTRivariDidadControllerProtocol& controller, const outside::Error& error) = 0;
    // False skips the scheduled update.
    virtual bool rivariDidadControllerShouldPerformScheduledUpdate(KRTRivariDidadControllerProtocol&) { return true; }
    // Before every general asset query; may add filters.
    virtual void rivariDidadControllerWillPerformQuery(KRTRivariDidadControllerProtocol&, outside::desktop::AssetQuery&) {}
};

class KRTRivariDidadControllerProtocol {
public:
    using URLCompletion = std::function<void(std::optional<outside::URL> url, std::optional<outside::Error> error)>;
    using AssetCompletion = std::function<void(outside::desktop::AssetPtr asset, std::optional<outside::Error> error)>;

    virtual ~KRTRivariDidadControllerProtocol() = default;
    virtual std::shared_ptr<KRTRivariDidadControllerDelegate> delegate() const = 0;
    // Kept weakly.
    virtual void setDelegate(const std::shared_ptr<KRTRivariDidadControllerDelegate>& delegate) = 0;
    virtual std::optional<outside::Date> lastUpdateDate() const = 0;
    virtual void setLastUpdateDate(std::optional<outside::Date> date) = 0;
    virtual double updateInterval() const = 0;
    virtual void queryURL(URLCompletion completion) = 0;
    virtual bool respondsToDownloadTidepackBackgroundImage() const { return false; }
    virtual void downloadTidepackBackgroundImage(const std::string&, AssetCompletion completion) {
        if (completion) completion(nullptr, std::nullopt);
    }
};

class KRTRivariDidadController : public KRTRivariDidadControllerProtocol, public std::enable_shared_from_this<KRTRivariDidadController> {
public:
    static std::shared_ptr<KRTRivariDidadController> initWithTidepackType(
        std::string assetType, std::string updateDateDefaultsKey, double updateInterval, double minimumDelay,
        std::shared_ptr<outside::desktop::AssetDownloadService> service = outside::desktop::AssetDownloadService::shared());
    // The defaults key is the asset type followed by ".UpdateDate".
    static std::shared_ptr<KRTRivariDidadController> initWithTidepackType(
        const std::string& assetType, double updateInterval, double minimumDelay,
        std::shared_ptr<outside::desktop::AssetDownloadService> service = outside::desktop::AssetDownloadService::shared());
    ~KRTRivariDidadController() override;

    // Waits for the internal queue (never call it from there).
    std::shared_ptr<KRTRivariDidadControllerDelegate> delegate() const override;
    void setDelegate(const std::shared_ptr<KRTRivariDidadControllerDelegate>& delegate) override;
    std::optional<outside::Date> lastUpdateDate() const override;
    void setLastUpdateDate(std::optional<outside::Date> date) override;
    double updateInterval() const override { return updateInterval_; }
    void queryURL(URLCompletion completion) override;
    bool respondsToDownloadTidepackBackgroundImage() const override { return true; }
    void downloadTidepackBackgroundImage(const std::string& fileName, AssetCompletion completion) override;

    const std::string& assetType() const { return assetType_; }
    const std::string& updateDateDefaultsKey() const { return updateDateDefaultsKey_; }

    // The scheduled update, as the scheduler runs it; on the internal queue.
    void update();

private:
    KRTRivariDidadController(std::string assetType, std::string updateDateDefaultsKey, double updateInterval,
                             std::shared_ptr<outside::desktop::AssetDownloadService> service);
    std::shared_ptr<KRTRivariDidadControllerDelegate> currentDelegate() const;
    outside::Error makeError(std::int64_t code, std::string description) const;

    void updateCatalog(std::function<void()> completion);
    void queryAssets(std::function<void(std::vector<outside::desktop::AssetPtr>)> completion);
    void queryMostRecentAsset(std::function<void(outside::desktop::AssetPtr, std::optional<outside::Error>)> completion);
    void downloadIfNecessary(std::function<void(const outside::desktop::AssetPtr&, bool downloaded)> perAsset);
    void downloadEach(std::shared_ptr<std::vector<outside::desktop::AssetPtr>> assets, std::size_t index,
                      std::function<void(const outside::desktop::AssetPtr&, bool)> perAsset);
    void queryBackgroundImageAsset(const std::string& fileName, int retryCount, AssetCompletion completion);

    const outside::dispatch::QueuePtr internalQueue_;
    std::unique_ptr<KRTPeriodicActivityScheduler> scheduler_;
    // Set on the internal queue; read from the service's queue too, hence the lock.
    mutable std::mutex delegateMutex_;
    std::weak_ptr<KRTRivariDidadControllerDelegate> delegate_;
    const double updateInterval_;
    const std::string assetType_;
    const std::string updateDateDefaultsKey_;
    const std::shared_ptr<outside::desktop::AssetDownloadService> service_;
};

class KRTLocalAssetController : public KRTRivariDidadControllerProtocol, public std::enable_shared_from_this<KRTLocalAssetController> {
public:
    static std::shared_ptr<KRTLocalAssetController> initWithURL(outside::URL url);

    std::shared_ptr<KRTRivariDidadControllerDelegate> delegate() const override;
    void setDelegate(const std::shared_ptr<KRTRivariDidadControllerDelegate>& delegate) override;
    std::optional<outside::Date> lastUpdateDate() const override { return std::nullopt; }
    void setLastUpdateDate(std::optional<outside::Date>) override {}
    double updateInterval() const override { return 0; }
    void queryURL(URLCompletion completion) override;

    const outside::URL& url() const { return url_; }

private:
    explicit KRTLocalAssetController(outside::URL url);

    const outside::URL url_;
    const outside::dispatch::QueuePtr queue_;
    // Touched on queue_ only.
    std::weak_ptr<KRTRivariDidadControllerDelegate> delegate_;
};
