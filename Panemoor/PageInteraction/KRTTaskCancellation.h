// The cancellation of a piece of asynchronous work (a run of an agent, one tool call): set once,
// never cleared. Work that runs under it tests it between steps, and its pauses end at once
// when it is set, answering that they were cut short.
//
// Main queue only: cancel(), isCancelled() and sleep() are called there, and every completion
// is called there, exactly once.
#pragma once

#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <vector>

#include "Outside/Base/Error.h"
#include "Outside/Dispatch/Queue.h"

class KRTTaskCancellation : public std::enable_shared_from_this<KRTTaskCancellation> {
public:
    static std::shared_ptr<KRTTaskCancellation> make();

    bool isCancelled() const { return cancelled_; }
    // Sets the cancellation; every pause taken under it ends on the main queue's next turn, and
    // every cancellation made from it with either() is set too.
    void cancel();

    // The cancellation of work that ends when either `a` or `b` is cancelled (one of the call
    // that asks and one of the run it belongs to, say). Either may be null; with only one given
    // it is that one, with neither none.
    static std::shared_ptr<KRTTaskCancellation> either(const std::shared_ptr<KRTTaskCancellation>& a,
                                                       const std::shared_ptr<KRTTaskCancellation>& b);

    // Calls `completion(true)` once `delay` has passed on the dispatch clock, or
    // `completion(false)` as soon as the work is cancelled (at once when it already is).
    void sleep(outside::dispatch::Duration delay, std::function<void(bool elapsed)> completion);

    // The error of work that ended because it was cancelled.
    static constexpr std::string_view kErrorDomain = "KRTTaskCancellation";
    static outside::Error error();
    static bool isError(const outside::Error& error) { return error.domain == kErrorDomain; }

private:
    KRTTaskCancellation() = default;
    bool cancelled_ = false;
    std::uint64_t nextPause_ = 0;
    std::map<std::uint64_t, std::function<void(bool)>> pauses_;
    std::vector<std::weak_ptr<KRTTaskCancellation>> dependents_;
};

using KRTTaskCancellationPtr = std::shared_ptr<KRTTaskCancellation>;

// Sleeps under `cancellation`, or for the whole delay when there is none.
void sleepUnlessCancelled(const KRTTaskCancellationPtr& cancellation, outside::dispatch::Duration delay,
                          std::function<void(bool elapsed)> completion);
