/*
 * Turns the link-sharing service's highlights into a filtered suggestion list and matches that
 * list against the pages of open tabs. A refresh goes one way: updateHighlights asks the center on
 * the internal queue, the reply hops to the main queue, setHighlights rebuilds the list and the
 * view map, and didFetchHighlights then answers the tabs that waited. A removal needs no fetch and
 * passes what is left through setHighlights again. Metadata takes a separate path, from the loader
 * through the decoding queue to the cache. Blocks that cross queues hold the manager weakly, so
 * pending work doesn't keep it alive.
 */
#include "Panemoor/StartPage/KRTHighlightManager.h"

#include <algorithm>
#include <set>

#include "Outside/Base/Defaults.h"
#include "Outside/Base/NotificationCenter.h"
#include "Outside/Imaging/Image.h"
#include "Outside/Marrowin/Support/ErrorExtras.h"
#include "Outside/Velloway/StartPage/KRTStartPageSectionIdentifiers.h"
#include "Panemoor/StartPage/_KRTStartPageSectionLog.h"
#include "Panemoor/WebViewHelpers/Interface/URLPanemoorExtras.h"
#include "Panemoor/WebViewHelpers/WebView/KRTManagedWebContentSettings.h"

using outside::log::Priv;
using outside::log::Pub;
using outside::linksharing::HighlightPtr;

namespace {

// Works byte by byte. The lambda takes an unsigned char because std::tolower is undefined for
// negative values, which a plain char can hold for bytes above 127.
std::string highlightLowercased(std::string text) {
    std::transform(text.begin(), text.end(), text.begin(), [](unsigned char c) { return static_cast<char>(std::tolower(c)); });
    return text;
}

// Links to a shared tab group are the record server's share links; they open the tab group,
// not a page, so they are not start page highlights.
bool highlightIsSharedTabGroupURL(const outside::URL& url) { return url.scheme() == "nimbra" && url.host() == std::string("share"); }

// The form two URLs are compared in: re-read from its text, then as the address field shows it.
std::string highlightCanonicalUserVisibleString(const outside::URL& url) {
    // Text that doesn't parse again falls back to the URL itself, so there is a string to compare
    // in either case. Both sides of a comparison must come through here.
    auto canonical = outside::URL::parse(url.absoluteString());
    return lumora_userVisibleString(canonical ? *canonical : url);
}

// For the log only: the number itself goes to the service unchanged, so a type of 2 is logged as
// "Other" and still sent as 2.
const char* highlightFeedbackName(std::uint64_t type) {
    if (type == 0) return "Displayed";
    if (type == 1) return "Interacted";
    return "Other";
}

// Decodes an image of the metadata ahead of its display.
void highlightPredecode(const outside::webengine::LinkMetadataImage& image) {
    if (image.data.empty()) return;
    // Data that can't be decoded is passed over. The metadata keeps its image bytes either way.
    if (auto decoded = outside::imaging::Image::withData(image.data)) (void)decoded->decodedBitmap();
}

}  // namespace

// Falls back to the resource URL at each step that fails: another host, no resolved entry, an
// entry that isn't a string, or text that doesn't parse. The news host setting is read on each
// call, so a change applies from the next call on. Filtering and tab matching both use this
// result, so they judge the same page.
outside::URL KRTURLForHighlight(const outside::linksharing::Highlight& highlight) {
    const auto newsHost = outside::Defaults::standard()->stringForKey(KRTHighlightNewsServiceHostKey).value_or(KRTHighlightDefaultNewsServiceHost);
    const auto& host = highlight.resourceURL.host();
    if (host && highlightLowercased(*host) == highlightLowercased(newsHost)) {
        const auto* resolved = highlight.supplementaryData.count(KRTHighlightResolvedURLKey) ? &highlight.supplementaryData.at(KRTHighlightResolvedURLKey)
                                                                                             : nullptr;
        if (resolved && resolved->asString()) {
            if (auto url = outside::URL::parse(*resolved->asString())) return *url;
        }
    }
    return highlight.resourceURL;
}

std::shared_ptr<KRTHighlightManager> KRTHighlightManager::init() {
    return initWithService(outside::linksharing::LinkSharingService::shared(), KRTManagedWebContentSettings::sharedInstance());
}

