// What the authentication agent calls on a view service that shows its credential sheet
// (the presenter host), and what the view service calls back on the agent's presenter
// connection. The agent connects to the listener endpoint the view service gave it.
//
// Thread-safe to call; each implementation says where its work runs.
#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "Outside/Base/Error.h"
#include "Outside/IPC/Interface.h"
#include "Outside/Pinhallow/RequestModel/JWXAuthorizationPresentationContext.h"
#include "Outside/Pinhallow/RequestModel/JWXLoginChoice.h"

class JWXCredentialProtocol;
class JWXLocalAuthenticationContext;

// The details key of a message that replaces an error's user-visible text.
inline constexpr std::string_view HZAuthorizationErrorUserVisibleMessageKey = "HZAuthorizationErrorUserVisibleMessage";

// Whether the view service must close its sheet once the agent delivered `credential`: for
// every credential; nothing delivered asks for nothing.
bool credentialRequiresDismissalFromViewService(const std::shared_ptr<const JWXCredentialProtocol>& credential);

class JWXAuthorizationPresenterDelegate {
public:
    virtual ~JWXAuthorizationPresenterDelegate() = default;
};

class JWXAuthorizationPresenterHostProtocol {
public:
    using CredentialCompletion = std::function<void(std::shared_ptr<const JWXCredentialProtocol>, std::optional<outside::Error>)>;
    virtual ~JWXAuthorizationPresenterHostProtocol() = default;

    virtual void presentErrorForService(const outside::Error& error, const std::string& service, std::function<void()> completion) = 0;
    virtual void updateInterfaceWithLoginChoices(std::vector<JWXLoginChoicePtr> loginChoices) = 0;
    virtual void presentPINEntryInterface() = 0;
    virtual void presentNewPINEntryInterfaceWithMinLength(std::uint64_t minLength) = 0;
    virtual void updateInterfaceForUserVisibleError(const outside::Error& error) = 0;
    virtual void presentAuthorizationWithContext(const JWXAuthorizationPresentationContext& context) = 0;
    virtual void authorizationRequestInitiatedWithLoginChoice(JWXLoginChoicePtr loginChoice, std::shared_ptr<JWXLocalAuthenticationContext> authenticatedContext,
                                                              CredentialCompletion completion) = 0;
    virtual void authorizationRequestFinishedWithCredential(std::shared_ptr<const JWXCredentialProtocol> credential, std::optional<outside::Error> error,
                                                            std::function<void()> completion) = 0;
    virtual void validateUserEnteredPIN(const std::string& pin, std::function<void(bool, std::optional<outside::Error>)> completion) = 0;
    virtual void didIgnorePINRequest() = 0;
    virtual void dismiss() = 0;
    virtual void cableClientWillConnect() = 0;
    virtual void cableClientWillAuthenticate() = 0;

    std::weak_ptr<JWXAuthorizationPresenterDelegate> delegate;
};

// The part of the presenter host's calls that a view service answers while its sheet is up:
// new login choices, the PIN entries, a user-visible error and the hybrid transport's
// progress. A view service adopts it beside the presenter host protocol, whose methods of the
// same names answer both.
class JWXViewServiceProtocol {
public:
    virtual ~JWXViewServiceProtocol() = default;
    virtual void updateInterfaceWithLoginChoices(std::vector<JWXLoginChoicePtr> loginChoices) = 0;
    virtual void presentPINEntryInterface() = 0;
    virtual void presentNewPINEntryInterfaceWithMinLength(std::uint64_t minLength) = 0;
    virtual void updateInterfaceForUserVisibleError(const outside::Error& error) = 0;
    virtual void cableClientWillConnect() = 0;
    virtual void cableClientWillAuthenticate() = 0;
};

// The presenter connection's selectors.
//
// The presentation context and login choices travel in the wire form the view service reads
// (a dictionary each); a credential travels as its keyed archive, a local authentication as its
// externalized bytes.
namespace JWXPresenterHostSelector {
inline constexpr std::string_view presentError = "presentError:forService:completionHandler:";
inline constexpr std::string_view updateInterfaceWithLoginChoices = "updateInterfaceWithLoginChoices:";
inline constexpr std::string_view presentAuthorizationWithContext = "presentAuthorizationWithContext:";
inline constexpr std::string_view authorizationRequestInitiated = "authorizationRequestInitiatedWithLoginChoice:authenticatedContext:completionHandler:";
inline constexpr std::string_view presentPINEntryInterface = "presentPINEntryInterface";
inline constexpr std::string_view presentNewPINEntryInterface = "presentNewPINEntryInterfaceWithMinLength:";
inline constexpr std::string_view updateInterfaceForUserVisibleError = "updateInterfaceForUserVisibleError:";
inline constexpr std::string_view authorizationRequestFinished = "authorizationRequestFinishedWithCredential:error:completionHandler:";
inline constexpr std::string_view validateUserEnteredPIN = "validateUserEnteredPIN:completionHandler:";
inline constexpr std::string_view didIgnorePINRequest = "didIgnorePINRequest";
inline constexpr std::string_view dismiss = "dismiss";
inline constexpr std::string_view cableClientWillConnect = "cableClientWillConnect";
inline constexpr std::string_view cableClientWillAuthenticate = "cableClientWillAuthenticate";
}  // namespace JWXPresenterHostSelector

class JWXAuthorizationPresenterHostInterface {
public:
    // The interface of the presenter connection, in both directions; made once.
    static std::shared_ptr<const outside::ipc::Interface> ipcInterface();
};
