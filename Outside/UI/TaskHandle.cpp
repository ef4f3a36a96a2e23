/*
 * Holds the state behind a task handle and runs the task's cancel handlers. Copies of a handle
 * share one state, so cancelling through one is seen by the others and by delayed work. That work
 * keeps only a weak reference and checks the flag when it comes due. The state has no lock, so
 * calls belong on the main queue.
 */
#include "Outside/UI/TaskHandle.h"

#include <algorithm>
#include <utility>
#include <vector>

#include "Outside/Dispatch/Queue.h"

namespace outside::ui {

struct TaskHandle::Shared {
    bool cancelled = false;
    TaskPriority priority = TaskPriority::medium;
    CancelHandlerToken lastToken = 0;
    std::vector<std::pair<CancelHandlerToken, std::function<void()>>> onCancel;
};

TaskHandle::TaskHandle() : shared_(std::make_shared<Shared>()) {}

TaskHandle::TaskHandle(TaskPriority priority) : TaskHandle() { shared_->priority = priority; }

TaskPriority TaskHandle::priority() const { return shared_->priority; }

bool TaskHandle::isCancelled() const { return shared_->cancelled; }

void TaskHandle::cancel() const {
    if (shared_->cancelled) return;
    shared_->cancelled = true;
    // Moved out before the loop, so a handler may add or remove handlers without disturbing the
    // iteration. With the flag already set, one added now runs at once.
    auto handlers = std::move(shared_->onCancel);
    shared_->onCancel.clear();
    for (auto& [token, h] : handlers) h();
}

TaskHandle::CancelHandlerToken TaskHandle::onCancel(std::function<void()> handler) const {
    if (shared_->cancelled) {
        handler();
        return 0;
    }
    // Counts from 1, leaving 0 to mean no handler.
    const CancelHandlerToken token = ++shared_->lastToken;
    shared_->onCancel.emplace_back(token, std::move(handler));
    return token;
}

void TaskHandle::removeOnCancel(CancelHandlerToken token) const {
    if (token == 0) return;
    auto& handlers = shared_->onCancel;
    handlers.erase(std::remove_if(handlers.begin(), handlers.end(), [token](const auto& h) { return h.first == token; }), handlers.end());
}

std::size_t TaskHandle::cancelHandlerCount() const { return shared_->onCancel.size(); }

void TaskHandle::after(std::chrono::nanoseconds delay, std::function<void()> work) const {
    std::weak_ptr<Shared> weak = shared_;
    dispatch::Queue::main()->after(delay, [weak, work = std::move(work)] {
        auto s = weak.lock();
        if (s && !s->cancelled) work();
    });
}

}  // namespace outside::ui
