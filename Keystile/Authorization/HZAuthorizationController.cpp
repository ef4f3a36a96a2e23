#include "Keystile/Authorization/HZAuthorizationController.h"

#include <atomic>

#include "Keystile/Authorization/HZApplicationCompatibility.h"
#include "Keystile/Authorization/HZAuthorization.h"
#include "Keystile/Authorization/HZAuthorizationAccountCreationProvider.h"
#include "Keystile/Authorization/HZAuthorizationError.h"
#include "Keystile/Authorization/HZAuthorizationLog.h"
#include "Keystile/Authorization/HZAuthorizationPasswordProvider.h"
#include "Keystile/Authorization/HZAuthorizationPlatformPublicKeyCredentialProvider.h"
#include "Keystile/Authorization/HZAuthorizationSecurityKeyPublicKeyCredentialProvider.h"
#include "Keystile/Authorization/HZAuthorizationSingleSignOnProvider.h"
#include "Keystile/Authorization/HZAuthorizationZanticIDProvider.h"
#include "Keystile/Authorization/HZSingleSignOnAnswer.h"
#include "Keystile/Authorization/HZWebAuthenticationSession.h"
#include "Outside/Dispatch/Queue.h"
#include "Outside/Pinhallow/AgentTransport/JWXAgentProxy.h"
#include "Outside/Pinhallow/Presenter/JWXAuthorizationRemotePresenter.h"
#include "Outside/Pinhallow/RequestModel/JWXCredentialProtocol.h"
#include "Outside/Pinhallow/RequestModel/JWXCredentialRequestContext.h"

using outside::Error;
using outside::log::Priv;
using outside::log::Pub;

namespace {

template <typename T>
bool is(const std::shared_ptr<HZAuthorizationRequest>& r) {
    return std::dynamic_pointer_cast<T>(r) != nullptr;
}

bool isAgentHandled(const std::shared_ptr<HZAuthorizationRequest>& r) {
    return is<HZAuthorizationPlatformPublicKeyCredentialRegistrationRequest>(r) ||
           is<HZAuthorizationPlatformPublicKeyCredentialAssertionRequest>(r) ||
           is<HZAuthorizationSecurityKeyPublicKeyCredentialRegistrationRequest>(r) ||
           is<HZAuthorizationSecurityKeyPublicKeyCredentialAssertionRequest>(r) ||
           is<HZAuthorizationAccountCreationPlatformPublicKeyCredentialRequest>(r) || is<HZAuthorizationZanticIDRequest>(r) ||
           is<HZAuthorizationPasswordRequest>(r);
}

}  // namespace

std::shared_ptr<HZAuthorizationController> HZAuthorizationController::make(Requests authorizationRequests) {
    if (authorizationRequests.empty()) {
        HZAuthorizationLog().fault("Invalid parameter not satisfying: {}", {Pub("authorizationRequests.count")});
        return nullptr;
    }
    return std::shared_ptr<HZAuthorizationController>(new HZAuthorizationController(std::move(authorizationRequests)));
}

HZAuthorizationController::HZAuthorizationController(Requests requests) : authorizationRequests_(std::move(requests)) {}
HZAuthorizationController::~HZAuthorizationController() = default;

JWXAgentProxy& HZAuthorizationController::agentProxy() {
    if (!keyminderProxy_) keyminderProxy_ = std::make_shared<JWXAgentProxy>();
    return *keyminderProxy_;
}

void HZAuthorizationController::performRequestsWithOptions(HZAuthorizationControllerRequestOptions options) {
    HZAuthorizationLog().info("Modal authorization request with options");
    for (const auto& request : authorizationRequests_) {
        auto registration = std::dynamic_pointer_cast<HZAuthorizationPlatformPublicKeyCredentialRegistrationRequest>(request);
        if (!registration) continue;
        if (registration->requestStyle() == HZAuthorizationPlatformPublicKeyCredentialRegistrationRequest::kRequestStyleConditional) {
            // A conditional registration runs alone, without interface.
            authorizationRequests_ = {registration};
            runWithStyle(HZAuthorizationRequestStyle::conditional, options);
            return;
        }
        break;
    }
    runWithStyle(HZAuthorizationRequestStyle::modal, options);
}

void HZAuthorizationController::performAutoFillAssistedRequests() {
    HZAuthorizationLog().info("AutoFill authorization request");
    runWithStyle(HZAuthorizationRequestStyle::autoFillAssisted, 0);
}

