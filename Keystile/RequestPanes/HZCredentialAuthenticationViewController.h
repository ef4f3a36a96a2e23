// Gets one credential from a credential provider extension for one request (a password for a
// chosen identity, a passkey assertion or registration, a one-time code), or delivers one of the
// four credential reports. Each initialiser starts its request at once; the caller sets the
// delegate right after, and every delegate call comes on the main queue after at least one hop.
//
// A host reports its result to its delegate (held weakly); the delegate calls the completion
// it is handed once it has consumed the result, which lets the extension finish its request.
// Every failure, of every request kind, reaches the delegate through the password operation
// with no credential. A report controller has no delegate and need not be kept: it lives until
// its request ends or the watchdog ends the extension.
//
// A password identity is sent only to the extension whose identity store it came from: an
// identity of another store, or of none, is refused and the extension's process ended.
//
// The class keeps its private name, but the agent runs a provider's conditional registration
// through it: the header is among the library's shared ones.
#pragma once

#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "Keystile/RequestPanes/HZExtensionViewController.h"
#include "Outside/Base/Error.h"

class HZCredentialRequest;
class HZOneTimeCodeCredential;
class HZOneTimeCodeCredentialRequest;
class HZPasskeyAssertionCredential;
class HZPasskeyCredentialRequest;
class HZPasskeyRegistrationCredential;
class HZPasswordCredential;
class HZPasswordCredentialIdentity;
class _HZCredentialAuthenticationViewController;

class _HZCredentialAuthenticationViewControllerDelegate {
public:
    using Completion = std::function<void()>;
    virtual ~_HZCredentialAuthenticationViewControllerDelegate() = default;
    // The host must show interface to go on; the extension's view is already embedded.
    virtual void presentUIForPasswordCredentialAuthenticationViewController(_HZCredentialAuthenticationViewController&) {}
    // Each did-finish operation is optional: the default lets the extension go on at once.
    virtual void credentialAuthenticationViewControllerDidFinishWithCredential(_HZCredentialAuthenticationViewController&,
                                                                              std::shared_ptr<const HZPasswordCredential>,
                                                                              std::optional<outside::Error>, Completion completion) {
        if (completion) completion();
    }
    virtual void credentialAuthenticationViewControllerDidFinishWithPasskeyAssertionCredential(
        _HZCredentialAuthenticationViewController&, std::shared_ptr<const HZPasskeyAssertionCredential>, std::optional<outside::Error>,
        Completion completion) {
        if (completion) completion();
    }
    virtual void credentialAuthenticationViewControllerDidFinishWithPasskeyRegistrationCredential(
        _HZCredentialAuthenticationViewController&, std::shared_ptr<const HZPasskeyRegistrationCredential>, std::optional<outside::Error>,
        Completion completion) {
        if (completion) completion();
    }
    virtual void credentialAuthenticationViewControllerDidFinishWithOneTimeCodeCredential(_HZCredentialAuthenticationViewController&,
                                                                                         std::shared_ptr<const HZOneTimeCodeCredential>,
                                                                                         std::optional<outside::Error>, Completion completion) {
        if (completion) completion();
    }
};

class _HZCredentialAuthenticationViewController : public _HZExtensionViewController {
public:
    // Removes the identity store of a provider app (the identity service's removal).
    using StoreRemover = std::function<void(std::string bundleIdentifier, std::function<void(bool, std::optional<outside::Error>)>)>;
    struct Options {
        Machinery machinery = Machinery::platform();
        // The store identifier of the extension's program on the request's connection.
        std::function<std::optional<std::string>(const outside::desktop::ExtensionPtr&, const std::string& requestIdentifier)>
            extensionStoreIdentifier;
        StoreRemover removeIdentityStore;
        static Options platform();
    };

