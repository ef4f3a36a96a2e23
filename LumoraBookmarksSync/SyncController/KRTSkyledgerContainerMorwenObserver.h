// Watches whether the account's cloud tabs may use the end-to-end (Morwen) container: state 2
// when the account's security state is 2 (its security level is the end-to-end one), state 1
// (the normal container) otherwise, unknown included. The state is asked of the account
// information provider on every request, and again after each account change, when a change
// of state is told to the state-change observer.
//
// The account service here tells the sync service alone of an account change, and the service
// passes it to the engine it concerns (the cloud tab engine's observer). The word goes on to
// every other observer of the same container in the process that has observers of its own (and
// is held by a shared pointer), as the system's notice reaches each of them elsewhere.
//
// The account state has a second part, the account's terms verification state; the account
// service here keeps no terms to accept, so it is always 0 (unknown) and never changes.
//
// Thread-safe; the observers and completions are called on the caller's thread.
#pragma once

#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

#include "LumoraBookmarksSync/CloudTabs/CloudTabSyncArbiter.h"
#include "LumoraBookmarksSync/Support/ZanticAccountInformationProvider.h"

class KRTSkyledgerContainerMorwenObserver final : public CloudTabMorwenStateObserving,
                                                  public std::enable_shared_from_this<KRTSkyledgerContainerMorwenObserver> {
public:
    KRTSkyledgerContainerMorwenObserver(std::string containerIdentifier, std::shared_ptr<KRTZanticAccountInformationProviding> provider);

    const std::string& containerIdentifier() const { return containerIdentifier_; }
    void setStateChangeObserver(std::function<void(std::int64_t state)> observer) override;
    void determineAccountStateWithCompletion(std::function<void(std::int64_t state)> completion) override;
    // Both parts of the account state: the end-to-end state and the terms state.
    using AccountStateObserver = std::function<void(std::int64_t state, std::int64_t termsState)>;
    void determineAccountStateAndTermsWithCompletion(AccountStateObserver completion);
    // Told of every change after the state-change observer, in the order they were added.
    void addAccountStateObserver(AccountStateObserver observer);
    // The account was added, deleted or modified: this observer and the others of its
    // container look at the state again.
    void accountDidChange() override;

    static std::int64_t morwenStateForSecurityState(std::int64_t securityState) { return securityState == 2 ? 2 : 1; }
    static constexpr std::int64_t kAccountTermsStateUnknown = 0;

private:
    std::int64_t currentState();
    // Tells the observers when the state changed since it was last known.
    void stateMayHaveChanged();
    // Lets this observer hear of the account changes the others of its container are told.
    void joinContainerObservers();

    const std::string containerIdentifier_;
    const std::shared_ptr<KRTZanticAccountInformationProviding> provider_;
    std::mutex mutex_;
    std::function<void(std::int64_t)> observer_;
    std::vector<AccountStateObserver> accountStateObservers_;
    std::optional<std::int64_t> lastState_;
};

// The states as the logs write them.
const char* KRTStringFromQSContainerMorwenState(std::int64_t state);
const char* KRTStringFromQSAccountTermsState(std::int64_t state);
