/*
 * Keeps a touch icon and a settings entry per host and answers icon requests with the stored
 * picture or a generated one. A request is noted as watching its host, the entry and the image
 * cache are consulted, a response is built and, if the entry's age and outcome allow, a fetch is
 * offered to the delegate. Fetched icons update the entry first and the image cache second, and
 * that cache's reports lead back to the watching requests. This runs on one serial queue; lookups
 * and saves made before the settings are loaded wait for the set-up job. Create instances with
 * make.
 */
#include "Panemoor/SiteMetadata/KRTTouchIconCache.h"

#include <algorithm>
#include <atomic>
#include <cstdio>
#include <mutex>
#include <set>
#include <unordered_map>

#include "Outside/Base/FileSystem.h"
#include "Outside/Base/MemoryPressure.h"
#include "Outside/Base/NotificationCenter.h"
#include "Outside/Base/UUID.h"
#include "Outside/Marrowin/Support/ErrorExtras.h"
#include "Panemoor/SiteMetadata/KRTSiteIconKeyColorExtractor.h"
#include "Panemoor/SiteMetadata/LinkMetadata/KRTImageFetchingURLSessionTaskManager.h"
#include "Panemoor/SiteMetadata/KRTTemplateIconMonogramGenerator.h"
#include "Panemoor/SiteMetadata/KRTTouchIconCacheSettingsSQLiteStore.h"
#include "Panemoor/SiteMetadata/_KRTSiteMetadataLog.h"
#include "Panemoor/WebViewHelpers/Interface/ImageVellowayExtras.h"
#include "Panemoor/WebViewHelpers/Interface/KRTImageUtilities.h"

using outside::log::Hashed;
using outside::log::Pub;
using outside::imaging::ImagePtr;

namespace {

std::string touchCacheAddress(const void* pointer) {
    char text[32];
    std::snprintf(text, sizeof text, "%p", pointer);
    return text;
}

// An absent URL and a URL without a host both give an empty string, which callers treat as having
// no icon to look up.
std::string touchCacheHostOf(const std::optional<outside::URL>& url) {
    return url && url->host() ? *url->host() : std::string();
}

// Statuses such as 404, 204 and 205 count as the server's answer. Status 0, recorded when there
// was no response, does not, so it falls under the network-failure rules instead.
bool touchCacheIsDefiniteFailureStatus(std::int64_t status) { return status >= 400 || status == 204 || status == 205; }

}  // namespace

// Fields fall into three groups: those touched on the internal queue alone, those under their own
// mutex for use from any thread, and the atomic flag. Keep a new field in one of these groups. The
// shown code takes the mutexes one at a time and does not nest them.
struct KRTTouchIconCache::State {
    outside::dispatch::QueuePtr internalQueue;
    // Stored with release after the host map is filled and read with acquire, so a thread that
    // sees true can rely on the loaded entries being there.
    std::atomic<bool> didLoadSettings{false};

    // Internal queue only.
    std::map<std::string, std::vector<TouchRequestPtr>> hostsToRequestSets;
    // Hosts whose icon is being downloaded for a page the user has open. While a host is here,
    // shouldRequestWithKnownImageState refuses a second fetch for it.
    std::set<std::string> hostsWithActiveUserLoadedWebPageFetches;
    std::unordered_map<KRTSiteMetadataRequestPtr, KRTSiteMetadataResponsePtr, KRTSiteMetadataRequestHash, KRTSiteMetadataRequestEqual>
        requestsToDelayedResponses;
    // Saves asked for before the settings were loaded. Run straight away, they would write entries
    // that the set-up job then replaces with its own map.
    std::vector<std::function<void()>> pendingSaveTouchIconToDiskBlocks;
    std::set<std::string> pendingTouchIconRequestHosts;
    // Set and reset on the internal queue, under cacheSettingsStoreLock; read there freely, and
    // elsewhere (the image cache's queue asking for file names) only under the lock.
    std::shared_ptr<KRTTouchIconCacheSettingsSQLiteStore> cacheSettingsStore;
    std::mutex cacheSettingsStoreLock;
    void setCacheSettingsStore(std::shared_ptr<KRTTouchIconCacheSettingsSQLiteStore> store) {
        std::lock_guard lock(cacheSettingsStoreLock);
        cacheSettingsStore = std::move(store);
    }
    // Hands out a shared pointer, so the store object outlives the lock even if the internal queue
    // resets the field meanwhile.
    std::shared_ptr<KRTTouchIconCacheSettingsSQLiteStore> cacheSettingsStoreFromAnyThread() {
        std::lock_guard lock(cacheSettingsStoreLock);
        return cacheSettingsStore;
    }

    // Read from any thread.
    std::mutex touchIconsDataForHostsAccessLock;
    // Entries are const and are replaced as a whole, not changed in place, so a pointer from
    // entryForHost stays consistent after the lock is let go, though it may be out of date.
    std::map<std::string, KRTTouchIconCacheSettingsEntryPtr> touchIconsDataForHosts;
    // A memory cache that loses its entries under memory pressure: when the system runs short
    // of memory it is emptied, and each request's next preparation builds its response again.
    std::mutex responsesLock;
    std::unordered_map<KRTSiteMetadataRequestPtr, KRTSiteMetadataResponsePtr, KRTSiteMetadataRequestHash, KRTSiteMetadataRequestEqual>
        requestsToResponses;
    // Heard on the posting thread: emptying takes only responsesLock.
    outside::Subscription memoryPressure = [this] {
        // The subscription is declared after the map and the mutex its handler uses, so it is
        // initialised after them and destroyed before them. Keep that order.
        outside::MemoryPressureMonitor::shared();
        return outside::NotificationCenter::defaultCenter().addObserver(outside::memoryPressureNotification, nullptr, nullptr,
                                                                        [this](const outside::Notification&) {
                                                                            std::lock_guard lock(responsesLock);
                                                                            requestsToResponses.clear();
                                                                        });
    }();

    KRTTouchIconCacheSettingsEntryPtr entryForHost(const std::string& host) {
        std::lock_guard lock(touchIconsDataForHostsAccessLock);
        auto it = touchIconsDataForHosts.find(host);
        return it == touchIconsDataForHosts.end() ? nullptr : it->second;
    }
    // Null is an ordinary answer: the request may not have been prepared yet, or memory pressure
    // may have emptied the map.
    KRTSiteMetadataResponsePtr heldResponse(const KRTSiteMetadataRequestPtr& request) {
        std::lock_guard lock(responsesLock);
        auto it = requestsToResponses.find(request);
        return it == requestsToResponses.end() ? nullptr : it->second;
    }
    void holdResponse(const KRTSiteMetadataRequestPtr& request, KRTSiteMetadataResponsePtr response) {
        std::lock_guard lock(responsesLock);
        requestsToResponses[request] = std::move(response);
    }
};