// Makes only the queues. No fetch can begin here, because shared_from_this needs a shared_ptr that
// already owns the object; initWithService calls start once it does.
KRTHighlightManager::KRTHighlightManager(std::shared_ptr<outside::linksharing::LinkSharingService> service,
                                         std::shared_ptr<KRTManagedWebContentSettings> settings)
    : service_(std::move(service)),
      settings_(std::move(settings)),
      internalQueue_(outside::dispatch::Queue::makeSerial("com.zantic.Lumora.HighlightManager._internalQueue")),
      imageDecodingQueue_(outside::dispatch::Queue::makeSerial("com.zantic.Lumora.HighlightManager._imageDecodingQueue",
                                                               outside::dispatch::QoS::Utility)) {}

KRTHighlightManager::~KRTHighlightManager() = default;

// Queues the making of the center first and the fetch second. Both run on the same serial queue,
// so the fetch finds the center already stored, or null if none could be made.
void KRTHighlightManager::start() {
    std::weak_ptr<KRTHighlightManager> weak = shared_from_this();
    internalQueue_->async([weak, service = service_] {
        auto center = outside::linksharing::HighlightCenter::make(service);
        auto strong = weak.lock();
        if (!strong) return;
        // The delegate is set before the center is published, and weakly, so the center doesn't
        // keep its manager alive.
        if (center) center->setDelegate(std::weak_ptr<outside::linksharing::HighlightCenterDelegate>(strong));
        std::lock_guard lock(strong->centerMutex_);
        strong->highlightCenter_ = std::move(center);
    });
    updateHighlights();
    // The background style is a static setting of the view class, so it is set once per process
    // however many managers are started.
    static std::once_flag styleOnce;
    std::call_once(styleOnce, [] {
        if (outside::linksharing::AttributionView::supportsNewDefaultBackgroundStyle()) {
            outside::linksharing::AttributionView::setUsesNewDefaultBackgroundStyle(true);
        }
    });
}

// Hands out a copy of the pointer, so a caller can go on using the center after the lock is
// released. It is null until the block queued by start has run.
std::shared_ptr<outside::linksharing::HighlightCenter> KRTHighlightManager::highlightCenter() const {
    std::lock_guard lock(centerMutex_);
    return highlightCenter_;
}

std::optional<std::string> KRTHighlightManager::providerSectionIdentifier() const { return std::string(KRTStartPageSectionHighlights); }

std::vector<KRTStartPageSuggestionItemPtr> KRTHighlightManager::suggestions() const {
    return std::vector<KRTStartPageSuggestionItemPtr>(highlights_.begin(), highlights_.end());
}

// A suggestion of another kind is ignored and its handler isn't called. Null is returned in both
// cases, so the result doesn't tell whether a load began.
std::shared_ptr<void> KRTHighlightManager::fetchMetadataForSuggestion(const KRTStartPageSuggestionItemPtr& suggestion,
                                                                      MetadataCompletion completionHandler) {
    auto highlight = std::dynamic_pointer_cast<const KRTHighlightSuggestionItem>(suggestion);
    if (!highlight) return nullptr;
    fetchMetadataForHighlight(highlight, [completionHandler = std::move(completionHandler)](outside::webengine::LinkMetadata metadata) {
        if (completionHandler) completionHandler(std::move(metadata));
    });
    return nullptr;
}

std::shared_ptr<outside::ui::Node> KRTHighlightManager::attributionViewForSuggestion(const KRTStartPageSuggestionItemPtr& suggestion) {
    auto highlight = std::dynamic_pointer_cast<const KRTHighlightSuggestionItem>(suggestion);
    return highlight ? attributionViewForHighlight(highlight) : nullptr;
}

