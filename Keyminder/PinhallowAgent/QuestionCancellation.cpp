/*
 * Passes one closing handler from the presenter to the cancelling thread, with the mutex guarding
 * the state but released while the handler runs.
 */
#include "Keyminder/PinhallowAgent/QuestionCancellation.h"

namespace outside::agent {

void QuestionCancellation::cancel() {
    std::function<void()> handler;
    {
        std::lock_guard lock(mutex_);
        if (cancelled_) return;
        cancelled_ = true;
        handler = std::move(handler_);
        handler_ = nullptr;
        // Set under the same lock that takes the handler, so clearHandler() cannot return before
        // it has run.
        handlerRunning_ = static_cast<bool>(handler);
    }
    if (!handler) return;
    handler();
    {
        std::lock_guard lock(mutex_);
        handlerRunning_ = false;
    }
    handlerDone_.notify_all();
}

bool QuestionCancellation::isCancelled() const {
    std::lock_guard lock(mutex_);
    return cancelled_;
}

void QuestionCancellation::setHandler(std::function<void()> handler) {
    {
        std::lock_guard lock(mutex_);
        if (!cancelled_) {
            handler_ = std::move(handler);
            return;
        }
    }
    if (handler) handler();
}

void QuestionCancellation::clearHandler() {
    std::unique_lock lock(mutex_);
    handler_ = nullptr;
    // Must not be reached from the handler that cancel() runs, which would wait for itself.
    handlerDone_.wait(lock, [this] { return !handlerRunning_; });
}

}  // namespace outside::agent
