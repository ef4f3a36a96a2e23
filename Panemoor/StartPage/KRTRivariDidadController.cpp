/*
 * Keeps the assets of one type up to date through the download service and reports results to a
 * weakly held delegate; a second, small controller gives the same interface to a fixed URL. A
 * scheduled update runs as a chain of callbacks: refresh the catalog, query the assets, then
 * download the missing ones one by one, storing the update date along the way. The callbacks hold
 * the controller strongly, so it lives until a running chain ends, while the scheduler holds it
 * weakly. Lookups share one query that sorts by content version, newest first, and later steps
 * rely on that order. The delegate is read from several queues, so it sits behind a mutex that
 * must not be held while other methods are called.
 */
#include "Panemoor/StartPage/KRTRivariDidadController.h"

#include <algorithm>

#include "Outside/Base/Defaults.h"
#include "Outside/Base/LocalizedFormat.h"
#include "Outside/Velloway/Scheduling/KRTPeriodicActivityScheduler.h"

namespace desktop = outside::desktop;

namespace {

// What the service is asked for: never discretionary, over cellular, whatever the power.
desktop::AssetDownloadOptions catalogOptions() {
    desktop::AssetDownloadOptions options;
    options.discretionary = false;
    options.allowsCellularAccess = true;
    options.requiresPowerPluggedIn = false;
    return options;
}

// Same as for the catalog, but expensive networks are explicitly allowed too; the catalog request
// leaves that option at its default.
desktop::AssetDownloadOptions assetOptions() {
    auto options = catalogOptions();
    options.allowsExpensiveAccess = true;
    return options;
}

// A missing or non-numeric version counts as 0, so such an asset sorts behind those with a
// positive version.
double contentVersion(const desktop::AssetPtr& asset) {
    auto found = asset->attributes().find(desktop::kAssetContentVersionAttribute);
    if (found == asset->attributes().end()) return 0;
    return found->second.asDouble().value_or(0);
}

// Highest version first. The sort is stable, so versions 3, 7, 7 become 7, 7, 3 with the two
// sevens in the order the service gave them.
void sortByContentVersion(std::vector<desktop::AssetPtr>& assets) {
    std::stable_sort(assets.begin(), assets.end(), [](const auto& a, const auto& b) { return contentVersion(a) > contentVersion(b); });
}

// Gives nullopt for a null asset as well as for one without a local path.
std::optional<outside::URL> localURLOf(const desktop::AssetPtr& asset) {
    auto path = asset ? asset->localURL() : std::nullopt;
    return path ? outside::URL::fileURL(*path, true) : std::nullopt;
}

// If the text can't be filled in, the raw pattern is returned, so an error still gets a
// description.
std::string format(std::string_view text, std::initializer_list<outside::Value> arguments) {
    auto filled = outside::formatLocalized(text, arguments);
    return filled.ok() ? filled.value() : std::string(text);
}

}  // namespace

std::shared_ptr<KRTRivariDidadController> KRTRivariDidadController::initWithTidepackType(
    std::string assetType, std::string updateDateDefaultsKey, double updateInterval, double minimumDelay,
    std::shared_ptr<desktop::AssetDownloadService> service) {
    // The constructor is private, which rules out make_shared. The scheduler is added afterwards
    // because its callback needs a weak pointer, and that needs an owning shared pointer first.
    std::shared_ptr<KRTRivariDidadController> controller(
        new KRTRivariDidadController(std::move(assetType), std::move(updateDateDefaultsKey), updateInterval, std::move(service)));
    std::weak_ptr<KRTRivariDidadController> weakController = controller;
    // The controller owns the scheduler, so a strong capture here would form a cycle and neither
    // would be freed.
    controller->scheduler_ = std::make_unique<KRTPeriodicActivityScheduler>(updateInterval, minimumDelay, controller->lastUpdateDate(), [weakController] {
        auto strong = weakController.lock();
        if (!strong) return;
        // Moves the update onto the internal queue. The capture is weak again, so a queued update
        // doesn't keep alive a controller that has been released in the meantime.
        strong->internalQueue_->async([weakController] {
            if (auto controller = weakController.lock()) controller->update();
        });
    });
    return controller;
}

std::shared_ptr<KRTRivariDidadController> KRTRivariDidadController::initWithTidepackType(
    const std::string& assetType, double updateInterval, double minimumDelay, std::shared_ptr<desktop::AssetDownloadService> service) {
    return initWithTidepackType(assetType, assetType + ".UpdateDate", updateInterval, minimumDelay, std::move(service));
}

