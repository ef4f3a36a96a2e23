/*
 * Fetches site icons for account entries and keeps them in memory, along with monograms to show
 * when a site has none. A fetch first asks the permission block, then registers a request with the
 * metadata manager; the answer hops to the main queue, where a real icon is cached and handed
 * over, while a miss is asked once more for the registrable domain. Callers get nothing back on a
 * final miss and turn to the monogram lookup instead. The controller owns its shared state and
 * pending answers hold it weakly, so destroying the controller ends the work. Ongoing requests
 * live in a mutex-guarded map under the caller's identifier, one per identifier.
 */
#include "Lockwell/SharedComponents/HZPasswordManagerIconController.h"

#include <atomic>
#include <map>
#include <mutex>
#include <vector>

#include "Outside/Base/FileSystem.h"
#include "Outside/Base/HighLevelDomain.h"
#include "Outside/Base/MemoryCache.h"
#include "Outside/Base/URL.h"
#include "Outside/Imaging/IconService.h"
#include "Outside/Marrowin/Support/KRTLog.h"
#include "Outside/Marrowin/Support/LumoraURLFromUserTypedString.h"
#include "Panemoor/SiteMetadata/KRTSiteMetadataManager.h"
#include "Panemoor/SiteMetadata/KRTTouchIconCache.h"
#include "Panemoor/SiteMetadata/KRTTouchIconRequest.h"

using outside::log::Hashed;
using outside::log::Pub;

namespace {

constexpr double kMaximumIconSize = 128;
// Shared by requested and locally drawn monograms, so both have the same text size.
constexpr double kMonogramFontSize = 56;
constexpr KRTSiteMetadataRequestPriority kRequestPriority = KRTSiteMetadataRequestPriority::High;
constexpr KRTTouchIconRequestOptions kOptions =
    KRTTouchIconRequestOptionGenerateMonogram | KRTTouchIconRequestOptionHTTPSOnly | KRTTouchIconRequestOptionFetchFromNetwork;

// A kept request: its token, and whether it may still answer (cleared when cancelled or
// replaced, so an answer already on its way to the main queue is dropped).
struct Ongoing {
    KRTSiteMetadataRequestToken token;
    // Shared between the map entry and the response closure, so clearing it through the map is
    // seen by answers already dispatched. One-time requests carry one too, but nothing clears it.
    std::shared_ptr<std::atomic<bool>> live;
};

}  // namespace

// Held strongly by the controller and weakly by response closures. The manager lives in here, so a
// closure with a strong reference could keep both alive after the controller is gone.
struct _HZPasswordManagerIconController::State {
    // Never empty when built by the initializer, which refuses an empty block; fetchIcon calls it
    // without checking.
    AllowNetworkFetchingBlock allowNetworkFetching;
    std::shared_ptr<KRTSiteMetadataManager> siteMetadataManager;
    std::shared_ptr<KRTSiteMetadataProvider> touchIconCache;
    // Real icons only, by exact domain. Generated monograms go to the other cache, so a hit here
    // means the site has an icon.
    outside::MemoryCache<std::string, outside::imaging::ImagePtr> iconCache;
    // By title and domain.
    outside::MemoryCache<std::pair<std::string, std::string>, outside::imaging::ImagePtr> monogramCache;
    // Guards activeRequestIDToRequest, which must only be touched with it held. It is not
    // recursive.
    std::mutex mutex;
    std::map<outside::UUID, Ongoing> activeRequestIDToRequest;
};

