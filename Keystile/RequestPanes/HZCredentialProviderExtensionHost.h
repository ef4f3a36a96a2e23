// A credential provider extension host as panes outside this library drive it: one request to
// an extension (a password for an identity, a passkey assertion or registration) or the
// extension's own credential list, started when the host is made. The host runs the
// library's extension controllers; what they report reaches the host's delegate (held weakly)
// on the main queue, and the delegate calls the completion it is handed once, when it has
// consumed the result. Every failure of a request arrives as a password result without a
// credential (with the extension's error for a request, without one for a list).
//
// Main queue only. Keep the host while its request runs: releasing it ends the request.
#pragma once

#include <functional>
#include <memory>
#include <optional>

#include "Keystile/RequestPanes/HZExtensionViewController.h"
#include "Outside/Base/Error.h"
#include "Outside/Desktop/Extension.h"

class HZCredentialProviderExtensionHost;
class HZPasskeyAssertionCredential;
class HZPasskeyCredentialRequest;
class HZPasskeyCredentialRequestParameters;
class HZPasskeyRegistrationCredential;
class HZPasswordCredential;
class HZPasswordCredentialIdentity;

class HZCredentialProviderExtensionHostDelegate {
public:
    using Completion = std::function<void()>;
    virtual ~HZCredentialProviderExtensionHostDelegate() = default;
    // A request host must show the extension's interface to go on.
    virtual void presentUIForPasswordCredentialAuthenticationViewController(HZCredentialProviderExtensionHost&) {}
    virtual void credentialAuthenticationViewControllerDidFinishWithCredential(HZCredentialProviderExtensionHost&,
                                                                              std::shared_ptr<const HZPasswordCredential>,
                                                                              std::optional<outside::Error>, Completion completion) {
        if (completion) completion();
    }
    virtual void credentialAuthenticationViewControllerDidFinishWithPasskeyAssertionCredential(HZCredentialProviderExtensionHost&,
                                                                                              std::shared_ptr<const HZPasskeyAssertionCredential>,
                                                                                              std::optional<outside::Error>,
                                                                                              Completion completion) {
        if (completion) completion();
    }
    virtual void credentialAuthenticationViewControllerDidFinishWithPasskeyRegistrationCredential(
        HZCredentialProviderExtensionHost&, std::shared_ptr<const HZPasskeyRegistrationCredential>, std::optional<outside::Error>,
        Completion completion) {
        if (completion) completion();
    }
    // A list host's interface is ready to be shown.
    virtual void credentialListViewControllerDidPrepareInterface(HZCredentialProviderExtensionHost&) {}
    virtual void credentialListViewControllerDidFinishWithCredential(HZCredentialProviderExtensionHost&,
                                                                     std::shared_ptr<const HZPasswordCredential>, Completion completion) {
        if (completion) completion();
    }
    virtual void credentialListViewControllerDidFinishWithPasskeyAssertionCredential(HZCredentialProviderExtensionHost&,
                                                                                     std::shared_ptr<const HZPasskeyAssertionCredential>,
                                                                                     Completion completion) {
        if (completion) completion();
    }
};

class HZCredentialProviderExtensionHost : public std::enable_shared_from_this<HZCredentialProviderExtensionHost> {
public:
    enum class Kind { authentication, credentialList };

    // Each runs its request through `machinery` (this system's when none is given).
    using Machinery = std::optional<_HZExtensionViewController::Machinery>;
    static std::shared_ptr<HZCredentialProviderExtensionHost> forPasswordCredentialIdentity(outside::desktop::ExtensionPtr extension,
                                                                                          std::shared_ptr<const HZPasswordCredentialIdentity> identity,
                                                                                          Machinery machinery = std::nullopt);
    static std::shared_ptr<HZCredentialProviderExtensionHost> forPasskeyAssertion(outside::desktop::ExtensionPtr extension,
                                                                                const HZPasskeyCredentialRequest& request,
                                                                                Machinery machinery = std::nullopt);
    static std::shared_ptr<HZCredentialProviderExtensionHost> forPasskeyRegistration(outside::desktop::ExtensionPtr extension,
                                                                                   const HZPasskeyCredentialRequest& request,
                                                                                   bool forConditionalRegistration, Machinery machinery = std::nullopt);
    // The extension's own list for the running passkey assertion (no service identifiers).
    static std::shared_ptr<HZCredentialProviderExtensionHost> credentialList(
        outside::desktop::ExtensionPtr extension, std::shared_ptr<const HZPasskeyCredentialRequestParameters> requestParameters,
        Machinery machinery = std::nullopt);

    virtual ~HZCredentialProviderExtensionHost() = default;
    Kind kind() const { return kind_; }
    void setDelegate(std::weak_ptr<HZCredentialProviderExtensionHostDelegate> delegate) { delegate_ = std::move(delegate); }
    std::shared_ptr<HZCredentialProviderExtensionHostDelegate> delegate() const { return delegate_.lock(); }
    // A list that goes when the app goes to the background.
    virtual void setDismissOnBackground(bool dismiss) { dismissOnBackground_ = dismiss; }
    bool dismissOnBackground() const { return dismissOnBackground_; }

protected:
    // Also for stand-ins that report by themselves.
    explicit HZCredentialProviderExtensionHost(Kind kind) : kind_(kind) {}

private:
    Kind kind_;
    bool dismissOnBackground_ = false;
    std::weak_ptr<HZCredentialProviderExtensionHostDelegate> delegate_;
};
