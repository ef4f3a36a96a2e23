#include "Keystile/PasswordManagerSupport/HZPasswordManagerIconController.h"

#include <atomic>
#include <map>
#include <mutex>
#include <set>
#include <vector>

#include "Keystile/PasswordManagerSupport/HZPanemoorLibrary.h"
#include "Keystile/PasswordManagerSupport/HZPasswordManagerIconControllerLibraries.h"
#include "Outside/Base/HighLevelDomain.h"
#include "Outside/Base/URL.h"
#include "Outside/Imaging/IconService.h"
#include "Outside/Base/NotificationCenter.h"
#include "Outside/Marrowin/Support/DateExtras.h"
#include "Outside/Marrowin/Support/KRTDefaultsKeys.h"
#include "Outside/Marrowin/Support/KRTLog.h"
#include "Outside/Marrowin/Support/KRTPair.h"
#include "Outside/Marrowin/Support/KRTPrivacyProxyAvailabilityManagerClass.h"
#include "Outside/Marrowin/Support/KRTSiteMetadataClasses.h"
#include "Outside/Marrowin/Support/LumoraInjectedBundleURL.h"
#include "Outside/Marrowin/Support/LumoraBrowserClasses.h"
#include "Outside/Marrowin/Support/LumoraURLFromUserTypedString.h"
#include "Outside/Marrowin/Support/vx_defaults.h"
#include "Outside/Velloway/Caching/KRTCache.h"
#include "Outside/Velloway/History/KRTHistoryConnectionProxyClass.h"
#include "Panemoor/SiteMetadata/KRTSiteMetadataTypes.h"
#include "Panemoor/SiteMetadata/KRTTouchIconRequest.h"

using outside::log::Hashed;
using outside::log::Pub;

namespace {

constexpr double kMaximumIconSize = 128;
constexpr double kMonogramFontSize = 56;
constexpr auto kRequestPriority = static_cast<std::int64_t>(KRTSiteMetadataRequestPriority::High);
// What is already cached (icons and monograms), HTTPS only; plus the network; plus the proxy.
constexpr KRTTouchIconRequestOptions kCachedOptions = KRTTouchIconRequestOptionGenerateMonogram | KRTTouchIconRequestOptionHTTPSOnly;
constexpr KRTTouchIconRequestOptions kNetworkOptions = kCachedOptions | KRTTouchIconRequestOptionFetchFromNetwork;
constexpr KRTTouchIconRequestOptions kPrivacyProxyOptions = kNetworkOptions | KRTTouchIconRequestOptionFetchOverPrivacyProxy;
constexpr int kHistoryWindowDays = 30;

// A kept request: its token, and whether it may still answer (cleared when cancelled or
// replaced, so an answer already on its way to the main queue is dropped).
struct Ongoing {
    std::shared_ptr<void> token;  // a KRTSiteMetadataRequestToken
    std::shared_ptr<std::atomic<bool>> live;
};

}  // namespace

struct _HZPasswordManagerIconController::State {
    // Icon fetching queue only: the history state, the waiting fetches and the ongoing requests.
    bool hasLoadedHistory = false;
    bool canEnableIconDownload = false;
    outside::dispatch::QueuePtr iconFetchingQueue =
        outside::dispatch::Queue::makeSerial("com.zantic.Keystile.passwordManagerIconFetching");
    // A KRTSiteMetadataManager, reached through its class.
    const KRTSiteMetadataManagerClass* siteMetadataManagerClass = nullptr;
    std::shared_ptr<void> siteMetadataManager;
    std::set<std::string> domainsEligibleForIconFetching;
    std::vector<std::function<void()>> blocksAwaitingHistoryItems;
    std::map<outside::UUID, Ongoing> activeRequestIDToRequestToken;
    // Real icons by domain; monograms by title and domain.
    std::shared_ptr<KRTCache<std::string, outside::imaging::ImagePtr>> iconCache;
    std::shared_ptr<KRTCache<KRTPair, outside::imaging::ImagePtr>> monogramCache;
    const KRTPrivacyProxyAvailabilityManagerClass* availabilityManagerClass = nullptr;
    std::shared_ptr<const void> availabilityManager;
    AllowNetworkFetchingBlock allowNetworkFetching;