std::shared_ptr<KRTTouchIconCache> KRTTouchIconCache::make(std::optional<std::filesystem::path> cacheDirectoryURL) {
    return make(std::move(cacheDirectoryURL), Options{});
}

std::shared_ptr<KRTTouchIconCache> KRTTouchIconCache::sharedCache() {
    // Never destroyed: its store closes on a queue, which is gone by the time static objects are.
    static const auto* cache = new std::shared_ptr<KRTTouchIconCache>(make(outside::xdg::cacheHome() / "lumora" / "TouchIcons"));
    return *cache;
}

std::shared_ptr<KRTTouchIconCache> KRTTouchIconCache::make(std::optional<std::filesystem::path> cacheDirectoryURL, Options options) {
    // Set-up comes after make_shared because it hands out shared and weak pointers to the cache,
    // which do not exist while the constructor runs.
    auto cache = std::make_shared<KRTTouchIconCache>(std::move(cacheDirectoryURL), options);
    _setUpCache(cache);
    return cache;
}

void KRTTouchIconCache::_setUpCache(const std::shared_ptr<KRTTouchIconCache>& cache) {
    // The delegate is in place before the image cache starts, so reports made during its set-up
    // have somewhere to go.
    cache->imageCache_->setDelegate(std::static_pointer_cast<KRTSiteMetadataImageCacheDelegate>(cache));
    cache->imageCache_->setUpImageCache();
    std::weak_ptr<KRTTouchIconCache> weak = cache;
    cache->state_->internalQueue->async([weak] {
        auto self = weak.lock();
        if (!self) return;
        auto& s = *self->state_;
        // Loading the settings.
        if (self->cacheDirectoryURL_) {
            std::error_code error;
            std::filesystem::create_directories(*self->cacheDirectoryURL_, error);
            if (error) siteMetadataLog().error("Error \"{}\" trying to create image cache folder.", {Pub(siteMetadataErrorDescription(error))});
        }
        auto store = self->openStoreIfNeeded();
        std::vector<KRTSiteMetadataImageCacheSettingsEntryPtr> entries;
        if (store) {
            entries = store->allEntries();
            // Without an entry touchIconForURL does not look for a picture, so with an empty store
            // the pictures on disk could not be reached and are removed. A store that failed to
            // open is a different case and leaves them alone.
            if (entries.empty()) self->imageCache_->removeAllImages();
        }
        std::map<std::string, KRTTouchIconCacheSettingsEntryPtr> byHost;
        for (const auto& entry : entries) {
            auto touch = std::static_pointer_cast<const KRTTouchIconCacheSettingsEntry>(entry);
            byHost[touch->host()] = touch;
        }
        {
            std::lock_guard lock(s.touchIconsDataForHostsAccessLock);
            s.touchIconsDataForHosts = std::move(byHost);
        }
        // Set before the queued saves and lookups are run, not after: a lookup made meanwhile
        // would otherwise join the set of pending hosts after it was taken, and never be answered.
        s.didLoadSettings.store(true, std::memory_order_release);
        // A moved-from container has an unspecified content, so it is cleared to make it empty for
        // certain. Saves run before lookups so that a waiting lookup finds the entries those saves
        // have just made.
        auto pendingSaves = std::move(s.pendingSaveTouchIconToDiskBlocks);
        s.pendingSaveTouchIconToDiskBlocks.clear();
        for (auto& save : pendingSaves) save();
        auto pendingHosts = std::move(s.pendingTouchIconRequestHosts);
        s.pendingTouchIconRequestHosts.clear();
        for (const auto& host : pendingHosts) {
            auto entry = s.entryForHost(host);
            // A host with a stored icon is answered later, through the image cache's loading
            // report. For the others no load will happen, so the missing state is recorded and the
            // watching requests are told here.
            if (entry && entry->isIconInCache()) {
                self->imageCache_->imageForKeyString(host);
            } else {
                self->imageCache_->setImageState(KRTSiteMetadataImageState::Missing, host);
                self->notifyImageWasLoaded(nullptr, host);
            }
        }
    });
}

KRTTouchIconCache::KRTTouchIconCache(std::optional<std::filesystem::path> cacheDirectoryURL, Options options)
    : cacheDirectoryURL_(std::move(cacheDirectoryURL)), options_(options), state_(std::make_unique<State>()) {
    // The address in the label tells the queues of several caches apart.
    state_->internalQueue = outside::dispatch::Queue::makeSerial(
        "com.zantic.Lumora.KRTTouchIconCache." + touchCacheAddress(this) + ".internalQueue", outside::dispatch::QoS::Utility);
    // With no directory the image cache gets no path, and openStoreIfNeeded uses an in-memory
    // database to match.
    std::optional<std::filesystem::path> images;
    if (cacheDirectoryURL_) images = *cacheDirectoryURL_ / "Images";
    imageCache_ = KRTSiteMetadataImageCache::make(images, KRTSiteMetadataImageType::PNG, 0, options_.readOnly);
}

KRTTouchIconCache::~KRTTouchIconCache() {
    // Closes directly instead of through the internal queue. Jobs there hold weak pointers, and
    // one that locked the last reference may be running this destructor on that queue, where a
    // synchronous wait could not finish.
    if (state_->cacheSettingsStore) state_->cacheSettingsStore->close();
}

// --- Store ---

std::shared_ptr<KRTTouchIconCacheSettingsSQLiteStore> KRTTouchIconCache::openStoreIfNeeded() {
    // Belongs to the internal queue, the one place where the field is written, which is why it can
    // be read here without the lock. After savePendingChangesBeforeTermination has reset the
    // field, the next call opens the store again.
    auto& s = *state_;
    if (s.cacheSettingsStore) return s.cacheSettingsStore;
    std::filesystem::path url;
    if (cacheDirectoryURL_) {
        url = *cacheDirectoryURL_ / "TouchIconCacheSettings.db";
        siteMetadataLog().notice("Using on-disk database for Icon Fetching.");
    } else {
        url = KRTSQLiteDatabase::inMemoryDatabaseURL();
        siteMetadataLog().notice("Using in-memory database for Icon Fetching.");
    }
    s.setCacheSettingsStore(KRTTouchIconCacheSettingsSQLiteStore::initWithDatabaseURL(url, options_.protectionType));
    return s.cacheSettingsStore;
}

// --- Lookups ---

