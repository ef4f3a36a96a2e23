// Running a piece of asynchronous work for at most a given time.
//
// performWithTimeout starts `work` on `isolation` and hands `completion` (also on `isolation`)
// the work's own result, or a KRTTimeoutError once `seconds` have passed first. On time-out the
// work is cancelled through the Subscription it returned, and an answer it gives later is
// dropped. The completion runs exactly once. `work` may answer from any thread.
#pragma once

#include <chrono>
#include <functional>
#include <memory>
#include <string_view>

#include "Outside/Base/Error.h"
#include "Outside/Base/Result.h"
#include "Outside/Dispatch/Queue.h"

namespace KRTTimeoutError {
inline constexpr std::string_view domain = "KRTTimeoutError";
inline constexpr std::int64_t code = 1;
outside::Error make(double seconds);
bool is(const outside::Error& error);
}  // namespace KRTTimeoutError

// What `work` returns: how to cancel it (may be empty). It is called only on time-out.
using KRTCancelWork = std::function<void()>;

template <class T>
void performWithTimeout(double seconds, outside::dispatch::QueuePtr isolation,
                        std::function<KRTCancelWork(std::function<void(outside::Result<T>)>)> work,
                        std::function<void(outside::Result<T>)> completion) {
    struct State {
        bool settled = false;
        KRTCancelWork cancelWork;
        std::function<void(outside::Result<T>)> completion;
    };
    auto state = std::make_shared<State>();
    state->completion = std::move(completion);
    auto settle = [state](outside::Result<T> result, bool timedOut) {
        if (state->settled) return;
        state->settled = true;
        auto cancel = std::move(state->cancelWork);
        auto finish = std::move(state->completion);
        if (timedOut && cancel) cancel();
        finish(std::move(result));
    };
    isolation->async([state, isolation, seconds, work = std::move(work), settle]() mutable {
        auto delay = std::chrono::duration_cast<outside::dispatch::Duration>(
            std::chrono::duration<double>(seconds < 0 ? 0 : seconds));
        isolation->after(delay, [settle, seconds] { settle(KRTTimeoutError::make(seconds), true); });
        auto cancel = work([isolation, settle](outside::Result<T> result) {
            isolation->async([settle, result = std::move(result)]() mutable { settle(std::move(result), false); });
        });
        if (!state->settled) state->cancelWork = std::move(cancel);
    });
}