    std::shared_ptr<void> touchIconCache;  // a KRTSiteMetadataProvider
    // The first privacy proxy state: observed until it arrives (on the main queue, while the
    // controller may be made on another thread).
    std::atomic<bool> privacyProxyStateReceived{false};
    std::mutex privacyProxyObservationMutex;
    std::optional<outside::Subscription> privacyProxyObservation;  // guarded by the mutex
    std::weak_ptr<HistoryDelegate> historyDelegate;
};

namespace {

using State = _HZPasswordManagerIconController::State;
using ResponseHandler = _HZPasswordManagerIconController::ResponseHandler;

// One request: which domain it asks for, which domains a found icon is kept under, and how it
// is registered.
struct IconRequest {
    std::string name;
    std::string domain;
    std::vector<std::string> cacheDomains;
    outside::imaging::Size iconSize;
    KRTTouchIconRequestOptions options = kCachedOptions;
    std::optional<outside::UUID> requestID;  // kept (ongoing) when present
};

void requestIcon(const std::shared_ptr<State>& state, IconRequest request, ResponseHandler handler);

// On the icon fetching queue: 7 for a domain visited from this device lately (or in demo
// mode), else 5.
KRTTouchIconRequestOptions optionsWithDomain(const State& state, const std::string& domain) {
    if (lumora_boolForKey(*vx_defaults(), KRTEnablePasswordManagerDemoModeKey, false)) return kNetworkOptions;
    return state.domainsEligibleForIconFetching.contains(domain) ? kNetworkOptions : kCachedOptions;
}

// On the icon fetching queue: runs `block` once the history has loaded.
void fetchIconInHistoryWithBlock(State& state, std::function<void()> block) {
    if (state.hasLoadedHistory)
        block();
    else
        state.blocksAwaitingHistoryItems.push_back(std::move(block));
}

// On the icon fetching queue: waits for the history, then asks again with the domain's options.
void requestAgainAfterHistory(const std::shared_ptr<State>& state, IconRequest request, ResponseHandler handler) {
    std::weak_ptr<State> weak = state;
    fetchIconInHistoryWithBlock(*state, [weak, request = std::move(request), handler = std::move(handler)]() mutable {
        auto state = weak.lock();
        if (!state) return;
        request.options = optionsWithDomain(*state, request.domain);
        requestIcon(state, std::move(request), std::move(handler));
    });
}

// A miss answered through the privacy proxy with the touch icon cache's plain background: the
// proxy found nothing, the history may let the network find it.
bool shouldTryFetchingIconWithHistoryForTouchIconResponse(const void* response, KRTTouchIconRequestOptions options) {
    if (!(options & KRTTouchIconRequestOptionFetchOverPrivacyProxy)) return false;
    const auto extracted = getKRTTouchIconRequestClass()->extractedBackgroundColor(response);
    return extracted == std::optional(getPasswordManagerTouchIconCacheClass()->defaultBackgroundColor());
}

// On the main queue: a real icon is kept and handed over; a generated one is a miss.
void handleResponse(const std::weak_ptr<State>& weak, const IconRequest& request, const ResponseHandler& handler,
                    const std::shared_ptr<const void>& response) {
    auto state = weak.lock();
    if (!state) return;
    const auto* responses = getKRTTouchIconRequestClass();
    const auto icon = responses->touchIcon(response.get());
    // A response that is not generated but carries no image is not taken as a found icon: the
    // handler is only ever given a real icon, and keeping "nothing" as the domain's icon would
    // answer a found icon that is not there (a wrong result). It is a miss like any other.
    if (icon && !responses->isGenerated(response.get())) {
        KRTLog::vorerodid().notice("Finished fetching touch icon; domain={}", {Hashed(request.domain)});
        for (const auto& domain : request.cacheDomains) state->iconCache->setObject(icon, domain);
        if (handler) handler(icon);
        return;
    }
    KRTLog::vorerodid().error("Failed to fetch touch icon; domain={}", {Hashed(request.domain)});
    if (shouldTryFetchingIconWithHistoryForTouchIconResponse(response.get(), request.options)) {
        KRTLog::vorerodid().notice("Fetching touch icon from history without the privacy proxy; domain={}, oneTimeRequest={}",
                                   {Hashed(request.domain), Pub(!request.requestID)});
        state->iconFetchingQueue->async([weak, request, handler] {
            if (auto state = weak.lock()) requestAgainAfterHistory(state, request, handler);
        });
        return;
    }
    const auto registrable = outside::highLevelDomain(request.domain);
    if (!registrable || *registrable == request.domain) {
        if (icon) state->monogramCache->setObject(icon, KRTPair(request.name, request.domain));
        return;
    }
    KRTLog::vorerodid().notice("Retrying touch icon fetch with high-level domain; original={}, fallback={}",
                               {Hashed(request.domain), Hashed(*registrable)});
    IconRequest retry = request;
    retry.domain = *registrable;
    retry.cacheDomains.push_back(*registrable);
    state->iconFetchingQueue->async([weak, retry = std::move(retry), handler]() mutable {
        if (auto state = weak.lock()) requestIcon(state, std::move(retry), handler);
    });
}

// On the icon fetching queue.
void requestIcon(const std::shared_ptr<State>& state, IconRequest request, ResponseHandler handler) {
    KRTLog::vorerodid().notice("Fetching touch icon; domain={}, usingPrivacyProxy={}",
                               {Hashed(request.domain), Pub((request.options & KRTTouchIconRequestOptionFetchOverPrivacyProxy) != 0)});
    // An address names no site whose icon could be looked for: only what the cache holds.
    if (outside::isIPAddress(request.domain))
        request.options &= ~(KRTTouchIconRequestOptionFetchFromNetwork | KRTTouchIconRequestOptionFetchOverPrivacyProxy);
    const auto* monogramClass = getKRTTemplateIconMonogramConfigurationClass();
    auto monogram = monogramClass->make();
    monogramClass->setFontWeight(monogram.get(), static_cast<std::int64_t>(KRTFontWeight::Regular));
    monogramClass->setFontDesign(monogram.get(), static_cast<std::int64_t>(KRTFontDesign::Rounded));
    monogramClass->setFontSize(monogram.get(), kMonogramFontSize);
    const auto background = _HZPasswordManagerIconController::defaultMonogramBackgroundColor();
    monogramClass->setBackgroundColor(monogram.get(), background.redComponent(), background.greenComponent(), background.blueComponent(), background.alphaComponent());
    const auto url = lumora_bestURLForUserTypedString(request.domain);
    auto touchRequest = getKRTTouchIconRequestClass()->initWithTitle(
        request.name, url ? std::optional(url->absoluteString()) : std::nullopt, request.iconSize.width, request.iconSize.height,
        kMaximumIconSize, kMaximumIconSize, monogram, request.options);

    auto live = std::make_shared<std::atomic<bool>>(true);
    std::weak_ptr<State> weak = state;
    auto onResponse = [weak, request, handler, live](std::shared_ptr<const void> response) {
        // Answers come at once on the registering thread or later on the manager's queue.
        outside::dispatch::Queue::main()->async([weak, request, handler, live, response = std::move(response)] {
            if (*live) handleResponse(weak, request, handler, response);
        });
    };
    if (!request.requestID) {
        state->siteMetadataManagerClass->registerOneTimeRequest(state->siteMetadataManager.get(), touchRequest, kRequestPriority,
                                                                std::move(onResponse));
        return;
    }
    auto& active = state->activeRequestIDToRequestToken;
    if (auto previous = active.find(*request.requestID); previous != active.end()) {
        *previous->second.live = false;
        if (previous->second.token)
            state->siteMetadataManagerClass->cancelRequestWithToken(state->siteMetadataManager.get(), previous->second.token);
        active.erase(previous);
    }
    auto token = state->siteMetadataManagerClass->registerRequest(state->siteMetadataManager.get(), touchRequest, kRequestPriority,
                                                                  std::move(onResponse));
    active.insert_or_assign(*request.requestID, Ongoing{std::move(token), live});
}

void fetchIcon(const std::shared_ptr<State>& state, const std::optional<std::string>& name, const std::string& domain,
               outside::imaging::Size iconSize, std::optional<outside::UUID> requestID, ResponseHandler handler) {
    if (!state->allowNetworkFetching()) return;
    IconRequest request;
    request.name = name && !name->empty() ? *name : domain;
    request.domain = domain;
    request.cacheDomains = {domain};
    request.iconSize = iconSize;
    request.requestID = requestID;
    state->iconFetchingQueue->async([state, request = std::move(request), handler = std::move(handler)]() mutable {
        const auto* availability = state->availabilityManagerClass;
        const void* manager = state->availabilityManager.get();
        if (availability->initialized(manager) && availability->shouldFetchPasswordManagerWebsiteDataUsingPrivacyProxy(manager)) {
            request.options = kPrivacyProxyOptions;
            requestIcon(state, std::move(request), std::move(handler));
            return;
        }
        // Until the history is known: what is cached already, without the network.
        if (!state->canEnableIconDownload) requestIcon(state, request, handler);
        KRTLog::vorerodid().notice("Fetching touch icon in history; domain={}", {Hashed(request.domain)});
        requestAgainAfterHistory(state, std::move(request), std::move(handler));
    });
}

// Loads the domains visited from this device in the last 30 days; the waiting fetches then run.
void fetchHistory(const std::shared_ptr<State>& state) {
    KRTLog::vorerodid().notice("Starting to fetch history");
    const auto* historyClass = getHistoryClass();
    const auto history = historyClass->sharedHistory();
    historyClass->setDelegate(*history, state->historyDelegate);
    const auto now = outside::Date::now();
    const auto start = lumora_dateByAddingDays(now, -kHistoryWindowDays).value_or(outside::Date::fromUnixSeconds(now.unixSeconds() - kHistoryWindowDays * 86400.0));
    std::weak_ptr<State> weak = state;
    historyClass->performBlockAfterHistoryHasLoaded(*history, [weak, historyClass, history, start, now] {
        historyClass->getHighLevelHTTPFamilyDomainsVisitedAfterDate(*history, start, now, true, [weak](std::set<std::string> domains) {
            auto state = weak.lock();
            if (!state) return;
            state->iconFetchingQueue->async([weak, domains = std::move(domains)]() mutable {
                auto state = weak.lock();
                if (!state) return;
                state->domainsEligibleForIconFetching = std::move(domains);
                auto waiting = std::move(state->blocksAwaitingHistoryItems);
                state->blocksAwaitingHistoryItems.clear();
                state->hasLoadedHistory = true;
                state->canEnableIconDownload = true;
                for (auto& block : waiting) block();
            });
        });
    });
}

// On the main queue, once: the first privacy proxy state decides between the proxy and the
// history.
void privacyProxyStateInitialized(const std::shared_ptr<State>& state) {
    if (state->privacyProxyStateReceived.exchange(true)) return;
    {
        std::lock_guard lock(state->privacyProxyObservationMutex);
        state->privacyProxyObservation.reset();
    }
    const bool useProxy = state->availabilityManagerClass->shouldFetchPasswordManagerWebsiteDataUsingPrivacyProxy(state->availabilityManager.get());
    KRTLog::vorerodid().notice("Starting touch icon fetching; usingPrivacyProxy={}", {Pub(useProxy)});
    if (useProxy) {
        state->iconFetchingQueue->async([state] { state->canEnableIconDownload = true; });
        return;
    }
    fetchHistory(state);
}

}  // namespace

