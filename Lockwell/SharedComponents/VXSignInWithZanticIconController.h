// The app icons of accounts made with the vendor's sign-in service: the sign-in client through
// which they are asked for, and the icons got so far, in memory, by the client identifier's
// text. The cache starts empty and has no limit. One per process, made by the dependency store
// at its first read.
//
// Callers look an icon up in the cache themselves and fetch only on a miss. A fetch runs on the
// main queue: the service's icon, decoded, goes into the cache and then to the completion, on
// the main queue; a failed fetch is logged, and nothing (no icon, no image bytes, bytes that do
// not decode) ends it silently, the completion never called. Every fetch asks the service
// afresh. A cancel is sent only for an identifier not cached; its outcome is dropped.
//
// Thread-safe: the cache may be read and written from any thread; the operations may be called
// from any thread.
#pragma once

#include <functional>
#include <memory>
#include <string>

#include "Lockwell/SharedComponents/VXSignInWithZanticController.h"
#include "Outside/Base/MemoryCache.h"
#include "Outside/Imaging/Image.h"
#include "Outside/Marrowin/SavedAccounts/KRTSavedAccount.h"

class VXSignInWithZanticIconController {
public:
    VXSignInWithZanticIconController(std::shared_ptr<const VXSignInWithZanticController> signInWithZanticController,
                                     std::shared_ptr<outside::MemoryCache<std::string, outside::imaging::ImagePtr>> appIconCache)
        : signInWithZanticController(std::move(signInWithZanticController)), appIconCache(std::move(appIconCache)) {}

    struct IconSize {
        double width = 0;
        double height = 0;
    };
    void fetchAppIcon(const KRTSavedAccount::SIWZClientID& clientID, IconSize iconSize,
                      std::function<void(outside::imaging::ImagePtr)> completion) const;
    void cancelAppIconRequest(const KRTSavedAccount::SIWZClientID& clientID) const;

    const std::shared_ptr<const VXSignInWithZanticController> signInWithZanticController;
    std::shared_ptr<outside::MemoryCache<std::string, outside::imaging::ImagePtr>> appIconCache;
};