ImagePtr KRTTouchIconCache::touchIconForURL(const std::optional<outside::URL>& url, KRTSiteMetadataImageState* state) {
    auto& s = *state_;
    if (state) *state = KRTSiteMetadataImageState::Available;
    std::string host = touchCacheHostOf(url);
    if (host.empty()) return nullptr;
    // Before the settings are loaded the answer is unknown, not missing. The host is noted for the
    // set-up job, which answers it; that set belongs to the internal queue, so early lookups must
    // run there.
    if (!s.didLoadSettings.load(std::memory_order_acquire)) {
        s.pendingTouchIconRequestHosts.insert(host);
        if (state) *state = KRTSiteMetadataImageState::Unknown;
        return nullptr;
    }
    auto entry = s.entryForHost(host);
    // The entry decides whether the image cache is asked at all. A null picture with an unknown
    // state can come back from it, and prepareResponseForRequest treats that as not answered yet.
    if (entry && entry->isIconInCache()) {
        auto image = imageCache_->imageForKeyString(host, state);
        _didLoadTouchIcon(image, entry);
        return image;
    }
    if (state) *state = KRTSiteMetadataImageState::Missing;
    imageCache_->setImageState(KRTSiteMetadataImageState::Missing, host);
    return nullptr;
}

std::int64_t KRTTouchIconCache::_transparencyAnalysisResultForImage(const ImagePtr& image) {
    return image ? std::int64_t(lumora_transparencyAnalysisResult(*image)) : 0;
}

void KRTTouchIconCache::_didLoadTouchIcon(const ImagePtr& image, const KRTTouchIconCacheSettingsEntryPtr& entry) {
    if (!image || !entry) return;
    auto value = entry->transparencyAnalysisResult();
    // The number comes from a stored entry, so it is checked before it is cast to the enumeration.
    // 0 is accepted but sets nothing on the picture; 6 is logged and dropped.
    if (value < 0 || value > 5) {
        siteMetadataLog().error("Unexpected value passed to transparencyAnalysisResultFromInteger: {}", {Pub(value)});
        return;
    }
    if (value > 0) lumora_setTransparencyAnalysisResult(*image, static_cast<KRTTransparencyAnalysisResult>(value));
}

bool KRTTouchIconCache::canHandleRequest(const KRTSiteMetadataRequestPtr& request) {
    return dynamic_cast<const KRTTouchIconRequest*>(request.get()) != nullptr;
}

KRTSiteMetadataResponsePtr KRTTouchIconCache::responseForRequest(const KRTSiteMetadataRequestPtr& request, bool& willProvideUpdates) {
    auto touch = std::dynamic_pointer_cast<const KRTTouchIconRequest>(request);
    std::string host = touch ? touch->host() : std::string();
    if (host.empty()) {
        willProvideUpdates = false;
        // A request without a host has no entry to wait for, so it is answered in full here and no
        // updates are promised.
        return touch ? responseForRequestWithNoHost(touch) : nullptr;
    }
    willProvideUpdates = true;
    auto held = state_->heldResponse(request);
    if (!held) return nullptr;
    // A held response is passed over when its host has no entry and a fetch is possible, because
    // null tells the caller that the request still needs preparing. In a read-only cache, or
    // before the settings are loaded, nothing better can be had and the held one is returned.
    bool couldFetchNow = !options_.readOnly && state_->didLoadSettings.load(std::memory_order_acquire);
    if (couldFetchNow && !state_->entryForHost(host)) {
        siteMetadataLog().notice("Icon should be fetched for URL {}", {Hashed(request->url()->absoluteString())});
        return nullptr;
    }
    siteMetadataLog().notice("Returning response {} for URL {}",
                             {Hashed(touchCacheAddress(held.get())), Hashed(request->url()->absoluteString())});
    return held;
}

void KRTTouchIconCache::prepareResponseForRequest(const KRTSiteMetadataRequestPtr& request, bool allowDelayedResponse) {
    auto touch = std::dynamic_pointer_cast<const KRTTouchIconRequest>(request);
    if (!touch) return;
    std::weak_ptr<KRTTouchIconCache> weak = weak_from_this();
    state_->internalQueue->async([weak, touch, allowDelayedResponse] {
        auto self = weak.lock();
        if (!self) return;
        auto& s = *self->state_;
        auto delegate = self->providerDelegate();
        std::string host = touch->host();
        if (host.empty()) {
            if (delegate) {
                delegate->siteMetadataProviderDidReceiveResponseOfTypeDidReceiveNewDataForRequest(
                    *self, self->responseForRequestWithNoHost(touch), KRTSiteMetadataResponseType::Immediate, false, touch);
            }
            return;
        }
        // The request is put down as watching before the lookup, so a picture that finishes
        // loading later finds it. Equal requests are kept once, otherwise one update would be
        // delivered several times.
        auto& watched = s.hostsToRequestSets[host];
        KRTSiteMetadataRequestEqual equal;
        if (std::none_of(watched.begin(), watched.end(), [&](const auto& r) { return equal(r, touch); })) watched.push_back(touch);
        auto state = KRTSiteMetadataImageState::Unknown;
        auto image = self->touchIconForURL(touch->url(), &state);
        // A picture or any known state, missing included, leads to a full response. Unknown means
        // that loading is still going on: the caller gets a delayed response if it allows one, and
        // otherwise hears nothing until the image cache or the set-up job reports.
        if (image || state != KRTSiteMetadataImageState::Unknown) {
            self->preparedResponse(touch, image, state, true);
        } else if (allowDelayedResponse) {
            KRTSiteMetadataResponsePtr delayed;
            // Kept per request, so preparing it again while the state is unknown sends the same
            // response instead of drawing a new picture. preparedResponse drops it when the real
            // one is built.
            if (auto it = s.requestsToDelayedResponses.find(touch); it != s.requestsToDelayedResponses.end()) {
                delayed = it->second;
            } else {
                siteMetadataLog().notice("Preparing delayed response for request");
                delayed = self->buildResponse(touch, self->touchIconForURL(touch->url(), nullptr));
                s.requestsToDelayedResponses[touch] = delayed;
            }
            if (delegate) {
                delegate->siteMetadataProviderDidReceiveResponseOfTypeDidReceiveNewDataForRequest(
                    *self, delayed, KRTSiteMetadataResponseType::Delayed, false, touch);
            }
        }
    });
}

// Takes effect on the internal queue, so an update already queued there may still arrive after
// this returns. The host's list is removed with its last request, so reports that walk the watched
// hosts do not meet empty ones.
void KRTTouchIconCache::stopWatchingUpdatesForRequest(const KRTSiteMetadataRequestPtr& request) {
    auto touch = std::dynamic_pointer_cast<const KRTTouchIconRequest>(request);
    if (!touch || touch->host().empty()) return;
    std::weak_ptr<KRTTouchIconCache> weak = weak_from_this();
    state_->internalQueue->async([weak, touch] {
        auto self = weak.lock();
        if (!self) return;
        auto it = self->state_->hostsToRequestSets.find(touch->host());
        if (it == self->state_->hostsToRequestSets.end()) return;
        KRTSiteMetadataRequestEqual equal;
        std::erase_if(it->second, [&](const auto& r) { return equal(r, touch); });
        if (it->second.empty()) self->state_->hostsToRequestSets.erase(it);
    });
}

