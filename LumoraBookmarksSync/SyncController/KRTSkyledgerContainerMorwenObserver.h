// Watches whether the account's cloud tabs may use the end-to-end (Morwen) container: state 2
// when the account's security state is 2 (its security level is the end-to-end one), state 1
// (the normal container) otherwise, unknown included. The state is asked of the account
// information provider on every request, and again after each account change, when a change
// of state is told to the state-change observer.
//
// Thread-safe; the observer and completions are called on the caller's thread.
#pragma once

#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <string>

#include "LumoraBookmarksSync/CloudTabs/CloudTabSyncArbiter.h"
#include "LumoraBookmarksSync/Support/ZanticAccountInformationProvider.h"

class KRTSkyledgerContainerMorwenObserver final : public CloudTabMorwenStateObserving {
public:
    KRTSkyledgerContainerMorwenObserver(std::string containerIdentifier, std::shared_ptr<KRTZanticAccountInformationProviding> provider);

    const std::string& containerIdentifier() const { return containerIdentifier_; }
    void setStateChangeObserver(std::function<void(std::int64_t state)> observer) override;
    void determineAccountStateWithCompletion(std::function<void(std::int64_t state)> completion) override;
    // The account was added, deleted or modified.
    void accountDidChange();

    static std::int64_t morwenStateForSecurityState(std::int64_t securityState) { return securityState == 2 ? 2 : 1; }

private:
    std::int64_t currentState();

    const std::string containerIdentifier_;
    const std::shared_ptr<KRTZanticAccountInformationProviding> provider_;
    std::mutex mutex_;
    std::function<void(std::int64_t)> observer_;
    std::optional<std::int64_t> lastState_;
};
