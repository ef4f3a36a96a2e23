// The application store's media service, as the code that searches the store's catalog uses
// it: the configuration bag of catalog requests (the catalog host, the store front's country
// code, read by key and answered later) and the sending of one catalog request with the store's
// authorization for the active store account, answered with the parsed media result.
//
// This desktop has no application store: there is no shared service unless the host program
// installs one, so a catalog search fails as it does without a bag. Tests install their own.
//
// Implementations answer on any thread; shared() and setShared() are thread-safe.
#pragma once

#include <functional>
#include <memory>
#include <optional>
#include <string>

#include "Outside/Base/Error.h"
#include "Outside/Base/Result.h"
#include "Outside/Base/URL.h"
#include "Outside/Base/Value.h"

namespace outside::desktop {

class StoreMediaBag {
public:
    virtual ~StoreMediaBag();
    // The string value of `key`, or the error the bag met.
    virtual void stringForKey(std::string key, std::function<void(Result<std::string>)> completion) = 0;
};

// What one catalog request gave: the response dictionary of the media result, when it had one.
struct StoreMediaResult {
    std::optional<Value> responseDictionary;
};

class StoreMediaService {
public:
    virtual ~StoreMediaService();
    // The bag of catalog requests; null when the store has none (no store account, no store).
    virtual std::shared_ptr<StoreMediaBag> catalogBag() = 0;
    // Sends a GET of `url` through a session of the service, authorized with a media token made
    // under `clientIdentifier` and `bag` for the active store account. `finish` runs once, with
    // a result, an error, or (a service fault) neither.
    virtual void performCatalogRequest(const URL& url, const std::string& clientIdentifier, const std::shared_ptr<StoreMediaBag>& bag,
                                       std::function<void(std::optional<StoreMediaResult>, std::optional<Error>)> finish) = 0;

    // The service the host installed; null on this desktop otherwise.
    static std::shared_ptr<StoreMediaService> shared();
    static void setShared(std::shared_ptr<StoreMediaService> service);
};

}  // namespace outside::desktop
