#include "KeystileViews/_ViewOperation.h"

#include "Outside/Dispatch/Queue.h"

namespace keystileviews {

void ViewOperation::start() {
    auto self = shared_from_this();
    if (isCancelled()) {
        outside::dispatch::Queue::main()->async([self] { self->finishWithCancellation(); });
        return;
    }
    setState(State::executing);
    outside::dispatch::Queue::main()->async([self] {
        self->prepareAnchor();
        // A finishing step may have run first (a cancellation queued before the start).
        if (!self->isFinished()) self->perform();
    });
}

void ViewOperation::cancel() {
    Operation::cancel();
    auto self = shared_from_this();
    outside::dispatch::Queue::main()->async([self] { self->finishWithCancellation(); });
}

JWXPresentationAnchorRef ViewOperation::takePresentationAnchor() {
    JWXPresentationAnchorRef window = presentationAnchorProvider_ && *presentationAnchorProvider_ ? (*presentationAnchorProvider_)() : nullptr;
    presentationAnchorProvider_.reset();
    return window;
}

ViewOperation::State ViewOperation::state() const {
    std::lock_guard lock(stateStorage_->lock);
    return stateStorage_->state;
}

void ViewOperation::setState(State state) {
    willChangeValueForKey("executing");
    willChangeValueForKey("finished");
    {
        std::lock_guard lock(stateStorage_->lock);
        stateStorage_->state = state;
    }
    didChangeValueForKey("finished");
    didChangeValueForKey("executing");
}

}  // namespace keystileviews
