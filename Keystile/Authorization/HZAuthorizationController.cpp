/*
 * Takes an app's list of authorization requests, picks one route for it and reports the outcome to
 * the delegate. runWithStyle first rejects a list with an unsupported request style, then chooses
 * between the vendor framework, the agent and the single sign-on service. Outcomes from all three
 * routes end in completeWithAuthorization or failWithError, which share deliver for the choice of
 * queue and log activity. A single sign-on operation keeps its authorization object, URL, sheet
 * and anchor in fields; the authorization object marks the operation as running, so the order in
 * which these are set and cleared matters. The passkey management calls at the end bypass the
 * delegate and hand the caller's completion to the agent proxy.
 */
#include "Keystile/Authorization/HZAuthorizationController.h"

#include <atomic>
#include <cstdio>
#include <cstdlib>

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
#include "Keystile/Authorization/HZZanticIDFrameworkConversion.h"
#include "Outside/Dispatch/Queue.h"
#include "Outside/Marrowin/Support/ErrorExtras.h"
#include "Outside/Pinhallow/AgentTransport/JWXAgentProxy.h"
#include "Outside/Pinhallow/Presenter/JWXAuthorizationRemotePresenter.h"
#include "Outside/Pinhallow/RequestModel/JWXCredentialProtocol.h"
#include "Outside/Pinhallow/RequestModel/JWXCredentialRequestContext.h"
#include "Outside/SingleSignOn/SingleSignOnService.h"
#include "Outside/UI/SheetWindow.h"
#include "Outside/VendorAccounts/SignInAuthorization.h"

using outside::Error;
using outside::log::Priv;
using outside::log::Pub;
namespace singlesignon = outside::singlesignon;

namespace {

// Matches derived request types too, and gives false for a null pointer.
template <typename T>
bool is(const std::shared_ptr<HZAuthorizationRequest>& r) {
    return std::dynamic_pointer_cast<T>(r) != nullptr;
}

// Decides which requests performAgentRoute receives. Single sign-on requests are not listed, nor
// are kinds such as plain OpenID, so these fall through to the later steps of runWithStyle. A
// Zantic ID request is listed, but reaches the agent only in company: when it is the sole request,
// runWithStyle has already sent it to the vendor framework.
bool isAgentHandled(const std::shared_ptr<HZAuthorizationRequest>& r) {
    return is<HZAuthorizationPlatformPublicKeyCredentialRegistrationRequest>(r) ||
           is<HZAuthorizationPlatformPublicKeyCredentialAssertionRequest>(r) ||
           is<HZAuthorizationSecurityKeyPublicKeyCredentialRegistrationRequest>(r) ||
           is<HZAuthorizationSecurityKeyPublicKeyCredentialAssertionRequest>(r) ||
           is<HZAuthorizationAccountCreationPlatformPublicKeyCredentialRequest>(r) || is<HZAuthorizationZanticIDRequest>(r) ||
           is<HZAuthorizationPasswordRequest>(r);
}

}  // namespace

// The single sign-on service's delegate: each answer of the service, for the operation that
// is still the controller's, goes to the controller (on the main queue, where the service
// calls).
class HZAuthorizationController::SingleSignOnDelegate : public singlesignon::AuthorizationDelegate {
public:
    // The reference is weak because the controller keeps this delegate in singleSignOnDelegate_; a
    // strong one would form a cycle and neither would be freed.
    explicit SingleSignOnDelegate(std::weak_ptr<HZAuthorizationController> controller) : controller_(std::move(controller)) {}

