/*
 * Answers template icon requests per host, from pictures in an image cache and a record for each
 * host with its colour, last request date and whether a picture exists. A request is registered
 * and looked up on the serial internal queue; the image cache's callbacks then lead through
 * notifyImageWasLoaded to preparedResponse, which reports to the delegate. New icons come in
 * through cacheDataForRequestUsingToken, are rendered by a subrequest and stored by
 * saveTemplateIcon. Where no picture is to be had, a monogram usually stands in.
 */
#include "Panemoor/SiteMetadata/KRTTemplateIconCache.h"

#include <cstdio>
#include <map>
#include <mutex>
#include <set>
#include <unordered_map>

#include "Outside/Base/Coding.h"
#include "Outside/Base/MemoryCache.h"
#include "Outside/Base/NotificationCenter.h"
#include "Panemoor/SiteMetadata/KRTHistoryNotifications.h"
#include "Panemoor/SiteMetadata/KRTSVGImageRenderingRequest.h"
#include "Panemoor/SiteMetadata/KRTTemplateIconMonogramGenerator.h"
#include "Panemoor/SiteMetadata/KRTTouchIconRequest.h"
#include "Panemoor/WebViewHelpers/Interface/KRTImageUtilities.h"

using outside::imaging::ImagePtr;
using outside::Value;

namespace {

std::string templateCacheAddress(const void* pointer) {
    char text[32];
    std::snprintf(text, sizeof text, "%p", pointer);
    return text;
}

std::optional<KRTColor> templateCacheRecordColor(const Value::Dictionary& record) {
    auto it = record.find("TemplateIconThemeColor");
    if (it == record.end()) return std::nullopt;
    return lumora_colorWithRGBColorComponents(it->second);
}

// A missing flag, or one that is not a boolean, counts as no picture.
bool templateCacheRecordInCache(const Value::Dictionary& record) {
    auto it = record.find("TemplateIconInCache");
    return it != record.end() && it->second.asBool().value_or(false);
}

// Whether the settings' version is a number above 6, of whatever kind (7.0 as much as 7).
bool templateCacheVersionIsCurrent(const std::optional<Value>& version) {
    // A missing or non-numeric version counts as old, which makes the settings callback discard
    // the stored records and pictures.
    if (!version || !version->isNumber()) return false;
    if (auto integer = version->asInt64()) return *integer > 6;
    if (version->asUInt64()) return true;  // beyond the signed range
    return version->asDouble().value_or(0) > 6;
}

const KRTColor& templateCacheGrey() {
    static const KRTColor grey = KRTColor::sRGB(0.75, 0.75, 0.75);
    return grey;
}

}  // namespace

// The colour is left out when there is none, and a failed encoding gives empty data instead of an
// error.
outside::Data KRTTemplateIconCacheRecord::data() const {
    Value::Dictionary fields{{"host", Value(host)}, {"templateIconURL", Value(templateIconURL.absoluteString())},
                             {"canSaveToDisk", Value(canSaveToDisk)}};
    if (themeColor) fields["themeColor"] = lumora_rgbColorComponents(*themeColor);
    return outside::plist::encode(Value(std::move(fields)), outside::plist::Format::Binary).valueOr(outside::Data{});
}

// Reads back what data() writes. A non-empty host and a URL that parses are required, or the
// result is none. The rest is lenient: an unreadable colour is dropped, and a missing
// canSaveToDisk reads as false.
std::optional<KRTTemplateIconCacheRecord> KRTTemplateIconCacheRecord::fromData(const outside::Data& data) {
    auto decoded = outside::plist::decode(data);
    const auto* fields = decoded ? decoded->asDictionary() : nullptr;
    if (!fields) return std::nullopt;
    auto text = [&](const char* key) -> const std::string* {
        auto it = fields->find(key);
        return it == fields->end() ? nullptr : it->second.asString();
    };
    const auto* host = text("host");
    const auto* url = text("templateIconURL");
    if (!host || host->empty() || !url) return std::nullopt;
    auto parsed = outside::URL::parse(*url);
    if (!parsed) return std::nullopt;
    std::optional<KRTColor> color;
    if (auto it = fields->find("themeColor"); it != fields->end()) color = lumora_colorWithRGBColorComponents(it->second);
    auto save = fields->find("canSaveToDisk");
    return KRTTemplateIconCacheRecord(*host, *parsed, color, save != fields->end() && save->second.asBool().value_or(false));
}

// The fields are split by what guards them: sizeLock for the icon size, the internal queue for the
// middle group, recordsLock for the records. recordsLock is not recursive, so code that holds it
// must not call recordForHost or writeRecords, which take it themselves.
struct KRTTemplateIconCache::State {
    outside::dispatch::QueuePtr internalQueue;
    std::mutex sizeLock;
    outside::imaging::Size defaultIconSize;

