// A connection from another process (the password manager) to the history of the browser's
// default profile, in <data home>/lumora/Browser (the folder is looked up at each query). It
// never opens the history for writing: each query reads the profile's history file for reading
// only, so the browser may go on writing it meanwhile and nothing of it is changed, set aside
// or created here.
//
// Thread-safe. Queries run on the proxy's serial queue and answer there.
#pragma once

#include <filesystem>
#include <functional>
#include <memory>
#include <optional>
#include <set>
#include <string>

#include "Outside/Dispatch/Date.h"
#include "Outside/Dispatch/Queue.h"

class KRTHistoryConnectionProxy : public std::enable_shared_from_this<KRTHistoryConnectionProxy> {
public:
    // None when the user's data home cannot be told (not an absolute path).
    static std::shared_ptr<KRTHistoryConnectionProxy> make();

    static std::filesystem::path defaultProfileFolder();
    // Looks for the history file now, on the proxy's queue, so that the first query does not.
    void preWarm();
    // The high-level domains of the http and https pages visited after `startDate` and before
    // `endDate`, only from this device when asked (KRTHistory's answer); none visited when the
    // profile has no history yet, nothing when it cannot be read.
    void getHighLevelDomainsVisitedFromStartDate(outside::Date startDate, outside::Date endDate, bool onlyFromThisDevice,
                                                 std::function<void(std::optional<std::set<std::string>>)> completionHandler);

private:
    KRTHistoryConnectionProxy();
    const outside::dispatch::QueuePtr queue_;
};
