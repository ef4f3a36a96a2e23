// The asset download service: a publisher puts assets of an asset type in a catalog; a device
// downloads the catalog, queries it for assets with given attributes, and downloads (installs)
// the assets it needs. Results are codes: 0, 10 and 14 are successes (done; nothing new; already
// there), any other code a failure; a query of a type whose catalog was never downloaded
// answers code 2. An asset in state 2 is installed.
//
// DirectoryAssetDownloadService is the service here: the publisher is a directory (one folder
// per asset type with a "catalog.json", an array of {"identifier", "attributes"}, and one
// folder per asset holding its files), the device's copies live under the user's data
// directory. Completions run on the service's serial queue. Thread-safe.
#pragma once

#include <cstdint>
#include <filesystem>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "Outside/Base/Error.h"
#include "Outside/Base/Value.h"
#include "Outside/Dispatch/Queue.h"

namespace outside::desktop {

inline constexpr std::int64_t kAssetResultSuccess = 0;
inline constexpr std::int64_t kAssetResultNothingNew = 10;
inline constexpr std::int64_t kAssetResultAlreadyInstalled = 14;
inline constexpr std::int64_t kAssetResultUnreachable = 1;
inline constexpr std::int64_t kAssetResultMissingCatalog = 2;
inline constexpr std::int64_t kAssetResultAssetNotFound = 15;
inline constexpr std::int64_t kAssetResultCopyFailed = 16;

inline constexpr std::int64_t kAssetStateNotInstalled = 1;
inline constexpr std::int64_t kAssetStateInstalled = 2;

// The attribute every asset carries: its content version (a number, higher is newer).
inline constexpr const char* kAssetContentVersionAttribute = "_ContentVersion";
inline constexpr const char* kAssetErrorDomain = "com.zantic.outside.AssetDownloadService";

bool isSuccessfulAssetResult(std::int64_t result);

struct AssetDownloadOptions {
    bool discretionary = true;
    bool allowsCellularAccess = false;
    std::optional<bool> allowsExpensiveAccess;  // none: the service's default
    bool requiresPowerPluggedIn = false;
};

class Asset {
public:
    virtual ~Asset() = default;
    virtual std::int64_t state() const = 0;
    virtual const Value::Dictionary& attributes() const = 0;
    // Where the installed asset's files are; none before it is installed.
    virtual std::optional<std::filesystem::path> localURL() const = 0;
    virtual void startDownload(const AssetDownloadOptions& options, std::function<void(std::int64_t result)> completion) = 0;
};
using AssetPtr = std::shared_ptr<Asset>;

class AssetQuery {
public:
    explicit AssetQuery(std::string assetType) : assetType_(std::move(assetType)) {}
    const std::string& assetType() const { return assetType_; }
    // Only assets whose attribute `key` is this string match.
    void addKeyValuePair(std::string key, std::string value) { filters_.emplace_back(std::move(key), std::move(value)); }
    const std::vector<std::pair<std::string, std::string>>& filters() const { return filters_; }

private:
    std::string assetType_;
    std::vector<std::pair<std::string, std::string>> filters_;
};

class AssetDownloadService {
public:
    using QueryCompletion = std::function<void(std::int64_t result, std::optional<Error> error, std::vector<AssetPtr> results)>;

    virtual ~AssetDownloadService() = default;
    virtual void downloadCatalog(const std::string& assetType, const AssetDownloadOptions& options,
                                 std::function<void(std::int64_t result)> completion) = 0;
    virtual void queryAssets(const AssetQuery& query, QueryCompletion completion) = 0;

    // The service of this session: publisher directory from $LUMORA_ASSET_PUBLISHER_DIR, else
    // <data home>/lumora/AssetPublisher; copies under <data home>/lumora/Assets.
    static std::shared_ptr<AssetDownloadService> shared();
};

class DirectoryAssetDownloadService : public AssetDownloadService, public std::enable_shared_from_this<DirectoryAssetDownloadService> {
public:
    static std::shared_ptr<DirectoryAssetDownloadService> make(std::filesystem::path publisherDirectory, std::filesystem::path installDirectory);

    void downloadCatalog(const std::string& assetType, const AssetDownloadOptions& options,
                         std::function<void(std::int64_t result)> completion) override;
    void queryAssets(const AssetQuery& query, QueryCompletion completion) override;

    // Copies one asset of the publisher to the device; the completion gets the result code.
    void downloadAsset(const std::string& assetType, const std::string& identifier, std::function<void(std::int64_t result)> completion);

private:
    std::int64_t installAsset(const std::string& assetType, const std::string& identifier);

    DirectoryAssetDownloadService(std::filesystem::path publisherDirectory, std::filesystem::path installDirectory);

    const std::filesystem::path publisherDirectory_;
    const std::filesystem::path installDirectory_;
    const dispatch::QueuePtr queue_;
};

}  // namespace outside::desktop