void KRTHighlightManager::updateHighlights() {
    // Set before the block is queued, so a tab that asks from now on waits for the new list. Each
    // outcome below ends in didFetchHighlights, which clears it.
    isFetchingHighlights_ = true;
    std::weak_ptr<KRTHighlightManager> weak = shared_from_this();
    internalQueue_->async([weak] {
        auto strong = weak.lock();
        auto center = strong ? strong->highlightCenter() : nullptr;
        // Only the center is needed from here. Letting go of the manager allows it to be destroyed
        // while the service is still working.
        strong.reset();
        // None means the fetch failed and leaves the current list as it was; an empty vector is a
        // real answer and empties the list.
        const auto finish = [weak](std::optional<std::vector<HighlightPtr>> highlights) {
            outside::dispatch::Queue::main()->async([weak, highlights = std::move(highlights)] {
                auto manager = weak.lock();
                if (!manager) return;
                if (highlights) manager->setHighlights(*highlights);
                // Must follow setHighlights, so that the waiting tabs are matched against the new
                // list.
                manager->didFetchHighlights();
            });
        };
        if (!center) {
            startPageHighlightsLog().error("Failed to fetch highlights: {}", {Pub("the link-sharing service is not available")});
            return finish(std::nullopt);
        }
        center->fetchHighlights([finish](outside::Result<std::vector<HighlightPtr>> reply) {
            if (!reply) {
                startPageHighlightsLog().error("Failed to fetch highlights: {}", {Pub(lumora_privacyPreservingDescription(reply.error()))});
                return finish(std::nullopt);
            }
            startPageHighlightsLog().info("Fetched {} Highlights.", {Pub(reply->size())});
            finish(std::move(*reply));
        });
    });
}

void KRTHighlightManager::didFetchHighlights() {
    // Moved to a local first: the flag is still set during the loop, so a presenter that calls
    // back is appended to the member, which would otherwise be the vector being walked.
    auto deferred = std::move(deferredAttributionPresenters_);
    deferredAttributionPresenters_.clear();
    for (const auto& presenter : deferred) showBannerIfNeededForPresenter(presenter);
    isFetchingHighlights_ = false;
}

// Filters and caps the list, then rebuilds the views and announces the change. The order of the
// input is kept, and without settings nothing is treated as blocked.
void KRTHighlightManager::setHighlights(const std::vector<HighlightPtr>& highlights) {
    const bool restricted = settings_ && settings_->isWebContentRestrictionsEnabled();
    std::vector<KRTHighlightPtr> kept;
    for (const auto& highlight : highlights) {
        if (!highlight || highlightIsSharedTabGroupURL(highlight->resourceURL)) continue;
        if (restricted && settings_->isURLBlocked(KRTURLForHighlight(*highlight))) continue;
        // Tested after the filters, so dropped highlights don't use up places: of 30 fetched with
        // 3 dropped, the first 24 of the remaining 27 are kept.
        if (kept.size() == kMaximumNumberOfHighlights) break;
        // The same service highlight stays the same suggestion.
        auto same = std::find_if(highlights_.begin(), highlights_.end(), [&](const KRTHighlightPtr& item) { return item->highlight() == highlight; });
        // Items are reused by pointer, not by identifier, so a new service object gets a new item.
        // The search needs the old list, which is why highlights_ is replaced only after the loop.
        kept.push_back(same != highlights_.end() ? *same : std::make_shared<const KRTHighlightSuggestionItem>(highlight));
    }
    highlights_ = std::move(kept);

    // Built afresh so that views of highlights no longer listed are released. Views are carried
    // over by identifier, so one survives even when its item was made anew.
    std::map<std::string, std::shared_ptr<outside::linksharing::AttributionView>> views;
    for (const auto& item : highlights_) {
        const auto& identifier = item->suggestionIdentifier();
        auto existing = highlightToAttributionViewMap_.find(identifier);
        views[identifier] = existing != highlightToAttributionViewMap_.end()
                                ? existing->second
                                : std::make_shared<outside::linksharing::AttributionView>(item->highlight());
    }
    highlightToAttributionViewMap_ = std::move(views);

    // Sent only once the list and the views are both in place, since observers may read either at
    // once. It is sent even when nothing changed.
    outside::NotificationCenter::defaultCenter().post(KRTHighlightsContentDidChangeNotification, this);
    KRTOSLogStartPage().info("Received {} highlights for suggestions", {Pub(highlights_.size())});
    if (auto delegate = suggestionsProviderDelegate()) delegate->startPageSuggestionsProviderDidUpdateSuggestions(shared_from_this(), suggestions());
}

void KRTHighlightManager::highlightCenterDidAddHighlights(outside::linksharing::HighlightCenter& /*center*/,
                                                          const std::vector<HighlightPtr>& /*highlights*/) {
    // Called on the service's queue, perhaps while the manager goes away.
    std::weak_ptr<KRTHighlightManager> weak = weak_from_this();
    // The added highlights themselves aren't used. The whole list is fetched again, so order,
    // filters and the limit are applied to the service's full answer.
    outside::dispatch::Queue::main()->async([weak] {
        auto manager = weak.lock();
        if (!manager) return;
        startPageHighlightsLog().info("Highlight Center did add Highlights.", {});
        manager->updateHighlights();
    });
}