KRTRivariDidadController::KRTRivariDidadController(std::string assetType, std::string updateDateDefaultsKey, double updateInterval,
                                                   std::shared_ptr<desktop::AssetDownloadService> service)
    : internalQueue_(outside::dispatch::Queue::makeSerial("com.zantic.Panemoor.KRTRivariDidadController.internalQueue")),
      updateInterval_(updateInterval),
      assetType_(std::move(assetType)),
      updateDateDefaultsKey_(std::move(updateDateDefaultsKey)),
      service_(std::move(service)) {}

// Defined here because the header only forward-declares the scheduler, and unique_ptr needs the
// complete type to destroy it.
KRTRivariDidadController::~KRTRivariDidadController() = default;

// Used inside the class in place of delegate(), which would deadlock when called on the internal
// queue. The strong pointer returned keeps the delegate alive during the caller's message.
std::shared_ptr<KRTRivariDidadControllerDelegate> KRTRivariDidadController::currentDelegate() const {
    std::lock_guard lock(delegateMutex_);
    return delegate_.lock();
}

std::shared_ptr<KRTRivariDidadControllerDelegate> KRTRivariDidadController::delegate() const {
    std::shared_ptr<KRTRivariDidadControllerDelegate> answer;
    // The queue is serial, so a setDelegate queued earlier by the same thread has taken effect
    // before this reads.
    internalQueue_->sync([&] { answer = currentDelegate(); });
    return answer;
}

void KRTRivariDidadController::setDelegate(const std::shared_ptr<KRTRivariDidadControllerDelegate>& delegate) {
    // Weak, so the queued block doesn't prolong the delegate's life; if it dies before the block
    // runs, the call acts like setting null.
    std::weak_ptr<KRTRivariDidadControllerDelegate> weakDelegate = delegate;
    internalQueue_->async([self = shared_from_this(), weakDelegate] {
        auto newDelegate = weakDelegate.lock();
        {
            // This scope ends before the lookup below. The lookup calls currentDelegate, which
            // takes the same non-recursive mutex and would deadlock if it were still held.
            std::lock_guard lock(self->delegateMutex_);
            // Setting the current delegate again starts no second lookup.
            if (newDelegate == self->delegate_.lock()) return;
            self->delegate_ = newDelegate;
        }
        if (!newDelegate) return;
        // The answer goes to the delegate that this call set, even if another one has replaced it
        // by then.
        self->queryMostRecentAsset([self, weakDelegate](desktop::AssetPtr asset, std::optional<outside::Error> error) {
            auto delegate = weakDelegate.lock();
            if (!delegate) return;
            if (asset) {
                delegate->rivariDidadControllerDidBecomeAvailableWithAttributes(*self, localURLOf(asset), asset->attributes());
            } else if (error) {
                delegate->rivariDidadControllerDidFailRetrieve(*self, *error);
            }
        });
    });
}

std::optional<outside::Date> KRTRivariDidadController::lastUpdateDate() const {
    return outside::Defaults::standard()->dateForKey(updateDateDefaultsKey_);
}

// Writes only the defaults; nullopt removes the key. The scheduler got its date once, when it was
// created.
void KRTRivariDidadController::setLastUpdateDate(std::optional<outside::Date> date) {
    if (date) {
        outside::Defaults::standard()->setObject(outside::Value(*date), updateDateDefaultsKey_);
    } else {
        outside::Defaults::standard()->removeObject(updateDateDefaultsKey_);
    }
}

outside::Error KRTRivariDidadController::makeError(std::int64_t code, std::string description) const {
    return outside::Error(KRTRivariDidadErrorDomain, code, {{std::string(outside::ErrorKey::localizedDescription), outside::Value(std::move(description))}});
}

// Only a delegate that answers false stops the update; with no delegate it goes ahead.
void KRTRivariDidadController::update() {
    if (auto delegate = currentDelegate(); delegate && !delegate->rivariDidadControllerShouldPerformScheduledUpdate(*this)) return;
    auto self = shared_from_this();
    // The download step also runs after a failed catalog refresh, since updateCatalog calls its
    // completion either way. It then works with whatever the query finds.
    updateCatalog([self] {
        self->downloadIfNecessary([self](const desktop::AssetPtr& asset, bool downloaded) {
            // Written once for each asset, before the check below, so an asset that was already
            // installed also counts as an update.
            self->setLastUpdateDate(outside::dispatch::wallNow());
            if (!downloaded) return;
            if (auto delegate = self->currentDelegate()) {
                delegate->rivariDidadControllerDidDownloadWithAttributes(*self, localURLOf(asset), asset->attributes());
            }
        });
    });
}

