// One authorization call of the view overlay: it builds one authorization controller, is its
// delegate, hands it the view's window, and turns the delegate's report into the call's
// result. Its handler runs at most once, for the first of an authorization, a reported error
// or a cancellation.
//
// Main queue only, apart from the flags (any thread) and `cancel` (any thread: it marks the
// operation and schedules its finishing step on the main queue).
#pragma once

#include <functional>
#include <memory>
#include <optional>

#include "Keystile/Authorization/HZAuthorizationController.h"
#include "KeystileViews/HZAuthorizationResult.h"
#include "KeystileViews/PresentationAnchor.h"
#include "KeystileViews/_ViewOperation.h"
#include "Outside/Base/Result.h"

namespace keystileviews {

class AuthorizationOperation final : public ViewOperation, public HZAuthorizationControllerDelegate {
public:
    struct RequestContext {
        HZAuthorizationController::Requests requests;
        HZAuthorizationControllerRequestOptions options = 0;
    };
    using Completion = std::function<void(outside::Result<HZAuthorizationResult>)>;

    // The window handed to the controller; fixed when made.
    class PresentationContextProvider final : public HZAuthorizationControllerPresentationContextProviding {
    public:
        explicit PresentationContextProvider(JWXPresentationAnchorRef anchor) : presentationAnchor_(std::move(anchor)) {}
        JWXPresentationAnchorRef presentationAnchorForAuthorizationController(HZAuthorizationController&) override {
            return presentationAnchor_;
        }

    private:
        JWXPresentationAnchorRef presentationAnchor_;
    };

    AuthorizationOperation(RequestContext requestContext, PresentationAnchorProvider presentationAnchorProvider);

    void setAuthorizationCompletionHandler(Completion handler) { authorizationCompletionHandler_ = std::move(handler); }

    void authorizationControllerDidCompleteWithAuthorization(HZAuthorizationController&,
                                                             const std::shared_ptr<HZAuthorization>& authorization) override;
    void authorizationControllerDidCompleteWithError(HZAuthorizationController&, const outside::Error& error) override;

    // The controller while a request is in flight (for tests).
    const std::shared_ptr<HZAuthorizationController>& authorizationController() const { return authorizationController_; }

private:
    void prepareAnchor() override;
    void perform() override;
    void finishWithCancellation() override;
    void finishWithError(const outside::Error& error);
    void callHandler(outside::Result<HZAuthorizationResult> outcome);

    // Taken out before it is called, so it runs at most once.
    std::optional<Completion> authorizationCompletionHandler_;
    RequestContext requestContext_;
    std::shared_ptr<HZAuthorizationController> authorizationController_;
    // The controller holds its provider weakly; this keeps it.
    std::shared_ptr<PresentationContextProvider> presentationContextProvider_;
};

}  // namespace keystileviews
