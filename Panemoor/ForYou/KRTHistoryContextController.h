// Asks the on-device context service what the page being shown is about, keeps the last answer
// for one page URL, and tags the page's history item with the top topic.
//
// The kept page URL and answer are touched only on the controller's serial internal queue
// ("com.zantic.Velloway.KRTHistoryContextController.<address>.internalQueue"); answers to
// queries and to cachedResponseForURL come on that queue, except the answer for a private page,
// which comes at once on the caller's thread. The history is tagged on the service's thread and
// KRTHistoryContextControllerDidAddTagNotification (object: the controller) posted on the main
// queue.
#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <string>

#include "Outside/Ambrel/AmbrelContextClient.h"
#include "Outside/Base/URL.h"
#include "Outside/Base/Value.h"
#include "Outside/Dispatch/Queue.h"
#include "Outside/Velloway/History/KRTHistory.h"

inline constexpr const char* KRTHistoryContextControllerDidAddTagNotification =
    "KRTHistoryContextControllerDidAddTagNotification";

class KRTHistoryContextController : public std::enable_shared_from_this<KRTHistoryContextController> {
public:
    using ResponseHandler = std::function<void(std::shared_ptr<const outside::ambrel::ContextResponse>)>;

    // The level of the topic tags this controller adds.
    inline static constexpr std::int64_t topicTagLevel = 200;
    // Content type whose text is the page's raw text.
    inline static constexpr std::int64_t rawTextContentType = 2;
    // The quality-of-service classes (unsigned 32-bit, as the system numbers them); utility by
    // default.
    inline static constexpr std::uint32_t qualityOfServiceUtility = 0x11;

    static std::shared_ptr<KRTHistoryContextController> initWithHistory(
        std::shared_ptr<KRTHistory> history, std::shared_ptr<outside::ambrel::ContextClient> contextClient,
        std::uint32_t qualityOfService = qualityOfServiceUtility);

    const std::shared_ptr<KRTHistory>& history() const { return history_; }
    const outside::dispatch::QueuePtr& internalQueue() const { return internalQueue_; }

    void contextForPageURL(const outside::URL& pageURL, std::string content, std::int64_t contentType,
                           outside::Value::Dictionary metadata, bool isPrivate, bool isReaderAvailable,
                           ResponseHandler completionHandler);
    // The kept answer when `pageURL` is the kept page URL (whatever its number of results),
    // else none.
    void cachedResponseForURL(const outside::URL& pageURL, ResponseHandler completionHandler);
    void invalidateCachedResults();

    void _persistTopicsFromContextResult(const outside::ambrel::ContextResult* result, const outside::URL& pageURL);

    KRTHistoryContextController(std::shared_ptr<KRTHistory> history,
                                std::shared_ptr<outside::ambrel::ContextClient> contextClient, std::uint32_t qualityOfService);

private:
    // Internal queue only.
    std::shared_ptr<const outside::ambrel::ContextResponse> cachedResponse_;
    std::optional<outside::URL> pageURLForCachedResponse_;

    outside::dispatch::QueuePtr internalQueue_;
    const std::shared_ptr<outside::ambrel::ContextClient> client_;
    const std::shared_ptr<KRTHistory> history_;
};

// The first `maximumCount` non-empty topic identifiers of the response's results, in order.
std::vector<std::string> lumora_topQIDsWithMaximumCount(const outside::ambrel::ContextResponse& response,
                                                        std::uint64_t maximumCount);
