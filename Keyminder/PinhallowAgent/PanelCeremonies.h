// What the agent's listener asks of the ceremonies that run through the web engine's
// authentication panel (security keys, and requests that carry test options, which the
// software test authenticator serves in their place): begin one for a request context, let the
// person pick among the candidates the panel finds, and hear its one outcome; cancel it.
//
// Thread-safe. `chooseLoginChoice`, `requestPIN` and `completion` may be called on any queue
// (the main queue included); the listener must not block in them. `completion` is called exactly once
// for every ceremony that began, also after cancel().
#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "Outside/Base/Result.h"
#include "Outside/Base/UUID.h"
#include "Outside/Pinhallow/RequestModel/JWXPlatformPublicKeyCredentialLoginChoice.h"

class JWXCredentialProtocol;
class JWXCredentialRequestContext;
class JWXCredentialRequestTestOptions;

namespace outside::agent {

class PanelCeremonies {
public:
    // A security key asks for its PIN.
    struct PINRequest {
        std::string relyingParty;
        std::optional<std::uint64_t> retriesLeft;  // when the key tells
        bool previousWasWrong = false;             // the key refused the PIN given before
    };

    struct Events {
        // The candidates to show; `pick` takes the index of the chosen one, or nothing when
        // the person refused. Called at most once per candidate list the panel offers.
        std::function<void(std::vector<JWXPlatformPublicKeyCredentialLoginChoice> choices, std::function<void(std::optional<std::size_t>)> pick)>
            chooseLoginChoice;
        // The PIN the person typed goes to `answer`, or an empty text when they refused (the
        // ceremony then ends as cancelled). Without it, a key that needs a PIN fails.
        std::function<void(PINRequest request, std::function<void(std::string pin)> answer)> requestPIN;
        std::function<void(Result<std::shared_ptr<JWXCredentialProtocol>>)> completion;
    };

    // Overwrites a secret text's whole buffer and empties it.
    static void wipe(std::string& secret);

    virtual ~PanelCeremonies() = default;

    // Whether the context is one the panel serves: it asks for a security key, or carries
    // `testOptions` (given only for callers allowed to send them).
    static bool servesContext(const JWXCredentialRequestContext& context,
                              const std::shared_ptr<const JWXCredentialRequestTestOptions>& testOptions);

    // Begins the ceremony; the operation's UUID, or the error when it cannot begin (nothing is
    // then reported through `events`).
    virtual Result<UUID> begin(std::shared_ptr<const JWXCredentialRequestContext> context, std::string clientApplicationIdentifier,
                               std::shared_ptr<const JWXCredentialRequestTestOptions> testOptions, Events events) = 0;
    // Ends a running ceremony; its completion reports `error`. Nothing for an unknown UUID.
    virtual void cancel(const UUID& operation, Error error) = 0;
};

}  // namespace outside::agent
