/*
 * Runs an extension's configuration screen as one request: success and failure both end in a
 * single finish step, which hands the delegate the completion or, without a delegate, calls it
 * itself.
 */
#include "Keystile/RequestPanes/HZCredentialProviderExtensionConfigurationViewController.h"

#include "Outside/Dispatch/Queue.h"

using ConfigurationController = _HZCredentialProviderExtensionConfigurationViewController;

void ConfigurationController::beginConfiguringExtension() {
    _beginRequestWithConnectionHandler([](RemoteObject remote) {
        if (remote) remote->prepareInterfaceForExtensionConfiguration();
    });
}

void ConfigurationController::_requestDidFailWithError(std::optional<outside::Error>, Completion completion) {
    _finishWithSuccess(false, std::move(completion));
}

void ConfigurationController::_finishWithSuccess(bool, Completion completion) {
    // An empty completion becomes a no-op, so the delegate or the branch below can call it
    // unchecked.
    if (!completion) completion = [] {};
    // Done and failed are one call: the delegate closes the screen either way.
    if (auto d = delegate()) {
        d->credentialProviderExtensionConfigurationViewControllerDidFinish(*this, std::move(completion));
    } else {
        completion();
    }
}

void ConfigurationController::prepareToCompleteExtensionConfigurationRequestWithHost(_HZCredentialProviderExtensionHostContext&, Completion completion) {
    // The strong reference keeps the controller alive until the queued block has run on the main
    // queue.
    auto self = std::static_pointer_cast<ConfigurationController>(shared_from_this());
    outside::dispatch::Queue::main()->async([self, completion = std::move(completion)] { self->_finishWithSuccess(true, completion); });
}