    // Internal queue only.
    bool areSettingsLoaded = false;
    bool historyDidFinishLoading = false;
    // Limits the purge that follows a history load to one per cache object, however often the
    // notification comes.
    bool hasPurgedUnneededItems = false;
    // The requests being watched, by host key. No list holds two equal requests, and a change to a
    // host's icon is announced to the requests listed here.
    std::map<std::string, std::vector<TemplateRequestPtr>> hostsToRequestSets;
    // Hosts asked for before the settings have loaded. An empty set means hosts are still being
    // collected; none means the settings are in and requestTemplateIcon acts at once.
    std::optional<std::set<std::string>> pendingTemplateIconRequestHosts = std::set<std::string>{};
    // Renderings under way, kept so that a repeated record does not start the same rendering
    // twice.
    std::vector<KRTSiteMetadataRequestPtr> pendingSVGImageRenderingRequests;
    // Kept apart from the list above so that a later record that may go to disk can still mark a
    // rendering begun by one that may not.
    std::vector<KRTSiteMetadataRequestPtr> pendingSVGImageRenderingRequestsThatCanBeSavedToDisk;
    // Provisional answers, given while it is still unknown whether the host has an icon.
    std::unordered_map<KRTSiteMetadataRequestPtr, KRTSiteMetadataResponsePtr, KRTSiteMetadataRequestHash, KRTSiteMetadataRequestEqual>
        requestsToDelayedResponses;

    std::mutex recordsLock;
    // None until the settings load or saveTemplateIcon first needs it; then a dictionary from host
    // key to record.
    std::optional<Value::Dictionary> templateIconsDataForHosts;
    // Prepared responses, made once per request and kept in the toolkit's memory cache (no
    // limits), which guards itself.
    outside::MemoryCache<KRTSiteMetadataRequestPtr, KRTSiteMetadataResponsePtr, void,
                         std::unordered_map<KRTSiteMetadataRequestPtr, KRTSiteMetadataResponsePtr, KRTSiteMetadataRequestHash,
                                            KRTSiteMetadataRequestEqual>>
        requestsToResponses;

    // Hands out a copy, so the caller can read and edit it without the lock. An edit takes effect
    // only when it is stored back under the lock, as generateResponse does.
    std::optional<Value::Dictionary> recordForHost(const std::string& host) {
        std::lock_guard lock(recordsLock);
        if (!templateIconsDataForHosts) return std::nullopt;
        auto it = templateIconsDataForHosts->find(host);
        if (it == templateIconsDataForHosts->end() || !it->second.asDictionary()) return std::nullopt;
        return *it->second.asDictionary();
    }
};

std::string KRTTemplateIconCache::hostKey(const std::string& host) { return host.rfind("www.", 0) == 0 ? host.substr(4) : host; }

// Does the part of the set-up that a constructor cannot: the delegate link and the weak captures
// need an object already owned by a shared pointer.
std::shared_ptr<KRTTemplateIconCache> KRTTemplateIconCache::make(std::optional<std::filesystem::path> imageDirectoryURL) {
    auto cache = std::make_shared<KRTTemplateIconCache>(std::move(imageDirectoryURL));
    cache->imageCache_->setDelegate(std::static_pointer_cast<KRTSiteMetadataImageCacheDelegate>(cache));
    std::weak_ptr<KRTTemplateIconCache> weak = cache;
    using Handler = void (KRTTemplateIconCache::*)(const Value::Dictionary&);
    const std::pair<const char*, Handler> observed[] = {
        {KRTHistoryItemsWereLoadedNotification, &KRTTemplateIconCache::didAddHistoryItems},
        {KRTHistoryItemsWereAddedNotification, &KRTTemplateIconCache::didAddHistoryItems},
        {KRTHistoryItemsWereRemovedNotification, &KRTTemplateIconCache::didRemoveHistoryItems},
        {KRTHistoryWasClearedNotification, &KRTTemplateIconCache::didRemoveHistoryItems},
        {KRTHistoryWasLoadedNotification, &KRTTemplateIconCache::didLoadHistory},
    };
    for (const auto& [name, handler] : observed) {
        // Naming the internal queue for delivery is what lets didLoadHistory touch the queue's
        // fields without a lock. The weak capture keeps the observation from holding the cache
        // alive.
        cache->historyObservations_.push_back(outside::NotificationCenter::defaultCenter().addObserver(
            name, nullptr, cache->state_->internalQueue, [weak, handler = handler](const outside::Notification& notification) {
                if (auto self = weak.lock()) ((*self).*handler)(notification.details);
            }));
    }
    // Comes last, so that the delegate and the observers are in place for whatever callbacks the
    // set-up leads to.
    cache->imageCache_->setUpImageCache();
    return cache;
}

void KRTTemplateIconCache::didAddHistoryItems(const Value::Dictionary& details) {
    const auto hosts = KRTHistoryItemHosts(details, &KRTTemplateIconCache::hostKey);
    retainTemplateIconsForHosts(std::vector<std::string>(hosts.begin(), hosts.end()));
}

