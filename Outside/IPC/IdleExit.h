// Ends an on-demand service that nobody uses: once its listeners have had no open connection
// and the process no open Transaction for the idle timeout, `onIdle` runs (once) on the queue;
// a service stops accepting there and exits, and the next client starts it again.
//
// The timeout is the setting LUMORA_IPC_IDLE_EXIT_SECONDS (seconds, fractions allowed; 0 or
// less keeps the service running), else the service's own default. Idleness is sampled on the
// dispatch clock, so tests drive it with the test scheduler.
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

    // The timeout from the environment, else `fallback`; nullopt when idle exit is off.
    static std::optional<dispatch::Duration> configuredTimeout(dispatch::Duration fallback);

    // `quiesce`, when given, runs first once the process is idle (e.g. to stop accepting);
    // `onIdle` follows at the next sample that finds the process still idle.
    static std::shared_ptr<IdleExit> start(BusyCheck busy, dispatch::Duration timeout, std::shared_ptr<dispatch::Queue> queue,
                                           std::function<void()> onIdle, std::function<void()> quiesce = nullptr);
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
    dispatch::Duration timeout_{};
    dispatch::Duration interval_{};
    dispatch::TimePoint lastBusy_{};
    std::function<void()> onIdle_;
    std::function<void()> quiesce_;
    bool quiesced_ = false;  // quiesce_ has run: only open work can delay the end now
    std::shared_ptr<dispatch::Timer> timer_;
};

}  // namespace outside::ipc