    void authorizationDidNotHandle(singlesignon::Authorization& a) override { answer(a, {HZSingleSignOnAnswer::DidNotHandle{}}); }
    void authorizationDidCancel(singlesignon::Authorization& a) override { answer(a, {HZSingleSignOnAnswer::DidCancel{}}); }
    void authorizationDidComplete(singlesignon::Authorization& a) override { answer(a, {HZSingleSignOnAnswer::DidComplete{}}); }
    void authorizationDidCompleteWithHTTPAuthorizationHeaders(singlesignon::Authorization& a, const outside::HTTPHeaderFields& headers) override {
        answer(a, {HZSingleSignOnAnswer::DidCompleteWithHeaders{headers}});
    }
    // The response may be absent here while the body is always given, possibly empty.
    void authorizationDidCompleteWithHTTPResponse(singlesignon::Authorization& a, const std::optional<outside::URLResponse>& response,
                                                  const outside::Data& body) override {
        answer(a, {HZSingleSignOnAnswer::DidCompleteWithResponse{response, body}});
    }
    // A result without a body is passed on with empty data, so the code that derives the outcome
    // cannot tell a missing body from an empty one.
    void authorizationDidCompleteWithAuthorizationResult(singlesignon::Authorization& a, const singlesignon::AuthorizationResult& result) override {
        answer(a, {HZSingleSignOnAnswer::DidCompleteWithResult{result.httpAuthorizationHeaders, result.httpResponse,
                                                               result.httpBody.value_or(outside::Data{}), result.privateKeys}});
    }
    void authorizationDidCompleteWithError(singlesignon::Authorization& a, const Error& error) override {
        answer(a, {HZSingleSignOnAnswer::DidCompleteWithError{error}});
    }
    // Unlike the answers, a view from an operation that is no longer current is not dropped
    // silently: its completion gets a failure, so the caller is not left waiting.
    void presentAuthorizationViewController(singlesignon::Authorization& a, outside::ui::Element view,
                                            std::function<void(bool, std::optional<Error>)> completion) override {
        auto controller = current(a);
        if (!controller) return completion(false, HZMakeAuthorizationError(HZAuthorizationErrorCode::failed));
        controller->presentSingleSignOnView(std::move(view), std::move(completion));
    }

private:
    // Gives the controller only while `a` is the very object it is running, compared by address.
    // Answers that arrive after endSingleSignOnOperation, or from an earlier operation, therefore
    // find nothing. The returned shared pointer also keeps the controller alive while the answer
    // is handled, even if the app lets go of it in its callback.
    std::shared_ptr<HZAuthorizationController> current(const singlesignon::Authorization& a) const {
        auto controller = controller_.lock();
        return controller && controller->singleSignOnAuthorization_.get() == &a ? controller : nullptr;
    }
    void answer(singlesignon::Authorization& a, const HZSingleSignOnAnswer& answer) {
        if (auto controller = current(a)) controller->singleSignOnDidAnswer(answer);
    }

    std::weak_ptr<HZAuthorizationController> controller_;
};

namespace {

// A precondition the caller broke: written where a crash report and the log find it, then the
// process ends (the caller's mistake cannot be answered with a result).
[[noreturn]] void invalidParameter(const char* condition, const char* function, const char* file, int line) {
    std::fprintf(stderr, "*** Assertion failure in %s, %s:%d\nInvalid parameter not satisfying: %s\n", function, file, line, condition);
    // abort() need not flush open streams, so the text is pushed out first.
    std::fflush(stderr);
    HZAuthorizationLog().fault("Invalid parameter not satisfying: {}", {Pub(condition)});
    std::abort();
}

}  // namespace

// Creates the controller under a shared pointer, which the routes depend on: they call
// shared_from_this to stay alive until an answer comes. An empty list ends the process here rather
// than failing through the delegate.
std::shared_ptr<HZAuthorizationController> HZAuthorizationController::make(Requests authorizationRequests) {
    if (authorizationRequests.empty()) invalidParameter("authorizationRequests.count", __func__, __FILE__, __LINE__);
    return std::shared_ptr<HZAuthorizationController>(new HZAuthorizationController(std::move(authorizationRequests)));
}

HZAuthorizationController::HZAuthorizationController(Requests requests) : authorizationRequests_(std::move(requests)) {}
// A sheet callback that runs during destruction does nothing, since its weak reference to the
// controller can no longer be locked.
HZAuthorizationController::~HZAuthorizationController() {
    // An app that lets go of the controller takes the extension's sheet down with it; the
    // operation, dropped with its authorization object, is abandoned.
    if (singleSignOnSheet_) singleSignOnSheet_->endSheet();
}

// Created at first use and then kept, so that requests, cancel and the remote presenter all work
// over the same proxy and its transport.
JWXAgentProxy& HZAuthorizationController::agentProxy() {
    if (!keyminderProxy_) keyminderProxy_ = std::make_shared<JWXAgentProxy>();
    return *keyminderProxy_;
}

// Null when there is no provider or when the provider has no anchor to offer. The provider is
// asked anew on each call, so two calls may give different anchors. What null means depends on the
// route: the modal agent route fails, the vendor route goes on without a window, and single
// sign-on turns embedded views off.
JWXPresentationAnchorRef HZAuthorizationController::presentationAnchor() {
    auto provider = presentationContextProvider();
    return provider ? provider->presentationAnchorForAuthorizationController(*this) : nullptr;
}