// Passes the same key mapping as didAddHistoryItems, so that a release reaches the key that was
// retained.
void KRTTemplateIconCache::didRemoveHistoryItems(const Value::Dictionary& details) {
    const auto hosts = KRTHistoryItemHosts(details, &KRTTemplateIconCache::hostKey);
    releaseTemplateIconsForHosts(std::vector<std::string>(hosts.begin(), hosts.end()));
}

void KRTTemplateIconCache::didLoadHistory(const Value::Dictionary& details) {
    auto& s = *state_;
    s.historyDidFinishLoading = true;
    auto inMemory = details.find(KRTHistoryInMemoryDatabaseKey);
    // An in-memory history returns before hasPurgedUnneededItems is set, so a later load of
    // another history can still start the purge.
    if (inMemory != details.end() && inMemory->second.asBool().value_or(false)) return;
    if (!s.historyDidFinishLoading || s.hasPurgedUnneededItems) return;
    s.hasPurgedUnneededItems = true;
    purgeUnneededCacheEntries();
}

KRTTemplateIconCache::KRTTemplateIconCache(std::optional<std::filesystem::path> imageDirectoryURL)
    : imageCache_(KRTSiteMetadataImageCache::make(std::move(imageDirectoryURL), KRTSiteMetadataImageType::PNG)),
      state_(std::make_unique<State>()) {
    // The queue is serial, which is why the State fields reserved for it need no lock. The
    // object's address in the label tells the queues of several caches apart.
    state_->internalQueue = outside::dispatch::Queue::makeSerial(
        "com.zantic.Lumora.KRTTemplateIconCache." + templateCacheAddress(this) + ".internalQueue", outside::dispatch::QoS::Utility);
}

// Defined here, where State is a complete type, as the unique_ptr that deletes it requires.
KRTTemplateIconCache::~KRTTemplateIconCache() = default;

// Applies to renderings requested from now on; those already under way keep the size they were
// given.
void KRTTemplateIconCache::setDefaultIconSize(outside::imaging::Size size) {
    std::lock_guard lock(state_->sizeLock);
    state_->defaultIconSize = size;
}

outside::imaging::Size KRTTemplateIconCache::defaultIconSize() const {
    std::lock_guard lock(state_->sizeLock);
    return state_->defaultIconSize;
}

// Goes by dynamic type, so subclasses of the request are accepted too and a null request is
// refused.
bool KRTTemplateIconCache::canHandleRequest(const KRTSiteMetadataRequestPtr& request) {
    return dynamic_cast<const KRTTemplateIconRequest*>(request.get()) != nullptr;
}

// Starts no work and does not wait for the queue: it returns what preparedResponse stored earlier,
// or null. A miss is normal, and the answer then comes through the delegate after
// prepareResponseForRequest.
KRTSiteMetadataResponsePtr KRTTemplateIconCache::responseForRequest(const KRTSiteMetadataRequestPtr& request, bool& willProvideUpdates) {
    auto templ = std::dynamic_pointer_cast<const KRTTemplateIconRequest>(request);
    if (!templ) return nullptr;
    // Without a host there is no key to look up, so a monogram is the final answer and no updates
    // are promised.
    if (!templ->url() || !templ->url()->host() || templ->url()->host()->empty()) {
        willProvideUpdates = false;
        return monogramResponse(templ, std::nullopt);
    }
    willProvideUpdates = true;
    return state_->requestsToResponses.objectForKey(request).value_or(nullptr);
}

// Registers the request, starts the lookup, then answers as far as it can: with the final response
// if the icon's state is known, with a provisional one if the caller allows it, otherwise not yet.
// In the last case notifyImageWasLoaded answers later, through the registration made here.
void KRTTemplateIconCache::prepareResponseForRequest(const KRTSiteMetadataRequestPtr& request, bool allowDelayedResponse) {
    auto templ = std::dynamic_pointer_cast<const KRTTemplateIconRequest>(request);
    if (!templ || !templ->url() || !templ->url()->host()) return;
    std::weak_ptr<KRTTemplateIconCache> weak = weak_from_this();
    state_->internalQueue->async([weak, templ, allowDelayedResponse] {
        auto self = weak.lock();
        if (!self) return;
        auto& s = *self->state_;
        auto& set = s.hostsToRequestSets[hostKey(*templ->url()->host())];
        KRTSiteMetadataRequestEqual equal;
        // An equal request is not listed twice, so each change to the icon produces one answer for
        // it.
        if (std::none_of(set.begin(), set.end(), [&](const auto& r) { return equal(r, templ); })) set.push_back(templ);
        // Must come before the availability check. For a host with no stored picture it sets the
        // state to Missing, and the check can then let the final answer go out in this same pass.
        self->requestTemplateIcon(templ);
        if (self->hasDeterminedIconAvailabilityForURL(*templ->url())) {
            self->preparedResponse(templ);
        } else if (allowDelayedResponse) {
            auto it = s.requestsToDelayedResponses.find(templ);
            // An earlier provisional response is sent again instead of being drawn anew, until
            // preparedResponse replaces it or the caches are emptied.
            KRTSiteMetadataResponsePtr delayed = it != s.requestsToDelayedResponses.end() ? it->second : self->generateResponse(templ);
            s.requestsToDelayedResponses[templ] = delayed;
            if (auto delegate = self->providerDelegate()) {
                delegate->siteMetadataProviderDidReceiveResponseOfTypeDidReceiveNewDataForRequest(*self, delayed,
                                                                                                  KRTSiteMetadataResponseType::Delayed, false, templ);
            }
        }
    });
}

