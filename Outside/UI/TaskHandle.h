// TaskHandle: the handle a `.task` body receives. The task belongs to the view that started
// it: when the view disappears (or the task's id changes) the handle is cancelled, and work
// scheduled through it no longer runs.
//
// Main queue only: the body runs on the main queue, and `after` schedules its continuations
// there (so a TestScheduler drives them on its virtual clock).
#pragma once

#include <chrono>
#include <cstddef>
#include <cstdint>
#include <functional>
#include <memory>

namespace outside::ui {

// How urgent a view's task is. Tasks run on the main queue; of the tasks that start in one
// update, the more urgent start first (in the order they were declared among equals).
enum class TaskPriority { background, utility, medium, userInitiated };

class TaskHandle {
public:
    TaskHandle();
    explicit TaskHandle(TaskPriority priority);
    TaskPriority priority() const;
    bool isCancelled() const;
    void cancel() const;
    // Runs `work` on the main queue after `delay` unless the task was cancelled by then.
    void after(std::chrono::nanoseconds delay, std::function<void()> work) const;
    // Names one handler given to `onCancel`, so that a call that ends before the task does
    // can take its handler back. 0 names none (the handler already ran).
    using CancelHandlerToken = std::uint64_t;
    // Called once when the task is cancelled; at once when it already is.
    CancelHandlerToken onCancel(std::function<void()> handler) const;
    // Drops the handler `token` names, unless it has run; the task no longer holds it.
    void removeOnCancel(CancelHandlerToken token) const;
    // The handlers waiting for the task to be cancelled.
    std::size_t cancelHandlerCount() const;

private:
    struct Shared;
    std::shared_ptr<Shared> shared_;
};

}  // namespace outside::ui