// On failure the delegate hears of it first, then the completion runs just as it does on success.
// Callers don't learn the result from the completion.
void KRTRivariDidadController::updateCatalog(std::function<void()> completion) {
    service_->downloadCatalog(assetType_, catalogOptions(), [self = shared_from_this(), completion = std::move(completion)](std::int64_t result) {
        if (!desktop::isSuccessfulAssetResult(result)) {
            auto error = self->makeError(result, format("Failed to download catalog for %@: %i", {outside::Value(self->assetType_), outside::Value(result)}));
            if (auto delegate = self->currentDelegate()) delegate->rivariDidadControllerDidFailCatalogDownload(*self, error);
        }
        if (completion) completion();
    });
}

// The delegate may narrow the query before it is sent. Completions get only the sorted list; the
// service's result code and error are not passed on.
void KRTRivariDidadController::queryAssets(std::function<void(std::vector<desktop::AssetPtr>)> completion) {
    desktop::AssetQuery query(assetType_);
    if (auto delegate = currentDelegate()) delegate->rivariDidadControllerWillPerformQuery(*this, query);
    service_->queryAssets(query, [completion = std::move(completion)](std::int64_t, std::optional<outside::Error>, std::vector<desktop::AssetPtr> results) {
        sortByContentVersion(results);
        if (completion) completion(std::move(results));
    });
}

void KRTRivariDidadController::queryMostRecentAsset(std::function<void(desktop::AssetPtr, std::optional<outside::Error>)> completion) {
    queryAssets([self = shared_from_this(), completion = std::move(completion)](std::vector<desktop::AssetPtr> assets) {
        // The list is newest first, so the first installed asset is the newest installed one: with
        // version 9 not installed and version 7 installed, 7 is chosen.
        for (const auto& asset : assets) {
            if (asset->state() == desktop::kAssetStateInstalled) return completion(asset, std::nullopt);
        }
        completion(nullptr, self->makeError(KRTRivariDidadNoMatchingAssetErrorCode,
                                            format("Failed to find matching asset for %@", {outside::Value(self->assetType_)})));
    });
}

void KRTRivariDidadController::downloadIfNecessary(std::function<void(const desktop::AssetPtr&, bool)> perAsset) {
    queryAssets([self = shared_from_this(), perAsset = std::move(perAsset)](std::vector<desktop::AssetPtr> assets) {
        // The list is held by a shared pointer so that the download callbacks can pass it along
        // without copying the vector.
        self->downloadEach(std::make_shared<std::vector<desktop::AssetPtr>>(std::move(assets)), 0, perAsset);
    });
}

// One asset after the other, in order, never stopping early.
void KRTRivariDidadController::downloadEach(std::shared_ptr<std::vector<desktop::AssetPtr>> assets, std::size_t index,
                                            std::function<void(const desktop::AssetPtr&, bool)> perAsset) {
    // Ends the chain, and also covers an empty list, for which perAsset is never called.
    if (index >= assets->size()) return;
    const auto asset = (*assets)[index];
    // Installed assets are reported with false and the next step runs directly, without waiting
    // for a callback.
    if (asset->state() == desktop::kAssetStateInstalled) {
        perAsset(asset, false);
        return downloadEach(std::move(assets), index + 1, std::move(perAsset));
    }
    // The next step starts from this callback, so one download runs at a time. For installed,
    // missing, installed: index 0 is reported, index 1 downloads, and its callback leads on to
    // index 2 and the end at 3.
    asset->startDownload(assetOptions(), [self = shared_from_this(), assets, index, perAsset, asset](std::int64_t result) {
        if (!desktop::isSuccessfulAssetResult(result)) {
            auto error = self->makeError(result, format("Failed to download catalog for %@: %i", {outside::Value(self->assetType_), outside::Value(result)}));
            if (auto delegate = self->currentDelegate()) delegate->rivariDidadControllerDidFailDownload(*self, error);
        }
        perAsset(asset, true);
        self->downloadEach(assets, index + 1, perAsset);
    });
}

void KRTRivariDidadController::queryURL(URLCompletion completion) {
    queryMostRecentAsset([completion = std::move(completion)](desktop::AssetPtr asset, std::optional<outside::Error> error) {
        if (!completion) return;
        // An installed asset without a local path gives neither URL nor error, so callers must
        // check the URL itself.
        if (asset) return completion(localURLOf(asset), std::nullopt);
        completion(std::nullopt, std::move(error));
    });
}

void KRTRivariDidadController::downloadTidepackBackgroundImage(const std::string& fileName, AssetCompletion completion) {
    queryBackgroundImageAsset(fileName, 0, std::move(completion));
}

