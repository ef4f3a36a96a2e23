#include "Outside/UI/TaskHandle.h"

#include <mutex>
#include <vector>

#include "Outside/Dispatch/Queue.h"

namespace outside::ui {

struct TaskHandle::Shared {
    bool cancelled = false;
    std::vector<std::function<void()>> onCancel;
};

TaskHandle::TaskHandle() : shared_(std::make_shared<Shared>()) {}

bool TaskHandle::isCancelled() const { return shared_->cancelled; }

void TaskHandle::cancel() const {
    if (shared_->cancelled) return;
    shared_->cancelled = true;
    auto handlers = std::move(shared_->onCancel);
    shared_->onCancel.clear();
    for (auto& h : handlers) h();
}

void TaskHandle::onCancel(std::function<void()> handler) const {
    if (shared_->cancelled) {
        handler();
        return;
    }
    shared_->onCancel.push_back(std::move(handler));
}

void TaskHandle::after(std::chrono::nanoseconds delay, std::function<void()> work) const {
    std::weak_ptr<Shared> weak = shared_;
    dispatch::Queue::main()->after(delay, [weak, work = std::move(work)] {
        auto s = weak.lock();
        if (s && !s->cancelled) work();
    });
}

}  // namespace outside::ui
