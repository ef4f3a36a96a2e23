#include "Keyminder/PublicKeyCredentialOperation.h"

#include "Keyminder/KeyminderLog.h"
#include "Outside/Dispatch/Group.h"
#include "Outside/Dispatch/Queue.h"
#include "Keyminder/WebAuthnPanel/WevWebAuthenticationPanel.h"

namespace outside::keyminder {

struct PublicKeyCredentialOperation::State {
    dispatch::Semaphore semaphore{1};
    std::optional<ResponseMap> responses;
    bool hasTornDown = false;
    bool tearDownScheduled = false;  // a second call, even one that timed out on the lock, schedules nothing
    bool hasSelectedAssertion = false;
};

// Takes the operation's lock for a scope. After a time-out the holder does not own the lock
// and must not release it, so the lock never admits two holders later.
struct PublicKeyCredentialOperation::Lock {
    Lock(State& state, const char* method) : state(state) {
        owned = state.semaphore.wait(PublicKeyCredentialOperationLockTimeout);
        if (!owned) authorizationLog().fault("Unexpected semaphore timeout in {}", {log::Pub(method)});
    }
    ~Lock() {
        if (owned) state.semaphore.signal();
    }
    // Hands the lock to whoever calls the returned release; nothing when it is not held.
    std::function<void()> handOver() {
        if (!owned) return nullptr;
        owned = false;
        return [s = &state] { s->semaphore.signal(); };
    }
    State& state;
    bool owned = false;
};

PublicKeyCredentialOperation::PublicKeyCredentialOperation(std::string relyingPartyIdentifier,
                                                           std::weak_ptr<HZPublicKeyCredentialManagerDelegate> delegate)
    : state_(std::make_shared<State>()), uuid_(UUID::random()), relyingPartyIdentifier_(std::move(relyingPartyIdentifier)),
      delegate_(std::move(delegate)) {}

PublicKeyCredentialOperation::~PublicKeyCredentialOperation() = default;

std::optional<PublicKeyCredentialOperation::ResponseMap> PublicKeyCredentialOperation::identifiersToAssertionResponses() {
    Lock lock(*state_, "identifiersToAssertionResponses");
    return state_->responses;
}

void PublicKeyCredentialOperation::mergeIdentifiersToAssertionResponses(const ResponseMap& responses) {
    Lock lock(*state_, "mergeIdentifiersToAssertionResponses");
    if (!state_->responses) {
        state_->responses = responses;
        return;
    }
    for (const auto& [identifier, response] : responses) (*state_->responses)[identifier] = response;
}

void PublicKeyCredentialOperation::setPlatformAssertionSelectionCallback(SelectionCallback callback) {
    Lock lock(*state_, "setPlatformAssertionSelectionCallback");
    selectPlatformAssertionCallback_ = std::move(callback);
}

void PublicKeyCredentialOperation::setSecurityKeyAssertionSelectionCallback(SelectionCallback callback) {
    Lock lock(*state_, "setSecurityKeyAssertionSelectionCallback");
    selectSecurityKeyAssertionCallback_ = std::move(callback);
}

void PublicKeyCredentialOperation::select(SelectionCallback PublicKeyCredentialOperation::*callback,
                                          std::shared_ptr<WebAuthenticationAssertionResponse> response, const char* method) {
    Lock lock(*state_, method);
    if (state_->hasSelectedAssertion) {
        authorizationLog().fault("Attempted to select assertion response multiple times.", {});
        return;
    }
    state_->hasSelectedAssertion = true;
    auto chosen = std::move(this->*callback);
    this->*callback = nullptr;
    if (chosen) chosen(std::move(response));
}

void PublicKeyCredentialOperation::selectPlatformAssertion(std::shared_ptr<WebAuthenticationAssertionResponse> response) {
    select(&PublicKeyCredentialOperation::selectPlatformAssertionCallback_, std::move(response), "selectPlatformAssertion");
}

void PublicKeyCredentialOperation::selectSecurityKeyAssertion(std::shared_ptr<WebAuthenticationAssertionResponse> response) {
    select(&PublicKeyCredentialOperation::selectSecurityKeyAssertionCallback_, std::move(response), "selectSecurityKeyAssertion");
}

bool PublicKeyCredentialOperation::hasTornDown() {
    Lock lock(*state_, "hasTornDown");
    return state_->hasTornDown;
}

bool PublicKeyCredentialOperation::hasSelectedAssertion() {
    Lock lock(*state_, "hasSelectedAssertion");
    return state_->hasSelectedAssertion;
}

void PublicKeyCredentialOperation::tearDownIfNecessary() {
    Lock lock(*state_, "tearDownIfNecessary");
    if (state_->hasTornDown || state_->tearDownScheduled) return;
    state_->tearDownScheduled = true;
    // The lock stays held until the task has run, so nothing can be selected or merged between
    // the callbacks hearing "nothing" and the panel being cancelled. The callbacks and panel
    // are moved into the task so that a queued task never reaches a freed operation.
    auto release = lock.handOver();
    auto platform = std::move(selectPlatformAssertionCallback_);
    auto securityKey = std::move(selectSecurityKeyAssertionCallback_);
    selectPlatformAssertionCallback_ = nullptr;
    selectSecurityKeyAssertionCallback_ = nullptr;
    dispatch::Queue::main()->async([state = state_, release, platform, securityKey, panel = panel] {
        if (platform) platform(nullptr);
        if (securityKey) securityKey(nullptr);
        if (panel) panel->cancel();
        if (release) {
            state->hasTornDown = true;
            return release();
        }
        // The call's wait for the lock ran out: whoever held it may still be inside.
        Lock late(*state, "tearDownIfNecessary");
        state->hasTornDown = true;
    });
}

}  // namespace outside::keyminder
