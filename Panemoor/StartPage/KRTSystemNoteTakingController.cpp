/*
 * Carries page highlights between web pages and the desktop's notes, with a user activity as the
 * vehicle both ways. A save gathers the page's link metadata, writes the highlight and a cached
 * canonical URL onto the activity, then either gives the preview to the delegate or has the
 * service create the link. A fetch asks the link context client for what notes hold and picks out
 * the highlight data. A canonical URL takes part only if it was cached before the save or fetch
 * looks it up. Deferred work holds the controller weakly, so a pending callback does not keep it
 * alive.
 */
#include "Panemoor/StartPage/KRTSystemNoteTakingController.h"

#include "Outside/Base/AsciiCase.h"
#include "Outside/Dispatch/Queue.h"
#include "Outside/Log/Log.h"
#include "Outside/Marrowin/Support/ErrorExtras.h"
#include "Outside/WebEngine/AppHighlight.h"

namespace desktop = outside::desktop;
namespace webengine = outside::webengine;
using outside::log::Pub;

namespace {

const outside::log::Handle& noteTakingLog() {
    static const outside::log::Handle handle("com.zantic.Marrowin", "SystemNoteTaking");
    return handle;
}

// Asked anew at each use rather than stored; a null answer turns the activity helpers below into
// no-ops.
std::shared_ptr<desktop::NoteTakingService> loadedService() {
    return desktop::NoteTakingService::shared();
}

}  // namespace

// The fetcher has no fields, so overlapping fetches through the one instance cannot disturb each
// other.
KRTSystemNoteTakingLinkMetadataFetcher& KRTSystemNoteTakingLinkMetadataFetcher::sharedFetcher() {
    static KRTSystemNoteTakingLinkMetadataFetcher fetcher;
    return fetcher;
}

void KRTSystemNoteTakingLinkMetadataFetcher::fetchMetadataForWebView(const std::shared_ptr<webengine::WebView>& webView, Completion completion) {
    auto provider = std::make_shared<webengine::LinkMetadataProvider>();
    // Without a view the failure is still posted to the main queue, so the completion does not run
    // before this call has returned.
    if (!webView) {
        outside::Error error(std::string(webengine::kLinkMetadataErrorDomain), 1);
        noteTakingLog().error("Fetching Linkglance metadata failed: {}", {Pub(lumora_privacyPreservingDescription(error))});
        outside::dispatch::Queue::main()->async([completion = std::move(completion), error] { completion({}, error); });
        return;
    }
    // The callback captures the provider, which keeps it alive after this function's own pointer
    // is gone.
    provider->startFetchingMetadataForWebView(webView, outside::dispatch::Queue::main(),
                                              [provider, completion = std::move(completion)](std::optional<webengine::LinkMetadata> metadata,
                                                                                             std::optional<outside::Error> error) {
                                                  if (error) {
                                                      noteTakingLog().error("Fetching Linkglance metadata failed: {}",
                                                                            {Pub(lumora_privacyPreservingDescription(*error))});
                                                  }
                                                  // Metadata and error are passed on together: a
                                                  // failed fetch still delivers a usable, possibly
                                                  // empty, record, and the caller decides whether to
                                                  // go on with it.
                                                  completion(metadata.value_or(webengine::LinkMetadata{}), error);
                                              });
}

// Changes the caller's metadata in place before archiving it. Whatever is not supplied stays as
// the page gave it: without an image, or when decoding or PNG encoding fails, the metadata's
// earlier image remains, and an absent text leaves selectedText alone.
outside::Data KRTSystemNoteTakingLinkMetadataFetcher::linkContextPreviewForMetadata(webengine::LinkMetadata& metadata,
                                                                                   const outside::imaging::ImagePtr& image,
                                                                                   const std::optional<std::string>& selectedText) {
    if (image) {
        if (const auto* bitmap = image->decodedBitmap()) {
            if (auto png = outside::imaging::encodePNG(*bitmap)) {
                metadata.image = webengine::LinkMetadataImage{"", *png, {static_cast<double>(bitmap->width), static_cast<double>(bitmap->height)}};
            }
        }
    }
    if (selectedText) metadata.selectedText = *selectedText;
    return metadata.archivedData();
}

