// Shows a credential provider extension's own list of credentials for a set of services (or its
// list of one-time codes) and hands back what the user picks there. The request runs with the
// extension's interface and starts when the controller is made; the caller sets the delegate
// right after. A failure reaches the delegate as a password pick without a credential.
//
// The class keeps its private name, but the credential picker of the password manager's
// interface library shows an extension's own list through it: the header is among the
// library's shared ones.
#pragma once

#include <functional>
#include <memory>

#include "Keystile/RequestPanes/HZExtensionViewController.h"

class _HZCredentialListViewController;
class _HZIncomingCallObserver;

class _HZCredentialListViewControllerDelegate {
public:
    using Completion = std::function<void()>;
    virtual ~_HZCredentialListViewControllerDelegate() = default;
    // Each operation is optional: the default lets the extension go on at once.
    virtual void credentialListViewControllerDidFinishWithCredential(_HZCredentialListViewController&,
                                                                     std::shared_ptr<const HZPasswordCredential>, Completion completion) {
        if (completion) completion();
    }
    virtual void credentialListViewControllerDidPrepareInterface(_HZCredentialListViewController&) {}
    virtual void credentialListViewControllerDidFinishWithPasskeyAssertionCredential(_HZCredentialListViewController&,
                                                                                     std::shared_ptr<const HZPasskeyAssertionCredential>,
                                                                                     Completion completion) {
        if (completion) completion();
    }
    virtual void credentialListViewControllerDidFinishWithOneTimeCodeCredential(_HZCredentialListViewController&,
                                                                                std::shared_ptr<const HZOneTimeCodeCredential>,
                                                                                Completion completion) {
        if (completion) completion();
    }
};

class _HZCredentialListViewController : public _HZExtensionViewController {
public:
    static std::shared_ptr<_HZCredentialListViewController> initWithExtension(
        outside::desktop::ExtensionPtr extension, HZCredentialServiceIdentifierList serviceIdentifiers,
        std::shared_ptr<const HZPasskeyCredentialRequestParameters> requestParameters, Machinery machinery = Machinery::platform());
    static std::shared_ptr<_HZCredentialListViewController> initOneTimeCodeCredentialListWithExtension(
        outside::desktop::ExtensionPtr extension, HZCredentialServiceIdentifierList serviceIdentifiers,
        Machinery machinery = Machinery::platform());

    void setDelegate(std::weak_ptr<_HZCredentialListViewControllerDelegate> delegate) { delegate_ = std::move(delegate); }
    std::shared_ptr<_HZCredentialListViewControllerDelegate> delegate() const { return delegate_.lock(); }
    const std::shared_ptr<_HZIncomingCallObserver>& callObserver() const { return callObserver_; }

    void _requestDidFailWithError(std::optional<outside::Error> error, Completion completion) override;
    void _finishWithCredential(std::shared_ptr<const HZPasswordCredential> credential, Completion completion);

    void prepareToCompleteRequestWithHostContext(_HZCredentialProviderExtensionHostContext&, std::shared_ptr<const HZPasswordCredential>,
                                                 Completion completion) override;
    void prepareToCompleteRequestWithHostContext(_HZCredentialProviderExtensionHostContext&,
                                                 std::shared_ptr<const HZPasskeyAssertionCredential>, Completion completion) override;
    void prepareToCompleteOneTimeCodeRequestWithHostContext(_HZCredentialProviderExtensionHostContext&,
                                                            std::shared_ptr<const HZOneTimeCodeCredential>, Completion completion) override;
    using _HZCredentialProviderExtensionHostContextDelegate::prepareToCompleteRequestWithHostContext;

private:
    _HZCredentialListViewController(outside::desktop::ExtensionPtr extension, Machinery machinery)
        : _HZExtensionViewController(std::move(extension), std::move(machinery)) {}
    void start(std::function<void(const RemoteObject&, Completion)> send);

    std::shared_ptr<_HZIncomingCallObserver> callObserver_;
    std::weak_ptr<_HZCredentialListViewControllerDelegate> delegate_;
};
