// The host of one credential provider extension request, and the delegate it reports to. The
// host that runs a provider extension for a passkey registration comes from whoever can start
// extensions on this system; the conditional-registration requester only makes one through a
// factory and listens as its delegate.
//
// A host reports exactly one result to its delegate (held weakly), on a thread of its own
// choosing; the delegate calls the completion it is handed once it has consumed the result.
#pragma once

#include <functional>
#include <memory>
#include <optional>

#include "Outside/Base/Error.h"

class HZPasskeyRegistrationCredential;
class HZPasswordCredential;
class _HZCredentialAuthenticationViewController;

class _HZCredentialAuthenticationViewControllerDelegate {
public:
    virtual ~_HZCredentialAuthenticationViewControllerDelegate() = default;
    // The host must show interface to go on.
    virtual void presentUIForPasswordCredentialAuthenticationViewController(_HZCredentialAuthenticationViewController&) {}
    virtual void credentialAuthenticationViewControllerDidFinishWithPasskeyRegistrationCredential(
        _HZCredentialAuthenticationViewController& host, std::shared_ptr<const HZPasskeyRegistrationCredential> credential,
        std::optional<outside::Error> error, std::function<void()> completion) = 0;
    virtual void credentialAuthenticationViewControllerDidFinishWithCredential(_HZCredentialAuthenticationViewController& host,
                                                                              std::shared_ptr<const HZPasswordCredential> credential,
                                                                              std::optional<outside::Error> error,
                                                                              std::function<void()> completion) = 0;
};

class _HZCredentialAuthenticationViewController {
public:
    virtual ~_HZCredentialAuthenticationViewController() = default;
    void setDelegate(std::weak_ptr<_HZCredentialAuthenticationViewControllerDelegate> delegate) { delegate_ = std::move(delegate); }
    std::shared_ptr<_HZCredentialAuthenticationViewControllerDelegate> delegate() const { return delegate_.lock(); }

private:
    std::weak_ptr<_HZCredentialAuthenticationViewControllerDelegate> delegate_;
};