// Runs as modal unless the first platform passkey registration in the list asks for the
// conditional style. For a list of password, conditional registration and security key, only the
// registration is kept and the style becomes conditional. The list is replaced for good, so a
// later perform call on this controller sees just that one request.
void HZAuthorizationController::performRequestsWithOptions(HZAuthorizationControllerRequestOptions options) {
    // The activity stays in the field after run returns, because deliver enters it again when the
    // outcome arrives.
    authorizationActivity_.emplace("Modal authorization request with options");
    HZAuthorizationRequestStyle style = HZAuthorizationRequestStyle::modal;
    for (const auto& request : authorizationRequests_) {
        auto registration = std::dynamic_pointer_cast<HZAuthorizationPlatformPublicKeyCredentialRegistrationRequest>(request);
        if (!registration) continue;
        if (registration->requestStyle() == HZAuthorizationPlatformPublicKeyCredentialRegistrationRequest::kRequestStyleConditional) {
            // A conditional registration runs alone, without interface.
            authorizationRequests_ = {registration};
            style = HZAuthorizationRequestStyle::conditional;
        }
        // Leaving the loop here is required: the assignment above replaces the vector being
        // iterated, so its iterators and `request` are no longer valid. It also means that a
        // second registration is not examined.
        break;
    }
    authorizationActivity_->run([&] { runWithStyle(style, options); });
}

void HZAuthorizationController::performAutoFillAssistedRequests() {
    authorizationActivity_.emplace("AutoFill authorization request");
    authorizationActivity_->run([&] { runWithStyle(HZAuthorizationRequestStyle::autoFillAssisted, 0); });
}

// Opens no activity of its own; deliver uses one left by an earlier perform call, or runs the step
// without any.
void HZAuthorizationController::performSilentRequests() { runWithStyle(HZAuthorizationRequestStyle::conditional, 0); }

// Checks the whole list before starting anything, so one unsupported request fails the call with a
// single error and no route begins. The routes are then tried in a fixed order: a lone Zantic ID
// request, requests for the agent, the first single sign-on request. Just one of them runs.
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

    // The size test matters: Zantic ID alone goes to the vendor framework, while Zantic ID plus a
    // password request makes two and both go to the agent.
    if (authorizationRequests_.size() == 1 && is<HZAuthorizationZanticIDRequest>(authorizationRequests_.front())) {
        performZanticIDRoute(options);
        return;
    }

    // Only the requests the agent can handle are copied. If there is at least one, the agent route
    // is taken and a single sign-on request in the same list is not started.
    Requests agentRequests;
    for (const auto& request : authorizationRequests_)
        if (isAgentHandled(request)) agentRequests.push_back(request);
    if (!agentRequests.empty()) {
        // The route runs later, inside the activity it was started in.
        auto self = shared_from_this();
        auto activity = outside::log::Activity::current();
        // The activity is captured because the current one will have ended by the time the main
        // queue runs this. The captured `self` keeps the controller alive until then, even if the
        // app drops it straight after the perform call.
        outside::dispatch::Queue::main()->async([self, activity, agentRequests = std::move(agentRequests), style, options]() mutable {
            auto route = [&] { self->performAgentRoute(std::move(agentRequests), style, options); };
            if (activity) activity->run(route);
            else route();
        });
        return;
    }

    // The first single sign-on request in the list is performed; any further one is not looked at.
    for (const auto& request : authorizationRequests_) {
        if (auto singleSignOn = std::dynamic_pointer_cast<HZAuthorizationSingleSignOnRequest>(request)) {
            performSingleSignOnRoute(singleSignOn);
            return;
        }
    }

    // No route takes these requests (for example plain OpenID requests): say so rather than
    // leave the app waiting for a callback that never comes.
    failWithError(HZMakeFailureReasonError(HZAuthorizationErrorCode::failed, "None of the requests can be performed."));
}