namespace {

using State = _HZPasswordManagerIconController::State;
using ResponseHandler = _HZPasswordManagerIconController::ResponseHandler;

// One request: which domain it asks for, which domains a found icon is kept under, and how it
// is registered.
struct IconRequest {
    std::string name;
    std::string domain;
    // Starts as the domain the caller asked for; a retry appends the registrable domain, so the
    // icon it finds can be looked up under either.
    std::vector<std::string> cacheDomains;
    outside::imaging::Size iconSize;
    std::optional<outside::UUID> requestID;  // kept (ongoing) when present
};

// Declared early because handleResponse and requestIcon call each other.
void requestIcon(const std::shared_ptr<State>& state, IconRequest request, ResponseHandler handler);

// On the main queue: a real icon is kept and handed over; a generated one is a miss, asked
// again for the registrable domain when that differs.
void handleResponse(const std::weak_ptr<State>& weak, const IconRequest& request, const ResponseHandler& handler,
                    const KRTSiteMetadataResponsePtr& response) {
    auto state = weak.lock();
    if (!state) return;
    // A null response or one of another type gives null here and counts as a miss.
    const auto* touch = dynamic_cast<const KRTTouchIconResponse*>(response.get());
    if (touch && !touch->isGenerated() && touch->touchIcon()) {
        KRTLog::vorerodid().notice("Finished fetching touch icon; domain={}", {Hashed(request.domain)});
        // Cached before the handler runs, so a handler that looks the domain up finds the icon.
        for (const auto& domain : request.cacheDomains) state->iconCache.setObject(touch->touchIcon(), domain);
        if (handler) handler(touch->touchIcon());
        return;
    }
    KRTLog::vorerodid().error("Failed to fetch touch icon; domain={}", {Hashed(request.domain)});
    const auto registrable = outside::highLevelDomain(request.domain);
    // This ends the retries: login.shop.example is asked again as shop.example, and a miss there
    // equals its own registrable domain and stops. The handler isn't called; the monogram, if
    // there is one, is kept for monogramForTitle under the domain asked last.
    if (!registrable || *registrable == request.domain) {
        if (touch && touch->touchIcon()) state->monogramCache.setObject(touch->touchIcon(), {request.name, request.domain});
        return;
    }
    KRTLog::vorerodid().notice("Retrying touch icon fetch with high-level domain; original={}, fallback={}",
                               {Hashed(request.domain), Hashed(*registrable)});
    // The copy keeps the title, size and identifier. With an identifier, the retry replaces the
    // original registration in the map, so later answers for the subdomain are dropped.
    IconRequest retry = request;
    retry.domain = *registrable;
    retry.cacheDomains.push_back(*registrable);
    requestIcon(state, std::move(retry), handler);
}

void requestIcon(const std::shared_ptr<State>& state, IconRequest request, ResponseHandler handler) {
    KRTTouchIconRequestOptions options = kOptions;
    // An address names no site whose icon could be looked for: only what the cache holds.
    if (outside::isIPAddress(request.domain)) options &= ~KRTTouchIconRequestOptionFetchFromNetwork;
    KRTLog::vorerodid().notice("Fetching touch icon; domain={}, network={}",
                               {Hashed(request.domain), Pub((options & KRTTouchIconRequestOptionFetchFromNetwork) != 0)});
    auto monogram = KRTTemplateIconMonogramConfiguration::configurationWithIconSize(
        {kMaximumIconSize, kMaximumIconSize}, kMonogramFontSize, KRTFontWeight::Regular, KRTFontDesign::Rounded, 0,
        _HZPasswordManagerIconController::defaultMonogramBackgroundColor(), 0);
    auto touchRequest = KRTTouchIconRequest::requestWithTitle(request.name, lumora_bestURLForUserTypedString(request.domain),
                                                              request.iconSize, {kMaximumIconSize, kMaximumIconSize}, options,
                                                              std::move(monogram));

    auto live = std::make_shared<std::atomic<bool>>(true);
    std::weak_ptr<State> weak = state;
    // The request and handler are copied, not moved: an ongoing request can answer many times, and
    // request.requestID is still read below.
    auto onResponse = [weak, request, handler, live](KRTSiteMetadataResponsePtr response) {
        // Answers come at once on the registering thread or later on the manager's queue.
        outside::dispatch::Queue::main()->async([weak, request, handler, live, response = std::move(response)] {
            if (*live) handleResponse(weak, request, handler, response);
        });
    };
    // No token is kept, so cancelRequest can't reach a one-time request. Its answer is dropped
    // only if the state is gone by then.
    if (!request.requestID) {
        state->siteMetadataManager->registerOneTimeRequest(touchRequest, kRequestPriority, std::move(onResponse));
        return;
    }
    // Held across registration so no other thread can cancel or replace the identifier before its
    // token is stored. An immediate answer is harmless because it is only dispatched; handling it
    // in place could retry and lock this mutex again on the same thread.
    std::lock_guard lock(state->mutex);
    if (auto previous = state->activeRequestIDToRequest.find(*request.requestID); previous != state->activeRequestIDToRequest.end()) {
        *previous->second.live = false;
        if (previous->second.token) state->siteMetadataManager->cancelRequestWithToken(previous->second.token);
        state->activeRequestIDToRequest.erase(previous);
    }
    auto token = state->siteMetadataManager->registerRequest(touchRequest, kRequestPriority, std::move(onResponse));
    // Stores the same flag the closure captured; a fresh one would leave cancelling without effect
    // on queued answers.
    state->activeRequestIDToRequest.insert_or_assign(*request.requestID, Ongoing{std::move(token), live});
}

void fetchIcon(const std::shared_ptr<State>& state, const std::optional<std::string>& name, const std::string& domain,
               outside::imaging::Size iconSize, std::optional<outside::UUID> requestID, ResponseHandler handler) {
    // Asked at each fetch, so a changed setting applies at once. On a refusal the handler is never
    // called, and an ongoing request already under this identifier stays as it was.
    if (!state->allowNetworkFetching()) return;
    IconRequest request;
    // A missing or empty name falls back to the domain, which then is also the title part of the
    // monogram key.
    request.name = name && !name->empty() ? *name : domain;
    request.domain = domain;
    request.cacheDomains = {domain};
    request.iconSize = iconSize;
    request.requestID = requestID;
    requestIcon(state, std::move(request), std::move(handler));
}

}  // namespace

