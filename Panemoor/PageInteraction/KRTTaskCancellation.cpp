#include "Panemoor/PageInteraction/KRTTaskCancellation.h"

#include <utility>
#include <vector>

std::shared_ptr<KRTTaskCancellation> KRTTaskCancellation::make() { return std::shared_ptr<KRTTaskCancellation>(new KRTTaskCancellation()); }

void KRTTaskCancellation::cancel() {
    if (cancelled_) return;
    cancelled_ = true;
    // The pauses end on the main queue's next turn, so that whoever cancels (invalidate(), the
    // end of a run) finishes its own step before the work it cut short goes on.
    for (auto& [id, completion] : std::exchange(pauses_, {}))
        outside::dispatch::Queue::main()->async([completion = std::move(completion)] { completion(false); });
    for (const auto& weak : std::exchange(dependents_, {}))
        if (auto dependent = weak.lock()) dependent->cancel();
}

std::shared_ptr<KRTTaskCancellation> KRTTaskCancellation::either(const std::shared_ptr<KRTTaskCancellation>& a,
                                                                 const std::shared_ptr<KRTTaskCancellation>& b) {
    if (!a || !b || a == b) return a ? a : b;
    auto both = make();
    for (const auto& source : {a, b}) {
        if (source->isCancelled()) both->cancel();
        else {
            std::erase_if(source->dependents_, [](const std::weak_ptr<KRTTaskCancellation>& d) { return d.expired(); });
            source->dependents_.push_back(both);
        }
    }
    return both;
}

void KRTTaskCancellation::sleep(outside::dispatch::Duration delay, std::function<void(bool)> completion) {
    if (cancelled_) return completion(false);
    const auto id = nextPause_++;
    pauses_.emplace(id, std::move(completion));
    // The timer holds the cancellation, so that a pause ends even when its owner lets go of it.
    outside::dispatch::Queue::main()->after(delay, [self = shared_from_this(), id] {
        auto pause = self->pauses_.find(id);
        if (pause == self->pauses_.end()) return;
        auto completion = std::move(pause->second);
        self->pauses_.erase(pause);
        completion(true);
    });
}

outside::Error KRTTaskCancellation::error() { return outside::Error::withDescription(std::string(kErrorDomain), 1, "The task was cancelled"); }

void sleepUnlessCancelled(const KRTTaskCancellationPtr& cancellation, outside::dispatch::Duration delay, std::function<void(bool)> completion) {
    if (cancellation) return cancellation->sleep(delay, std::move(completion));
    outside::dispatch::Queue::main()->after(delay, [completion = std::move(completion)] { completion(true); });
}
