/*
 * Turns the evaluator's path changes, or a recorded list, into a sequence of updates that ends
 * with one empty value. start creates a Sequence and feeds it through the queue; cancel, also run
 * by the destructor, detaches and ends it. The monitor's mutex guards its own fields, while the
 * sequence's mutex orders deliveries against the end.
 */
#include "Outside/Desktop/NetworkPathMonitor.h"

#include <algorithm>

namespace outside::desktop {

std::shared_ptr<NetworkPathMonitor> NetworkPathMonitor::make(NetworkPathEvaluator* evaluator) {
    if (!evaluator) {
        evaluator = &NetworkPathEvaluator::sharedDefaultEvaluator();
        evaluator->refresh();
    }
    return std::shared_ptr<NetworkPathMonitor>(new NetworkPathMonitor(evaluator));
}

std::shared_ptr<NetworkPathMonitor> NetworkPathMonitor::replaying(std::vector<Path> paths) {
    std::shared_ptr<NetworkPathMonitor> monitor(new NetworkPathMonitor(nullptr));
    monitor->replayed_ = std::move(paths);
    return monitor;
}

std::function<void(std::optional<NetworkPathMonitor::Path>)> NetworkPathMonitor::Sequence::end() {
    std::lock_guard hold(mutex);
    // Only the first caller gets the handler, so a replay's own end and a cancel cannot both send
    // the final empty update.
    if (ended) return nullptr;
    ended = true;
    return std::exchange(update, nullptr);
}

void NetworkPathMonitor::Sequence::deliver(const Path& path) {
    std::lock_guard hold(mutex);
    if (ended) return;
    // The handler may call cancel from inside an update, which re-enters this recursive mutex and
    // empties the member. The copy keeps the running function alive.
    auto current = update;
    current(path);
}

NetworkPathMonitor::~NetworkPathMonitor() { cancel(); }

NetworkPathMonitor::Path NetworkPathMonitor::pathFor(const std::optional<NetworkPath>& path) {
    Path result;
    if (!path) return result;
    result.availableInterfaces = path->availableInterfaces;
    const bool leaves = std::any_of(path->availableInterfaces.begin(), path->availableInterfaces.end(),
                                    [](const NetworkInterface& interface) { return interface.type != NetworkInterfaceType::loopback; });
    result.status = leaves ? Status::satisfied : Status::unsatisfied;
    return result;
}

void NetworkPathMonitor::start(dispatch::QueuePtr queue, std::function<void(std::optional<Path>)> update) {
    // A queue is needed below: without one, the initial report would run inline while mutex_ is
    // held.
    if (!queue) queue = dispatch::Queue::global();
    std::lock_guard lock(mutex_);
    if (started_) {
        queue->async([update = std::move(update)] { update(std::nullopt); });
        return;
    }
    started_ = true;
    queue_ = queue;
    sequence_ = std::make_shared<Sequence>();
    sequence_->update = std::move(update);
    // The updates hold the sequence, not the monitor: a released monitor ends it.
    std::weak_ptr<Sequence> weak = sequence_;
    if (!evaluator_) {
        for (const auto& path : replayed_)
            queue->async([weak, path] {
                if (auto sequence = weak.lock()) sequence->deliver(path);
            });
        // Queued after the paths, so on a serial queue the end comes last.
        queue->async([weak] {
            auto sequence = weak.lock();
            if (!sequence) return;
            if (auto last = sequence->end()) last(std::nullopt);
        });
        return;
    }
    subscription_ = evaluator_->observePath(true, queue, [weak](const std::optional<NetworkPath>&, const std::optional<NetworkPath>& path) {
        if (auto sequence = weak.lock()) sequence->deliver(pathFor(path));
    });
}

void NetworkPathMonitor::cancel() {
    std::shared_ptr<Sequence> sequence;
    dispatch::QueuePtr queue;
    {
        std::lock_guard lock(mutex_);
        subscription_.cancel();
        sequence = std::exchange(sequence_, nullptr);
        queue = queue_;
    }
    // Null before the first start and after an earlier cancel, so there is nothing to end.
    if (!sequence) return;
    // Runs after mutex_ is released. A delivery holds the sequence's mutex while its handler may
    // call cancel and want mutex_; taking them in the opposite order here could deadlock.
    if (auto last = sequence->end()) queue->async([last] { last(std::nullopt); });
}

}  // namespace outside::desktop