_HZPasswordManagerIconController::Parts _HZPasswordManagerIconController::defaultParts() {
    Parts parts;
    parts.siteMetadataManager = KRTSiteMetadataManager::make();
    const auto directory = outside::xdg::cacheHome() / "lumora" / "PasswordManagerTouchIcons";
    if (auto made = outside::createDirectories(directory); !made.ok()) {
        KRTLog::vorerodid().error("Could not make the touch icon directory: {}", {Pub(made.error().debugDescription())});
        // Without the directory the parts go back with no icon cache, which makes the initializer
        // log a second error and answer null.
        return parts;
    }
    KRTTouchIconCache::Options options;
    // The accounts' sites are fetched without the user loading them.
    options.canFetchOutsideOfUserLoadedWebpage = true;
    parts.touchIconCache = KRTTouchIconCache::make(directory, options);
    return parts;
}

std::shared_ptr<_HZPasswordManagerIconController> _HZPasswordManagerIconController::initWithAllowNetworkFetchingBlock(
    AllowNetworkFetchingBlock allowNetworkFetching) {
    return initWithAllowNetworkFetchingBlock(std::move(allowNetworkFetching), defaultParts());
}

// Answers null at the first missing part, checked in the order block, manager, cache, and logs one
// error for it. Callers must test the result.
std::shared_ptr<_HZPasswordManagerIconController> _HZPasswordManagerIconController::initWithAllowNetworkFetchingBlock(
    AllowNetworkFetchingBlock allowNetworkFetching, Parts parts) {
    if (!allowNetworkFetching) {
        KRTLog::vorerodid().error("Missing the network fetching block in Keystile icon controller");
        return nullptr;
    }
    if (!parts.siteMetadataManager) {
        KRTLog::vorerodid().error("Failed to get KRTSiteMetaDataManager in Keystile icon controller");
        return nullptr;
    }
    if (!parts.touchIconCache) {
        KRTLog::vorerodid().error("Failed to get PasswordManagerTouchIconCache in Keystile icon controller");
        return nullptr;
    }
    // Done before the controller exists, so no request can be registered ahead of the provider
    // that answers it.
    parts.siteMetadataManager->registerSiteMetadataProvider(parts.touchIconCache);
    auto state = std::make_shared<State>();
    state->allowNetworkFetching = std::move(allowNetworkFetching);
    state->siteMetadataManager = std::move(parts.siteMetadataManager);
    state->touchIconCache = std::move(parts.touchIconCache);
    return std::make_shared<_HZPasswordManagerIconController>(std::move(state));
}

_HZPasswordManagerIconController::_HZPasswordManagerIconController(std::shared_ptr<State> state) : state_(std::move(state)) {}

