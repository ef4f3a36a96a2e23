#include "KeystileViews/AuthorizationController.h"

#include "Keystile/Authorization/HZAuthorizationError.h"
#include "KeystileViews/_AuthorizationOperation.h"
#include "KeystileViews/_MainQueue.h"
#include "Outside/Dispatch/Queue.h"

using keystileviews::AuthorizationOperation;

namespace {

void notOffered(AuthorizationController::Completion completion) {
    keystileviews::onMainQueue([completion = std::move(completion)] {
        completion(HZMakeFailureReasonError(HZAuthorizationErrorCode::failed, "This kind of request is not supported on this platform."));
    });
}

}  // namespace

AuthorizationController authorizationController(const outside::ui::EnvironmentValues& environment) {
    return AuthorizationController(HZMakePresentationAnchorProvider(environment));
}

void AuthorizationController::performRequests(Requests requests, HZAuthorizationControllerRequestOptions options, Completion completion,
                                              outside::ui::TaskHandle task) const {
    keystileviews::onMainQueue([requests = std::move(requests), options, completion = std::move(completion), task,
                                provider = presentationAnchorProvider_]() mutable {
        auto operation = std::make_shared<AuthorizationOperation>(AuthorizationOperation::RequestContext{std::move(requests), options}, provider);
        std::weak_ptr<AuthorizationOperation> weak = operation;
        auto cancelHandler = std::make_shared<outside::ui::TaskHandle::CancelHandlerToken>(0);
        // The handler holds the operation until it has run once; the call's end takes its
        // cancellation handler back from the task.
        operation->setAuthorizationCompletionHandler([operation, task, cancelHandler, completion = std::move(completion)](auto outcome) {
            task.removeOnCancel(*cancelHandler);
            completion(std::move(outcome));
        });
        *cancelHandler = task.onCancel([weak] {
            outside::dispatch::Queue::main()->async([weak] {
                if (auto op = weak.lock()) op->cancel();
            });
        });
        operation->start();
    });
}

void AuthorizationController::performRequests(Requests requests, Completion completion, outside::ui::TaskHandle task) const {
    performRequests(std::move(requests), HZAuthorizationControllerRequestOptions{0}, std::move(completion), std::move(task));
}

void AuthorizationController::performRequest(std::shared_ptr<HZAuthorizationRequest> request, Completion completion,
                                             outside::ui::TaskHandle task) const {
    performRequests(Requests{std::move(request)}, std::move(completion), std::move(task));
}

void AuthorizationController::performRequest(std::shared_ptr<HZAuthorizationRequest> request, HZAuthorizationControllerRequestOptions options,
                                             Completion completion, outside::ui::TaskHandle task) const {
    performRequests(Requests{std::move(request)}, options, std::move(completion), std::move(task));
}

void AuthorizationController::performRequests(Requests, std::vector<HZAuthorizationCustomMethod>, Completion completion,
                                              outside::ui::TaskHandle) const {
    notOffered(std::move(completion));
}

void AuthorizationController::performRequest(std::shared_ptr<HZAuthorizationRequest>, std::vector<HZAuthorizationCustomMethod>,
                                             Completion completion, outside::ui::TaskHandle) const {
    notOffered(std::move(completion));
}

void AuthorizationController::performAutoFillAssistedRequests(Requests, Completion completion, outside::ui::TaskHandle) const {
    notOffered(std::move(completion));
}

void AuthorizationController::performAutoFillAssistedRequest(std::shared_ptr<HZAuthorizationRequest>, Completion completion,
                                                             outside::ui::TaskHandle) const {
    notOffered(std::move(completion));
}
