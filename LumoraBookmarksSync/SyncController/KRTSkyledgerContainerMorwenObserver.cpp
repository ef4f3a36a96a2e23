#include "LumoraBookmarksSync/SyncController/KRTSkyledgerContainerMorwenObserver.h"

KRTSkyledgerContainerMorwenObserver::KRTSkyledgerContainerMorwenObserver(std::string containerIdentifier,
                                                                         std::shared_ptr<KRTZanticAccountInformationProviding> provider)
    : containerIdentifier_(std::move(containerIdentifier)), provider_(std::move(provider)) {}

void KRTSkyledgerContainerMorwenObserver::setStateChangeObserver(std::function<void(std::int64_t)> observer) {
    std::lock_guard lock(mutex_);
    observer_ = std::move(observer);
}

std::int64_t KRTSkyledgerContainerMorwenObserver::currentState() {
    std::int64_t securityState = 0;
    if (provider_) provider_->getZanticAccountSecurityStateWithCompletion([&securityState](std::int64_t state) { securityState = state; });
    return morwenStateForSecurityState(securityState);
}

void KRTSkyledgerContainerMorwenObserver::determineAccountStateWithCompletion(std::function<void(std::int64_t)> completion) {
    const auto state = currentState();
    {
        std::lock_guard lock(mutex_);
        lastState_ = state;
    }
    if (completion) completion(state);
}

void KRTSkyledgerContainerMorwenObserver::accountDidChange() {
    const auto state = currentState();
    std::function<void(std::int64_t)> observer;
    {
        std::lock_guard lock(mutex_);
        if (lastState_ == state) return;
        const bool known = lastState_.has_value();
        lastState_ = state;
        // Nothing was determined yet: the first request asks anyway.
        if (!known) return;
        observer = observer_;
    }
    if (observer) observer(state);
}
