// The browser's history as the password manager sees it: the history of the browser's default
// profile (<data home>/lumora/Browser), read in the password manager's process through a history
// connection proxy (Outside/Velloway/History/KRTHistoryConnectionProxy.h), which reads the file
// for reading only while the browser goes on writing it. Nothing of the browser's is changed,
// set aside or created here (no file: nothing was visited yet).
//
// The queries run off the caller's thread and answer on the history's queue: the password
// manager's windows do not wait for the file.
#pragma once

#include <functional>
#include <memory>
#include <set>
#include <string>

#include "Outside/Dispatch/Date.h"
#include "Outside/Dispatch/Queue.h"
#include "Outside/Marrowin/Support/LumoraBrowserClasses.h"

class KRTHistoryConnectionProxy;

// The process's connection to the browser's history, kept once stored.
class HistoryConnectionProxyHolder {
public:
    static bool isHoldingProxy();
    // Keeps `proxy` (the first one stored stays) and lets it get ready for the first query.
    static void storeAndPreWarmProxy(std::shared_ptr<KRTHistoryConnectionProxy> proxy);
    static std::shared_ptr<KRTHistoryConnectionProxy> proxy();
};

class History {
public:
    // One per process, made on first use.
    static std::shared_ptr<History> sharedHistory();

    void setDelegate(std::weak_ptr<HistoryDelegate> delegate);
    // Runs `block` on the history's queue once the history can answer.
    void performBlockAfterHistoryHasLoaded(std::function<void()> block);
    // The high-level domains of the http and https pages visited after `afterDate` and before
    // `beforeDate`, only from this device when asked. No proxy held, or a history that cannot
    // be read, answers none visited (and logs why).
    void getHighLevelHTTPFamilyDomainsVisitedAfterDate(outside::Date afterDate, outside::Date beforeDate, bool onlyFromThisDevice,
                                                       std::function<void(std::set<std::string> domains)> completionHandler);

private:
    History();
    outside::dispatch::QueuePtr queue_;
    std::weak_ptr<HistoryDelegate> delegate_;  // history queue only
};