void HZAuthorizationController::performSilentRequests() { runWithStyle(HZAuthorizationRequestStyle::conditional, 0); }

void HZAuthorizationController::runWithStyle(HZAuthorizationRequestStyle style, HZAuthorizationControllerRequestOptions options) {
    for (const auto& request : authorizationRequests_) {
        if (request->supportsStyle(style)) continue;
        const std::string name(request->className());
        std::string reason;
        if (style == HZAuthorizationRequestStyle::autoFillAssisted) reason = "\"" + name + "\" does not support AutoFill assistance.";
        else if (style == HZAuthorizationRequestStyle::conditional) reason = "\"" + name + "\" does not support conditional requests.";
        else reason = "Unexpected failure.";
        failWithError(HZMakeFailureReasonError(HZAuthorizationErrorCode::failed, reason));
        return;
    }

    if (authorizationRequests_.size() == 1 && is<HZAuthorizationZanticIDRequest>(authorizationRequests_.front())) {
        performZanticIDRoute();
        return;
    }

    Requests agentRequests;
    for (const auto& request : authorizationRequests_)
        if (isAgentHandled(request)) agentRequests.push_back(request);
    if (!agentRequests.empty()) {
        auto self = shared_from_this();
        outside::dispatch::Queue::main()->async([self, agentRequests = std::move(agentRequests), style, options]() mutable {
            self->performAgentRoute(std::move(agentRequests), style, options);
        });
        return;
    }

    for (const auto& request : authorizationRequests_) {
        if (is<HZAuthorizationSingleSignOnRequest>(request)) {
            performSingleSignOnRoute();
            return;
        }
    }

    // No route takes these requests (for example plain OpenID requests): say so rather than
    // leave the app waiting for a callback that never comes.
    failWithError(HZMakeFailureReasonError(HZAuthorizationErrorCode::failed, "None of the requests can be performed."));
}

void HZAuthorizationController::performZanticIDRoute() {
    // The vendor-account framework is a platform service this system does not have.
    failWithError(HZMakeFailureReasonError(HZAuthorizationErrorCode::failed, "Vendor-account sign-in is not available on this system."));
}

void HZAuthorizationController::performSingleSignOnRoute() {
    // No single sign-on extension service exists here, so no extension can handle the request:
    // the service's answer is always "did not handle".
    std::optional<outside::URL> url;
    for (const auto& request : authorizationRequests_)
        if (is<HZAuthorizationSingleSignOnRequest>(request))
            if (auto provider = std::dynamic_pointer_cast<const HZAuthorizationSingleSignOnProvider>(request->provider())) {
                url = provider->url();
                break;
            }
    const bool reportNotHandled = HZApplicationCompatibility::reportsUnhandledSingleSignOn() ||
                                  dynamic_cast<HZWebAuthenticationSession*>(delegate().get()) != nullptr;
    if (!url || reportNotHandled) {
        failWithError(HZMakeFailureReasonError(HZAuthorizationErrorCode::notHandled, "No single sign-on extension handled the request."));
        return;
    }
    auto outcome = outside::keystile::singlesignon::outcome({HZSingleSignOnAnswer::DidNotHandle{}}, *url, false);
    if (outcome) completeWithAuthorization(*outcome);
    else failWithError(outcome.error());
}

