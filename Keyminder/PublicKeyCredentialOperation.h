// The record of one web authentication request served through the web engine's panel: what
// was asked, the candidate responses the panel offered (keyed by credential identifier and
// group), the two callbacks through which the chosen response goes back to the panel, and
// the flags that let a response be chosen at most once and the operation be torn down once.
//
// Thread-safe. The response map, the callbacks and the two flags are guarded by the
// operation's lock, taken with a five-second bound (a time-out is logged as a fault and the
// method carries on without it). Selection callbacks run under the lock and must only
// schedule work. Tear-down keeps the lock until its main-queue task has run; when its own wait
// ran out, the task takes the lock before marking the operation torn down. The other
// properties are plain values: set them before the operation is shared.
#pragma once

#include <chrono>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <unordered_map>

#include "Keyminder/HZPublicKeyCredentialManagerDelegate.h"
#include "Keyminder/WebAuthenticationAssertionResponse.h"
#include "Outside/Base/Error.h"
#include "Outside/Base/UUID.h"
#include "Outside/Log/Log.h"

class JWXCredentialRequestTestOptions;
class JWXPublicKeyCredentialAssertionOptions;
class JWXPublicKeyCredentialCreationOptions;
namespace outside::wev {
class WevWebAuthenticationPanel;
}

namespace outside::keyminder {

inline constexpr std::chrono::seconds PublicKeyCredentialOperationLockTimeout{5};

struct CredentialIdentifierHash {
    std::size_t operator()(const KRTPublicKeyCredentialIdentifier& id) const { return id.hash(); }
};

class PublicKeyCredentialOperation {
public:
    using ResponseMap = std::unordered_map<KRTPublicKeyCredentialIdentifier, std::shared_ptr<WebAuthenticationAssertionResponse>,
                                           CredentialIdentifierHash>;
    using SelectionCallback = std::function<void(std::shared_ptr<WebAuthenticationAssertionResponse>)>;

    // Its tracing activity, "PublicKeyCredential operation", is made now as a child of
    // `parentActivity` (a top-level one without a parent).
    PublicKeyCredentialOperation(std::string relyingPartyIdentifier, std::weak_ptr<HZPublicKeyCredentialManagerDelegate> delegate,
                                 const std::optional<log::Activity>& parentActivity = std::nullopt);
    ~PublicKeyCredentialOperation();

    const UUID& uuid() const { return uuid_; }
    const std::string& relyingPartyIdentifier() const { return relyingPartyIdentifier_; }
    // Every message about the operation is logged inside it.
    const log::Activity& activity() const;
    std::shared_ptr<HZPublicKeyCredentialManagerDelegate> delegate() const { return delegate_.lock(); }

    std::optional<ResponseMap> identifiersToAssertionResponses();
    void mergeIdentifiersToAssertionResponses(const ResponseMap& responses);
    void setPlatformAssertionSelectionCallback(SelectionCallback callback);
    void setSecurityKeyAssertionSelectionCallback(SelectionCallback callback);
    void selectPlatformAssertion(std::shared_ptr<WebAuthenticationAssertionResponse> response);
    void selectSecurityKeyAssertion(std::shared_ptr<WebAuthenticationAssertionResponse> response);
    bool hasTornDown();
    bool hasSelectedAssertion();
    // Schedules, once, a main-queue task that answers both callbacks with nothing and cancels
    // the panel.
    void tearDownIfNecessary();

    // Plain properties.
    bool shouldRequireUserVerification = false;
    bool requestUsedNonEmptyAllowList = false;
    std::shared_ptr<wev::WevWebAuthenticationPanel> panel;
    std::optional<std::string> sourceApplicationIdentifier;
    std::shared_ptr<JWXLocalAuthenticationContext> authenticatedLAContext;
    std::optional<Error> overrideError;
    std::shared_ptr<const JWXPublicKeyCredentialCreationOptions> creationOptions;
    std::shared_ptr<const JWXPublicKeyCredentialAssertionOptions> assertionOptions;
    std::optional<Data> clientDataJSONForApps;
    std::shared_ptr<const JWXCredentialRequestTestOptions> testOptions;

    struct Lock;

private:
    void select(SelectionCallback PublicKeyCredentialOperation::*callback, std::shared_ptr<WebAuthenticationAssertionResponse> response,
                const char* method);

    struct State;
    std::shared_ptr<State> state_;
    const UUID uuid_;
    const std::string relyingPartyIdentifier_;
    std::weak_ptr<HZPublicKeyCredentialManagerDelegate> delegate_;
    SelectionCallback selectPlatformAssertionCallback_;
    SelectionCallback selectSecurityKeyAssertionCallback_;
};

}  // namespace outside::keyminder
