/*
 * Answers page-context requests from a one-entry cache, or else by sending a query built from the
 * page's text and metadata to the client. A request goes to the internal queue for the cache
 * check, to the service for the answer, and back to the internal queue to store and deliver it.
 * The first result's topic is handed to the history on the way back, so a cached answer adds no
 * tag again. Because the queue is serial, the two cache fields need no lock, and lookups and
 * invalidations take effect in the order they were queued.
 */
#include "Panemoor/ForYou/KRTHistoryContextController.h"

#include <cstdio>

#include "Outside/Base/NotificationCenter.h"
#include "Outside/Marrowin/Support/ErrorExtras.h"
#include "Outside/Velloway/PageMetadata/KRTPageMetadataKeys.h"
#include "Panemoor/ForYou/_KRTForYouTopicsLog.h"

using outside::log::Priv;
using outside::log::Pub;

namespace {

// Each threshold is a lower bound, so a value between two classes falls to the lower one: 0x18
// gives Default, the default argument 0x11 gives Utility, and 0x10 gives Background.
outside::dispatch::QoS dispatchQoS(std::uint32_t qualityOfService) {
    using outside::dispatch::QoS;
    if (qualityOfService >= 0x21) return QoS::UserInteractive;
    if (qualityOfService >= 0x19) return QoS::UserInitiated;
    if (qualityOfService >= 0x15) return QoS::Default;
    if (qualityOfService >= 0x11) return QoS::Utility;
    return QoS::Background;
}

}  // namespace

std::shared_ptr<KRTHistoryContextController> KRTHistoryContextController::initWithHistory(
    std::shared_ptr<KRTHistory> history, std::shared_ptr<outside::ambrel::ContextClient> contextClient,
    std::uint32_t qualityOfService) {
    // Shared ownership from the start is required, because the methods call shared_from_this to
    // keep the controller alive in their callbacks.
    return std::make_shared<KRTHistoryContextController>(std::move(history), std::move(contextClient), qualityOfService);
}

KRTHistoryContextController::KRTHistoryContextController(std::shared_ptr<KRTHistory> history,
                                                         std::shared_ptr<outside::ambrel::ContextClient> contextClient,
                                                         std::uint32_t qualityOfService)
    : client_(std::move(contextClient)), history_(std::move(history)) {
    // The object's address in the label tells the queues of several controllers apart; snprintf
    // cuts the text to the buffer if it is too long.
    char address[32];
    std::snprintf(address, sizeof address, "%p", static_cast<const void*>(this));
    internalQueue_ = outside::dispatch::Queue::makeSerial(
        std::string("com.zantic.Velloway.KRTHistoryContextController.") + address + ".internalQueue",
        dispatchQoS(qualityOfService));
}

