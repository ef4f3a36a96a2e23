#include "Outside/Base/NotificationCenter.h"

#include <atomic>
#include <mutex>
#include <vector>

namespace outside {

namespace {

struct Observer {
    std::string name;            // empty: every name
    const void* object;          // null: any sender
    dispatch::QueuePtr queue;    // null: on the posting thread
    NotificationCenter::Callback callback;
    std::atomic<bool> active{true};

    bool matches(const Notification& n) const {
        return (name.empty() || name == n.name) && (!object || object == n.object);
    }
};

}  // namespace

struct NotificationCenter::State {
    std::mutex mutex;
    std::vector<std::shared_ptr<Observer>> observers;  // guarded by mutex; in the order added
};

NotificationCenter& NotificationCenter::defaultCenter() {
    // Never destroyed: observers and posts may come from static destructors and other threads
    // while the process exits.
    static NotificationCenter* center = new NotificationCenter;
    return *center;
}

NotificationCenter::NotificationCenter() : state_(std::make_shared<State>()) {}
NotificationCenter::~NotificationCenter() = default;

Subscription NotificationCenter::addObserver(std::string name, const void* object, dispatch::QueuePtr queue,
                                                 Callback callback) {
    auto observer = std::make_shared<Observer>();
    observer->name = std::move(name);
    observer->object = object;
    observer->queue = std::move(queue);
    observer->callback = std::move(callback);
    {
        std::lock_guard lock(state_->mutex);
        state_->observers.push_back(observer);
    }
    std::weak_ptr<State> weakState = state_;
    return Subscription([weakState, observer] {
        observer->active.store(false);
        if (auto state = weakState.lock()) {
            std::lock_guard lock(state->mutex);
            std::erase(state->observers, observer);
        }
    });
}

void NotificationCenter::post(std::string name, const void* object, Value::Dictionary details) {
    post(Notification{std::move(name), object, std::move(details)});
}

void NotificationCenter::post(Notification notification) {
    std::vector<std::shared_ptr<Observer>> matching;
    {
        std::lock_guard lock(state_->mutex);
        for (const auto& observer : state_->observers)
            if (observer->matches(notification)) matching.push_back(observer);
    }
    if (matching.empty()) return;
    // Shared by the queued deliveries instead of copying the details for each.
    auto shared = std::make_shared<const Notification>(std::move(notification));
    for (const auto& observer : matching) {
        // Checked again here: an earlier observer of this same post may have removed it.
        if (!observer->active.load()) continue;
        if (!observer->queue) {
            observer->callback(*shared);
            continue;
        }
        observer->queue->async([observer, shared] {
            if (observer->active.load()) observer->callback(*shared);
        });
    }
}

}  // namespace outside