// The link context client is obtained before the controller exists, so every controller made here
// has one and the other methods use it without a null check.
std::shared_ptr<KRTSystemNoteTakingController> KRTSystemNoteTakingController::make() {
    auto service = loadedService();
    if (!service || !service->isDeviceEligible()) return nullptr;
    auto client = service->makeLinkContextClient();
    if (!client) return nullptr;
    std::shared_ptr<KRTSystemNoteTakingController> controller(new KRTSystemNoteTakingController());
    controller->linkContextClient_ = std::move(client);
    std::weak_ptr<KRTSystemNoteTakingController> weak = controller;
    // The controller owns the observer, so the callback holds it weakly to avoid a cycle. The hop
    // to the main queue keeps the visibility change and its announcements there, whichever thread
    // the observer calls on.
    controller->notesActivationObserver_ = service->makeActivationObserver([weak](bool visible) {
        outside::dispatch::Queue::main()->async([weak, visible] {
            if (auto self = weak.lock()) self->setNotesPIPVisible(visible);
        });
    });
    // The starting state is written straight to the field, so no change is announced for it.
    // Without an observer it stays false.
    if (controller->notesActivationObserver_) controller->isNotesPIPVisible_ = controller->notesActivationObserver_->isNotesVisible();
    return controller;
}

// An unchanged value is dropped first, so observers get exactly one pair per real change. The
// assignment must stay between the two sends: an observer reading the property at the prior
// message sees the old value, at the second the new one.
void KRTSystemNoteTakingController::setNotesPIPVisible(bool visible) {
    if (isNotesPIPVisible_ == visible) return;
    propertyChanges_.send({KRTNotesPIPVisibilityChangedKey, true});
    isNotesPIPVisible_ = visible;
    propertyChanges_.send({KRTNotesPIPVisibilityChangedKey, false});
}

// Runs in two asynchronous steps, a hop to the main queue and then the metadata fetch, so the
// activity is filled in only after this returns. The web view and activity are held strongly until
// then, the controller is not; if it is gone by that time, nothing is saved.
void KRTSystemNoteTakingController::saveHighlightsData(std::optional<outside::Data> highlightsData, std::optional<std::string> selectedText,
                                                       outside::imaging::ImagePtr selectedImage, bool newGroup, bool originatedInApp,
                                                       std::shared_ptr<webengine::WebView> webView, KRTUserActivityPtr userActivity) {
    std::weak_ptr<KRTSystemNoteTakingController> weak = shared_from_this();
    outside::dispatch::Queue::main()->async([weak, highlightsData = std::move(highlightsData), selectedText = std::move(selectedText),
                                             selectedImage = std::move(selectedImage), newGroup, originatedInApp, webView, userActivity]() {
        KRTSystemNoteTakingLinkMetadataFetcher::sharedFetcher().fetchMetadataForWebView(
            webView, [weak, highlightsData, selectedText, selectedImage, newGroup, originatedInApp, webView, userActivity](
                         webengine::LinkMetadata metadata, std::optional<outside::Error> error) {
                // A metadata failure is only logged: the highlight, text and image do not depend
                // on it and are still saved.
                if (error) {
                    noteTakingLog().error("Failed to fetch page metadata. Continuing with limited metadata. ({})",
                                          {Pub(lumora_privacyPreservingDescription(*error))});
                }
                auto self = weak.lock();
                if (!self) return;
                // The activity must be complete before it is handed on below, so the canonical URL
                // and highlight data go in first. Both helpers ignore a null activity.
                self->insertCanonicalURLIfAvailableForUserActivity(userActivity);
                if (highlightsData) self->insertLinkContextInfo({{KRTLinkContextDataKey, outside::Value(*highlightsData)}}, userActivity);
                const auto preview = KRTSystemNoteTakingLinkMetadataFetcher::linkContextPreviewForMetadata(metadata, selectedImage, selectedText);
                // For a save begun in the app the delegate gets the preview and the service is not
                // asked to create a link, even when there is no delegate.
                if (originatedInApp) {
                    if (auto delegate = self->delegate()) delegate->notifyAddedLinkPreviewMetadata(preview, userActivity, webView);
                    return;
                }
                if (!userActivity || !self->linkContextClient_->canCreateContextualLinks()) return;
                self->linkContextClient_->createAndShowContextualLink(*userActivity, preview, newGroup, [](std::optional<outside::Error> failure) {
                    if (failure) noteTakingLog().error("Failed to create link context: {}", {Pub(lumora_privacyPreservingDescription(*failure))});
                });
            });
    });
}