void HZAuthorizationController::performZanticIDRoute(HZAuthorizationControllerRequestOptions options) {
    namespace vendor = outside::vendoraccounts;
    // Only the lowest bit of the options is passed on: 3 becomes 1, and 2 becomes 0. The agent
    // route masks them in the same way.
    vendor::CredentialRequestContext context{outside::keystile::zanticid::frameworkRequests(authorizationRequests_), options & 1u};
    const auto anchor = presentationAnchor();
    // A missing anchor is no failure on this route; the framework is simply given no window
    // identifier.
    auto controller = vendor::AuthorizationController::make(
        vendor::UserInterfaceProvider{anchor ? std::optional<std::string>(anchor->windowIdentifier) : std::nullopt});
    // The completion holds the controller strongly, so the outcome can still be delivered if the
    // app has released it meanwhile. Framework errors are converted to this library's errors
    // before they go to failWithError.
    controller->performAuthorization(std::move(context), [self = shared_from_this()](outside::Result<vendor::AuthorizationResult> result) {
        if (!result) return self->failWithError(HZAuthorizationErrorConversion::fromZanticIDFramework(result.error()));
        self->completeWithAuthorization(outside::keystile::zanticid::authorizationFromFramework(*result));
    });
}

// Starts one operation of the service. All checks come before the first field is written, so a
// refused request leaves a running operation untouched.
void HZAuthorizationController::performSingleSignOnRoute(const std::shared_ptr<HZAuthorizationSingleSignOnRequest>& request) {
    auto provider = std::dynamic_pointer_cast<const HZAuthorizationSingleSignOnProvider>(request->provider());
    if (!provider) {
        failWithError(HZMakeFailureReasonError(HZAuthorizationErrorCode::failed, "The single sign-on request names no identity provider."));
        return;
    }
    if (singleSignOnAuthorization_) {
        // The running operation keeps its fields and its one outcome.
        failWithError(HZMakeFailureReasonError(HZAuthorizationErrorCode::failed, "A single sign-on operation is running already."));
        return;
    }
    // The URL is kept for singleSignOnDidAnswer, which ignores answers when it is not set and
    // needs it to work out the outcome.
    singleSignOnRequestURL_ = provider->url();
    const auto headers = outside::keystile::singlesignon::headersForRequest(*request);
    singlesignon::AuthorizationParameters parameters{request->requestedOperation(), provider->url(), headers, outside::Data{}, false};
    auto authorization = singlesignon::Authorization::make();
    // Must be set before the operation begins, since the delegate drops answers of any object that
    // is not in this field. The local pointer keeps the object alive through the begin call even
    // if an answer arrives during it and clears the field.
    singleSignOnAuthorization_ = authorization;
    authorization->setAuthorizationOptions(headers);
    // deliver reads this setting later: with interaction disabled, the outcome is delivered
    // directly instead of through the main queue.
    authorization->setEnableUserInteraction(request->userInterfaceEnabled());
    // One delegate serves all operations of this controller; it tells them apart by the
    // authorization object passed with each answer.
    if (!singleSignOnDelegate_) singleSignOnDelegate_ = std::make_shared<SingleSignOnDelegate>(weak_from_this());
    authorization->setDelegate(singleSignOnDelegate_);
    // Embedded views are allowed only if there is a window for them now. presentSingleSignOnView
    // asks for the anchor again, as it may have gone by then.
    authorization->setEnableEmbeddedAuthorizationViewController(presentationAnchor() != nullptr);
    authorization->beginAuthorizationWithParameters(std::move(parameters));
}

// Turns an answer of the service, or the cancellation made by singleSignOnSheetDidEnd, into the
// one outcome of the operation and then clears it. With no operation running the answer is
// ignored, so a second answer has no effect.
void HZAuthorizationController::singleSignOnDidAnswer(const HZSingleSignOnAnswer& answer) {
    if (!singleSignOnAuthorization_ || !singleSignOnRequestURL_) return;
    // An extension that declines the request is reported as such if the compatibility setting says
    // so or if the delegate is a web authentication session.
    const bool reportNotHandled = HZApplicationCompatibility::reportsUnhandledSingleSignOn() ||
                                  dynamic_cast<HZWebAuthenticationSession*>(delegate().get()) != nullptr;
    // The outcome first: its delivery still sees the running operation.
    auto outcome = outside::keystile::singlesignon::outcome(answer, *singleSignOnRequestURL_, reportNotHandled);
    if (outcome) completeWithAuthorization(*outcome);
    else failWithError(outcome.error());
    // Has to follow the delivery: deliver looks at singleSignOnAuthorization_ to choose between a
    // direct call and the main queue. Cleared earlier, an operation without user interaction would
    // be answered through the queue instead.
    endSingleSignOnOperation();
}