    static std::shared_ptr<_HZCredentialAuthenticationViewController> initWithExtensionCredentialIdentity(
        outside::desktop::ExtensionPtr extension, std::shared_ptr<const HZPasswordCredentialIdentity> identity,
        Options options = Options::platform());
    static std::shared_ptr<_HZCredentialAuthenticationViewController> initWithExtensionPasskeyAssertionRequest(
        outside::desktop::ExtensionPtr extension, const HZPasskeyCredentialRequest& request, Options options = Options::platform());
    static std::shared_ptr<_HZCredentialAuthenticationViewController> initWithExtensionOneTimeCodeCredentialRequest(
        outside::desktop::ExtensionPtr extension, std::shared_ptr<const HZOneTimeCodeCredentialRequest> request,
        Options options = Options::platform());
    static std::shared_ptr<_HZCredentialAuthenticationViewController> initWithExtensionPasskeyRegistrationRequest(
        outside::desktop::ExtensionPtr extension, const HZPasskeyCredentialRequest& request, bool forConditionalRegistration,
        Options options = Options::platform());
    static std::shared_ptr<_HZCredentialAuthenticationViewController> initWithExtensionUpdatePasskeyRequest(
        outside::desktop::ExtensionPtr extension, std::string relyingParty, outside::Data userHandle, std::string newName,
        Options options = Options::platform());
    static std::shared_ptr<_HZCredentialAuthenticationViewController> initWithExtensionUnknownPasskeyRequest(
        outside::desktop::ExtensionPtr extension, std::string relyingParty, outside::Data credentialID, Options options = Options::platform());
    static std::shared_ptr<_HZCredentialAuthenticationViewController> initWithExtensionAcceptedPasskeysRequest(
        outside::desktop::ExtensionPtr extension, std::string relyingParty, outside::Data userHandle,
        std::vector<outside::Data> acceptedCredentialIDs, Options options = Options::platform());
    static std::shared_ptr<_HZCredentialAuthenticationViewController> initWithExtensionUnusedPasswordRequest(
        outside::desktop::ExtensionPtr extension, std::string domain, std::string username, Options options = Options::platform());

    void setDelegate(std::weak_ptr<_HZCredentialAuthenticationViewControllerDelegate> delegate) { delegate_ = std::move(delegate); }
    std::shared_ptr<_HZCredentialAuthenticationViewControllerDelegate> delegate() const { return delegate_.lock(); }
    // Nothing for the four reports.
    const std::shared_ptr<const HZCredentialRequest>& credentialRequest() const { return credentialRequest_; }

    void _nonUIRequestDidRequireUserInteraction() override;
    void _requestDidFailWithError(std::optional<outside::Error> error, Completion completion) override;
    void _finishWithCredential(std::shared_ptr<const HZPasswordCredential> credential, std::optional<outside::Error> error,
                               Completion completion);
    void _finishWithPasskeyAssertionCredential(std::shared_ptr<const HZPasskeyAssertionCredential> credential,
                                               std::optional<outside::Error> error, Completion completion);
    void _finishWithPasskeyRegistrationCredential(std::shared_ptr<const HZPasskeyRegistrationCredential> credential,
                                                  std::optional<outside::Error> error, Completion completion);
    void _finishWithOneTimeCodeCredential(std::shared_ptr<const HZOneTimeCodeCredential> credential, std::optional<outside::Error> error,
                                          Completion completion);

    void prepareToCompleteRequestWithHostContext(_HZCredentialProviderExtensionHostContext&, std::shared_ptr<const HZPasswordCredential>,
                                                 Completion completion) override;
    void prepareToCompleteRequestWithHostContext(_HZCredentialProviderExtensionHostContext&,
                                                 std::shared_ptr<const HZPasskeyAssertionCredential>, Completion completion) override;
    void prepareToCompleteRequestWithHostContext(_HZCredentialProviderExtensionHostContext&,
                                                 std::shared_ptr<const HZPasskeyRegistrationCredential>, Completion completion) override;
    void prepareToCompleteOneTimeCodeRequestWithHostContext(_HZCredentialProviderExtensionHostContext&,
                                                            std::shared_ptr<const HZOneTimeCodeCredential>, Completion completion) override;

protected:
    // A host made by something other than an extension (a stand-in that reports by itself).
    _HZCredentialAuthenticationViewController() : _HZExtensionViewController(nullptr, Machinery{}) {}
    _HZCredentialAuthenticationViewController(outside::desktop::ExtensionPtr extension, Options options)
        : _HZExtensionViewController(std::move(extension), options.machinery), options_(std::move(options)) {}

private:
    static std::shared_ptr<_HZCredentialAuthenticationViewController> make(outside::desktop::ExtensionPtr extension, Options options);
    void presentUI();
    void sendCheckedIdentity(const RemoteObject& remote);

    Options options_;
    std::shared_ptr<const HZCredentialRequest> credentialRequest_;
    std::weak_ptr<_HZCredentialAuthenticationViewControllerDelegate> delegate_;
};