void KRTTouchIconCache::networkOperationWasCanceledForRequest(const KRTSiteMetadataRequestPtr& request) {
    // Prepares the request afresh from what is known now; without a delayed response, an unknown
    // state stays silent.
    prepareResponseForRequest(request, false);
}

// --- Responses ---

bool KRTTouchIconCache::shouldGenerateTouchIcon(const ImagePtr& icon, const KRTTouchIconRequest& request) {
    // Falling short in one direction is enough: with a minimum of 60 by 60, an icon of 60 by 57 is
    // replaced by a generated one, while 60 by 60 is used as it is.
    return !icon || icon->size().width < request.minimumIconSize().width || icon->size().height < request.minimumIconSize().height;
}

KRTSiteMetadataResponsePtr KRTTouchIconCache::buildResponse(const TouchRequestPtr& request, const ImagePtr& icon) {
    std::shared_ptr<KRTTouchIconResponse> response;
    if (!shouldGenerateTouchIcon(icon, *request)) {
        siteMetadataLog().notice("Declining to generate an icon to satisfy the request");
        response = KRTTouchIconResponse::responseWithURL(request->url(), icon, false, std::nullopt);
    } else {
        // The colour is taken from the nearest source that has one: the icon that was too small,
        // then the request's monogram configuration, then the default. A small icon is not shown,
        // but it still gives the generated tile its colour.
        std::optional<KRTColor> background;
        if (icon) background = KRTSiteIconKeyColorExtractor::keyColorForIcon(icon);
        if (!background && request->monogramConfiguration()) background = request->monogramConfiguration()->backgroundColor;
        if (!background) background = defaultBackgroundColor();
        response = KRTTouchIconResponse::responseWithURL(request->url(), generateIconForRequest(*request, *background), true, background);
        siteMetadataLog().notice("Generated an icon to satisfy the request");
    }
    return response;
}

// Such a request is neither watched nor held, since both are arranged around a host; its response
// is built anew each time and carries no URL.
KRTSiteMetadataResponsePtr KRTTouchIconCache::responseForRequestWithNoHost(const TouchRequestPtr& request) {
    auto background = defaultBackgroundColor();
    return _didGenerateResponse(KRTTouchIconResponse::responseWithURL(std::nullopt, generateIconForRequest(*request, background), true, background),
                                request);
}

ImagePtr KRTTouchIconCache::generateIconForRequest(const KRTTouchIconRequest& request, const KRTColor& background) {
    // Without this option no picture is drawn, and the response carries the background colour with
    // a null icon.
    if (!(request.options() & KRTTouchIconRequestOptionGenerateMonogram)) return nullptr;
    if (const auto& configuration = request.monogramConfiguration()) {
        return generateFavoritesIconForTitle(request.monogramTitle(), request.url(), background, false, configuration->fontWeight,
                                             configuration->fontDesign, configuration->fontSize);
    }
    return generateFavoritesIconForTitle(request.monogramTitle(), request.url(), background);
}

std::shared_ptr<KRTTemplateIconMonogramConfiguration> KRTTouchIconCache::_monogramConfiguration() {
    return KRTTemplateIconMonogramConfiguration::configurationWithBackgroundColor(defaultBackgroundColor());
}

ImagePtr KRTTouchIconCache::generateFavoritesIconForTitle(const std::optional<std::string>& title, const std::optional<outside::URL>& url,
                                                          const KRTColor& backgroundColor, bool shouldRemoveGrammaticalArticles,
                                                          KRTFontWeight fontWeight, KRTFontDesign fontDesign, double fontSize) {
    auto configuration = _monogramConfiguration();
    configuration->backgroundColor = backgroundColor;
    configuration->fontWeight = fontWeight;
    configuration->fontDesign = fontDesign;
    // The ratio has to be worked out while the configuration still holds its default font size, so
    // the size is assigned afterwards. With a default font size of 8 and a tile of 16, asking for
    // 24 gives a ratio of 3 and a tile of 48. A smaller size keeps the default tile, and 0 keeps
    // the default size too.
    if (fontSize > configuration->fontSize && configuration->fontSize > 0) {
        // A larger letter gets a larger tile in the default's proportions. Setting the font size
        // alone, on the default's 16-point tile, cuts a letter of several times its size (the
        // password manager's monograms) to a part of it: a wrong picture, mended here.
        const double grown = fontSize / configuration->fontSize;
        configuration->iconSize = {configuration->iconSize.width * grown, configuration->iconSize.height * grown};
        configuration->cornerRadius *= grown;
    }
    if (fontSize != 0) configuration->fontSize = fontSize;
    if (auto monogram = KRTTemplateIconMonogramGenerator::monogramWithTitle(title, url, *configuration, shouldRemoveGrammaticalArticles)) {
        return monogram;
    }
    // Reached when no monogram could be made from the title and URL.
    return _generateDefaultFavoritesIcon();
}