void KRTTemplateIconCache::requestTemplateIcon(const TemplateRequestPtr& request) {
    std::string host = hostKey(*request->url()->host());
    if (host.empty()) return;
    auto& s = *state_;
    // Until the settings load, the records cannot say whether a picture exists. The host is only
    // noted, and siteMetadataImageCacheDidFinishLoadingSettings works through the list.
    if (!s.areSettingsLoaded) {
        if (s.pendingTemplateIconRequestHosts) s.pendingTemplateIconRequestHosts->insert(host);
        return;
    }
    auto record = s.recordForHost(host);
    if (record && templateCacheRecordInCache(*record)) {
        // The return value is not needed: the call is made to get the picture loaded, and the
        // result is taken up in siteMetadataImageCacheDidFinishLoadingImageForKeyString.
        imageCache_->imageForKeyString(host);
    } else {
        imageCache_->setImageState(KRTSiteMetadataImageState::Missing, host);
    }
}

// Sends the final response, making it if none is stored. A stored one goes out again unchanged, so
// a caller that wants it rebuilt must first remove it from requestsToResponses, as
// notifyImageWasLoaded does.
void KRTTemplateIconCache::preparedResponse(const TemplateRequestPtr& request) {
    auto& s = *state_;
    KRTSiteMetadataResponsePtr response;
    bool newData = false;
    response = s.requestsToResponses.objectForKey(request).value_or(nullptr);
    if (!response) {
        response = generateResponse(request);
        s.requestsToResponses.setObject(response, request);
        // The final response takes the place of the provisional one, which must not be handed out
        // again.
        s.requestsToDelayedResponses.erase(request);
        newData = true;
    }
    if (auto delegate = providerDelegate()) {
        delegate->siteMetadataProviderDidReceiveResponseOfTypeDidReceiveNewDataForRequest(*this, response, KRTSiteMetadataResponseType::Immediate,
                                                                                          newData, request);
    }
}

// Builds from what is known at this moment and serves for provisional and final answers alike.
// Before the settings load it skips the records, so the result is a monogram with no theme colour.
KRTSiteMetadataResponsePtr KRTTemplateIconCache::generateResponse(const TemplateRequestPtr& request) {
    ImagePtr icon;
    std::optional<KRTColor> themeColor;
    std::string host = request->url() && request->url()->host() ? hostKey(*request->url()->host()) : std::string();
    if (state_->areSettingsLoaded && !host.empty()) {
        auto record = state_->recordForHost(host);
        if (record) themeColor = templateCacheRecordColor(*record);
        if (!themeColor) {
            // Without a colour that can be read (none at all included), the record is kept
            // without one and the records go to the settings again.
            if (record) {
                record->erase("TemplateIconThemeColor");
                // The record is a copy and has to be put back under the lock. The lock ends with
                // this block because writeRecords takes it again.
                std::lock_guard lock(state_->recordsLock);
                (*state_->templateIconsDataForHosts)[host] = Value(*record);
            }
            writeRecords();
        }
        // The record decides whether the image cache is asked at all. If it still has no picture
        // to give, the monogram below is used.
        if (record && templateCacheRecordInCache(*record)) icon = imageCache_->imageForKeyString(host);
    }
    if (!icon) return monogramResponse(request, themeColor);
    // The normal picture takes the request's own colour, or grey. The highlighted one exists only
    // when a theme colour is known, so users of the response must expect it to be null.
    auto normal = KRTImageUtilities::flatImage(*icon, request->overrideForegroundColor().value_or(templateCacheGrey()));
    auto highlighted = themeColor ? KRTImageUtilities::flatImage(*icon, *themeColor) : nullptr;
    return std::make_shared<KRTTemplateIconResponse>(request->url(), normal, highlighted, themeColor, false);
}

