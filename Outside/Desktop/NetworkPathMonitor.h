// The system's network path as a sequence of updates: a new monitor's first update is the path
// as it stands when it starts, then one for every change of the path, until it is cancelled,
// which ends the sequence. The monitor watches every interface. A path is satisfied when traffic
// can leave by an interface other than loopback (a default route through one), unsatisfied
// otherwise; this desktop has no interfaces that come up on demand, so no path ever requires a
// connection.
//
// Thread-safe; updates arrive on the queue the monitor was started on.
#pragma once

#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <vector>

#include "Outside/Desktop/NetworkPathEvaluator.h"
#include "Outside/Dispatch/Queue.h"
#include "Outside/Dispatch/Subscription.h"

namespace outside::desktop {

class NetworkPathMonitor : public std::enable_shared_from_this<NetworkPathMonitor> {
public:
    enum class Status { satisfied, unsatisfied, requiresConnection };
    struct Path {
        Status status = Status::unsatisfied;
        std::vector<NetworkInterface> availableInterfaces;
        bool operator==(const Path&) const = default;
    };

    // A monitor over the system's path (read again as the monitor is made), or over `evaluator`.
    static std::shared_ptr<NetworkPathMonitor> make(NetworkPathEvaluator* evaluator = nullptr);
    // A monitor whose sequence is `paths`, then its end (a recorded sequence; tests).
    static std::shared_ptr<NetworkPathMonitor> replaying(std::vector<Path> paths);
    ~NetworkPathMonitor();

    // Starts the sequence: `update` gets each path, then none once the monitor is cancelled (or
    // released) and never again. A monitor starts once; a second start only ends at once.
    void start(dispatch::QueuePtr queue, std::function<void(std::optional<Path>)> update);
    void cancel();

    // The status of an evaluator's path.
    static Path pathFor(const std::optional<NetworkPath>& path);

private:
    // One sequence's handler; an update is delivered under the lock, so none follows the end.
    struct Sequence {
        std::recursive_mutex mutex;
        std::function<void(std::optional<Path>)> update;
        bool ended = false;
        void deliver(const Path& path);
        // Ends the sequence: its handler, for the last call (none when it had ended).
        std::function<void(std::optional<Path>)> end();
    };

    explicit NetworkPathMonitor(NetworkPathEvaluator* evaluator) : evaluator_(evaluator) {}

    // None: the replayed paths.
    NetworkPathEvaluator* evaluator_;
    std::vector<Path> replayed_;
    std::mutex mutex_;
    bool started_ = false;
    Subscription subscription_;
    dispatch::QueuePtr queue_;
    std::shared_ptr<Sequence> sequence_;
};

}  // namespace outside::desktop