_HZPasswordManagerIconController::~_HZPasswordManagerIconController() {
    // Flags are cleared and tokens gathered under the lock, but the manager is called after it is
    // released, in one batch.
    std::vector<KRTSiteMetadataRequestToken> tokens;
    {
        std::lock_guard lock(state_->mutex);
        for (auto& [id, ongoing] : state_->activeRequestIDToRequest) {
            *ongoing.live = false;
            if (ongoing.token) tokens.push_back(ongoing.token);
        }
        state_->activeRequestIDToRequest.clear();
    }
    if (!tokens.empty()) state_->siteMetadataManager->cancelRequestsWithTokens(tokens);
}

void _HZPasswordManagerIconController::fetchIconWithOneTimeRequestWithName(const std::optional<std::string>& name,
                                                                          const std::string& domain, outside::imaging::Size iconSize,
                                                                          ResponseHandler responseHandler) {
    fetchIcon(state_, name, domain, iconSize, std::nullopt, std::move(responseHandler));
}

// The request stays registered after answering and may call the handler again on each update,
// until it is cancelled, replaced by a fetch with the same identifier, or the controller goes
// away.
void _HZPasswordManagerIconController::fetchIconWithOngoingRequestWithName(const std::optional<std::string>& name,
                                                                          const std::string& domain, outside::imaging::Size iconSize,
                                                                          const outside::UUID& requestID,
                                                                          ResponseHandler responseHandler) {
    fetchIcon(state_, name, domain, iconSize, requestID, std::move(responseHandler));
}

// The entry is moved out under the lock and cancelled outside it. An unknown identifier, including
// one cancelled before or whose fetch was refused, only logs an error.
void _HZPasswordManagerIconController::cancelRequest(const outside::UUID& requestID) {
    Ongoing ongoing;
    {
        std::lock_guard lock(state_->mutex);
        auto it = state_->activeRequestIDToRequest.find(requestID);
        if (it == state_->activeRequestIDToRequest.end()) {
            KRTLog::vorerodid().error("Asked to cancel icon fetching request, but couldn't find identifier for it");
            return;
        }
        ongoing = std::move(it->second);
        state_->activeRequestIDToRequest.erase(it);
    }
    *ongoing.live = false;
    if (ongoing.token) state_->siteMetadataManager->cancelRequestWithToken(ongoing.token);
}

// Memory only: it starts no fetch and answers null when nothing is kept. The domain is matched as
// given, not reduced to its registrable part.
outside::imaging::ImagePtr _HZPasswordManagerIconController::cachedIconForHighLevelDomain(const std::string& domain) const {
    KRTLog::vorerodid().notice("Looking for touch icon found in cache; domain={}", {Hashed(domain)});
    return state_->iconCache.objectForKey(domain).value_or(nullptr);
}

// Prefers the monogram left by a final miss, which is found only if title and domain equal those
// of that request. Otherwise one is drawn from the title; the domain serves only as part of the
// key.
outside::imaging::ImagePtr _HZPasswordManagerIconController::monogramForTitle(const std::string& title, const std::string& highLevelDomain) {
    const std::pair<std::string, std::string> key{title, highLevelDomain};
    if (auto kept = state_->monogramCache.objectForKey(key)) return *kept;
    auto monogram = KRTTouchIconCache::generateFavoritesIconForTitle(title, lumora_bestURLForUserTypedString(title),
                                                                     defaultMonogramBackgroundColor(), false, KRTFontWeight::Light,
                                                                     KRTFontDesign::Rounded, kMonogramFontSize);
    // A failed drawing isn't kept, so the next call tries again.
    if (monogram) state_->monogramCache.setObject(monogram, key);
    return monogram;
}

// Removes one key only: an icon kept under both login.shop.example and shop.example stays under
// the other.
void _HZPasswordManagerIconController::debug_purgeCachedIconForDomain(const std::string& domain) { state_->iconCache.removeObjectForKey(domain); }

KRTColor _HZPasswordManagerIconController::defaultMonogramBackgroundColor() {
    const auto gray = outside::imaging::systemColor(outside::imaging::SystemColor::gray);
    return KRTColor::sRGB(gray.red, gray.green, gray.blue, gray.alpha);
}
