/*
 * Keeps one history proxy for the whole process and passes questions about visited domains to it.
 * A proxy has to be stored in the holder before the first query, because a query made without one
 * is answered with an empty set. The single shared History owns a serial queue that orders
 * delegate changes, load blocks and the answers given when no proxy is held.
 */
#include "Hosts/Browser/Library/History.h"

#include <mutex>

#include "Outside/Marrowin/Support/KRTLog.h"
#include "Outside/Velloway/History/KRTHistoryConnectionProxy.h"

namespace {

std::mutex heldProxyMutex;
std::shared_ptr<KRTHistoryConnectionProxy> heldProxy;  // guarded by heldProxyMutex

}  // namespace

bool HistoryConnectionProxyHolder::isHoldingProxy() { return proxy() != nullptr; }

void HistoryConnectionProxyHolder::storeAndPreWarmProxy(std::shared_ptr<KRTHistoryConnectionProxy> proxy) {
    if (!proxy) return;
    {
        std::lock_guard lock(heldProxyMutex);
        // The first proxy wins: a later one is dropped without being warmed, so everyone who asks
        // the holder shares the same connection.
        if (heldProxy) return;
        heldProxy = proxy;
    }
    // Runs after the lock is released, so a slow warm-up does not hold up threads that call
    // proxy() or isHoldingProxy().
    proxy->preWarm();
}

std::shared_ptr<KRTHistoryConnectionProxy> HistoryConnectionProxyHolder::proxy() {
    std::lock_guard lock(heldProxyMutex);
    return heldProxy;
}

History::History() : queue_(outside::dispatch::Queue::makeSerial("com.zantic.Lumora.history", outside::dispatch::QoS::Utility)) {}

std::shared_ptr<History> History::sharedHistory() {
    // Plain new, because make_shared cannot reach the private constructor.
    static const std::shared_ptr<History> shared(new History());
    return shared;
}

void History::setDelegate(std::weak_ptr<HistoryDelegate> delegate) {
    queue_->async([this, delegate = std::move(delegate)]() mutable { delegate_ = std::move(delegate); });
}

void History::performBlockAfterHistoryHasLoaded(std::function<void()> block) {
    // Nothing is held in memory: the proxy reads the file when asked, so it can answer at once.
    queue_->async(std::move(block));
}

void History::getHighLevelHTTPFamilyDomainsVisitedAfterDate(outside::Date afterDate, outside::Date beforeDate, bool onlyFromThisDevice,
                                                            std::function<void(std::set<std::string>)> completionHandler) {
    const auto proxy = HistoryConnectionProxyHolder::proxy();
    if (!proxy) {
        KRTLog::vorerodid().error("No connection to the browser's history");
        // Answers through the queue, so the handler does not run inside the caller's own call.
        queue_->async([completionHandler = std::move(completionHandler)] {
            if (completionHandler) completionHandler({});
        });
        return;
    }
    proxy->getHighLevelDomainsVisitedFromStartDate(afterDate, beforeDate, onlyFromThisDevice,
                                                   [completionHandler = std::move(completionHandler)](auto domains) {
                                                       if (!domains) KRTLog::vorerodid().error("Could not read the browser's history");
                                                       // A failed read and a period without visits both
                                                       // reach the handler as an empty set; only the log
                                                       // tells them apart.
                                                       if (completionHandler) completionHandler(domains.value_or(std::set<std::string>{}));
                                                   });
}