KRTSiteMetadataResponsePtr KRTTemplateIconCache::monogramResponse(const TemplateRequestPtr& request,
                                                                   const std::optional<KRTColor>& themeColor) {
    const auto& c = request->monogramConfiguration();
    // A request can opt out of monograms. It then gets a response with no pictures, not marked as
    // generated, but still with the theme colour.
    if (c && c->skipMonogramGeneration) return std::make_shared<KRTTemplateIconResponse>(request->url(), nullptr, nullptr, themeColor, false);
    ImagePtr normal, highlighted;
    if (c) {
        // The configuration belongs to a shared, immutable request, so each picture gets its own
        // copy to change. The normal one is grey whatever background was asked for; the
        // highlighted one uses the configured background first and the theme colour second.
        auto normalConfiguration = std::make_shared<KRTTemplateIconMonogramConfiguration>(*c);
        normalConfiguration->backgroundColor = templateCacheGrey();
        auto highlightedConfiguration = std::make_shared<KRTTemplateIconMonogramConfiguration>(*c);
        highlightedConfiguration->backgroundColor = c->backgroundColor ? c->backgroundColor : themeColor;
        normal = KRTTemplateIconMonogramGenerator::monogramWithTitle(request->monogramTitle(), request->url(), *normalConfiguration);
        highlighted = KRTTemplateIconMonogramGenerator::monogramWithTitle(request->monogramTitle(), request->url(), *highlightedConfiguration);
    } else {
        normal = KRTTemplateIconMonogramGenerator::monogramWithTitle(request->monogramTitle(), request->url(), templateCacheGrey());
        highlighted = KRTTemplateIconMonogramGenerator::monogramWithTitle(request->monogramTitle(), request->url(), themeColor);
    }
    return std::make_shared<KRTTemplateIconResponse>(request->url(), normal, highlighted, themeColor, true);
}

// Matches by equality, as the registration does, so the caller need not pass the same object.
// Prepared responses stay in memory and can still answer a later request at once.
void KRTTemplateIconCache::stopWatchingUpdatesForRequest(const KRTSiteMetadataRequestPtr& request) {
    auto templ = std::dynamic_pointer_cast<const KRTTemplateIconRequest>(request);
    if (!templ || !templ->url() || !templ->url()->host()) return;
    std::weak_ptr<KRTTemplateIconCache> weak = weak_from_this();
    state_->internalQueue->async([weak, templ] {
        auto self = weak.lock();
        if (!self) return;
        auto it = self->state_->hostsToRequestSets.find(hostKey(*templ->url()->host()));
        if (it == self->state_->hostsToRequestSets.end()) return;
        KRTSiteMetadataRequestEqual equal;
        std::erase_if(it->second, [&](const auto& r) { return equal(r, templ); });
        // An emptied list is removed, which keeps the keys of this map equal to the hosts being
        // watched; siteMetadataImageCacheDidEmptyCache relies on them.
        if (it->second.empty()) self->state_->hostsToRequestSets.erase(it);
    });
}

// The result says only that the data was taken, since the work follows on the internal queue. Data
// of the wrong kind also returns true, and its token is finished there. With an empty value the
// answer is false and no report follows.
bool KRTTemplateIconCache::cacheDataForRequestUsingToken(const std::any& data, const KRTSiteMetadataRequestPtr& request,
                                                         const KRTSiteMetadataRequestToken& token) {
    if (!data.has_value()) return false;
    std::optional<KRTTemplateIconCacheRecord> record;
    if (const auto* given = std::any_cast<KRTTemplateIconCacheRecord>(&data)) record = *given;
    std::weak_ptr<KRTTemplateIconCache> weak = weak_from_this();
    state_->internalQueue->async([weak, record, request, token] {
        auto self = weak.lock();
        if (!self) return;
        auto delegate = self->providerDelegate();
        // Data that is not a record ends at once: nothing is stored under no host.
        if (!record || !delegate) {
            if (delegate) delegate->siteMetadataProviderDidFinishCachingDataWithToken(*self, token);
            return;
        }
        auto& s = *self->state_;
        KRTSiteMetadataRequestPtr rendering = KRTSVGImageRenderingRequest::initWithURL(record->templateIconURL, self->defaultIconSize());
        KRTSiteMetadataRequestEqual equal;
        // Noted before the check for duplicates, so that a repeat that may go to disk also marks
        // the rendering already under way.
        if (record->canSaveToDisk) s.pendingSVGImageRenderingRequestsThatCanBeSavedToDisk.push_back(rendering);
        if (std::any_of(s.pendingSVGImageRenderingRequests.begin(), s.pendingSVGImageRenderingRequests.end(),
                        [&](const auto& r) { return equal(r, rendering); })) {
            // The rendering under way will supply the picture, so this token is finished without
            // waiting for it.
            delegate->siteMetadataProviderDidFinishCachingDataWithToken(*self, token);
            return;
        }
        s.pendingSVGImageRenderingRequests.push_back(rendering);
        // The handler is asked for on the internal queue, because it uses the pending lists and
        // calls saveTemplateIcon, which reads the watched requests.
        delegate->siteMetadataProviderRegisterOneTimeSubrequestForRequestsQueueResponseHandler(
            *self, rendering, {request}, s.internalQueue, [weak, record, rendering, token](KRTSiteMetadataResponsePtr response) {
                auto self = weak.lock();
                if (!self) return;
                auto& s = *self->state_;
                KRTSiteMetadataRequestEqual equal;
                auto isRendering = [&](const auto& r) { return equal(r, rendering); };
                // Looked up when the rendering ends, not captured when it starts, because a
                // repeated record may have allowed the disk in the meantime.
                bool toDisk = std::any_of(s.pendingSVGImageRenderingRequestsThatCanBeSavedToDisk.begin(),
                                          s.pendingSVGImageRenderingRequestsThatCanBeSavedToDisk.end(), isRendering);
                auto rendered = std::dynamic_pointer_cast<const KRTSVGImageRenderingResponse>(response);
                // A failed rendering is saved too, as a null image, so that the attempt is
                // recorded.
                self->saveTemplateIcon(rendered ? rendered->image() : nullptr, record->themeColor, record->host, toDisk);
                // From here on, a new record for the same rendering starts a fresh one.
                std::erase_if(s.pendingSVGImageRenderingRequests, isRendering);
                std::erase_if(s.pendingSVGImageRenderingRequestsThatCanBeSavedToDisk, isRendering);
                // Reported after the save, so that the token ends only once the icon has been
                // handed to the image cache.
                if (auto delegate = self->providerDelegate()) delegate->siteMetadataProviderDidFinishCachingDataWithToken(*self, token);
            });
    });
    return true;
}

