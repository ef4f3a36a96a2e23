#include "Outside/IPC/IdleExit.h"

#include <cmath>
#include <cstdlib>
#include <string>

#include "Outside/Dispatch/Timer.h"
#include "Outside/IPC/Transaction.h"

namespace outside::ipc {

std::optional<dispatch::Duration> IdleExit::configuredTimeout(dispatch::Duration fallback) {
    const char* text = std::getenv("LUMORA_IPC_IDLE_EXIT_SECONDS");
    if (!text || !*text) return fallback;
    char* end = nullptr;
    double seconds = std::strtod(text, &end);
    if (end == text || *end != '\0' || !std::isfinite(seconds)) return fallback;
    if (seconds <= 0) return std::nullopt;
    return std::chrono::duration_cast<dispatch::Duration>(std::chrono::duration<double>(std::min(seconds, 1e9)));
}

std::shared_ptr<IdleExit> IdleExit::start(BusyCheck busy, dispatch::Duration timeout, std::shared_ptr<dispatch::Queue> queue,
                                          std::function<void()> onIdle, std::function<void()> quiesce) {
    std::shared_ptr<IdleExit> idle(new IdleExit());
    idle->quiesce_ = std::move(quiesce);
    idle->busy_ = std::move(busy);
    idle->timeout_ = timeout;
    idle->lastBusy_ = dispatch::now();
    idle->onIdle_ = std::move(onIdle);
    // Sampled four times per timeout: the service goes between one and one and a half
    // timeouts after its last use.
    auto interval = std::max<dispatch::Duration>(timeout / 4, std::chrono::milliseconds(1));
    idle->interval_ = interval;
    std::weak_ptr<IdleExit> weak = idle;
    auto timer = dispatch::Timer::make(std::move(queue), interval, /*repeats=*/true, [weak] {
        if (auto self = weak.lock()) self->check();
    });
    std::lock_guard lock(idle->mutex_);
    idle->timer_ = std::move(timer);
    return idle;
}

std::shared_ptr<IdleExit> IdleExit::startForListeners(std::vector<Listener::Ptr> listeners, dispatch::Duration timeout,
                                                      std::shared_ptr<dispatch::Queue> queue, std::function<void()> onIdle) {
    auto busy = [listeners] {
        for (const auto& l : listeners)
            if (l->openConnectionCount() > 0) return true;
        return false;
    };
    auto stopAccepting = [listeners] {
        for (const auto& l : listeners) l->invalidate();
    };
    return start(std::move(busy), timeout, std::move(queue), std::move(onIdle), std::move(stopAccepting));
}

std::shared_ptr<IdleExit> IdleExit::exitMainWhenIdle(dispatch::Duration fallback) {
    auto timeout = configuredTimeout(fallback);
    if (!timeout) return nullptr;
    // The listeners are looked up at each check: services may start theirs after this.
    std::shared_ptr<std::vector<Listener::Ptr>> stopped = std::make_shared<std::vector<Listener::Ptr>>();
    auto busy = [stopped] {
        for (const auto& l : Listener::accepting())
            if (l->openConnectionCount() > 0) return true;
        for (const auto& l : *stopped)
            if (l->openConnectionCount() > 0) return true;
        return false;
    };
    auto stopAccepting = [stopped] {
        *stopped = Listener::accepting();
        for (const auto& l : *stopped) l->invalidate();
    };
    return start(std::move(busy), *timeout, dispatch::Queue::main(), [] { dispatch::stopMain(0); }, std::move(stopAccepting));
}

IdleExit::~IdleExit() { cancel(); }

void IdleExit::cancel() {
    std::shared_ptr<dispatch::Timer> timer;
    {
        std::lock_guard lock(mutex_);
        timer = std::move(timer_);
        onIdle_ = nullptr;
    }
    if (timer) timer->cancel();
}

void IdleExit::check() {
    std::function<void()> run;
    {
        std::lock_guard lock(mutex_);
        if (!timer_) return;
        auto now = dispatch::now();
        if (Transaction::activeCount() > 0 || (busy_ && busy_())) {
            lastBusy_ = now;
            return;
        }
        // The last busy sample may be up to one interval before the work really ended.
        if (!quiesced_ && now - lastBusy_ < timeout_ + interval_) return;
        if (quiesce_ && !quiesced_) {
            // Stop taking new work first; a client that got in meanwhile is served before the end.
            quiesced_ = true;
            run = std::move(quiesce_);
        } else {
            run = std::move(onIdle_);
            timer_->cancel();
            timer_.reset();
        }
    }
    if (run) run();
}

}  // namespace outside::ipc
