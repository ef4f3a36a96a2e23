// Small helpers shared by the account store's source files (not part of its interface).
#pragma once

#include <functional>
#include <memory>

#include "Outside/Dispatch/Queue.h"
#include "Outside/Marrowin/SavedAccounts/KRTSavedAccount.h"

namespace outside::lockwell {

// The same record: the same object, or another copy of it at the same revision. A record
// without an identifier is only ever the same as itself.
inline bool sameRecord(const KRTSavedAccountPtr& a, const KRTSavedAccountPtr& b) {
    return a == b || (a && b && !a->uniqueIdentifier().empty() && a->isEqual(*b));
}

// Runs `work` on the main queue.
inline void onMain(std::function<void()> work) {
    if (work) outside::dispatch::Queue::main()->async(std::move(work));
}

// Runs step(i, next) for i = 0 ..< count one after another (each step calls next() once, on
// the main queue, when it is done), then done(). The first step starts on a later turn of
// the main queue, so the caller's current work finishes first.
inline void forEachInTurn(std::size_t count, std::function<void(std::size_t, std::function<void()>)> step,
                          std::function<void()> done) {
    struct Loop : std::enable_shared_from_this<Loop> {
        std::size_t count;
        std::function<void(std::size_t, std::function<void()>)> step;
        std::function<void()> done;
        void run(std::size_t i) {
            if (i == count) {
                auto finish = std::move(done);
                step = nullptr;
                finish();
                return;
            }
            auto self = shared_from_this();
            step(i, [self, i] { onMain([self, i] { self->run(i + 1); }); });
        }
    };
    auto loop = std::make_shared<Loop>();
    loop->count = count;
    loop->step = std::move(step);
    loop->done = std::move(done);
    onMain([loop] { loop->run(0); });
}

}  // namespace outside::lockwell
