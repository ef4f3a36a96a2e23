// The application store's media service, as the code that searches the store's catalog uses
// it: the configuration bag of catalog requests (the catalog host, the store front's country
// code, read by key and answered later) and the sending of one catalog request with the store's
// authorization for the active store account, answered with the parsed media result. Media
// tasks ask for items by identifier (an editorial list, say) with the related results named,
// and an artwork object turns a response's artwork dictionary into an image's address.
//
// This desktop has no application store: there is no shared service unless the host program
// installs one, so a catalog search fails as it does without a bag. Tests install their own;
// StoreMediaHTTPService (StoreMediaHTTPService.h) performs media tasks against a configured
// address.
//
// Implementations answer on any thread; shared() and setShared() are thread-safe.
#pragma once

#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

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

// What one catalog request or media task gave: the response dictionary of the media result,
// when it had one.
struct StoreMediaResult {
    std::optional<Value> responseDictionary;
    // The response's data items: its "data" value when that is an array; none otherwise.
    std::optional<Value::Array> responseDataItems() const;
};

// A bag profile and its version, as the service names them for a kind of request.
struct StoreMediaBagProfile {
    std::string profile;
    std::string profileVersion;
};

// One media task: items of the store by identifier, with the related results to include.
struct StoreMediaTask {
    std::int64_t type = 0;
    std::string clientIdentifier;
    std::string clientVersion;
    std::shared_ptr<StoreMediaBag> bag;
    std::vector<std::string> itemIdentifiers;
    std::vector<std::string> includedResultKeys;
};

enum class StoreArtworkCropStyle { iconMask };
enum class StoreArtworkFormat { png };

// An artwork dictionary of a media response: a "url" template whose "{width}", "{height}",
// "{crop}" and "{format}" stand for what is asked ("icon-mask", "png").
class StoreArtwork {
public:
    explicit StoreArtwork(Value::Dictionary dictionary) : dictionary_(std::move(dictionary)) {}
    // The image's address for a size in pixels; none without a template, or when the template
    // gives no absolute http or https URL with a host.
    std::optional<URL> url(int width, int height, StoreArtworkCropStyle crop, StoreArtworkFormat format) const;

private:
    Value::Dictionary dictionary_;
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

    // The bag profile the service names for media tasks; none when it names none (the default).
    virtual std::optional<StoreMediaBagProfile> mediaTaskBagProfile() { return std::nullopt; }
    // The bag of a profile; null when there is none (the default).
    virtual std::shared_ptr<StoreMediaBag> bagForProfile(const StoreMediaBagProfile&) { return nullptr; }
    // Performs a media task. `finish` runs once, with a result, an error, or (a service fault)
    // neither; a service without media tasks (the default) finishes with an error.
    virtual void performMediaTask(StoreMediaTask task, std::function<void(std::optional<StoreMediaResult>, std::optional<Error>)> finish);

    // The service the host installed; null on this desktop otherwise.
    static std::shared_ptr<StoreMediaService> shared();
    static void setShared(std::shared_ptr<StoreMediaService> service);
};

}  // namespace outside::desktop
