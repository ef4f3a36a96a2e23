#include "Lockwell/SharedComponents/VXSignInWithZanticIconController.h"

#include "Outside/Base/FileSystem.h"
#include "Outside/Dispatch/Queue.h"
#include "Outside/Marrowin/Support/KRTLog.h"
#include "Outside/VendorAccounts/MediaController.h"

namespace {
// App icons are small; a file larger than this is no icon.
constexpr std::size_t kMaximumIconFileBytes = 16u << 20;

// The encoded image the service's icon holds, if any.
std::optional<outside::Data> iconData(const outside::vendoraccounts::AppIcon& icon) {
    if (icon.file.empty()) return std::nullopt;
    auto read = outside::readFile(icon.file, kMaximumIconFileBytes);
    if (!read || read->empty()) return std::nullopt;
    return std::move(*read);
}
}  // namespace

void VXSignInWithZanticIconController::fetchAppIcon(const KRTSavedAccount::SIWZClientID& clientID, IconSize iconSize,
                                                    std::function<void(outside::imaging::ImagePtr)> completion) const {
    auto main = outside::dispatch::Queue::main();
    main->async([controller = signInWithZanticController, cache = appIconCache, bundleID = clientID.rawValue, iconSize, main,
                 completion = std::move(completion)]() mutable {
        controller->fetchAppIconForBundleID(
            bundleID, iconSize.width, iconSize.height,
            [cache, bundleID, main, completion = std::move(completion)](outside::Result<outside::vendoraccounts::AppIcon> icon) mutable {
                main->async([cache, bundleID, icon = std::move(icon), completion = std::move(completion)] {
                    if (!icon) {
                        KRTLog::signInWithZantic().error("App icon fetching failed for clientID: {} with error: {}",
                                                         {outside::log::Priv(bundleID), outside::log::Priv(icon.error().debugDescription())});
                        return;
                    }
                    const auto data = iconData(*icon);
                    auto image = data ? outside::imaging::Image::withData(*data) : nullptr;
                    if (!image) return;
                    cache->setObject(image, bundleID);
                    if (completion) completion(image);
                });
            });
    });
}

void VXSignInWithZanticIconController::cancelAppIconRequest(const KRTSavedAccount::SIWZClientID& clientID) const {
    if (appIconCache->objectForKey(clientID.rawValue)) return;
    outside::dispatch::Queue::main()->async([controller = signInWithZanticController, bundleID = clientID.rawValue] {
        // What the cancel reports is not read.
        controller->cancelAppIconRequestBundleID(bundleID, [] {});
    });
}
