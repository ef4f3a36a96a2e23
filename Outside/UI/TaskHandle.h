// TaskHandle: the handle a `.task` body receives. The task belongs to the view that started
// it: when the view disappears (or the task's id changes) the handle is cancelled, and work
// scheduled through it no longer runs.
//
// Main queue only: the body runs on the main queue, and `after` schedules its continuations
// there (so a TestScheduler drives them on its virtual clock).
#pragma once

#include <chrono>
#include <functional>
#include <memory>

namespace outside::ui {

class TaskHandle {
public:
    TaskHandle();
    bool isCancelled() const;
    void cancel() const;
    // Runs `work` on the main queue after `delay` unless the task was cancelled by then.
    void after(std::chrono::nanoseconds delay, std::function<void()> work) const;
    // Called once when the task is cancelled.
    void onCancel(std::function<void()> handler) const;

private:
    struct Shared;
    std::shared_ptr<Shared> shared_;
};

}  // namespace outside::ui