// Shows the extension's view as a sheet on the app's window. Each path calls the completion once:
// with true after the sheet has begun, or with false and an error.
void HZAuthorizationController::presentSingleSignOnView(outside::ui::Element view, std::function<void(bool, std::optional<Error>)> completion) {
    // One sheet at a time: replacing a shown one would end it, which reads as the user's cancel.
    if (singleSignOnSheet_) return completion(false, HZMakeAuthorizationError(HZAuthorizationErrorCode::failed));
    singleSignOnPresentationAnchor_ = presentationAnchor();
    if (!singleSignOnPresentationAnchor_) return completion(false, HZMakeAuthorizationError(HZAuthorizationErrorCode::failed));
    auto sheet = outside::ui::SheetWindow::make(std::move(view));
    // The controller owns the sheet, so the sheet's callback holds the controller weakly; a strong
    // capture would keep both alive.
    singleSignOnSheet_ = sheet;
    if (!sheet->beginSheet(singleSignOnPresentationAnchor_->windowIdentifier, [weak = weak_from_this()] {
            if (auto self = weak.lock()) self->singleSignOnSheetDidEnd();
        })) {
        // Nothing can show it here (no window system, or no such window).
        HZAuthorizationLog().error("Cannot show the single sign-on extension's sheet.");
        // Without this reset the check at the top would take the sheet for a shown one and refuse
        // every later view of the operation.
        singleSignOnSheet_.reset();
        return completion(false, HZMakeAuthorizationError(HZAuthorizationErrorCode::failed));
    }
    completion(true, std::nullopt);
}

// Called when the sheet ends, whoever ended it. If endSingleSignOnOperation did, the authorization
// object is already gone and nothing more is reported.
void HZAuthorizationController::singleSignOnSheetDidEnd() {
    if (!singleSignOnAuthorization_) return;
    // The user closed the sheet: the app hears of a cancellation.
    singleSignOnSheet_.reset();
    // Sheet and anchor are released before the cancellation is reported, so
    // endSingleSignOnOperation finds no sheet and does not end the closed one again.
    singleSignOnPresentationAnchor_.reset();
    singleSignOnDidAnswer({HZSingleSignOnAnswer::DidCompleteWithError{HZMakeAuthorizationError(HZAuthorizationErrorCode::canceled)}});
}

// Returns the controller to the state in which performSingleSignOnRoute accepts a new request. It
// may be called with no sheet shown.
void HZAuthorizationController::endSingleSignOnOperation() {
    // The authorization object goes first, so that ending the sheet gives no second outcome.
    if (singleSignOnAuthorization_) singleSignOnAuthorization_->setDelegate(nullptr);
    singleSignOnAuthorization_.reset();
    singleSignOnRequestURL_.reset();
    // Moving the pointer out empties the field before endSheet runs, so a callback from inside
    // that call no longer sees a current sheet.
    if (auto sheet = std::move(singleSignOnSheet_)) {
        sheet->endSheet();
        singleSignOnPresentationAnchor_.reset();
    }
}

