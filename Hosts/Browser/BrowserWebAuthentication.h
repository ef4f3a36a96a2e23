// A page's public key credential requests, answered by the authentication agent.
//
// A script at the start of every document (every frame, the page's own world) takes
// `navigator.credentials.create({publicKey})` and `.get({publicKey})` out of the engine's hands
// and posts them to the handler below; requests without `publicKey` go on to the engine as
// before. The handler takes the calling frame's origin from the engine (never from the page),
// refuses a frame whose origin is not the top page's, checks the relying party identifier
// against that origin, builds the client data itself and hands the request to the agent, whose
// sheet asks the person. The agent's credential goes back to the page as the page expects it
// (a PublicKeyCredential with its ArrayBuffers); a refusal or a cancel rejects the page's
// promise with NotAllowedError, a relying party identifier the origin may not use with
// SecurityError. `PublicKeyCredential.isUserVerifyingPlatformAuthenticatorAvailable()` answers
// true when the agent is there to ask.
//
// Main queue only; the agent's answers are brought back to it.
#pragma once

#include <functional>
#include <memory>
#include <optional>
#include <string>

#include "Outside/Base/Result.h"
#include "Outside/Base/Value.h"
#include "Outside/WebEngine/ScriptMessage.h"

class JWXCredentialProtocol;
class JWXCredentialRequestContext;

namespace outside::webengine {
class UserContentController;
}

namespace lumora::browser {

// The DOMException names a page's promise is rejected with.
inline constexpr const char* kNotAllowedError = "NotAllowedError";
inline constexpr const char* kSecurityError = "SecurityError";
inline constexpr const char* kNotSupportedError = "NotSupportedError";
inline constexpr const char* kInvalidStateError = "InvalidStateError";

// Why a request of a frame cannot go to the agent: the DOMException name and its message.
struct WebAuthenticationRefusal {
    std::string name;
    std::string message;
    bool operator==(const WebAuthenticationRefusal&) const = default;
};

// The origin of an address as the web knows it ("https://host[:port]"), or nothing for an
// address that has none (an opaque origin).
std::optional<std::string> webOriginOfURL(const std::string& url);

// Whether a frame of `frameOrigin` in a page of `topOrigin` may make a request for the relying
// party `relyingPartyIdentifier`: the origin must be a secure one (https, or http on this
// machine's loopback names), the frame the top page's own origin, and the identifier the
// origin's host or a domain that host lies within (never a bare top-level name).
std::optional<WebAuthenticationRefusal> checkWebAuthenticationRequest(const std::string& frameOrigin, const std::string& topOrigin,
                                                                      const std::string& relyingPartyIdentifier);

// The page's request turned into the agent's request context, with the client data the browser
// builds for `origin`; or why it cannot be.
outside::Result<std::shared_ptr<JWXCredentialRequestContext>> webAuthenticationRequestContext(const outside::Value& body,
                                                                                              const std::string& origin,
                                                                                              std::optional<WebAuthenticationRefusal>& refusal);

class BrowserWebAuthentication final : public outside::webengine::ScriptMessageHandlerWithReply,
                                       public std::enable_shared_from_this<BrowserWebAuthentication> {
public:
    static constexpr const char* kHandlerName = "lumoraWebAuthentication";

    using AgentCompletion = std::function<void(std::shared_ptr<JWXCredentialProtocol>, std::optional<outside::Error>)>;
    // Sends one request context to the agent; the completion is called once, on any thread.
    using AgentRequest = std::function<void(std::shared_ptr<JWXCredentialRequestContext>, AgentCompletion)>;
    // Withdraws the request that runs (the page aborted it).
    using AgentCancel = std::function<void()>;
    // Whether there is an agent to ask: running, or registered to start on demand.
    using AgentAvailable = std::function<bool()>;

    // Without a request: the agent's proxy, and whether its service is there.
    static std::shared_ptr<BrowserWebAuthentication> make(AgentRequest request = {}, AgentCancel cancel = {}, AgentAvailable available = {});

    // The document-start script and the handler, in the page's world of every frame.
    void addTo(outside::webengine::UserContentController& controller);
    static const std::string& pageScript();

    // One line about each request and how it ended.
    std::function<void(const std::string&)> onReport;

    void didReceiveScriptMessage(const outside::webengine::ScriptMessage& message, outside::webengine::ScriptReply reply) override;

private:
    BrowserWebAuthentication(AgentRequest request, AgentCancel cancel, AgentAvailable available)
        : request_(std::move(request)), cancel_(std::move(cancel)), available_(std::move(available)) {}
    void report(const std::string& line) const {
        if (onReport) onReport(line);
    }

    AgentRequest request_;
    AgentCancel cancel_;
    AgentAvailable available_;
};

}  // namespace lumora::browser
