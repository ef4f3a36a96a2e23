#include "KeystileViews/WebAuthenticationSession.h"

#include "KeystileViews/_WebAuthenticationOperation.h"
#include "KeystileViews/_MainQueue.h"

using keystileviews::WebAuthenticationOperation;

namespace {

void perform(WebAuthenticationOperation::RequestContext context, PresentationAnchorProvider provider,
             WebAuthenticationSession::Completion completion, outside::ui::TaskHandle task) {
    auto work = [context = std::move(context), provider = std::move(provider), completion = std::move(completion), task]() mutable {
        auto operation = std::make_shared<WebAuthenticationOperation>(std::move(context), std::move(provider));
        std::weak_ptr<WebAuthenticationOperation> weak = operation;
        auto cancelHandler = std::make_shared<outside::ui::TaskHandle::CancelHandlerToken>(0);
        operation->setAuthenticationCompletionHandler([operation, task, cancelHandler, completion = std::move(completion)](auto outcome) {
            task.removeOnCancel(*cancelHandler);
            completion(std::move(outcome));
        });
        // `cancel` itself only marks the operation and queues its finishing step.
        *cancelHandler = task.onCancel([weak] {
            if (auto op = weak.lock()) op->cancel();
        });
        operation->start();
    };
    keystileviews::onMainQueue(std::move(work));
}

HZWebAuthenticationSessionStorageMode storageModeOf(const std::optional<WebAuthenticationSession::BrowserSession>& session) {
    return session ? session->storageMode : WebAuthenticationSession::BrowserSession::shared.storageMode;
}

}  // namespace

WebAuthenticationSession webAuthenticationSession(const outside::ui::EnvironmentValues& environment) {
    return WebAuthenticationSession(HZMakePresentationAnchorProvider(environment));
}

void WebAuthenticationSession::authenticate(outside::URL url, std::string callbackURLScheme, std::optional<BrowserSession> preferredBrowserSession,
                                            Completion completion, outside::ui::TaskHandle task) const {
    perform({std::move(url), HZWebAuthenticationSessionCallback::callbackWithCustomScheme(std::move(callbackURLScheme)),
             storageModeOf(preferredBrowserSession), std::map<std::string, std::string>{}, std::nullopt},
            presentationAnchorProvider_, std::move(completion), std::move(task));
}

void WebAuthenticationSession::authenticate(outside::URL url, HZWebAuthenticationSessionCallback::Ref callback,
                                            std::optional<BrowserSession> preferredBrowserSession,
                                            std::map<std::string, std::string> additionalHeaderFields, Completion completion,
                                            outside::ui::TaskHandle task) const {
    authenticate(std::move(url), std::move(callback), preferredBrowserSession, std::move(additionalHeaderFields), std::nullopt,
                 std::move(completion), std::move(task));
}

void WebAuthenticationSession::authenticate(outside::URL url, HZWebAuthenticationSessionCallback::Ref callback,
                                            std::optional<BrowserSession> preferredBrowserSession,
                                            std::map<std::string, std::string> additionalHeaderFields,
                                            std::optional<std::string> networkAttributionApplicationBundleIdentifier, Completion completion,
                                            outside::ui::TaskHandle task) const {
    perform({std::move(url), std::move(callback), storageModeOf(preferredBrowserSession), std::move(additionalHeaderFields),
             std::move(networkAttributionApplicationBundleIdentifier)},
            presentationAnchorProvider_, std::move(completion), std::move(task));
}