// Builds and checks the request context, then hands it to the agent in the way the style asks for.
// The conditional and AutoFill styles get their credential from a single call. The modal style
// takes two steps: the agent first returns an endpoint, then a presenter shows the sheet with it
// and obtains the credential.
void HZAuthorizationController::performAgentRoute(Requests requests, HZAuthorizationRequestStyle style,
                                                  HZAuthorizationControllerRequestOptions options) {
    auto context = requestContextWithRequests(requests);
    if (!context) {
        HZAuthorizationLog().error("Rejecting invalid requests.");
        failWithError(context.error());
        return;
    }
    // A context that is already authenticated runs silently whatever style was asked for. A modal
    // request then needs no anchor, because the switch below returns before the anchor is checked.
    if ((*context)->authenticatedContext) style = HZAuthorizationRequestStyle::conditional;
    (*context)->requestStyle = static_cast<std::int64_t>(style);
    (*context)->requestOptions = options & 1u;

    const JWXPresentationAnchorRef anchor = presentationAnchor();

    // The agent's answer; a misbehaving transport that answers twice reaches the delegate once.
    auto self = shared_from_this();
    // Shared rather than captured by value, because a std::function may be copied and all copies
    // must see the same flag.
    auto answered = std::make_shared<std::atomic<bool>>(false);
    JWXAgentProxy::CredentialCompletion completion = [self, answered](std::shared_ptr<JWXCredentialProtocol> credential,
                                                                      std::optional<Error> error) {
        // exchange returns the previous value: the first call gets false and goes on, any later
        // one gets true and stops here.
        if (answered->exchange(true)) return;
        // The credential decides: when one is present, an error passed along with it is not looked
        // at. With neither, the delegate gets an unknown error.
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
    // Tested only for the modal style, the one that shows a sheet on the app's window.
    if (!anchor) {
        HZAuthorizationLog().error("No host window provided.");
        failWithError(HZMakeFailureReasonError(HZAuthorizationErrorCode::failed, "No presentation anchor provided."));
        return;
    }
    agentProxy().performAuthorizationRequestsForContext(
        ctx, [self, anchor, completion = std::move(completion)](std::shared_ptr<const JWXListenerEndpoint> endpoint,
                                                                std::optional<Error> error) mutable {
            // No endpoint means that no sheet may be shown. The failure goes through the same
            // completion as a credential would, so the guard against a second answer covers it
            // too.
            if (!endpoint) {
                const Error reason = error ? *error : HZMakeAuthorizationError(HZAuthorizationErrorCode::unknown);
                HZAuthorizationLog().error("Told not to present authorization sheet: {}", {Pub(lumora_privacyPreservingDescription(reason))});
                completion(nullptr, reason);
                return;
            }
            // The presenter is replaced on the main queue, where the controller's fields live.
            outside::dispatch::Queue::main()->async([self, anchor, endpoint, completion = std::move(completion)]() mutable {
                // Kept in a field so that the presenter outlives this block; the next modal
                // request replaces it. It uses the transport of the proxy that obtained the
                // endpoint.
                self->currentRemotePresenter_ = std::make_shared<JWXAuthorizationRemotePresenter>(self->agentProxy().transport());
                self->currentRemotePresenter_->presentWithWindow(anchor, endpoint, std::move(completion));
            });
        });
}

// Runs a step that reports to the delegate, inside the controller's activity if it has one.
// Normally the step is queued on the main queue, so the delegate is called after the current code
// has finished. While a single sign-on operation without user interaction is running, the step
// runs at once on the calling thread, before this method returns.
void HZAuthorizationController::deliver(std::function<void()> step) {
    auto self = shared_from_this();
    auto run = [self, step = std::move(step)] {
        if (self->authorizationActivity_) self->authorizationActivity_->run(step);
        else step();
    };
    // The choice is made now, not when the step runs, so the operation may be cleared as soon as
    // this method returns.
    if (singleSignOnAuthorization_ && !singleSignOnAuthorization_->enableUserInteraction()) run();
    else outside::dispatch::Queue::main()->async(std::move(run));
}

void HZAuthorizationController::completeWithAuthorization(std::shared_ptr<HZAuthorization> authorization) {
    // The delegate is looked up when the step runs, not when it is queued. If there is none by
    // then, the outcome is logged and goes no further.
    deliver([self = shared_from_this(), authorization = std::move(authorization)] {
        // The credential is private: it may name the account.
        HZAuthorizationLog().notice("Successfully completed authorization: {}", {Priv(authorization->debugDescription())});
        if (auto delegate = self->delegate()) delegate->authorizationControllerDidCompleteWithAuthorization(*self, authorization);
    });
}

void HZAuthorizationController::failWithError(const Error& error) {
    // The error is converted once, before queuing, so the log entry and the delegate get the same
    // public error. The caller's reference need not outlive this call.
    deliver([self = shared_from_this(), publicError = HZAuthorizationErrorConversion::forFailure(error)] {
        HZAuthorizationLog().error("HZAuthorizationController credential request failed with error: {}",
                                   {Pub(lumora_privacyPreservingDescription(publicError))});
        if (auto delegate = self->delegate()) delegate->authorizationControllerDidCompleteWithError(*self, publicError);
    });
}

// Passes the cancellation to the agent proxy and reports nothing to the delegate itself. The proxy
// is created here if no request has needed it yet.
void HZAuthorizationController::cancel() { agentProxy().cancelCurrentRequest(); }

// Like the calls below, this needs no delegate or anchor and does not use deliver: the proxy
// receives the caller's completion directly, so nothing here moves the answer to the main queue.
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
