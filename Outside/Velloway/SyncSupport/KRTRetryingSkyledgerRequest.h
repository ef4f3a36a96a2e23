// A cloud request that is sent again while it fails for a passing reason: the retryable form of
// the record database's operations. `send` sends one try, building its operation afresh, and
// calls its argument once with that try's answer (the answer's values, then the error). Each
// answer is taken on `handlingQueue`; when its error is one the retry manager repeats
// (KRTSkyledgerOperationRetryManager: network, busy or rate-limited server, within its limits),
// the request is sent again after the manager's wait, else the answer goes to `completion`
// there. Once `owner` is gone nothing more is sent and nothing is answered.
#pragma once

#include <functional>
#include <memory>
#include <optional>
#include <tuple>
#include <utility>

#include "Outside/Base/Error.h"
#include "Outside/Dispatch/Queue.h"
#include "Outside/Log/Log.h"
#include "Outside/Velloway/SyncSupport/KRTSkyledgerOperationRetryManager.h"

template <typename... Values>
class KRTRetryingSkyledgerRequest : public std::enable_shared_from_this<KRTRetryingSkyledgerRequest<Values...>> {
public:
    using Answer = std::function<void(Values..., std::optional<outside::Error>)>;

    static void send(std::weak_ptr<const void> owner, outside::dispatch::QueuePtr handlingQueue, const outside::log::Handle& log,
                     std::function<void(Answer)> send, Answer completion) {
        auto request = std::shared_ptr<KRTRetryingSkyledgerRequest>(
            new KRTRetryingSkyledgerRequest(std::move(owner), std::move(handlingQueue), log, std::move(send), std::move(completion)));
        request->sendOnce();
    }

private:
    KRTRetryingSkyledgerRequest(std::weak_ptr<const void> owner, outside::dispatch::QueuePtr handlingQueue, const outside::log::Handle& log,
                                std::function<void(Answer)> send, Answer completion)
        : owner_(std::move(owner)),
          handlingQueue_(handlingQueue),
          retry_(log, std::chrono::seconds(30), 5, handlingQueue),
          send_(std::move(send)),
          completion_(std::move(completion)) {}

    // The pending answer and the pending retry keep the request alive; nothing else does.
    void sendOnce() {
        auto self = this->shared_from_this();
        send_([self](Values... values, std::optional<outside::Error> error) {
            self->handlingQueue_->async([self, answer = std::make_tuple(std::move(values)...), error = std::move(error)]() mutable {
                if (self->owner_.expired()) return;
                if (error && self->retry_.scheduleRetryIfNeededForError(*error, [self] {
                        if (!self->owner_.expired()) self->sendOnce();
                    }) == KRTSkyledgerOperationRetryManager::Decision::RetryScheduled) {
                    return;
                }
                std::apply([&](auto&... v) { self->completion_(std::move(v)..., std::move(error)); }, answer);
            });
        });
    }

    std::weak_ptr<const void> owner_;
    outside::dispatch::QueuePtr handlingQueue_;
    KRTSkyledgerOperationRetryManager retry_;
    std::function<void(Answer)> send_;
    Answer completion_;
};
