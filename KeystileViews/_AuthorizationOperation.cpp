#include "KeystileViews/_AuthorizationOperation.h"

#include "Keystile/Authorization/HZAuthorization.h"
#include "Keystile/Authorization/HZAuthorizationError.h"
#include "Outside/Dispatch/Queue.h"

namespace keystileviews {

AuthorizationOperation::AuthorizationOperation(RequestContext requestContext, PresentationAnchorProvider presentationAnchorProvider)
    : presentationAnchorProvider_(std::move(presentationAnchorProvider)), requestContext_(std::move(requestContext)) {}

void AuthorizationOperation::start() {
    auto self = shared_from_this();
    if (isCancelled()) {
        outside::dispatch::Queue::main()->async([self] { self->finishWithCancellation(); });
        return;
    }
    setState(State::executing);
    outside::dispatch::Queue::main()->async([self] {
        self->prepareAnchor();
        self->perform();
    });
}

void AuthorizationOperation::cancel() {
    ViewOperation::cancel();
    auto self = shared_from_this();
    outside::dispatch::Queue::main()->async([self] { self->finishWithCancellation(); });
}

void AuthorizationOperation::prepareAnchor() {
    JWXPresentationAnchorRef window = presentationAnchorProvider_ && *presentationAnchorProvider_ ? (*presentationAnchorProvider_)() : nullptr;
    presentationContextProvider_ = window ? std::make_shared<PresentationContextProvider>(std::move(window)) : nullptr;
    presentationAnchorProvider_.reset();
}

void AuthorizationOperation::perform() {
    // A finishing step may already have run (a cancellation queued before this work).
    if (isFinished()) return;
    authorizationController_ = HZAuthorizationController::make(requestContext_.requests);
    if (!authorizationController_) {
        finishWithError(HZMakeFailureReasonError(HZAuthorizationErrorCode::failed, "At least one authorization request is required."));
        return;
    }
    authorizationController_->setDelegate(shared_from_this());
    authorizationController_->setPresentationContextProvider(presentationContextProvider_);
    authorizationController_->performRequestsWithOptions(requestContext_.options);
}

void AuthorizationOperation::callHandler(outside::Result<HZAuthorizationResult> outcome) {
    if (!authorizationCompletionHandler_) return;
    Completion handler = std::move(*authorizationCompletionHandler_);
    authorizationCompletionHandler_.reset();
    handler(std::move(outcome));
}

void AuthorizationOperation::finishWithCancellation() {
    finishWithError(HZMakeAuthorizationError(HZAuthorizationErrorCode::canceled));
}

void AuthorizationOperation::finishWithError(const outside::Error& error) {
    auto keep = shared_from_this();  // the handler may hold the last reference
    callHandler(error);
    presentationContextProvider_.reset();
    presentationAnchorProvider_.reset();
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
    presentationAnchorProvider_.reset();
    authorizationController_.reset();
    setState(State::finished);
}

}  // namespace keystileviews