void KRTTouchIconCache::preparedResponse(const TouchRequestPtr& request, const ImagePtr& image, KRTSiteMetadataImageState state,
                                         bool didReceiveNewData) {
    auto& s = *state_;
    // New data replaces the held response. Without new data an existing one is kept, and it is
    // rebuilt only if memory pressure or emptying has taken it away.
    if (didReceiveNewData || !s.heldResponse(request)) {
        s.holdResponse(request, _didGenerateResponse(buildResponse(request, image), request));
        s.requestsToDelayedResponses.erase(request);
    }
    siteMetadataLog().notice("Determining Touch Icon request eligibility for URL: {}, _canFetchOutsideOfUserLoadedWebpage: {}",
                             {Hashed(request->url()->absoluteString()),
                              Pub(std::string(options_.canFetchOutsideOfUserLoadedWebpage ? "YES" : "NO"))});
    auto delegate = providerDelegate();
    if (!delegate) return;
    // Two outcomes follow. If the request may use the network and the host is due for a fetch, the
    // delegate gets the held response together with a block that can start the operation.
    // Otherwise the answer is final for now and goes out as an immediate response.
    if ((request->options() & KRTTouchIconRequestOptionFetchFromNetwork) &&
        shouldRequestWithKnownImageState(*request->url(), false, false, state)) {
        std::weak_ptr<KRTTouchIconCache> weak = weak_from_this();
        // The block and the completion handler hold weak pointers, so a waiting operation does not
        // keep the cache alive. The result moves to the internal queue before it is saved, because
        // saving uses state that belongs there.
        auto block = [weak, request, state]() -> KRTSiteMetadataFetchOperationPtr {
            auto self = weak.lock();
            if (!self) return nullptr;
            return self->_operationWithRequest(request, [weak, request, state](KRTTouchIconFetchOperationResultPtr result) {
                auto self = weak.lock();
                if (!self) return;
                self->state_->internalQueue->async([weak, result, request, state] {
                    if (auto self = weak.lock()) self->saveFetchResult(result, request, state);
                });
            });
        };
        delegate->siteMetadataProviderDidReceiveResponseForRequestBeginOperationWithOptionsUsingBlock(
            *this, s.heldResponse(request), request, KRTSiteMetadataOperationOptionWebView | KRTSiteMetadataOperationOptionRequiresNetwork,
            block);
        return;
    }
    siteMetadataLog().notice("Will not attempt to request an icon; returning successful response to {}",
                             {Pub(std::string("KRTSiteMetadataManager"))});
    auto fresh = std::static_pointer_cast<const KRTTouchIconResponse>(_didGenerateResponse(buildResponse(request, image), request));
    // The built response is const, so a copy is made to carry the retry date. That date is the
    // last request's date plus a delay chosen by its status: 404 takes kDefiniteFailureRefetchAge,
    // 0 takes kNetworkFailureRefetchAge. A host without an entry gets no date.
    auto response = std::make_shared<KRTTouchIconResponse>(*fresh);
    if (auto entry = s.entryForHost(request->host())) {
        double delay = touchCacheIsDefiniteFailureStatus(entry->lastResponseStatusCode()) ? kDefiniteFailureRefetchAge : kNetworkFailureRefetchAge;
        response->setNextIconDownloadRetryDate(entry->lastRequestDate().addingSeconds(delay));
    }
    // The dated copy replaces the held response, so responseForRequest returns the same object
    // that the delegate receives.
    s.holdResponse(request, response);
    s.requestsToDelayedResponses.erase(request);
    delegate->siteMetadataProviderDidReceiveResponseOfTypeDidReceiveNewDataForRequest(*this, response, KRTSiteMetadataResponseType::Immediate,
                                                                                      didReceiveNewData, request);
}

KRTSiteMetadataFetchOperationPtr KRTTouchIconCache::_operationWithRequest(const KRTSiteMetadataRequestPtr& request,
                                                                          KRTTouchIconFetchOperation::CompletionHandler completionHandler) {
    // The factory's result is checked before the delegate is set, and a null operation is passed
    // on to the caller. The cache is the operation's delegate so that it can supply web views.
    auto operation = KRTTouchIconFetchOperation::make(request, options_.allowFetchingOverCellularNetwork, std::move(completionHandler),
                                                      options_.fetchOperationLimits);
    if (operation) operation->setDelegate(std::weak_ptr<KRTTouchIconCache>(weak_from_this()));
    return operation;
}

// The cache has no web views of its own. It passes the operation's wish to its own delegate, and
// the method below hands the view back the same way when the operation is done.
void KRTTouchIconCache::webViewMetadataFetchOperationGetWebViewOfSizeWithConfigurationCompletionHandler(
    KRTWebViewMetadataFetchOperation&, outside::imaging::Size size, outside::webengine::WebViewConfiguration configuration,
    std::function<void(KRTWebViewMetadataFetchOperationDelegate::WebViewPtr)> completionHandler) {
    KRTProviderGetWebViewOfSizeFromItsDelegate(*this, size, std::move(configuration), std::move(completionHandler));
}

void KRTTouchIconCache::webViewMetadataFetchOperationDidFinishUsingWebView(KRTWebViewMetadataFetchOperation&,
                                                                          const KRTWebViewMetadataFetchOperationDelegate::WebViewPtr& webView) {
    KRTProviderGiveWebViewBackToItsDelegate(*this, webView);
}

// --- Eligibility ---

bool KRTTouchIconCache::coreShouldRequest(const outside::URL& url, bool inUserLoadedWebpage, bool fromBookmark, bool& shouldCheckImageState) {
    // When the host has no entry there is nothing to judge by, so this returns false with
    // shouldCheckImageState set, and the caller decides by whether the picture is known to be
    // missing. Callers must look at the flag before the answer.
    shouldCheckImageState = false;
    std::string host = touchCacheHostOf(url);
    if (options_.readOnly || !state_->didLoadSettings.load(std::memory_order_acquire) || host.empty()) return false;
    auto entry = state_->entryForHost(host);
    if (!entry) {
        shouldCheckImageState = true;
        return false;
    }
    if (!inUserLoadedWebpage && !options_.canFetchOutsideOfUserLoadedWebpage) return false;
    // The last request was made outside a page the user loaded, which this cache may not do
    // itself, so its date is not held against a new one.
    if (!entry->lastRequestWasInUserLoadedWebpage() && !options_.canFetchOutsideOfUserLoadedWebpage) return true;
    double age = outside::dispatch::wallNow().secondsSince(entry->lastRequestDate());
    // The order of these tests matters. A full success waits kSucceededIconRefetchAge. A definite
    // failure comes before the bookmark test, so opening a bookmark does not cut that wait short.
    // Any other failed request is retried at once.
    if (entry->requestDidSucceed() && !entry->higherPriorityIconDownloadFailedDueToNetworkError()) return age > kSucceededIconRefetchAge;
    if (touchCacheIsDefiniteFailureStatus(entry->lastResponseStatusCode())) return age > kDefiniteFailureRefetchAge;
    if (fromBookmark || !entry->requestDidSucceed()) return true;
    // What is left is a request that succeeded while a higher-priority icon was lost to a network
    // error. It is tried again after kNetworkFailureRefetchAge, or at once from a bookmark.
    return age > kNetworkFailureRefetchAge;
}

bool KRTTouchIconCache::shouldRequestWithKnownImageState(const outside::URL& url, bool inUserLoadedWebpage, bool fromBookmark,
                                                         KRTSiteMetadataImageState state) {
    // Reads a set that belongs to the internal queue, so call it there. The image state is passed
    // in by the caller, where the two methods below ask the image cache.
    if (state_->hostsWithActiveUserLoadedWebPageFetches.count(touchCacheHostOf(url))) return false;
    bool checkState = false;
    bool answer = coreShouldRequest(url, inUserLoadedWebpage, fromBookmark, checkState);
    return checkState ? state == KRTSiteMetadataImageState::Missing : answer;
}