// Stores the outcome of a rendering, with or without a picture. Without one, the record still gets
// its date and count, and that date is what makes shouldRequestTemplateIconForURL hold off before
// the next try. Runs on the internal queue.
void KRTTemplateIconCache::saveTemplateIcon(const ImagePtr& image, const std::optional<KRTColor>& themeColor, const std::string& host,
                                            bool toDisk) {
    std::string key = hostKey(host);
    // Worked out first, because storing the image below can change the state read here. Answers
    // are pushed from this method only when the rendering failed and the host's state was already
    // settled.
    bool pushAnswers = !image && imageCache_->imageStateForKeyString(key) != KRTSiteMetadataImageState::Unknown;
    {
        std::lock_guard lock(state_->recordsLock);
        if (!state_->templateIconsDataForHosts) state_->templateIconsDataForHosts.emplace();
        // For a new host this creates an empty slot, which the next line turns into an empty
        // record.
        auto& slot = (*state_->templateIconsDataForHosts)[key];
        Value::Dictionary record = slot.asDictionary() ? *slot.asDictionary() : Value::Dictionary{};
        std::int64_t count = 0;
        if (auto it = record.find("TemplateIconRequestCount"); it != record.end()) count = it->second.asInt64().value_or(0);
        record["TemplateIconLastRequestDate"] = Value(outside::dispatch::wallNow());
        // The first save writes 1, and a record that stood at 4 goes to 5. A count that cannot be
        // read as an integer starts over at 1.
        record["TemplateIconRequestCount"] = Value(std::uint64_t(count + 1));
        record["TemplateIconInCache"] = Value(image != nullptr);
        // Without a new colour, one stored earlier stays in the record.
        if (themeColor) record["TemplateIconThemeColor"] = lumora_rgbColorComponents(*themeColor);
        slot = Value(std::move(record));
    }
    if (toDisk) writeRecords();
    if (toDisk) {
        imageCache_->saveImageToDisk(image, key);
    } else {
        imageCache_->setImage(image, key);
    }
    if (pushAnswers) {
        auto it = state_->hostsToRequestSets.find(key);
        if (it != state_->hostsToRequestSets.end()) {
            // A response already made for a request goes out again as it was (no new data).
            for (const auto& request : std::vector<TemplateRequestPtr>(it->second)) preparedResponse(request);
        }
    }
}

// Copies the records under the lock and hands them on after releasing it. An empty dictionary is
// passed as no value, so the setting is cleared instead of holding an empty entry.
void KRTTemplateIconCache::writeRecords() {
    std::optional<Value> records;
    {
        std::lock_guard lock(state_->recordsLock);
        if (state_->templateIconsDataForHosts && !state_->templateIconsDataForHosts->empty()) records = Value(*state_->templateIconsDataForHosts);
    }
    imageCache_->setSetting(records, "TemplateIcons");
}

// Takes up the outcome of a load or of a Missing state for a host key, on the internal queue. It
// first corrects the record, then has every watched request of the host answered afresh.
void KRTTemplateIconCache::notifyImageWasLoaded(const ImagePtr& image, const std::string& host) {
    if (!image) {
        bool removed = false;
        {
            std::lock_guard lock(state_->recordsLock);
            if (state_->templateIconsDataForHosts) {
                auto it = state_->templateIconsDataForHosts->find(host);
                if (it != state_->templateIconsDataForHosts->end() && it->second.asDictionary() &&
                    templateCacheRecordInCache(*it->second.asDictionary())) {
                    // The record promised a picture that could not be had. It is erased so that
                    // later requests do not look for the picture again; a record that promised
                    // none is kept, with its date and count.
                    state_->templateIconsDataForHosts->erase(it);
                    removed = true;
                }
            }
        }
        if (removed) writeRecords();
    }
    auto it = state_->hostsToRequestSets.find(host);
    if (it == state_->hostsToRequestSets.end()) return;
    // Walks a copy, so that a change to the list while the delegate is being called cannot upset
    // the loop.
    for (const auto& request : std::vector<TemplateRequestPtr>(it->second)) {
        // Without this, preparedResponse would find the old response and send it again as no new
        // data.
        state_->requestsToResponses.removeObjectForKey(request);
        preparedResponse(request);
    }
}

