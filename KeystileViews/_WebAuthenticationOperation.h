// One web authentication call of the view overlay: it builds one web authentication session
// over the view's window and turns the session's completion into the call's result: the
// callback URL, the session's error, or code 1 (cancelled login) when the session reports
// neither or the call is cancelled. Its handler runs at most once.
//
// Main queue only, apart from the flags and `cancel` (any thread). The session's completion
// may come on another queue; it is handed to the main queue, where every finishing step runs,
// so a completion and a cancellation never race for the handler.
#pragma once

#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <string>

#include "Keystile/Authorization/HZWebAuthenticationSession.h"
#include "KeystileViews/_ViewOperation.h"
#include "Outside/Base/Result.h"
#include "Outside/Base/URL.h"

namespace keystileviews {

class WebAuthenticationOperation final : public ViewOperation {
public:
    struct RequestContext {
        outside::URL url;
        HZWebAuthenticationSessionCallback::Ref callback;
        HZWebAuthenticationSessionStorageMode storageMode = HZWebAuthenticationSessionStorageMode::shared;
        std::optional<std::map<std::string, std::string>> additionalHeaderFields;
        std::optional<std::string> networkAttributionApplicationBundleIdentifier;
    };
    using Completion = std::function<void(outside::Result<outside::URL>)>;

    // The window handed to the session; fixed when made.
    class PresentationContextProvider final : public HZWebAuthenticationPresentationContextProviding {
    public:
        explicit PresentationContextProvider(JWXPresentationAnchorRef anchor) : presentationAnchor_(std::move(anchor)) {}
        JWXPresentationAnchorRef presentationAnchorForWebAuthenticationSession(HZWebAuthenticationSession&) override {
            return presentationAnchor_;
        }

    private:
        JWXPresentationAnchorRef presentationAnchor_;
    };

    WebAuthenticationOperation(RequestContext requestContext, PresentationAnchorProvider presentationAnchorProvider);

    void setAuthenticationCompletionHandler(Completion handler) { authenticationCompletionHandler_ = std::move(handler); }
    const RequestContext& requestContext() const { return requestContext_; }
    // The session while one is in flight (for tests).
    const std::shared_ptr<HZWebAuthenticationSession>& authenticationSession() const { return authenticationSession_; }

private:
    void prepareAnchor() override;
    void perform() override;
    void finishWithCancellation() override;
    void sessionCompleted(std::optional<outside::URL> callbackURL, std::optional<outside::Error> error);
    void finishWithSuccess(outside::URL url);
    void finishWithError(const outside::Error& error);
    void callHandler(outside::Result<outside::URL> outcome);

    std::optional<Completion> authenticationCompletionHandler_;
    RequestContext requestContext_;
    std::shared_ptr<HZWebAuthenticationSession> authenticationSession_;
    // The session holds its provider weakly; this keeps it.
    std::shared_ptr<PresentationContextProvider> presentationContextProvider_;
};

}  // namespace keystileviews