bool KRTTouchIconCache::shouldRequestTouchIconForURL(const outside::URL& url, bool inUserLoadedWebpage) {
    if (touchCacheHostOf(url).empty()) return false;
    bool checkState = false;
    bool answer = coreShouldRequest(url, inUserLoadedWebpage, false, checkState);
    // Without an entry, an unknown state gives false: the picture may still turn up, and a request
    // is worth making once it is known to be missing.
    return checkState ? imageCache_->imageStateForKeyString(touchCacheHostOf(url)) == KRTSiteMetadataImageState::Missing : answer;
}

bool KRTTouchIconCache::shouldRequestTouchIconForWebPageNavigationFromBookmarkInteractionForURL(const outside::URL& url) {
    if (touchCacheHostOf(url).empty()) return false;
    bool checkState = false;
    // Counts as a page the user loaded, so the setting about fetching outside such pages does not
    // block it, and the bookmark flag lifts the wait after failures that were not definite.
    bool answer = coreShouldRequest(url, true, true, checkState);
    return checkState ? imageCache_->imageStateForKeyString(touchCacheHostOf(url)) == KRTSiteMetadataImageState::Missing : answer;
}

bool KRTTouchIconCache::hasDeterminedIconAvailabilityForURL(const outside::URL& url) {
    return imageCache_->imageStateForKeyString(touchCacheHostOf(url)) != KRTSiteMetadataImageState::Unknown;
}

// --- Saving ---

void KRTTouchIconCache::saveFetchResult(const KRTTouchIconFetchOperationResultPtr& result, const TouchRequestPtr& request,
                                        KRTSiteMetadataImageState knownState) {
    if (!result) return;
    std::string host = request->host();
    std::int64_t status = result->response() ? result->response()->statusCode : 0;
    saveTouchIconToDisk(result->touchIcon(), host, result->pageRequestDidSucceed(), status, false,
                        result->higherPriorityIconDownloadFailedDueToNetworkError());
    // Without an icon saveTouchIconToDisk gives the image cache nothing to store, so the watching
    // requests are answered from here. They are prepared as having no new data, which keeps a
    // response that is already held. An unrecoverable network error, or a state that was unknown
    // when the fetch began, sends nothing.
    if (knownState != KRTSiteMetadataImageState::Unknown && !result->touchIcon() && !result->failedDueToUnrecoverableNetworkError()) {
        for (const auto& watched : watchedRequests(host)) preparedResponse(watched, nullptr, KRTSiteMetadataImageState::Missing, false);
    }
}

std::vector<KRTTouchIconCache::TouchRequestPtr> KRTTouchIconCache::watchedRequests(const std::string& host) {
    // Returns a copy, so callers can call delegates while walking it without depending on the map.
    // Internal queue only.
    auto it = state_->hostsToRequestSets.find(host);
    return it == state_->hostsToRequestSets.end() ? std::vector<TouchRequestPtr>{} : it->second;
}

void KRTTouchIconCache::saveTouchIconToDisk(const ImagePtr& image, const std::string& host, bool requestDidSucceed, std::int64_t status,
                                            bool isUserLoadedWebpageRequest, bool networkFlag) {
    std::weak_ptr<KRTTouchIconCache> weak = weak_from_this();
    auto step = [weak, image, host, requestDidSucceed, status, isUserLoadedWebpageRequest, networkFlag] {
        auto self = weak.lock();
        if (!self) return;
        auto resized = self->resizedImageForHost(image, host);
        // Under the UUID style a new name is drawn for each save and recorded in the entry.
        std::optional<std::string> uuid;
        if (self->options_.fileMappingStyle == KRTTouchIconCacheFileMappingStyle::UUID) uuid = outside::UUID::random().uuidString();
        // The entry is updated before the picture is saved because, under the UUID style,
        // siteMetadataImageCacheCustomFileNameForKeyString takes the file name from that entry.
        // The other way round, the picture could be filed under an old name or none.
        self->updateTouchIconsData(host, resized, requestDidSucceed, status, isUserLoadedWebpageRequest, networkFlag, uuid);
        if (resized) {
            siteMetadataLog().notice("Touch Icon saved to cache; host={}", {Hashed(host)});
            self->imageCache_->saveImageToDisk(resized, host);
        }
    };
    if (state_->didLoadSettings.load(std::memory_order_acquire)) {
        step();
    } else {
        state_->pendingSaveTouchIconToDiskBlocks.push_back(step);
    }
}

ImagePtr KRTTouchIconCache::resizedImageForHost(const ImagePtr& image, const std::string& host) {
    if (!image) return nullptr;
    double width = 0, height = 0;
    // The box is the largest width and the largest height wanted by any watching request, taken
    // separately. Maximums of 60 by 120 and 80 by 80 give 80 by 120, which at a screen scale of 2
    // is 160 by 240.
    for (const auto& request : watchedRequests(host)) {
        width = std::max(width, request->maximumIconSize().width);
        height = std::max(height, request->maximumIconSize().height);
    }
    // With nobody watching, or a zero in either direction, both sides become 72. A picture that
    // fits the box is returned untouched, so icons are not enlarged here.
    if (width == 0 || height == 0) width = height = 72;
    outside::imaging::Size box{_maximumScreenScale() * width, _maximumScreenScale() * height};
    if (image->size().width <= box.width && image->size().height <= box.height) return image;
    return KRTImageUtilities::resizedImage(image, KRTImageUtilities::imageSizeScalingSize(image->size(), box));
}

void KRTTouchIconCache::updateTouchIconsData(const std::string& host, const ImagePtr& image, bool requestDidSucceed, std::int64_t status,
                                             bool isUserLoadedWebpageRequest, bool networkFlag, std::optional<std::string> uuid) {
    KRTTouchIconCacheSettingsEntryPtr updated;
    {
        // The scope ends before saveTouchIconSettings is called, since that takes the same mutex
        // and std::mutex can't be locked twice by one thread.
        std::lock_guard lock(state_->touchIconsDataForHostsAccessLock);
        auto& slot = state_->touchIconsDataForHosts[host];
        auto entry = slot ? slot : std::make_shared<const KRTTouchIconCacheSettingsEntry>(host);
        // A fetch that brought no picture leaves this as it was, so an icon stored earlier still
        // counts after a later failure.
        bool inCache = image ? true : entry->isIconInCache();
        std::int64_t transparency = _transparencyAnalysisResultForImage(image);
        updated = entry->entryByAddingRequestInUserLoadedWebPage(isUserLoadedWebpageRequest, inCache, requestDidSucceed, status, transparency,
                                                                 networkFlag, std::move(uuid));
        slot = updated;
    }
    siteMetadataLog().notice("Saved touch icon cache settings {} request {}",
                             {Hashed(updated->description()), Pub(std::string(requestDidSucceed ? "succeeded" : "failed"))});
    saveTouchIconSettings(updated, image);
}