std::shared_ptr<_HZPasswordManagerIconController> _HZPasswordManagerIconController::initWithAllowNetworkFetchingBlock(
    AllowNetworkFetchingBlock allowNetworkFetching) {
    // The block is required: a controller without one would crash at its first fetch, so none
    // is made, and the log says why as it does for the other parts.
    if (!allowNetworkFetching) {
        KRTLog::vorerodid().error("Missing the network fetching block in Keystile icon controller");
        return nullptr;
    }
    // The manager's web views load the browser's injected web-process bundle, whose touch icon
    // page controller reports the icons their pages declare.
    const auto* siteMetadataManagerClass = getKRTSiteMetadataManagerClass();
    auto siteMetadataManager = siteMetadataManagerClass->initWithInjectedBundleURL(lumora_lumoraInjectedBundleURLString());
    if (!siteMetadataManager) {
        KRTLog::vorerodid().error("Failed to get KRTSiteMetaDataManager in Keystile icon controller");
        return nullptr;
    }
    auto touchIconCache = getPasswordManagerTouchIconCacheClass()->sharedCache();
    if (!touchIconCache) {
        KRTLog::vorerodid().error("Failed to get PasswordManagerTouchIconCache in Keystile icon controller");
        return nullptr;
    }
    siteMetadataManagerClass->registerSiteMetadataProvider(siteMetadataManager.get(), touchIconCache);
    if (const auto* holderClass = getHistoryConnectionProxyHolderClass(); !holderClass->isHoldingProxy()) {
        auto proxy = getKRTHistoryConnectionProxyClass()->make();
        if (!proxy) {
            KRTLog::vorerodid().error("Failed to get KRTHistoryConnectionProxy in Keystile icon controller");
            return nullptr;
        }
        holderClass->storeAndPreWarmProxy(std::move(proxy));
    }
    auto state = std::make_shared<State>();
    state->iconCache = getKRTCacheClass()->makeImageCacheByString();
    state->monogramCache = getKRTCacheClass()->makeImageCacheByPair();
    state->allowNetworkFetching = std::move(allowNetworkFetching);
    state->siteMetadataManagerClass = siteMetadataManagerClass;
    state->siteMetadataManager = std::move(siteMetadataManager);
    state->touchIconCache = std::move(touchIconCache);
    // The controller and its history delegate are in place before anything can reach them: the
    // first privacy proxy state may load the history on the main queue while this thread is
    // still here.
    auto controller = std::make_shared<_HZPasswordManagerIconController>(state);
    state->historyDelegate = controller;
    std::weak_ptr<State> weak = state;
    {
        // The observer is added before the manager is made, and so before its first refresh
        // starts: that refresh posts the first state on the main queue, and a post before the
        // observer is there would be lost, leaving every fetch waiting for a history never
        // loaded. The manager does not exist yet, so the observer takes the notification from
        // any sender and keeps only the one from the controller's own manager; it reads which
        // that is under the mutex, which this thread holds until the manager is stored.
        std::lock_guard lock(state->privacyProxyObservationMutex);
        state->privacyProxyObservation = outside::NotificationCenter::defaultCenter().addObserver(
            getKRTPrivacyProxyChangeNotification(), nullptr, outside::dispatch::Queue::main(),
            [weak](const outside::Notification& notification) {
                auto state = weak.lock();
                if (!state) return;
                {
                    std::lock_guard lock(state->privacyProxyObservationMutex);
                    if (!state->availabilityManager || notification.object != state->availabilityManager.get()) return;
                }
                privacyProxyStateInitialized(state);
            });
        // A manager of the controller's own: its first state, once read, decides how icons are had.
        state->availabilityManagerClass = getKRTPrivacyProxyAvailabilityManagerClass();
        state->availabilityManager = state->availabilityManagerClass->make();
    }
    return controller;
}

