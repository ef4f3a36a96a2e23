#include "KeystileViews/_AuthorizationOperation.h"

#include "Keystile/Authorization/HZAuthorization.h"
#include "Keystile/Authorization/HZAuthorizationError.h"

namespace keystileviews {

AuthorizationOperation::AuthorizationOperation(RequestContext requestContext, PresentationAnchorProvider presentationAnchorProvider)
    : ViewOperation(std::move(presentationAnchorProvider)), requestContext_(std::move(requestContext)) {}

void AuthorizationOperation::prepareAnchor() {
    JWXPresentationAnchorRef window = takePresentationAnchor();
    presentationContextProvider_ = window ? std::make_shared<PresentationContextProvider>(std::move(window)) : nullptr;
}

void AuthorizationOperation::perform() {
    // The controller takes no empty list: the operation answers it with an error of its own.
    if (requestContext_.requests.empty()) {
        finishWithError(HZMakeFailureReasonError(HZAuthorizationErrorCode::failed, "At least one authorization request is required."));
        return;
    }
    authorizationController_ = HZAuthorizationController::make(requestContext_.requests);
    authorizationController_->setDelegate(std::static_pointer_cast<AuthorizationOperation>(shared_from_this()));
    authorizationController_->setPresentationContextProvider(presentationContextProvider_);
    authorizationController_->performRequestsWithOptions(requestContext_.options);
}

void AuthorizationOperation::callHandler(outside::Result<HZAuthorizationResult> outcome) {
    callHandlerOnce(authorizationCompletionHandler_, std::move(outcome));
}

void AuthorizationOperation::finishWithCancellation() {
    finishWithError(HZMakeAuthorizationError(HZAuthorizationErrorCode::canceled));
}

void AuthorizationOperation::finishWithError(const outside::Error& error) {
    auto keep = shared_from_this();  // the handler may hold the last reference
    callHandler(error);
    presentationContextProvider_.reset();
    releasePresentationAnchorProvider();
    if (auto controller = std::move(authorizationController_)) controller->cancel();
    setState(State::finished);
}

void AuthorizationOperation::authorizationControllerDidCompleteWithError(HZAuthorizationController&, const outside::Error& error) {
    authorizationController_.reset();
    finishWithError(error);
}

void AuthorizationOperation::authorizationControllerDidCompleteWithAuthorization(HZAuthorizationController&,
                                                                               const std::shared_ptr<HZAuthorization>& authorization) {
    auto keep = shared_from_this();
    auto result = HZAuthorizationResult::fromCredential(authorization ? authorization->credential() : nullptr);
    if (result) callHandler(std::move(*result));
    else callHandler(HZMakeFailureReasonError(HZAuthorizationErrorCode::failed, "The credential is of a kind this interface cannot return."));
    presentationContextProvider_.reset();
    releasePresentationAnchorProvider();
    authorizationController_.reset();
    setState(State::finished);
}

}  // namespace keystileviews
