// Ends an on-demand service that nobody uses: once its listeners have had no open connection
// and the process no open Transaction for the idle timeout, `onIdle` runs (once) on the queue;
// a service stops accepting there and exits, and the next client starts it again.
//
// The timeout is the setting LUMORA_IPC_IDLE_EXIT_SECONDS (seconds, fractions allowed; 0 or
// less keeps the service running), else the service's own default. It runs from the moment
// the last work ended: connections and transactions note when they end, so the service stops
// accepting one timeout after that (and ends a moment later), however seldom it samples.
// Busyness is sampled four times per timeout while there is work, on the dispatch clock, so
// tests drive it with the test scheduler.
//
// Thread-safe; the checks and `onIdle` run on the queue given to start().
#pragma once

#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <vector>

#include "Outside/Dispatch/Queue.h"
#include "Outside/IPC/Listener.h"

namespace outside::dispatch {
class Timer;
}

namespace outside::ipc {

// The default idle timeout of the on-demand services.
inline constexpr dispatch::Duration kDefaultServiceIdleTimeout = std::chrono::seconds(60);

class IdleExit : public std::enable_shared_from_this<IdleExit> {
public:
    // What keeps the process busy besides open transactions (true while busy).
    using BusyCheck = std::function<bool()>;
    // When what BusyCheck watches last stopped being busy, on the dispatch clock.
    using EndCheck = std::function<dispatch::TimePoint()>;
    // From quiescing to the end: time for a connection being accepted meanwhile to be counted.
    static constexpr dispatch::Duration kQuiesceGrace = std::chrono::milliseconds(50);

    // The timeout from the environment, else `fallback`; nullopt when idle exit is off.
    static std::optional<dispatch::Duration> configuredTimeout(dispatch::Duration fallback);

    // `quiesce`, when given, runs first once the process has been idle for `timeout` (e.g. to
    // stop accepting); `onIdle` follows kQuiesceGrace later, or once work that got in meanwhile
    // has ended. Without `ended` the end of what `busy` watches is taken to be the first sample
    // that finds it idle (up to a quarter timeout late).
    static std::shared_ptr<IdleExit> start(BusyCheck busy, dispatch::Duration timeout, std::shared_ptr<dispatch::Queue> queue,
                                           std::function<void()> onIdle, std::function<void()> quiesce = nullptr,
                                           EndCheck ended = nullptr);
    // Busy while any of `listeners` has an open connection; on idle the listeners stop
    // accepting (their socket files go), and `onIdle` runs once the connections accepted until
    // then have closed too.
    static std::shared_ptr<IdleExit> startForListeners(std::vector<Listener::Ptr> listeners, dispatch::Duration timeout,
                                                       std::shared_ptr<dispatch::Queue> queue, std::function<void()> onIdle);
    // For a service's main(): every listener of the process, the configured timeout (default
    // `fallback`), the main queue, and dispatch::stopMain(0) when idle. Null when idle exit is
    // off. The process is busy while any of its listeners has an open connection.
    static std::shared_ptr<IdleExit> exitMainWhenIdle(dispatch::Duration fallback = kDefaultServiceIdleTimeout);

    ~IdleExit();
    void cancel();

private:
    IdleExit() = default;
    void check();

    std::mutex mutex_;
    BusyCheck busy_;
    EndCheck ended_;
    dispatch::Duration timeout_{};
    dispatch::Duration interval_{};
    dispatch::TimePoint lastBusy_{};  // the last sample that found work
    // What the last busy sample found busy: work that notes its end, or busy_ (which may not).
    enum class Busy { no, noted, unnoted } lastSample_ = Busy::no;
    // Idle since then at the latest, as far as the samples tell (ends noted later move it on).
    dispatch::TimePoint idleSince_{};
    std::function<void()> onIdle_;
    std::function<void()> quiesce_;
    bool quiesced_ = false;  // quiesce_ has run: only open work can delay the end now
    std::shared_ptr<dispatch::Timer> timer_;
};

}  // namespace outside::ipc