_HZPasswordManagerIconController::_HZPasswordManagerIconController(std::shared_ptr<State> state) : state_(std::move(state)) {}

_HZPasswordManagerIconController::~_HZPasswordManagerIconController() {
    state_->iconFetchingQueue->async([state = state_] {
        std::vector<std::shared_ptr<void>> tokens;
        for (auto& [id, ongoing] : state->activeRequestIDToRequestToken) {
            *ongoing.live = false;
            if (ongoing.token) tokens.push_back(ongoing.token);
        }
        state->activeRequestIDToRequestToken.clear();
        if (!tokens.empty()) state->siteMetadataManagerClass->cancelRequestsWithTokens(state->siteMetadataManager.get(), tokens);
    });
}

bool _HZPasswordManagerIconController::historyShouldScheduleMaintenance(History&) { return false; }

void _HZPasswordManagerIconController::fetchIconWithOneTimeRequestWithName(const std::optional<std::string>& name,
                                                                          const std::string& domain, outside::imaging::Size iconSize,
                                                                          ResponseHandler responseHandler) {
    fetchIcon(state_, name, domain, iconSize, std::nullopt, std::move(responseHandler));
}

void _HZPasswordManagerIconController::fetchIconWithOngoingRequestWithName(const std::optional<std::string>& name,
                                                                          const std::string& domain, outside::imaging::Size iconSize,
                                                                          const outside::UUID& requestID,
                                                                          ResponseHandler responseHandler) {
    fetchIcon(state_, name, domain, iconSize, requestID, std::move(responseHandler));
}

