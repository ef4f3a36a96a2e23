#include "Outside/Marrowin/Support/KRTRetryRunner.h"

#include <cerrno>

using outside::Status;
using outside::dispatch::Task;

outside::Error KRTRetryRunner::cancellationError() {
    return outside::Error::withDescription("NSPOSIXErrorDomain", ECANCELED, "The request was cancelled");
}

Task<Status> KRTRetryRunner::run(std::function<Task<Status>()> body) const { return runWith(state_, std::move(body)); }

Task<Status> KRTRetryRunner::runWith(std::shared_ptr<State> state, std::function<Task<Status>()> body) {
    for (;;) {
        if (state->cancelled) co_return Status(cancellationError());
        Status result = co_await body();
        if (result.ok()) co_return result;
        std::optional<std::chrono::milliseconds> delay;
        {
            std::lock_guard lock(state->mutex);
            delay = state->strategy->retryDelayForError(result.error(), ++state->failedAttempts);
        }
        if (!delay) co_return result;
        co_await outside::dispatch::awaitCompletion<bool>([state, wait = *delay](std::function<void(bool)> done) {
            state->queue->after(wait, [done] { done(true); });
        });
    }
}