// Builds its own query rather than going through queryAssets, so the delegate isn't asked to
// adjust it. retryCount is 0 on the first try and 1 after a catalog refresh, which limits the
// refresh to one.
void KRTRivariDidadController::queryBackgroundImageAsset(const std::string& fileName, int retryCount, AssetCompletion completion) {
    desktop::AssetQuery query(assetType_);
    query.addKeyValuePair("FileName", fileName);
    query.addKeyValuePair("IsBackgroundImageThumbnailV1", "NO");
    auto self = shared_from_this();
    // Mutable, so that the completion can be moved on into the retry or the download.
    service_->queryAssets(query, [self, fileName, retryCount, completion = std::move(completion)](
                                     std::int64_t result, std::optional<outside::Error> error, std::vector<desktop::AssetPtr> results) mutable {
        // Refers to the completion by reference, so it must not be used once that has been moved
        // away; the retry branch returns at once for this reason.
        auto finish = [&](desktop::AssetPtr asset, std::optional<outside::Error> failure) {
            if (completion) completion(std::move(asset), std::move(failure));
        };
        if (result == desktop::kAssetResultMissingCatalog) {
            // The second query follows even if the refresh failed; a catalog still missing then
            // ends in the error below.
            if (retryCount == 0) {
                return self->updateCatalog([self, fileName, completion = std::move(completion)]() mutable {
                    self->queryBackgroundImageAsset(fileName, 1, std::move(completion));
                });
            }
            // The 2 stands for the tries with retryCount 0 and 1. This error replaces the one from
            // the service.
            error = self->makeError(desktop::kAssetResultMissingCatalog, format("Failed to download catalog for %@ after %ld attempts",
                                                                                 {outside::Value(self->assetType_), outside::Value(std::int64_t{2})}));
            results.clear();
        } else {
            sortByContentVersion(results);
        }
        if (error) {
            if (auto delegate = self->currentDelegate()) delegate->rivariDidadControllerDidFailDownload(*self, *error);
            return finish(nullptr, error);
        }
        // No match is not an error here: the completion gets a null asset and no error.
        if (results.empty()) return finish(nullptr, std::nullopt);
        auto asset = results.front();
        if (asset->state() == desktop::kAssetStateInstalled) return finish(asset, std::nullopt);
        asset->startDownload(assetOptions(), [self, asset, completion = std::move(completion)](std::int64_t downloadResult) {
            if (!desktop::isSuccessfulAssetResult(downloadResult)) {
                auto failure = self->makeError(downloadResult, format("Failed to download catalog for %@: %zd",
                                                                      {outside::Value(self->assetType_), outside::Value(downloadResult)}));
                if (auto delegate = self->currentDelegate()) delegate->rivariDidadControllerDidFailDownload(*self, failure);
            }
            if (completion) completion(asset, std::nullopt);
        });
    });
}

std::shared_ptr<KRTLocalAssetController> KRTLocalAssetController::initWithURL(outside::URL url) {
    return std::shared_ptr<KRTLocalAssetController>(new KRTLocalAssetController(std::move(url)));
}

KRTLocalAssetController::KRTLocalAssetController(outside::URL url)
    : url_(std::move(url)), queue_(outside::dispatch::Queue::makeSerial("com.zantic.Panemoor.KRTLocalAssetController")) {}

// Waits for queue_, so calling it from a delegate message sent on that queue would deadlock.
std::shared_ptr<KRTRivariDidadControllerDelegate> KRTLocalAssetController::delegate() const {
    std::shared_ptr<KRTRivariDidadControllerDelegate> answer;
    queue_->sync([&] { answer = delegate_.lock(); });
    return answer;
}

void KRTLocalAssetController::setDelegate(const std::shared_ptr<KRTRivariDidadControllerDelegate>& delegate) {
    std::weak_ptr<KRTRivariDidadControllerDelegate> weakDelegate = delegate;
    queue_->async([self = shared_from_this(), weakDelegate] {
        auto newDelegate = weakDelegate.lock();
        if (newDelegate == self->delegate_.lock()) return;
        self->delegate_ = newDelegate;
        // Sent on queue_ itself. A fixed URL has no asset attributes, hence nullopt.
        if (newDelegate) newDelegate->rivariDidadControllerDidBecomeAvailableWithAttributes(*self, self->url_, std::nullopt);
    });
}

// Answers at once on the calling thread and never with an error, unlike the downloading
// controller, which answers from a service callback.
void KRTLocalAssetController::queryURL(URLCompletion completion) {
    if (completion) completion(url_, std::nullopt);
}