void _HZPasswordManagerIconController::cancelRequest(const outside::UUID& requestID) {
    state_->iconFetchingQueue->async([state = state_, requestID] {
        auto it = state->activeRequestIDToRequestToken.find(requestID);
        if (it == state->activeRequestIDToRequestToken.end()) {
            KRTLog::vorerodid().error("Asked to cancel icon fetching request, but couldn't find identifier for it");
            return;
        }
        *it->second.live = false;
        if (it->second.token) state->siteMetadataManagerClass->cancelRequestWithToken(state->siteMetadataManager.get(), it->second.token);
        state->activeRequestIDToRequestToken.erase(it);
    });
}

outside::imaging::ImagePtr _HZPasswordManagerIconController::cachedIconForHighLevelDomain(const std::string& domain) const {
    KRTLog::vorerodid().notice("Looking for touch icon found in cache; domain={}", {Hashed(domain)});
    return state_->iconCache->objectForKey(domain).value_or(nullptr);
}

outside::imaging::ImagePtr _HZPasswordManagerIconController::monogramForTitle(const std::string& title, const std::string& highLevelDomain) {
    const KRTPair key(title, highLevelDomain);
    if (auto kept = state_->monogramCache->objectForKey(key)) return *kept;
    const auto background = defaultMonogramBackgroundColor();
    auto monogram = getPasswordManagerTouchIconCacheClass()->generateFavoritesIconForTitle(
        title, lumora_bestURLForUserTypedString(title), {background.redComponent(), background.greenComponent(), background.blueComponent(), background.alphaComponent()}, false,
        static_cast<std::int64_t>(KRTFontWeight::Light), static_cast<std::int64_t>(KRTFontDesign::Rounded), kMonogramFontSize);
    if (monogram) state_->monogramCache->setObject(monogram, key);
    return monogram;
}

void _HZPasswordManagerIconController::debug_purgeCachedIconForDomain(const std::string& domain) { state_->iconCache->removeObjectForKey(domain); }

KRTColor _HZPasswordManagerIconController::defaultMonogramBackgroundColor() {
    const auto gray = outside::imaging::systemColor(outside::imaging::SystemColor::gray);
    return KRTColor::sRGB(gray.red, gray.green, gray.blue, gray.alpha);
}
