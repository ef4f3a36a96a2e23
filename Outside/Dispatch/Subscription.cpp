#include "Outside/Dispatch/Subscription.h"

namespace outside {

Subscription& Subscription::operator=(Subscription&& other) noexcept {
    if (this != &other) {
        cancel();
        cancel_ = std::move(other.cancel_);
        other.cancel_ = nullptr;
    }
    return *this;
}

void Subscription::cancel() {
    // Taken out first: the cancel function may destroy whatever owns this token.
    auto cancel = std::move(cancel_);
    cancel_ = nullptr;
    if (cancel) cancel();
}

}  // namespace outside
