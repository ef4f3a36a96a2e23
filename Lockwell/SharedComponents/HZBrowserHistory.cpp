/*
 * Answers questions about visited domains on one serial queue, reading the profile's history anew
 * for each query and keeping no results.
 */
#include "Lockwell/SharedComponents/HZBrowserHistory.h"

#include "Outside/Base/FileSystem.h"
#include "Outside/Marrowin/Support/KRTLog.h"
#include "Outside/Velloway/History/KRTHistory.h"

History::History() : queue_(outside::dispatch::Queue::makeSerial("com.zantic.Lockwell.browserHistory", outside::dispatch::QoS::Utility)) {}

std::shared_ptr<History> History::sharedHistory() {
    // The constructor is private, so `std::make_shared` cannot be used here.
    static const std::shared_ptr<History> shared(new History());
    return shared;
}

void History::setDelegate(std::weak_ptr<HistoryDelegate> delegate) {
    // Set on the queue, so the change takes its turn among the queries.
    queue_->async([this, delegate = std::move(delegate)]() mutable { delegate_ = std::move(delegate); });
}

void History::performBlockAfterHistoryHasLoaded(std::function<void()> block) {
    // Nothing is held in memory: the file is read when asked, so the history can answer at once.
    queue_->async(std::move(block));
}

void History::getHighLevelHTTPFamilyDomainsVisitedAfterDate(outside::Date afterDate, outside::Date beforeDate, bool onlyFromThisDevice,
                                                            std::function<void(std::set<std::string>)> completionHandler) {
    queue_->async([afterDate, beforeDate, onlyFromThisDevice, completionHandler = std::move(completionHandler)] {
        const auto profile = outside::xdg::dataHome() / "lumora" / "Browser";
        auto domains = KRTHistory::highLevelDomainsVisitedInProfileFolder(profile, afterDate, beforeDate, onlyFromThisDevice);
        if (!domains) KRTLog::vorerodid().error("Could not read the browser's history");
        // An unreadable history reaches the caller as an empty set, the same as no visits; only
        // the log tells them apart. The handler runs on the serial queue, so a slow one delays
        // later queries.
        if (completionHandler) completionHandler(domains.value_or(std::set<std::string>{}));
    });
}
