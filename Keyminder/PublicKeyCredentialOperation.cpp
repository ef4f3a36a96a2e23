#include "Keyminder/PublicKeyCredentialOperation.h"

#include <mutex>

#include "Keyminder/KeyminderLog.h"
#include "Outside/Dispatch/Group.h"
#include "Outside/Marrowin/Support/KRTUtilities.h"
#include "Outside/Dispatch/Queue.h"
#include "Keyminder/WebAuthnPanel/WevWebAuthenticationPanel.h"

namespace outside::keyminder {

// The semaphore is the operation's lock: it orders selections, merges and tear-down, and a
// tear-down keeps it until its main-queue task has run. A method whose wait for it ran out
// carries on without it, so the fields themselves (and the two callbacks) are read and written
// only under `fields` as well, held just for the access and never while a callback runs.
struct PublicKeyCredentialOperation::State {
    explicit State(log::Activity activity) : activity(std::move(activity)) {}
    const log::Activity activity;
    dispatch::Semaphore semaphore{1};
    std::mutex fields;
    std::optional<ResponseMap> responses;
    bool hasTornDown = false;
    bool tearDownScheduled = false;  // a second call, even one that timed out on the lock, schedules nothing
    bool hasSelectedAssertion = false;
};

// Takes the operation's lock for a scope; a scope guard gives it back when the body is left.
// After a time-out the holder does not own the lock and must not release it, so the lock
// never admits two holders later.
struct PublicKeyCredentialOperation::Lock {
    Lock(State& state, const char* method) : state(state) {
        owned = state.semaphore.wait(PublicKeyCredentialOperationLockTimeout);
        if (!owned) state.activity.run([method] { authorizationLog().fault("Unexpected semaphore timeout in {}", {log::Pub(method)}); });
        if (owned) release.setHandler([s = &state] { s->semaphore.signal(); });
    }
    // Hands the lock to whoever calls the returned release; nothing when it is not held.
    std::function<void()> handOver() {
        if (!owned) return nullptr;
        owned = false;
        release.setHandler(nullptr);
        return [s = &state] { s->semaphore.signal(); };
    }
    State& state;
    bool owned = false;
    KRTScopeExitHandler release;
};

PublicKeyCredentialOperation::PublicKeyCredentialOperation(std::string relyingPartyIdentifier,
                                                           std::weak_ptr<HZPublicKeyCredentialManagerDelegate> delegate,
                                                           const std::optional<log::Activity>& parentActivity)
    : state_(std::make_shared<State>(log::Activity("PublicKeyCredential operation", parentActivity))), uuid_(UUID::random()),
      relyingPartyIdentifier_(std::move(relyingPartyIdentifier)), delegate_(std::move(delegate)) {}

const log::Activity& PublicKeyCredentialOperation::activity() const { return state_->activity; }

PublicKeyCredentialOperation::~PublicKeyCredentialOperation() = default;

std::optional<PublicKeyCredentialOperation::ResponseMap> PublicKeyCredentialOperation::identifiersToAssertionResponses() {
    Lock lock(*state_, "identifiersToAssertionResponses");
    std::lock_guard fields(state_->fields);
    return state_->responses;
}

void PublicKeyCredentialOperation::mergeIdentifiersToAssertionResponses(const ResponseMap& responses) {
    Lock lock(*state_, "mergeIdentifiersToAssertionResponses");
    std::lock_guard fields(state_->fields);
    if (!state_->responses) {
        state_->responses = responses;
        return;
    }
    for (const auto& [identifier, response] : responses) (*state_->responses)[identifier] = response;
}

void PublicKeyCredentialOperation::setPlatformAssertionSelectionCallback(SelectionCallback callback) {
    Lock lock(*state_, "setPlatformAssertionSelectionCallback");
    std::lock_guard fields(state_->fields);
    selectPlatformAssertionCallback_ = std::move(callback);
}

void PublicKeyCredentialOperation::setSecurityKeyAssertionSelectionCallback(SelectionCallback callback) {
    Lock lock(*state_, "setSecurityKeyAssertionSelectionCallback");
    std::lock_guard fields(state_->fields);
    selectSecurityKeyAssertionCallback_ = std::move(callback);
}

void PublicKeyCredentialOperation::select(SelectionCallback PublicKeyCredentialOperation::*callback,
                                          std::shared_ptr<WebAuthenticationAssertionResponse> response, const char* method) {
    Lock lock(*state_, method);
    SelectionCallback chosen;
    {
        std::lock_guard fields(state_->fields);
        if (state_->hasSelectedAssertion) {
            state_->activity.run([] { authorizationLog().fault("Attempted to select assertion response multiple times.", {}); });
            return;
        }
        state_->hasSelectedAssertion = true;
        chosen = std::move(this->*callback);
        this->*callback = nullptr;
    }
    // Still under the operation's lock, as the callback expects.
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
    std::lock_guard fields(state_->fields);
    return state_->hasTornDown;
}

bool PublicKeyCredentialOperation::hasSelectedAssertion() {
    Lock lock(*state_, "hasSelectedAssertion");
    std::lock_guard fields(state_->fields);
    return state_->hasSelectedAssertion;
}

void PublicKeyCredentialOperation::tearDownIfNecessary() {
    Lock lock(*state_, "tearDownIfNecessary");
    // The lock stays held until the task has run, so nothing can be selected or merged between
    // the callbacks hearing "nothing" and the panel being cancelled. The callbacks and panel
    // are moved into the task so that a queued task never reaches a freed operation. Two calls
    // whose waits both ran out still schedule one task between them.
    SelectionCallback platform;
    SelectionCallback securityKey;
    {
        std::lock_guard fields(state_->fields);
        if (state_->hasTornDown || state_->tearDownScheduled) return;
        state_->tearDownScheduled = true;
        platform = std::move(selectPlatformAssertionCallback_);
        securityKey = std::move(selectSecurityKeyAssertionCallback_);
        selectPlatformAssertionCallback_ = nullptr;
        selectSecurityKeyAssertionCallback_ = nullptr;
    }
    auto release = lock.handOver();
    dispatch::Queue::main()->async([state = state_, release, platform, securityKey, panel = panel] {
        if (platform) platform(nullptr);
        if (securityKey) securityKey(nullptr);
        if (panel) panel->cancel();
        auto markTornDown = [&] {
            std::lock_guard fields(state->fields);
            state->hasTornDown = true;
        };
        if (release) {
            markTornDown();
            return release();
        }
        // The call's wait for the lock ran out: whoever held it may still be inside.
        Lock late(*state, "tearDownIfNecessary");
        markTornDown();
    });
}

}  // namespace outside::keyminder