void KRTHistoryContextController::contextForPageURL(const outside::URL& pageURL, std::string content,
                                                    std::int64_t contentType, outside::Value::Dictionary metadata,
                                                    bool isPrivate, bool isReaderAvailable,
                                                    ResponseHandler completionHandler) {
    // A private page leaves before anything is logged, queued, looked up or sent, so it neither
    // reads nor replaces the kept answer. The handler has already run when this call returns.
    if (isPrivate) {
        if (completionHandler) completionHandler(nullptr);
        return;
    }
    // Empty text is only logged; the request still goes on, with the URL and metadata to describe
    // the page.
    if (content.empty()) {
        forYouTopicsLog().debug("Ambrel query with empty text; isReaderAvailable: {}", {Pub(isReaderAvailable ? 1 : 0)});
        forYouTopicsLog().debug("Page URL: {}", {Priv(pageURL.absoluteString())});
    }
    // The lambda holds the controller until the work is done, and is mutable so that the text and
    // the handler can be moved out of it further down.
    internalQueue_->async([self = shared_from_this(), pageURL, content = std::move(content), contentType,
                           metadata = std::move(metadata), completionHandler = std::move(completionHandler)]() mutable {
        // A kept answer without results does not count as a hit here, so such a page is queried
        // again. With no kept URL the comparison is false, since an empty optional never equals a
        // URL.
        if (self->pageURLForCachedResponse_ == pageURL && self->cachedResponse_ && !self->cachedResponse_->results.empty()) {
            forYouTopicsLog().debug("Using cached Ambrel response");
            forYouTopicsLog().debug("Page URL: {}", {Priv(pageURL.absoluteString())});
            if (completionHandler) completionHandler(self->cachedResponse_);
            return;
        }
        forYouTopicsLog().debug("Performing Ambrel query");
        forYouTopicsLog().debug("Page URL: {}", {Priv(pageURL.absoluteString())});
        outside::ambrel::ContextRequest request = self->client_->newRequest();
        request.contentAuthor = lumora_stringForKey(metadata, KRTPageMetadataAuthorKey);
        request.contentDescription = lumora_stringForKey(metadata, KRTPageMetadataDescriptionKey);
        request.contentKeywords = lumora_stringForKey(metadata, KRTPageMetadataKeywordsKey);
        request.title = lumora_stringForKey(metadata, KRTPageMetadataTitleKey);
        request.includeHigherLevelTopics = true;
        // The language is worked out from the text before the text is moved into the request two
        // lines below; in the other order it would look at a moved-from string.
        request.languageTag = lumora_bestLanguageTag(content);
        request.text = std::move(content);
        request.textIsRaw = contentType == rawTextContentType;
        request.url = pageURL.absoluteString();
        self->client_->executeRequest(
            std::move(request), [self, pageURL, completionHandler = std::move(completionHandler)](
                                    std::shared_ptr<const outside::ambrel::ContextResponse> response) mutable {
                // This pointer reaches into the response, so it must be used before the response
                // is moved into the next block.
                const outside::ambrel::ContextResult* first =
                    response && !response->results.empty() ? &response->results.front() : nullptr;
                self->_persistTopicsFromContextResult(first, pageURL);
                // The service answers on a thread of its own, so the step that writes the cache
                // goes back to the internal queue.
                self->internalQueue_->async([self, pageURL, response = std::move(response),
                                             completionHandler = std::move(completionHandler)]() mutable {
                    // An answer carrying an error becomes null: the handler sees no error, only a
                    // missing answer, and the null stored below makes the next request for this
                    // page query again.
                    if (response && response->error) {
                        forYouTopicsLog().error("Received Ambrel response with error: {}",
                                                {Pub(lumora_privacyPreservingDescription(*response->error))});
                        forYouTopicsLog().debug("Page URL: {}", {Priv(pageURL.absoluteString())});
                        response = nullptr;
                    }
                    // The answer and its URL are replaced together, so they always belong to the
                    // same page. With one slot, the answer that arrives last wins: after A and
                    // then B, a request for A needs a new query.
                    self->cachedResponse_ = response;
                    self->pageURLForCachedResponse_ = pageURL;
                    if (completionHandler) completionHandler(std::move(response));
                });
            });
    });
}

void KRTHistoryContextController::cachedResponseForURL(const outside::URL& pageURL, ResponseHandler completionHandler) {
    internalQueue_->async([self = shared_from_this(), pageURL, completionHandler = std::move(completionHandler)] {
        if (!completionHandler) return;
        // Null means either that another page is kept, or that the last query for this page gave
        // no usable answer.
        completionHandler(self->pageURLForCachedResponse_ == pageURL ? self->cachedResponse_ : nullptr);
    });
}

void KRTHistoryContextController::invalidateCachedResults() {
    internalQueue_->async([self = shared_from_this()] {
        self->pageURLForCachedResponse_.reset();
        self->cachedResponse_.reset();
    });
}

// Does nothing without a result or a topic identifier. The identifier is copied because the
// history's callback may run after the result is gone.
void KRTHistoryContextController::_persistTopicsFromContextResult(const outside::ambrel::ContextResult* result,
                                                                  const outside::URL& pageURL) {
    if (!result || !result->topicIdentifier) return;
    const std::string identifier = *result->topicIdentifier;
    history_->addTagWithIdentifier(
        identifier, lumora_stringByRemovingParenthesizedDomain(result->title), pageURL, topicTagLevel,
        [self = shared_from_this(), identifier](outside::Status status) {
            if (!status) {
                forYouTopicsLog().error("Could not add tag with topic ID: {} to history item with error: {}",
                                        {Priv(identifier), Pub(lumora_privacyPreservingDescription(status.error()))});
                return;
            }
            forYouTopicsLog().debug("Added tag with topic ID: {} to history item", {Priv(identifier)});
            // Holding the controller in this block keeps the raw pointer passed to observers valid
            // while the notification is posted.
            outside::dispatch::Queue::main()->async([self] {
                outside::NotificationCenter::defaultCenter().post(KRTHistoryContextControllerDidAddTagNotification, self.get());
            });
        });
}

// Results without an identifier are dropped before the cut, so they don't use up the count: Q1,
// none, empty, Q2, Q3 with a maximum of 2 gives Q1 and Q2. Duplicates are kept, and a maximum of 0
// gives an empty list.
std::vector<std::string> lumora_topQIDsWithMaximumCount(const outside::ambrel::ContextResponse& response,
                                                        std::uint64_t maximumCount) {
    std::vector<std::string> identifiers;
    if (maximumCount == 0) return identifiers;
    for (const auto& result : response.results)
        if (result.topicIdentifier && !result.topicIdentifier->empty()) identifiers.push_back(*result.topicIdentifier);
    if (identifiers.size() > maximumCount) identifiers.resize(maximumCount);
    return identifiers;
}