void KRTHighlightManager::highlightCenterDidRemoveHighlights(outside::linksharing::HighlightCenter& /*center*/,
                                                             const std::vector<HighlightPtr>& highlights) {
    std::weak_ptr<KRTHighlightManager> weak = weak_from_this();
    // The vector is copied into the block, because the reference may not outlive this call.
    outside::dispatch::Queue::main()->async([weak, highlights] {
        if (auto manager = weak.lock()) manager->didRemoveHighlights(highlights);
    });
}

// Matches by identifier, so the service may report a removal with other objects than those listed.
// Nothing is fetched to fill the gap: 24 shown and 2 removed leaves 22. The survivors pass their
// own service pointers to setHighlights and so keep their items.
void KRTHighlightManager::didRemoveHighlights(const std::vector<HighlightPtr>& removed) {
    startPageHighlightsLog().info("{} Highlight(s) removed.", {Pub(removed.size())});
    std::set<std::string> identifiers;
    for (const auto& highlight : removed) {
        if (!highlight) continue;
        identifiers.insert(highlight->identifier);
        linkDataCache_.erase(highlight->identifier);
    }
    std::vector<HighlightPtr> remaining;
    for (const auto& item : highlights_) {
        if (!identifiers.count(item->suggestionIdentifier())) remaining.push_back(item->highlight());
    }
    setHighlights(remaining);
}

void KRTHighlightManager::updateHighlightForAttributionPresenter(const std::shared_ptr<KRTAttributionPresenter>& presenter) {
    if (!presenter) return;
    if (isFetchingHighlights_) {
        startPageHighlightsLog().info("Defer checking for Highlight until the Highlight Center finishes fetching.", {});
        const auto url = presenter->attributionPresenterURL();
        startPageHighlightsLog().debug("Defer checking for Highlight for tab with URL: {}", {Priv(url ? lumora_userVisibleString(*url) : std::string())});
        // Held strongly, so the presenter lives at least until the fetch ends. Its URL isn't
        // stored: showBannerIfNeededForPresenter asks again, so a tab that moved on meanwhile is
        // matched by its new page. A presenter that asks twice is answered twice.
        deferredAttributionPresenters_.push_back(presenter);
        return;
    }
    showBannerIfNeededForPresenter(presenter);
}

// The presenter is called in every case, with null when it has no URL or no highlight matches, so
// that it can take down an earlier banner. The first match in list order wins.
void KRTHighlightManager::showBannerIfNeededForPresenter(const std::shared_ptr<KRTAttributionPresenter>& presenter) {
    const auto url = presenter->attributionPresenterURL();
    KRTHighlightPtr match;
    if (url) {
        const auto wanted = highlightCanonicalUserVisibleString(*url);
        for (const auto& item : highlights_) {
            if (highlightCanonicalUserVisibleString(KRTURLForHighlight(*item->highlight())) == wanted) {
                match = item;
                break;
            }
        }
    }
    if (match) {
        startPageHighlightsLog().info("Found a matching Highlight", {});
        startPageHighlightsLog().debug("Found a matching Highlight for tab with URL: {}", {Priv(lumora_userVisibleString(*url))});
    }
    presenter->displayAttributionBannerForHighlightIfNeeded(match);
}

std::shared_ptr<outside::linksharing::AttributionView> KRTHighlightManager::attributionViewForHighlight(const KRTHighlightPtr& highlight) {
    if (!highlight) return nullptr;
    // The lookup inserts an empty slot for an unknown identifier, and the next line fills it
    // through the reference. A highlight outside the current list gets a view too, which the next
    // setHighlights drops.
    auto& view = highlightToAttributionViewMap_[highlight->suggestionIdentifier()];
    if (!view) view = std::make_shared<outside::linksharing::AttributionView>(highlight->highlight());
    return view;
}

