// The client of the vendor's downloadable-asset service for one asset type: the interface the
// start page's asset owners talk to, its delegate, queries and assets.
//
// This machine has no such service. KRTTidepackController stands in for it over a local
// catalogue folder (see its comment); owners are written against KRTTidepackControllerProtocol.
#pragma once

#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "Outside/Base/Error.h"
#include "Outside/Base/URL.h"
#include "Outside/Base/Value.h"
#include "Outside/Dispatch/Queue.h"
#include <filesystem>

// The conditions assets must meet: attribute name to the value it must hold.
struct KRTTidepackQuery {
    std::map<std::string, std::string> conditions;
    void addKeyValuePair(std::string key, std::string value) { conditions[std::move(key)] = std::move(value); }
    bool matches(const outside::Value::Dictionary& attributes) const;
};

// One published asset: its attributes and, once installed, the local folder holding its files.
struct KRTTidepackAsset {
    outside::Value::Dictionary attributes;
    std::optional<outside::URL> localURL;
    std::int64_t contentVersion = 0;
    bool isInstalled() const { return localURL.has_value(); }
};

class KRTTidepackControllerProtocol;

class KRTTidepackControllerDelegate {
public:
    virtual ~KRTTidepackControllerDelegate() = default;
    virtual bool tidepackControllerShouldPerformScheduledUpdate(KRTTidepackControllerProtocol&) { return true; }
    virtual void tidepackControllerWillPerformQuery(KRTTidepackControllerProtocol&, KRTTidepackQuery&) {}
    virtual void tidepackControllerDidBecomeAvailable(KRTTidepackControllerProtocol&, const outside::URL& localURL,
                                                      const outside::Value::Dictionary& attributes) = 0;
    virtual void tidepackControllerDidDownload(KRTTidepackControllerProtocol&, const outside::URL& localURL,
                                               const outside::Value::Dictionary& attributes) = 0;
    virtual void tidepackControllerDidFailCatalogDownload(KRTTidepackControllerProtocol&, const outside::Error&) = 0;
    virtual void tidepackControllerDidFailDownload(KRTTidepackControllerProtocol&, const outside::Error&) = 0;
    virtual void tidepackControllerDidFailRetrieve(KRTTidepackControllerProtocol&, const outside::Error&) = 0;
};

class KRTTidepackControllerProtocol {
public:
    using DownloadCompletion = std::function<void(std::optional<KRTTidepackAsset> asset, std::optional<outside::Error> error)>;
    virtual ~KRTTidepackControllerProtocol() = default;
    virtual std::shared_ptr<KRTTidepackControllerDelegate> delegate() const = 0;
    virtual void setDelegate(std::weak_ptr<KRTTidepackControllerDelegate> delegate) = 0;
    // The full-size asset whose "FileName" is `fileName`, installed first when needed.
    virtual void downloadTidepackBackgroundImage(const std::string& fileName, DownloadCompletion completionHandler) = 0;
};

// The stand-in: the catalogue of `type` is the folder <catalogue>/<type>, one sub-folder per
// asset holding its files and "Attributes.json" (string attributes, and "ContentVersion" as a
// number). "Downloading" an asset copies its folder into <installed>/<type>/<asset>, owner-only.
// The last update date is kept in the standard defaults under "<type>.UpdateDate"; the update
// runs every interval, counted from that date, at the earliest after the minimum delay.
class KRTTidepackController final : public KRTTidepackControllerProtocol, public std::enable_shared_from_this<KRTTidepackController> {
public:
    // None for an empty type or an interval under the minimum delay.
    static std::shared_ptr<KRTTidepackController> initWithTidepackType(std::string type, double updateInterval, double minimumDelay);
    // Where the catalogue and the installed assets lie (set before the first controller; the
    // defaults are folders under the browser's data directory).
    static void setFoldersForTesting(std::filesystem::path catalogue, std::filesystem::path installed);

    std::shared_ptr<KRTTidepackControllerDelegate> delegate() const override;
    void setDelegate(std::weak_ptr<KRTTidepackControllerDelegate> delegate) override;
    void downloadTidepackBackgroundImage(const std::string& fileName, DownloadCompletion completionHandler) override;
    double updateInterval() const { return updateInterval_; }
    // The periodic update: catalogue, query, installation of what is missing, reports.
    void performScheduledUpdate();

    KRTTidepackController(std::string type, double updateInterval);

private:
    std::vector<KRTTidepackAsset> query(const KRTTidepackQuery& query, std::optional<outside::Error>& error) const;
    std::optional<KRTTidepackAsset> install(const KRTTidepackAsset& asset, std::optional<outside::Error>& error) const;
    void scheduleUpdate(double seconds);

    std::string type_;
    double updateInterval_;
    outside::dispatch::QueuePtr internalQueue_;
    std::weak_ptr<KRTTidepackControllerDelegate> delegate_;  // internal queue
};
