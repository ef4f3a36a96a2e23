#include "KeystileViews/_WebAuthenticationOperation.h"

#include <stdexcept>

#include "Outside/Dispatch/Queue.h"

namespace keystileviews {

namespace {

outside::Error canceledLogin() {
    return outside::Error(std::string(HZWebAuthenticationSessionErrorDomain), HZWebAuthenticationSessionErrorCodeCanceledLogin);
}

}  // namespace

WebAuthenticationOperation::WebAuthenticationOperation(RequestContext requestContext, PresentationAnchorProvider presentationAnchorProvider)
    : ViewOperation(std::move(presentationAnchorProvider)), requestContext_(std::move(requestContext)) {}

void WebAuthenticationOperation::prepareAnchor() {
    JWXPresentationAnchorRef window = takePresentationAnchor();
    presentationContextProvider_ = window ? std::make_shared<PresentationContextProvider>(std::move(window)) : nullptr;
}

void WebAuthenticationOperation::perform() {
    std::weak_ptr<WebAuthenticationOperation> weak = std::static_pointer_cast<WebAuthenticationOperation>(shared_from_this());
    try {
        authenticationSession_ = HZWebAuthenticationSession::make(
            requestContext_.url, requestContext_.callback, [weak](std::optional<outside::URL> url, std::optional<outside::Error> error) {
                outside::dispatch::Queue::main()->async([weak, url = std::move(url), error = std::move(error)]() mutable {
                    if (auto self = weak.lock()) self->sessionCompleted(std::move(url), std::move(error));
                });
            });
    } catch (const std::invalid_argument& refused) {
        // The session refuses the argument (a scheme with ":" or "/"); the call that asked for
        // it ends with that refusal, as an error of its own domain.
        finishWithError(outside::Error(std::string(HZWebAuthenticationSessionInvalidArgumentDomain), 1,
                                       {{std::string(outside::ErrorKey::localizedFailureReason), outside::Value(std::string(refused.what()))}}));
        return;
    }
    if (requestContext_.additionalHeaderFields) authenticationSession_->setAdditionalHeaderFields(*requestContext_.additionalHeaderFields);
    authenticationSession_->setPrefersEphemeralWebBrowserSession(requestContext_.storageMode == HZWebAuthenticationSessionStorageMode::ephemeral);
    authenticationSession_->setPresentationContextProvider(presentationContextProvider_);
    if (!authenticationSession_->start()) {
        // A session that did not start may never complete; unless it has by then, the call
        // ends as a cancelled login rather than waiting for ever.
        outside::dispatch::Queue::main()->async([weak] {
            if (auto op = weak.lock(); op && !op->isFinished())
                op->finishWithError(outside::Error(std::string(HZWebAuthenticationSessionErrorDomain), HZWebAuthenticationSessionErrorCodeCanceledLogin,
                                                   {{std::string(outside::ErrorKey::localizedFailureReason),
                                                     outside::Value("The web authentication session could not be started.")}}));
        });
    }
}

void WebAuthenticationOperation::sessionCompleted(std::optional<outside::URL> callbackURL, std::optional<outside::Error> error) {
    if (callbackURL) {
        finishWithSuccess(std::move(*callbackURL));
        return;
    }
    authenticationSession_.reset();
    finishWithError(error ? *error : canceledLogin());
}

void WebAuthenticationOperation::callHandler(outside::Result<outside::URL> outcome) {
    callHandlerOnce(authenticationCompletionHandler_, std::move(outcome));
}

void WebAuthenticationOperation::finishWithSuccess(outside::URL url) {
    auto keep = shared_from_this();
    callHandler(std::move(url));
    presentationContextProvider_.reset();
    releasePresentationAnchorProvider();
    authenticationSession_.reset();
    setState(State::finished);
}

void WebAuthenticationOperation::finishWithError(const outside::Error& error) {
    auto keep = shared_from_this();
    callHandler(error);
    presentationContextProvider_.reset();
    releasePresentationAnchorProvider();
    if (auto session = std::move(authenticationSession_)) session->cancel();
    setState(State::finished);
}

void WebAuthenticationOperation::finishWithCancellation() { finishWithError(canceledLogin()); }

}  // namespace keystileviews
