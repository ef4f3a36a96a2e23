// The browser's history as the password manager sees it: the browser's default profile history
// (<data home>/lumora/Browser), read from this process without opening it for writing. The
// browser keeps writing the file meanwhile; each query opens it for reading only, so nothing of
// the browser's is changed, set aside or created here (no file: nothing was visited yet).
//
// The queries run on the history's own serial queue and answer there, never on the caller's
// thread: the password manager's windows do not wait for the file.
#pragma once

#include <functional>
#include <memory>
#include <set>
#include <string>

#include "Outside/Dispatch/Date.h"
#include "Outside/Dispatch/Queue.h"

class History;

class HistoryDelegate {
public:
    virtual ~HistoryDelegate() = default;
    // Whether the history may tidy its store now. A reader that only looks never tidies: the
    // history asks nothing of its delegate here, and keeps it for the browser's own history.
    virtual bool historyShouldScheduleMaintenance(History& history) = 0;
};

class History {
public:
    // One per process, made on first use.
    static std::shared_ptr<History> sharedHistory();

    void setDelegate(std::weak_ptr<HistoryDelegate> delegate);
    // Runs `block` on the history's queue once the history can answer.
    void performBlockAfterHistoryHasLoaded(std::function<void()> block);
    // The high-level domains of the http and https pages visited after `afterDate` and before
    // `beforeDate`, only from this device when asked; an unreadable history answers none
    // visited. On the history's queue.
    void getHighLevelHTTPFamilyDomainsVisitedAfterDate(outside::Date afterDate, outside::Date beforeDate, bool onlyFromThisDevice,
                                                       std::function<void(std::set<std::string> domains)> completionHandler);

private:
    History();
    outside::dispatch::QueuePtr queue_;
    std::weak_ptr<HistoryDelegate> delegate_;
};