// The completion is answered here, with the activity unchanged and no error, when the controller
// or its delegate is gone. Otherwise it is handed to the delegate, which takes over the duty to
// call it.
void KRTSystemNoteTakingController::userWillAddLinkWithActivity(KRTUserActivityPtr activity,
                                                                KRTSystemNoteTakingControllerDelegate::AddHighlightCompletion completion) {
    std::weak_ptr<KRTSystemNoteTakingController> weak = shared_from_this();
    outside::dispatch::Queue::main()->async([weak, activity, completion = std::move(completion)] {
        auto self = weak.lock();
        if (!self) {
            if (completion) completion(activity, std::nullopt);
            return;
        }
        if (auto delegate = self->delegate()) {
            delegate->noteTakingControllerAddHighlightForUserActivity(*self, activity, completion);
        } else if (completion) {
            completion(activity, std::nullopt);
        }
    });
}

// Does nothing unless the activity's link context info holds binary data under the highlight key;
// a value of another type counts as missing. The outcome of the restore is ignored.
void KRTSystemNoteTakingController::applyHighlightInUserActivity(const KRTUserActivityPtr& activity,
                                                                 const std::shared_ptr<webengine::WebView>& webView) {
    if (!activity || !activity->linkContextInfo) return;
    auto found = activity->linkContextInfo->find(KRTLinkContextDataKey);
    if (found == activity->linkContextInfo->end() || !found->second.asData()) return;
    noteTakingLog().info("Found a note-taking user activity with valid highlight.");
    // Every web view of the engine can restore a highlight; there is none to restore into
    // without a view.
    if (webView) webengine::restoreAppHighlightAndScrollToIt(*webView, *found->second.asData(), [](outside::Result<bool>) {});
}

void KRTSystemNoteTakingController::fetchHighlightsForUserActivity(KRTUserActivityPtr activity, bool privateBrowsing, HighlightsCompletion completion) {
    // Every path answers through this wrapper. Copies of it share one completion, which is emptied
    // before it is called, so a second answer finds nothing to run. Posting to the main queue
    // means that even the early exits answer after the call has returned.
    auto answer = [completion = std::make_shared<HighlightsCompletion>(std::move(completion))](std::optional<std::vector<outside::Data>> highlights,
                                                                                                 std::optional<outside::Error> error) {
        outside::dispatch::Queue::main()->async([completion, highlights = std::move(highlights), error = std::move(error)] {
            if (!*completion) return;
            auto once = std::move(*completion);
            *completion = nullptr;
            once(highlights, error);
        });
    };
    if (!activity) return answer(std::nullopt, std::nullopt);
    if (!isNoteTakingSupportedWithPrivateBrowsing(privateBrowsing)) {
        noteTakingLog().info("Not fetching highlights since client is in Private Browsing");
        return answer(std::nullopt, std::nullopt);
    }
    // Must come before the query, which is made with this activity. A canonical URL already
    // present is kept here, whereas a save replaces it with a cached one.
    if (!activity->canonicalURL) insertCanonicalURLIfAvailableForUserActivity(activity);
    std::weak_ptr<KRTSystemNoteTakingController> weak = shared_from_this();
    linkContextClient_->fetchLinkContextsForUserActivity(*activity, [weak, answer](std::optional<std::vector<outside::Value::Dictionary>> contexts,
                                                                                  std::optional<outside::Error> error) {
        if (error) {
            noteTakingLog().error("Failed to fetch link context: {}", {Pub(lumora_privacyPreservingDescription(*error))});
            return answer(std::nullopt, error);
        }
        if (!contexts || contexts->empty()) return answer(std::nullopt, std::nullopt);
        if (!weak.lock()) return;
        // Contexts without highlight data are skipped: three contexts of which one lacks it give
        // two highlights. If all lack it the answer is an empty list, while no contexts at all
        // gives none.
        std::vector<outside::Data> highlights;
        for (const auto& context : *contexts) {
            auto found = context.find(KRTLinkContextDataKey);
            if (found != context.end() && found->second.asData()) highlights.push_back(*found->second.asData());
        }
        answer(std::move(highlights), std::nullopt);
    });
}