void KRTTemplateIconCache::siteMetadataImageCacheDidFinishLoadingSettings(KRTSiteMetadataImageCache&) {
    std::weak_ptr<KRTTemplateIconCache> weak = weak_from_this();
    state_->internalQueue->async([weak] {
        auto self = weak.lock();
        if (!self) return;
        auto& s = *self->state_;
        // Set before the waiting hosts are worked through: notifyImageWasLoaded ends in
        // generateResponse, which ignores the records until this is true.
        s.areSettingsLoaded = true;
        {
            // The version check and the records it resets run under the records lock.
            std::lock_guard lock(s.recordsLock);
            auto version = self->imageCache_->settingForKey("TemplateIconCacheVersion");
            bool upgrade = !templateCacheVersionIsCurrent(version);
            // Records and pictures are discarded together, so that no record is left promising a
            // picture that is gone. A stored version of 6 leads here, one of 7 does not.
            if (upgrade) {
                self->imageCache_->setSetting(std::nullopt, "TemplateIcons");
                self->imageCache_->setSetting(Value(std::uint64_t(kCacheVersion)), "TemplateIconCacheVersion");
                self->imageCache_->setSetting(std::nullopt, "TemplateIconFallbackConfiguration");
                self->imageCache_->setSetting(std::nullopt, "TemplateIconFallbackConfigurationLastRefreshDate");
                self->imageCache_->removeAllImages();
            }
            auto records = upgrade ? std::nullopt : self->imageCache_->settingForKey("TemplateIcons");
            // Missing or malformed records become an empty dictionary, so from here on the
            // dictionary is present.
            s.templateIconsDataForHosts = records && records->asDictionary() ? *records->asDictionary() : Value::Dictionary{};
        }
        auto pending = s.pendingTemplateIconRequestHosts.value_or(std::set<std::string>{});
        // None tells requestTemplateIcon that the wait is over; the copy taken above is what the
        // loop works through.
        s.pendingTemplateIconRequestHosts.reset();
        for (const auto& host : pending) {
            auto record = s.recordForHost(host);
            if (record && templateCacheRecordInCache(*record)) {
                self->imageCache_->imageForKeyString(host);
            } else {
                // The choice is the same as in requestTemplateIcon, but here the result must also
                // be announced: the requests for this host were registered while its state was
                // open and may still be waiting for an answer.
                self->imageCache_->setImageState(KRTSiteMetadataImageState::Missing, host);
                self->notifyImageWasLoaded(nullptr, host);
            }
        }
    });
}

void KRTTemplateIconCache::siteMetadataImageCacheDidFinishLoadingImageForKeyString(KRTSiteMetadataImageCache&, const ImagePtr& image,
                                                                                   const std::string& key) {
    std::weak_ptr<KRTTemplateIconCache> weak = weak_from_this();
    // Moves to the internal queue because notifyImageWasLoaded reads the watched requests, which
    // belong to it.
    state_->internalQueue->async([weak, image, key] {
        if (auto self = weak.lock()) self->notifyImageWasLoaded(image, key);
    });
}

// The record goes with its picture, so the two stay in step in the settings as well. No request is
// answered from here, and responses already prepared are kept.
void KRTTemplateIconCache::siteMetadataImageCacheDidRemoveImageFromCacheForKeyString(KRTSiteMetadataImageCache&, const std::string& key) {
    std::weak_ptr<KRTTemplateIconCache> weak = weak_from_this();
    state_->internalQueue->async([weak, key] {
        auto self = weak.lock();
        if (!self) return;
        {
            std::lock_guard lock(self->state_->recordsLock);
            if (self->state_->templateIconsDataForHosts) self->state_->templateIconsDataForHosts->erase(key);
        }
        self->writeRecords();
    });
}

// Puts every watched host back to Missing and has its requests answered again, so that views do
// not keep showing icons that were dropped.
void KRTTemplateIconCache::siteMetadataImageCacheDidEmptyCache(KRTSiteMetadataImageCache&) {
    std::weak_ptr<KRTTemplateIconCache> weak = weak_from_this();
    state_->internalQueue->async([weak] {
        auto self = weak.lock();
        if (!self) return;
        std::vector<std::string> hosts;
        // The names are collected first, so that the loop that calls the delegate does not depend
        // on the map staying unchanged.
        for (const auto& [host, requests] : self->state_->hostsToRequestSets) hosts.push_back(host);
        for (const auto& host : hosts) {
            self->imageCache_->setImageState(KRTSiteMetadataImageState::Missing, host);
            self->notifyImageWasLoaded(nullptr, host);
        }
    });
}

