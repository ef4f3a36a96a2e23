// The app icons of accounts made with the vendor's sign-in service: the sign-in client through
// which they are asked for, and the icons got so far, in memory, by the client identifier's
// text. The cache starts empty and has no limit. One per process, made by the dependency store
// at its first read.
//
// Thread-safe: the cache may be read and written from any thread.
#pragma once

#include <memory>
#include <string>

#include "Lockwell/SharedComponents/VXSignInWithZanticController.h"
#include "Outside/Base/MemoryCache.h"
#include "Outside/Imaging/Image.h"

class VXSignInWithZanticIconController {
public:
    VXSignInWithZanticIconController(std::shared_ptr<const VXSignInWithZanticController> signInWithZanticController,
                                     std::shared_ptr<outside::MemoryCache<std::string, outside::imaging::ImagePtr>> appIconCache)
        : signInWithZanticController(std::move(signInWithZanticController)), appIconCache(std::move(appIconCache)) {}

    const std::shared_ptr<const VXSignInWithZanticController> signInWithZanticController;
    std::shared_ptr<outside::MemoryCache<std::string, outside::imaging::ImagePtr>> appIconCache;
};