std::optional<std::string> KRTSystemNoteTakingController::cachedCanonicalURLString(const std::string& webPageURLString) const {
    for (const auto& [page, canonical] : cachedCanonicalURLStringForWebPageURLString_) {
        if (page == webPageURLString) return canonical;
    }
    return std::nullopt;
}

// The lookup needs the exact text of the page's URL, so the same page with another query string is
// a miss. A miss or an unparsable cached value leaves the activity as it was.
void KRTSystemNoteTakingController::insertCanonicalURLIfAvailableForUserActivity(const KRTUserActivityPtr& activity) {
    if (!loadedService() || !activity || !activity->webpageURL) return;
    auto canonical = cachedCanonicalURLString(activity->webpageURL->absoluteString());
    if (!canonical) return;
    if (auto url = outside::URL::parse(*canonical)) activity->canonicalURL = *url;
}

void KRTSystemNoteTakingController::cacheCanonicalURL(const std::optional<outside::URL>& canonicalURL, const outside::URL& webPageURL) {
    if (!canonicalURL) return;
    const std::string key = webPageURL.absoluteString();
    // An older entry for the page is removed and its cost taken off first, so each page has one
    // entry and a renewed one moves to the back, away from eviction. Lookups do not change the
    // order.
    std::erase_if(cachedCanonicalURLStringForWebPageURLString_, [&](const auto& entry) {
        if (entry.first != key) return false;
        cachedCost_ -= entry.first.size() + entry.second.size() + 16;
        return true;
    });
    const std::string value = canonicalURL->absoluteString();
    cachedCanonicalURLStringForWebPageURLString_.emplace_back(key, value);
    cachedCost_ += key.size() + value.size() + 16;
    // The limit itself is allowed. With keys of 40 and values of 44 characters an entry costs 100,
    // so ten fit at 1000; the eleventh makes 1100 and drops the oldest. A single entry costing
    // over 1000 evicts everything, itself included.
    while (cachedCost_ > canonicalURLCacheCostLimit && !cachedCanonicalURLStringForWebPageURLString_.empty()) {
        const auto& oldest = cachedCanonicalURLStringForWebPageURLString_.front();
        // The cost has to be read before pop_front, which ends the life of the entry the reference
        // names.
        cachedCost_ -= oldest.first.size() + oldest.second.size() + 16;
        cachedCanonicalURLStringForWebPageURLString_.pop_front();
    }
}

// Hands back the same activity, not a copy, and only if it carries link context info; otherwise
// null.
KRTUserActivityPtr KRTSystemNoteTakingController::userActivityForNoteTaking(const KRTUserActivityPtr& activity) const {
    return loadedService() && activity && activity->linkContextInfo ? activity : nullptr;
}

// Ordinary browsing needs only the service. Private browsing also needs the delegate's consent, so
// without a delegate the answer is no.
bool KRTSystemNoteTakingController::isNoteTakingSupportedWithPrivateBrowsing(bool privateBrowsing) {
    if (!loadedService()) return false;
    if (!privateBrowsing) return true;
    auto delegate = this->delegate();
    return delegate && delegate->isNoteTakingControllerSupportedInPrivateBrowsing(*this);
}

bool KRTSystemNoteTakingController::isNoteTakingSupportedForURL(const outside::URL& url) {
    // Lowercased first, so "HTTPS" is accepted like "https"; a scheme such as "file" is not.
    const auto scheme = outside::asciiLowercase(url.scheme());
    return scheme == "http" || scheme == "https";
}

// Replaces the whole dictionary, so entries set earlier are lost unless the caller includes them.
void KRTSystemNoteTakingController::insertLinkContextInfo(const outside::Value::Dictionary& info, const KRTUserActivityPtr& activity) {
    if (loadedService() && activity) activity->linkContextInfo = info;
}

void KRTSystemNoteTakingController::insertLinkContextPreview(const outside::Data& preview, const KRTUserActivityPtr& activity) {
    if (loadedService() && activity) activity->linkContextPreviewMetadata = preview;
}