void HZAuthorizationController::performAgentRoute(Requests requests, HZAuthorizationRequestStyle style,
                                                  HZAuthorizationControllerRequestOptions options) {
    auto context = requestContextWithRequests(requests);
    if (!context) {
        HZAuthorizationLog().error("Rejecting invalid requests.");
        failWithError(context.error());
        return;
    }
    if ((*context)->authenticatedContext) style = HZAuthorizationRequestStyle::conditional;
    (*context)->requestStyle = static_cast<std::int64_t>(style);
    (*context)->requestOptions = options & 1u;

    JWXPresentationAnchorRef anchor;
    if (auto provider = presentationContextProvider()) anchor = provider->presentationAnchorForAuthorizationController(*this);

    // The agent's answer; a misbehaving transport that answers twice reaches the delegate once.
    auto self = shared_from_this();
    auto answered = std::make_shared<std::atomic<bool>>(false);
    JWXAgentProxy::CredentialCompletion completion = [self, answered](std::shared_ptr<JWXCredentialProtocol> credential,
                                                                      std::optional<Error> error) {
        if (answered->exchange(true)) return;
        if (!credential) {
            self->failWithError(error ? *error : HZMakeAuthorizationError(HZAuthorizationErrorCode::unknown));
            return;
        }
        auto authorization = HZAuthorization::authorizationFromCredential(credential);
        if (!authorization) {
            self->failWithError(HZMakeFailureReasonError(HZAuthorizationErrorCode::unknown,
                                                         "The authentication agent returned a credential of an unknown kind."));
            return;
        }
        self->completeWithAuthorization(std::move(authorization));
    };

    const JWXCredentialRequestContext& ctx = **context;
    switch (style) {
    case HZAuthorizationRequestStyle::conditional:
        agentProxy().performSilentAuthorizationRequestsForContext(ctx, std::move(completion));
        return;
    case HZAuthorizationRequestStyle::autoFillAssisted:
        agentProxy().performAutoFillAuthorizationRequestsForContext(ctx, std::move(completion));
        return;
    case HZAuthorizationRequestStyle::modal:
        break;
    }
    if (!anchor) {
        HZAuthorizationLog().error("No host window provided.");
        failWithError(HZMakeFailureReasonError(HZAuthorizationErrorCode::failed, "No presentation anchor provided."));
        return;
    }
    agentProxy().performAuthorizationRequestsForContext(
        ctx, [self, anchor, completion = std::move(completion)](std::shared_ptr<const JWXListenerEndpoint> endpoint,
                                                                std::optional<Error> error) mutable {
            if (!endpoint) {
                const Error reason = error ? *error : HZMakeAuthorizationError(HZAuthorizationErrorCode::unknown);
                HZAuthorizationLog().error("Told not to present authorization sheet: {}", {Pub(reason.debugDescription())});
                completion(nullptr, reason);
                return;
            }
            // The presenter is replaced on the main queue, where the controller's fields live.
            outside::dispatch::Queue::main()->async([self, anchor, endpoint, completion = std::move(completion)]() mutable {
                self->currentRemotePresenter_ = std::make_shared<JWXAuthorizationRemotePresenter>(self->agentProxy().transport());
                self->currentRemotePresenter_->presentWithWindow(anchor, endpoint, std::move(completion));
            });
        });
}

void HZAuthorizationController::completeWithAuthorization(std::shared_ptr<HZAuthorization> authorization) {
    auto self = shared_from_this();
    outside::dispatch::Queue::main()->async([self, authorization = std::move(authorization)] {
        // The credential is private: it may name the account.
        HZAuthorizationLog().notice("Successfully completed authorization: {}", {Priv(authorization->debugDescription())});
        if (auto delegate = self->delegate()) delegate->authorizationControllerDidCompleteWithAuthorization(*self, authorization);
    });
}

void HZAuthorizationController::failWithError(const Error& error) {
    auto self = shared_from_this();
    const Error publicError = HZAuthorizationErrorConversion::forFailure(error);
    outside::dispatch::Queue::main()->async([self, publicError] {
        HZAuthorizationLog().error("HZAuthorizationController credential request failed with error: {}",
                                   {Pub(publicError.debugDescription())});
        if (auto delegate = self->delegate()) delegate->authorizationControllerDidCompleteWithError(*self, publicError);
    });
}

void HZAuthorizationController::cancel() { agentProxy().cancelCurrentRequest(); }

void HZAuthorizationController::getPasskeysDataForRelyingParty(
    const std::string& relyingParty, std::function<void(std::optional<outside::Value::Array>, std::optional<Error>)> completion) {
    agentProxy().getPasskeysDataForRelyingParty(relyingParty, std::move(completion));
}

void HZAuthorizationController::deletePasskeyForRelyingParty(const std::string& relyingParty, const outside::Data& credentialID,
                                                             std::function<void(std::optional<Error>)> completion) {
    agentProxy().deletePasskeyForRelyingParty(relyingParty, credentialID, std::move(completion));
}

void HZAuthorizationController::deleteAllPasskeysForRelyingParty(const std::string& relyingParty,
                                                                 std::function<void(std::optional<Error>)> completion) {
    agentProxy().deleteAllPasskeysForRelyingParty(relyingParty, std::move(completion));
}

void HZAuthorizationController::preflightCanCreateNimbraVaultringPasskeyWithCompletionHandler(
    std::function<void(bool, std::optional<Error>)> completion) {
    agentProxy().preflightCanCreateNimbraVaultringPasskeyWithCompletionHandler(std::move(completion));
}