// Missing counts as determined, since it settles the answer just as a loaded picture does. Unknown
// alone leaves it open.
bool KRTTemplateIconCache::hasDeterminedIconAvailabilityForURL(const outside::URL& url) {
    if (!url.host()) return false;
    return imageCache_->imageStateForKeyString(hostKey(*url.host())) != KRTSiteMetadataImageState::Unknown;
}

// Tells whether a new fetch of the host's icon is worthwhile. Until the settings load the answer
// is no. A host with no record qualifies once its state is Missing; one with a record has to wait
// out the interval below, and if it has a picture the caller must also allow a refresh.
bool KRTTemplateIconCache::shouldRequestTemplateIconForURL(const outside::URL& url, bool allowRefresh) {
    if (!url.host() || url.host()->empty()) return false;
    std::string host = hostKey(*url.host());
    // On the internal queue the flag is read directly, because waiting there for the same serial
    // queue would never end. From elsewhere the call blocks until the work queued before it is
    // done.
    bool loaded = state_->internalQueue->isCurrent() ? state_->areSettingsLoaded
                                                      : state_->internalQueue->syncResult([this] { return state_->areSettingsLoaded; });
    if (!loaded) return false;
    auto record = state_->recordForHost(host);
    if (!record) return imageCache_->imageStateForKeyString(host) == KRTSiteMetadataImageState::Missing;
    if (!allowRefresh && templateCacheRecordInCache(*record)) return false;
    auto date = record->find("TemplateIconLastRequestDate");
    auto when = date == record->end() ? std::nullopt : date->second.asDate();
    // 345600 seconds are four days: a record dated five days ago qualifies, one dated three days
    // ago does not. A record without a readable date does not qualify either.
    return when && outside::dispatch::wallNow().secondsSince(*when) > 345600;
}

// Goes through hostKey so that the retain lands on the key under which the picture is stored.
void KRTTemplateIconCache::retainTemplateIconForHost(const std::string& host) { imageCache_->retainImageForKeyString(hostKey(host)); }
void KRTTemplateIconCache::releaseTemplateIconForHost(const std::string& host) { imageCache_->releaseImageForKeyString(hostKey(host)); }
// The text is parsed inside the block, when the image cache asks for the key, and not during this
// call. Text that names no host gives the key "".
void KRTTemplateIconCache::retainTemplateIconForURLString(const std::string& urlString) {
    imageCache_->retainImageWithKeyStringProvider([urlString] { return hostKey(KRTSiteMetadataHostForUserTypedString(urlString)); });
}
void KRTTemplateIconCache::releaseTemplateIconForURLString(const std::string& urlString) {
    imageCache_->releaseImageWithKeyStringProvider([urlString] { return hostKey(KRTSiteMetadataHostForUserTypedString(urlString)); });
}
void KRTTemplateIconCache::retainTemplateIconsForHosts(const std::vector<std::string>& hosts) {
    for (const auto& host : hosts) retainTemplateIconForHost(host);
}
void KRTTemplateIconCache::releaseTemplateIconsForHosts(const std::vector<std::string>& hosts) {
    for (const auto& host : hosts) releaseTemplateIconForHost(host);
}

// Clears pictures, records and responses in one block on the internal queue, so no other work
// there sees them half cleared. The watched requests are kept, since their owners still expect
// answers.
void KRTTemplateIconCache::emptyCaches() {
    std::weak_ptr<KRTTemplateIconCache> weak = weak_from_this();
    state_->internalQueue->async([weak] {
        auto self = weak.lock();
        if (!self) return;
        auto& s = *self->state_;
        self->imageCache_->removeAllImages();
        {
            std::lock_guard lock(s.recordsLock);
            if (s.templateIconsDataForHosts) s.templateIconsDataForHosts->clear();
        }
        // Emptied but not reset, because none would mean that the settings have loaded.
        if (s.pendingTemplateIconRequestHosts) s.pendingTemplateIconRequestHosts->clear();
        s.pendingSVGImageRenderingRequests.clear();
        s.requestsToDelayedResponses.clear();
        s.requestsToResponses.removeAllObjects();
        // Comes last: siteMetadataImageCacheDidEmptyCache answers the watched requests anew, and
        // by then the old records and responses must be gone.
        self->imageCache_->emptyCache();
    });
}

void KRTTemplateIconCache::purgeUnneededCacheEntries() {
    std::weak_ptr<KRTTemplateIconCache> weak = weak_from_this();
    state_->internalQueue->async([weak] {
        if (auto self = weak.lock()) self->imageCache_->purgeUnneededImages();
    });
}

// The empty block makes the caller wait until all work queued earlier has run, so that its changes
// are in the image cache before that cache saves. Calling this on the internal queue would wait
// for itself forever.
void KRTTemplateIconCache::savePendingChangesBeforeTermination() {
    state_->internalQueue->sync([] {});
    imageCache_->savePendingChangesBeforeTermination();
}
