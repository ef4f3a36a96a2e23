/*
 * Queues pairs of body and completion, and uses running_ to admit one body at a time. Both run()
 * and the end of a body call startNextIfIdle(), which takes the front pair; no callback is called
 * with mutex_ held.
 */
#include "Outside/Marrowin/Support/KRTAsyncSerialRunner.h"

#include <atomic>
#include <cerrno>
#include <vector>

std::shared_ptr<KRTAsyncSerialRunner> KRTAsyncSerialRunner::init() { return std::shared_ptr<KRTAsyncSerialRunner>(new KRTAsyncSerialRunner()); }

// The running body's completion is answered first, then the waiting ones in queue order. A body
// that finishes later finds its weak reference expired and does nothing.
KRTAsyncSerialRunner::~KRTAsyncSerialRunner() {
    std::vector<Finished> unanswered;
    if (current_) unanswered.push_back(std::move(current_));
    for (auto& [body, completion] : waiting_) {
        if (completion) unanswered.push_back(std::move(completion));
    }
    const auto cancelled = outside::Error::withDescription("NSPOSIXErrorDomain", ECANCELED, "The work was stopped before it was done");
    for (const auto& completion : unanswered) completion(cancelled);
}

void KRTAsyncSerialRunner::run(Body body, Finished completion) {
    {
        std::lock_guard lock(mutex_);
        waiting_.emplace_back(std::move(body), std::move(completion));
    }
    startNextIfIdle();
}

void KRTAsyncSerialRunner::startNextIfIdle() {
    Body body;
    {
        std::lock_guard lock(mutex_);
        if (running_ || waiting_.empty()) return;
        running_ = true;
        body = std::move(waiting_.front().first);
        current_ = std::move(waiting_.front().second);
        waiting_.pop_front();
    }
    body([weak = weak_from_this(), once = std::make_shared<std::atomic<bool>>(false)](std::optional<outside::Error> error) {
        // A second call would end the body after this one.
        if (once->exchange(true)) return;
        auto self = weak.lock();
        if (!self) return;
        Finished completion;
        {
            std::lock_guard lock(self->mutex_);
            if (!self->running_) return;
            completion = std::move(self->current_);
            self->current_ = nullptr;
            self->running_ = false;
        }
        // Called after the lock is released and running_ is cleared, because a completion may call
        // run(), which locks mutex_ and may start the next body at once.
        if (completion) completion(error);
        self->startNextIfIdle();
    });
}