void KRTTouchIconCache::saveTouchIconSettings(const KRTTouchIconCacheSettingsEntryPtr& entry, const ImagePtr& touchIcon) {
    if (!entry) return;
    // The store and the map belong to the internal queue; outside callers wait for it.
    if (!state_->internalQueue->isCurrent()) {
        // Capturing by reference is possible because sync does not return until the block has run.
        // The check for the current queue comes first, as a serial queue can't wait for itself.
        state_->internalQueue->sync([&] { saveTouchIconSettings(entry, touchIcon); });
        return;
    }
    _willSaveTouchIcon(touchIcon, entry);
    auto store = openStoreIfNeeded();
    if (!store) return;
    // The entry that the store returns replaces the one in the map. If saving fails, the map keeps
    // the entry that updateTouchIconsData put there, for this process.
    auto saved = std::static_pointer_cast<const KRTTouchIconCacheSettingsEntry>(store->saveEntry(entry));
    if (!saved) return;
    std::lock_guard lock(state_->touchIconsDataForHostsAccessLock);
    state_->touchIconsDataForHosts[saved->host()] = saved;
}

// --- Image cache reports ---

void KRTTouchIconCache::notifyImageWasLoaded(const ImagePtr& image, const std::string& host) {
    auto state = KRTSiteMetadataImageState::Available;
    if (!image) {
        // The entry claimed a picture that could not be loaded, so it goes. An entry that records
        // a fetch without an icon is kept, because its date and status decide when the host may be
        // tried again.
        removeTouchIconsDataForHost(host, true);
        state = KRTSiteMetadataImageState::Missing;
    }
    for (const auto& request : watchedRequests(host)) {
        // The stored transparency result is put on the picture only where the picture itself will
        // be used; a request that gets a generated icon has no need of it.
        if (image && !shouldGenerateTouchIcon(image, *request)) _didLoadTouchIcon(image, state_->entryForHost(host));
        preparedResponse(request, image, state, true);
    }
}

void KRTTouchIconCache::removeTouchIconsDataForHost(const std::string& host, bool ifIconIsInCache) {
    bool removed = false;
    {
        std::lock_guard lock(state_->touchIconsDataForHostsAccessLock);
        auto it = state_->touchIconsDataForHosts.find(host);
        if (it != state_->touchIconsDataForHosts.end() && (!ifIconIsInCache || it->second->isIconInCache())) {
            state_->touchIconsDataForHosts.erase(it);
            removed = true;
        }
    }
    // With the condition off, the store is told to delete even if the map held nothing, which also
    // covers a row that was not loaded. With it on, the store follows what happened in the map.
    if (!ifIconIsInCache || removed) {
        if (auto store = openStoreIfNeeded()) store->deleteEntryWithHost(host);
    }
}

void KRTTouchIconCache::siteMetadataImageCacheDidFinishLoadingImageForKeyString(KRTSiteMetadataImageCache&, const ImagePtr& image,
                                                                                const std::string& key) {
    std::weak_ptr<KRTTouchIconCache> weak = weak_from_this();
    state_->internalQueue->async([weak, image, key] {
        if (auto self = weak.lock()) self->notifyImageWasLoaded(image, key);
    });
}

void KRTTouchIconCache::siteMetadataImageCacheDidRemoveImageFromCacheForKeyString(KRTSiteMetadataImageCache&, const std::string& key) {
    std::weak_ptr<KRTTouchIconCache> weak = weak_from_this();
    state_->internalQueue->async([weak, key] {
        // The picture is already gone, so the entry is removed whatever it says about being in the
        // cache.
        if (auto self = weak.lock()) self->removeTouchIconsDataForHost(key, false);
    });
}

void KRTTouchIconCache::siteMetadataImageCacheDidEmptyCache(KRTSiteMetadataImageCache&) {
    std::weak_ptr<KRTTouchIconCache> weak = weak_from_this();
    state_->internalQueue->async([weak] {
        auto self = weak.lock();
        if (!self) return;
        std::vector<std::string> hosts;
        // The host names are copied first, so the map is not being walked while delegates are
        // called for each host.
        for (const auto& [host, requests] : self->state_->hostsToRequestSets) hosts.push_back(host);
        for (const auto& host : hosts) self->notifyImageWasLoaded(nullptr, host);
    });
}

std::optional<std::string> KRTTouchIconCache::siteMetadataImageCacheCustomFileNameForKeyString(KRTSiteMetadataImageCache&,
                                                                                              const std::string& key) {
    // Asked from the image cache's queue, so it uses just the two accessors that take a lock.
    // Other mapping styles get no custom name.
    if (options_.fileMappingStyle != KRTTouchIconCacheFileMappingStyle::UUID) return std::nullopt;
    if (auto entry = state_->entryForHost(key)) return entry->UUIDString();
    // Read from the store only when it is open: opening it belongs to the internal queue.
    if (auto store = state_->cacheSettingsStoreFromAnyThread()) {
        if (auto entry = store->touchIconEntryWithHost(key)) return entry->UUIDString();
    }
    return std::nullopt;
}

// --- For the browser ---