void KRTHighlightManager::sendFeedbackForHighlight(const KRTHighlightPtr& highlight, std::uint64_t type, bool inPrivateBrowsing) {
    // Returns before the log line as well, so private browsing leaves no trace of the identifier
    // here.
    if (inPrivateBrowsing || !highlight) return;
    startPageHighlightsLog().debug("Sending feedback for highlight <{}>: <{}>", {Pub(highlight->suggestionIdentifier()), Pub(highlightFeedbackName(type))});
    if (auto center = highlightCenter()) center->feedbackForHighlight(highlight->highlight(), type, nullptr);
}

void KRTHighlightManager::loadLinkMetadataForMessageWithGUID(const std::string& /*messageGUID*/, MessageMetadataHandler /*completionHandler*/) {}

// Loads, completes and decodes the metadata, then caches and delivers it. A null highlight returns
// without calling the handler, and a cached answer calls it before this method returns.
void KRTHighlightManager::fetchMetadataForHighlight(const KRTHighlightPtr& highlight, MetadataHandler completionHandler) {
    if (!highlight) return;
    const auto identifier = highlight->suggestionIdentifier();
    if (auto cached = linkDataCache_.find(identifier); cached != linkDataCache_.end()) {
        if (completionHandler) completionHandler(cached->second);
        return;
    }
    const auto& attributions = highlight->highlight()->attributions;
    // Only the first attribution names the message to load from; with no attributions the loader
    // is given an empty string.
    const std::string messageGUID = attributions.empty() ? std::string() : attributions.front().uniqueIdentifier;
    std::weak_ptr<KRTHighlightManager> weak = shared_from_this();
    auto decodingQueue = imageDecodingQueue_;
    loadLinkMetadataForMessageWithGUID(
        messageGUID, [weak, decodingQueue, highlight, identifier, completionHandler = std::move(completionHandler)](
                         std::optional<outside::webengine::LinkMetadata> loaded, std::optional<outside::Error> error) mutable {
            if (!loaded) {
                if (error) {
                    startPageHighlightsLog().error("Failed to fetch metadata for Highlight <{}>: {}",
                                                   {Pub(identifier), Pub(lumora_privacyPreservingDescription(*error))});
                } else {
                    startPageHighlightsLog().info("Highlight <{}> has no metadata", {Pub(identifier)});
                }
                // A failed load goes on with blank metadata, so once the loader answers, the
                // caller gets at least a URL and a title.
                loaded.emplace();
            }
            auto metadata = std::move(*loaded);
            const auto& resourceURL = highlight->highlight()->resourceURL;
            // Has to come before the title step, which reads metadata.url without checking it.
            if (!metadata.url) {
                metadata.url = resourceURL.absoluteString();
                metadata.originalURL = resourceURL.absoluteString();
            }
            if (!metadata.title) {
                auto url = outside::URL::parse(*metadata.url);
                auto canonical = url ? outside::URL::parse(url->absoluteString()) : std::nullopt;
                metadata.title = canonical ? lumora_attributedStringWithSimplificationOptions(
                                                 *canonical,
                                                 KRTURLSimplificationRemoveScheme | KRTURLSimplificationRemoveWWW |
                                                     KRTURLSimplificationRemovePathQueryAndFragment | KRTURLSimplificationRemoveUserInfo,
                                                 {}, std::nullopt, std::nullopt)
                                                 .string()
                                           : *metadata.url;
            }
            // An answer without an error is cached even if it held no metadata, so it isn't loaded
            // again. After an error nothing is stored, and the next request tries once more.
            const bool cache = !error;
            decodingQueue->async([weak, metadata = std::move(metadata), identifier, cache, completionHandler = std::move(completionHandler)]() mutable {
                if (metadata.image) highlightPredecode(*metadata.image);
                if (metadata.icon) highlightPredecode(*metadata.icon);
                for (const auto& image : metadata.contentImages) highlightPredecode(image);
                for (const auto& image : metadata.alternateImages) highlightPredecode(image);
                outside::dispatch::Queue::main()->async(
                    [weak, metadata = std::move(metadata), identifier, cache, completionHandler = std::move(completionHandler)] {
                        // Back on the main queue, where the cache belongs. It is written before
                        // the handler runs, so a handler that asks again is served from it. The
                        // handler is called even when the manager has gone.
                        if (auto manager = weak.lock(); manager && cache) manager->linkDataCache_[identifier] = metadata;
                        if (completionHandler) completionHandler(metadata);
                    });
            });
        });
}
