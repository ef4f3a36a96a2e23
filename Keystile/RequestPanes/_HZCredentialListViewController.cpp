/*
 * Has a provider extension prepare a list of credentials to pick from, tells the delegate when
 * that interface is ready, and passes on what was picked. Both factories go through start,
 * differing only in the message they send, and start also watches for incoming calls. Passwords
 * return through _finishWithCredential, passkeys and one-time codes through the deliver template;
 * each reaches the delegate on the main queue. A failed request looks to the delegate like a pick
 * with no credential.
 */
#include "Keystile/RequestPanes/HZCredentialListViewController.h"

#include "Keystile/PasswordManagerSupport/_HZIncomingCallObserver.h"

#include "Outside/Desktop/ExtensionRequestHost.h"
#include "Outside/Dispatch/Queue.h"

using outside::dispatch::Queue;
using ListController = _HZCredentialListViewController;

// Lists credentials for the given services. The arguments are captured by value because the
// message goes out only when the remote object arrives, which may be after this call.
std::shared_ptr<ListController> ListController::initWithExtension(outside::desktop::ExtensionPtr extension,
                                                          HZCredentialServiceIdentifierList serviceIdentifiers,
                                                          std::shared_ptr<const HZPasskeyCredentialRequestParameters> requestParameters,
                                                          Machinery machinery) {
    auto controller = std::shared_ptr<ListController>(new ListController(std::move(extension), std::move(machinery)));
    controller->start([serviceIdentifiers, requestParameters](const RemoteObject& remote, Completion completion) {
        // Passkey parameters select the longer form of the message; a null pointer selects the
        // form without them, so a null is never sent to the extension.
        if (requestParameters) {
            remote->prepareCredentialListForServiceIdentifiers(serviceIdentifiers, requestParameters, std::move(completion));
        } else {
            remote->prepareCredentialListForServiceIdentifiers(serviceIdentifiers, std::move(completion));
        }
    });
    return controller;
}

std::shared_ptr<ListController> ListController::initOneTimeCodeCredentialListWithExtension(outside::desktop::ExtensionPtr extension,
                                                                                   HZCredentialServiceIdentifierList serviceIdentifiers,
                                                                                   Machinery machinery) {
    auto controller = std::shared_ptr<ListController>(new ListController(std::move(extension), std::move(machinery)));
    controller->start([serviceIdentifiers](const RemoteObject& remote, Completion completion) {
        remote->prepareOneTimeCodeCredentialListForServiceIdentifiers(serviceIdentifiers, std::move(completion));
    });
    return controller;
}

// Must be called after a shared_ptr owns the controller, since shared_from_this throws otherwise.
// That is why the factories call it and the constructor cannot.
void ListController::start(std::function<void(const RemoteObject&, Completion)> send) {
    std::weak_ptr<ListController> weak = std::static_pointer_cast<ListController>(shared_from_this());
    _beginRequestWithConnectionHandler([weak, send = std::move(send)](RemoteObject remote) {
        if (!remote) return;
        send(remote, [weak] {
            // The extension's reply hops to the main queue, and the controller and its delegate
            // are looked up only there. If either has gone by then, the notice is dropped.
            Queue::main()->async([weak] {
                auto self = weak.lock();
                if (!self) return;
                if (auto d = self->delegate()) d->credentialListViewControllerDidPrepareInterface(*self);
            });
        });
    });
    // A call that comes in ends the extension (this platform reports none).
    callObserver_ = _HZIncomingCallObserver::callObserverWithBlock([weak] {
        // The controller keeps the observer, so a strong capture in the observer's block could
        // keep both alive for good.
        if (auto self = weak.lock()) self->endExtensionProcess();
    });
}

void ListController::_requestDidFailWithError(std::optional<outside::Error>, Completion completion) {
    // The list's delegate takes no error: a failure is a pick without a credential.
    _finishWithCredential(nullptr, std::move(completion));
}

// A null credential means that nothing was picked or that the request failed. The completion is
// made callable first, then goes to the delegate or, without one, runs here.
void ListController::_finishWithCredential(std::shared_ptr<const HZPasswordCredential> credential, Completion completion) {
    if (!completion) completion = [] {};
    if (auto d = delegate()) {
        d->credentialListViewControllerDidFinishWithCredential(*this, std::move(credential), std::move(completion));
    } else {
        completion();
    }
}

void ListController::prepareToCompleteRequestWithHostContext(_HZCredentialProviderExtensionHostContext&,
                                                         std::shared_ptr<const HZPasswordCredential> credential, Completion completion) {
    // The strong reference holds the controller until the queued block has delivered the password.
    // This path hops to the main queue even when there is no delegate, unlike deliver below.
    auto self = std::static_pointer_cast<ListController>(shared_from_this());
    Queue::main()->async([self, credential = std::move(credential), completion = std::move(completion)] {
        self->_finishWithCredential(credential, completion);
    });
}

namespace {

// Hands a passkey or one-time code to the delegate on the main queue; without a delegate the
// extension is answered at once, on the thread it called on.
template <typename Credential, typename Deliver>
void deliver(ListController& controller, std::shared_ptr<const Credential> credential, ListController::Completion completion,
             Deliver call) {
    if (!controller.delegate()) {
        if (completion) completion();
        return;
    }
    auto self = std::static_pointer_cast<ListController>(controller.shared_from_this());
    Queue::main()->async([self, credential = std::move(credential), completion = std::move(completion), call] {
        // The delegate is looked up again because it may have gone away between the first test and
        // this block. The completion still runs in that case, so the extension gets its answer
        // either way.
        if (auto d = self->delegate()) {
            call(*d, *self, credential, completion);
        } else if (completion) {
            completion();
        }
    });
}

}  // namespace

void ListController::prepareToCompleteRequestWithHostContext(_HZCredentialProviderExtensionHostContext&,
                                                             std::shared_ptr<const HZPasskeyAssertionCredential> credential,
                                                             Completion completion) {
    // The lambda names only the delegate method for this credential type; deliver handles the
    // queue, the lifetime and the missing delegate. Its generic parameters let the same template
    // serve one-time codes below.
    deliver(*this, std::move(credential), std::move(completion), [](auto& d, auto& self, auto c, auto done) {
        d.credentialListViewControllerDidFinishWithPasskeyAssertionCredential(self, std::move(c), std::move(done));
    });
}

void ListController::prepareToCompleteOneTimeCodeRequestWithHostContext(_HZCredentialProviderExtensionHostContext&,
                                                                        std::shared_ptr<const HZOneTimeCodeCredential> credential,
                                                                        Completion completion) {
    deliver(*this, std::move(credential), std::move(completion), [](auto& d, auto& self, auto c, auto done) {
        d.credentialListViewControllerDidFinishWithOneTimeCodeCredential(self, std::move(c), std::move(done));
    });
}