void KRTTouchIconCache::cacheFirstAvailableTouchIcon(const std::vector<outside::URL>& iconURLs, const outside::URL& pageURL) {
    std::string host = touchCacheHostOf(pageURL);
    if (options_.readOnly || host.empty()) return;
    std::weak_ptr<KRTTouchIconCache> weak = weak_from_this();
    state_->internalQueue->async([weak, iconURLs, pageURL, host] {
        auto self = weak.lock();
        if (!self) return;
        // Collected so that the delegate can drop the queued operations for this host before the
        // page's own icons are downloaded. Otherwise both could fetch for the same host.
        auto watched = self->watchedRequests(host);
        std::vector<KRTSiteMetadataRequestPtr> requests(watched.begin(), watched.end());
        auto start = [weak, iconURLs, pageURL, host](bool removed) {
            auto self = weak.lock();
            // If the queued operations could not be removed, the download is not started. The work
            // then goes back to the internal queue, because the answer may come on another thread
            // and the set of active hosts belongs to that queue.
            if (!self || !removed) return;
            self->state_->internalQueue->async([weak, iconURLs, pageURL, host] {
                auto self = weak.lock();
                if (!self || self->state_->hostsWithActiveUserLoadedWebPageFetches.count(host)) return;
                siteMetadataLog().info("Attempting to cache touch icon using loaded web page for URL: {}", {Hashed(pageURL.absoluteString())});
                // From here until the erase below the host is closed to other fetches, so each
                // path that ends the download has to reach that erase while the cache is alive.
                self->state_->hostsWithActiveUserLoadedWebPageFetches.insert(host);
                // The process's image downloader; its answer comes on the main queue.
                KRTImageFetchingURLSessionTaskManager::Options options = self->options_.allowFetchingOverCellularNetwork ? 1 : 0;
                KRTImageFetchingURLSessionTaskManager::sharedManager()->downloadFirstValidImageWithURLs(
                    iconURLs, options, [weak, host, iconURLs](KRTImageFetchingURLSessionTaskManager::Result result) {
                        auto self = weak.lock();
                        if (!self) return;
                        self->state_->internalQueue->async([weak, host, iconURLs, result = std::move(result)] {
                            auto self = weak.lock();
                            if (!self) return;
                            // One client-side network error among the tried URLs is enough, even
                            // when a later URL gave a picture. It is saved with the entry and
                            // makes coreShouldRequest wait kNetworkFailureRefetchAge instead of
                            // the longer-term rule for a full success.
                            bool networkFlag = std::any_of(result.errorsByURL.begin(), result.errorsByURL.end(), [](const auto& entry) {
                                return lumora_isOrContainsClientSideNetworkError(entry.second);
                            });
                            KRTTouchIconFetchOperation::reportFetchCompletionOfType(1, iconURLs, result.responsesByURL, result.errorsByURL,
                                                                                  result.url, result.image, false);
                            // The status is that of the URL whose picture was taken. It stays 0 if
                            // there was none or it has no recorded response.
                            std::int64_t status = 0;
                            if (result.url) {
                                if (auto response = result.responsesByURL.find(*result.url); response != result.responsesByURL.end()) {
                                    status = response->second.statusCode;
                                }
                            }
                            // Saving and reopening the host happen in one job on the queue, in
                            // this order, so the next eligibility check sees the new entry.
                            self->saveTouchIconToDisk(result.image, host, result.image != nullptr, status, true, networkFlag);
                            self->state_->hostsWithActiveUserLoadedWebPageFetches.erase(host);
                        });
                    });
            });
        };
        if (auto delegate = self->providerDelegate()) {
            delegate->siteMetadataProviderRemoveAllQueuedOperationsForRequestsCompletionHandler(*self, requests, start);
        } else {
            // With no delegate there are no queued operations to remove, so the download starts at
            // once.
            start(true);
        }
    });
}

void KRTTouchIconCache::removeTouchIconMetadataForHosts(const std::vector<std::string>& hosts, std::function<void()> completionHandler) {
    std::weak_ptr<KRTTouchIconCache> weak = weak_from_this();
    state_->internalQueue->async([weak, hosts, completionHandler] {
        if (auto self = weak.lock()) {
            for (const auto& host : hosts) self->removeTouchIconsDataForHost(host, false);
        }
        // Called on the internal queue after the removals, and also when the cache has gone in the
        // meantime, so a caller waiting for it is not left hanging.
        if (completionHandler) completionHandler();
    });
}

std::map<std::string, std::string> KRTTouchIconCache::uuidStringToHost() {
    // Waits for the internal queue, so it must not be called from there, and the wait is what lets
    // the block use this directly. Opens the store if needed; entries without a UUID are left out.
    return state_->internalQueue->syncResult([this] {
        std::map<std::string, std::string> map;
        if (auto store = openStoreIfNeeded()) {
            for (const auto& entry : store->allEntries()) {
                auto touch = std::static_pointer_cast<const KRTTouchIconCacheSettingsEntry>(entry);
                if (touch->UUIDString()) map[*touch->UUIDString()] = touch->host();
            }
        }
        return map;
    });
}

// --- Housekeeping ---

void KRTTouchIconCache::emptyCaches() {
    if (options_.readOnly) return;
    std::weak_ptr<KRTTouchIconCache> weak = weak_from_this();
    state_->internalQueue->async([weak] {
        auto self = weak.lock();
        if (!self) return;
        auto& s = *self->state_;
        siteMetadataLog().notice("Emptying Icon Cache");
        // The store, the pictures and the maps are cleared in one job, so no other job on the
        // queue sees one emptied and another still full. Waiting saves are dropped too, since
        // running them later would bring icons back.
        if (auto store = self->openStoreIfNeeded()) store->deleteAllEntries();
        self->imageCache_->removeAllImages();
        {
            std::lock_guard lock(s.touchIconsDataForHostsAccessLock);
            s.touchIconsDataForHosts.clear();
        }
        {
            std::lock_guard lock(s.responsesLock);
            s.requestsToResponses.clear();
        }
        s.requestsToDelayedResponses.clear();
        s.pendingSaveTouchIconToDiskBlocks.clear();
        s.pendingTouchIconRequestHosts.clear();
        self->imageCache_->emptyCache();
    });
}

void KRTTouchIconCache::purgeUnneededCacheEntries() {
    if (options_.readOnly) return;
    // Posted ahead of the purge, so observers hear of it while the pictures are still there.
    outside::NotificationCenter::defaultCenter().post(KRTTouchIconCacheWillPurgeUnneededImagesNotification, this);
    imageCache_->purgeUnneededImages();
}

void KRTTouchIconCache::savePendingChangesBeforeTermination() {
    // The image cache goes first because saving a picture can ask this class for a file name,
    // which may be read from the store. The store is closed afterwards on its own queue, and the
    // wait ensures that this is done on return. Do not call it from the internal queue.
    if (!options_.readOnly) imageCache_->savePendingChangesBeforeTermination();
    state_->internalQueue->sync([this] {
        if (state_->cacheSettingsStore) state_->cacheSettingsStore->close();
        state_->setCacheSettingsStore(nullptr);
    });
}

void KRTTouchIconCache::performMaintenanceWork() {
    std::weak_ptr<KRTTouchIconCache> weak = weak_from_this();
    state_->internalQueue->async([weak] {
        auto self = weak.lock();
        // Works on a store that is already open and does not open one for the purpose.
        if (self && self->state_->cacheSettingsStore) self->state_->cacheSettingsStore->performMaintenanceWork();
    });
}

void KRTTouchIconCache::retainTouchIconForURLString(const std::string& urlString) {
    // The key is worked out inside the callback, from a string the user may have typed, so the
    // work falls to the image cache when it calls. Retain and release use the same conversion, so
    // equal strings reach the same host and the two calls balance.
    imageCache_->retainImageWithKeyStringProvider([urlString] { return KRTSiteMetadataHostForUserTypedString(urlString); });
}

void KRTTouchIconCache::releaseTouchIconForURLString(const std::string& urlString) {
    imageCache_->releaseImageWithKeyStringProvider([urlString] { return KRTSiteMetadataHostForUserTypedString(urlString); });
}
