// The vendor account service's app icons: the icon of an app, by bundle identifier, at a size
// in points, as the desktop's icon themes draw it. A request answers once, on the media queue
// ("com.zantic.outside.VendorAccounts.media"): the icon, IconNotFound when the desktop has
// none, or IconCancelled when its bundle identifier's requests were cancelled before it ran.
//
// Thread-safe; one shared instance per process (tests may replace it). Always owned by a
// shared pointer: a request keeps its controller until it has answered.
#pragma once

#include <filesystem>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <string>

#include "Outside/Base/Result.h"
#include "Outside/VendorAccounts/VendorAccountStore.h"

namespace outside::vendoraccounts {

struct AppIconSize {
    double width = 0;
    double height = 0;
    bool operator==(const AppIconSize&) const = default;
};

struct AppIcon {
    std::filesystem::path file;
    double pointWidth = 0;
    double pointHeight = 0;
};

class MediaController : public std::enable_shared_from_this<MediaController> {
public:
    using IconCompletion = std::function<void(Result<AppIcon>)>;

    virtual ~MediaController() = default;
    static std::shared_ptr<MediaController> shared();
    static void setShared(std::shared_ptr<MediaController> controller);

    virtual void appIconForBundleID(std::string bundleID, AppIconSize size, IconCompletion completion);
    // Cancels the requests for `bundleID` not yet answered; `completion` runs once they are.
    virtual void cancelAppIconRequestForBundleID(std::string bundleID, std::function<void()> completion);

private:
    std::mutex mutex_;
    std::map<std::string, std::uint64_t> cancellations_;  // guarded by mutex_
};

}  // namespace outside::vendoraccounts
