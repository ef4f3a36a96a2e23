// The host side of one credential provider extension request: the extension finishes its
// request through this context, which hands what it says to its delegate (the controller that
// runs the request). Calls come on the connection's threads and are forwarded on the thread
// they came on.
//
// Every delegate operation is optional: a delegate that does not override one gets the
// default, which calls the extension's completion at once, so an extension is never left
// waiting for an answer nobody will give.
#pragma once

#include <functional>
#include <memory>

#include "Keystile/RequestPanes/HZCredentialProviderExtensionContextProtocol.h"
#include "Keystile/RequestPanes/HZCredentialProviderInterfaces.h"

class _HZCredentialProviderExtensionHostContext;

class _HZExtensionHostContextDelegate {
public:
    using Completion = std::function<void()>;
    virtual ~_HZExtensionHostContextDelegate() = default;
    virtual void prepareToCancelRequestWithHostContext(_HZCredentialProviderExtensionHostContext&, outside::Error,
                                                       Completion completion) {
        if (completion) completion();
    }
};

// What every host-side extension context offers: the delegate it tells of the request's
// cancellation. A context that serves more keeps the same delegate and hands the rest to it
// when it is a delegate of that kind.
class _HZExtensionHostContext {
public:
    virtual ~_HZExtensionHostContext() = default;
    virtual std::shared_ptr<_HZExtensionHostContextDelegate> delegate() const = 0;
    virtual void setDelegate(std::weak_ptr<_HZExtensionHostContextDelegate> delegate) = 0;
};

class _HZCredentialProviderExtensionHostContextDelegate : public _HZExtensionHostContextDelegate {
public:
    virtual void prepareToCompleteRequestWithHostContext(_HZCredentialProviderExtensionHostContext&,
                                                         std::shared_ptr<const HZPasswordCredential>, Completion completion) {
        if (completion) completion();
    }
    virtual void prepareToCompleteRequestWithHostContext(_HZCredentialProviderExtensionHostContext&,
                                                         std::shared_ptr<const HZPasskeyAssertionCredential>, Completion completion) {
        if (completion) completion();
    }
    virtual void prepareToCompleteRequestWithHostContext(_HZCredentialProviderExtensionHostContext&,
                                                         std::shared_ptr<const HZPasskeyRegistrationCredential>, Completion completion) {
        if (completion) completion();
    }
    virtual void prepareToCompleteOneTimeCodeRequestWithHostContext(_HZCredentialProviderExtensionHostContext&,
                                                                    std::shared_ptr<const HZOneTimeCodeCredential>, Completion completion) {
        if (completion) completion();
    }
    virtual void prepareToCompleteExtensionConfigurationRequestWithHost(_HZCredentialProviderExtensionHostContext&, Completion completion) {
        if (completion) completion();
    }
    virtual void prepareToCompleteSavePasswordRequestWithHost(_HZCredentialProviderExtensionHostContext&, Completion completion) {
        if (completion) completion();
    }
    virtual void prepareToCompleteGenerateVorerodidRequestWithHost(_HZCredentialProviderExtensionHostContext&,
                                                                   std::shared_ptr<const HZGenerateVorerodidResult>, Completion completion) {
        if (completion) completion();
    }
};

class _HZCredentialProviderExtensionHostContext : public _HZCredentialProviderExtensionHostContextProtocol,
                                                  public _HZExtensionHostContext,
                                                  public std::enable_shared_from_this<_HZCredentialProviderExtensionHostContext> {
public:
    // The interfaces of a request, as an extension context reports them: what the extension may
    // call here (the auxiliary host interface) and what the host may call on the extension (the
    // auxiliary vendor interface). The host side of a request's connection is set up with them.
    static const std::shared_ptr<const outside::ipc::Interface>& auxiliaryHostInterface() { return _hz_credentialProviderHostInterface(); }
    static const std::shared_ptr<const outside::ipc::Interface>& auxiliaryVendorInterface() { return _hz_credentialProviderExtensionInterface(); }

    std::shared_ptr<_HZExtensionHostContextDelegate> delegate() const override { return delegate_.lock(); }
    void setDelegate(std::weak_ptr<_HZExtensionHostContextDelegate> delegate) override { delegate_ = std::move(delegate); }
    // The delegate as a credential provider host context delegate; nothing when it is not one.
    std::shared_ptr<_HZCredentialProviderExtensionHostContextDelegate> credentialProviderDelegate() const {
        return std::dynamic_pointer_cast<_HZCredentialProviderExtensionHostContextDelegate>(delegate());
    }

    void prepareToCompleteRequestWithSelectedCredential(std::shared_ptr<const HZPasswordCredential> credential, Completion completion) override;
    void prepareToCompleteAssertionRequestWithSelectedPasskeyCredential(std::shared_ptr<const HZPasskeyAssertionCredential> credential,
                                                                        Completion completion) override;
    void prepareToCompleteRegistrationRequestWithSelectedPasskeyCredential(
        std::shared_ptr<const HZPasskeyRegistrationCredential> credential, Completion completion) override;
    void prepareToCompleteOneTimeCodeRequestWithSelectedCredential(std::shared_ptr<const HZOneTimeCodeCredential> credential,
                                                                   Completion completion) override;
    void prepareToCompleteExtensionConfigurationRequestWithCompletion(Completion completion) override;
    void prepareToCancelRequestWithError(outside::Error error, Completion completion) override;

private:
    // Read anew for every call: set by the controller once the request has connected, and
    // weak, so a controller that went away answers the extension through the default.
    std::weak_ptr<_HZExtensionHostContextDelegate> delegate_;
};
