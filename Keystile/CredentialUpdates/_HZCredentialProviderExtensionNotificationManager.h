// Passes an app's credential report on to the enabled credential provider extensions that
// declare "SupportsCredentialUpdate" in their capabilities, one report request per extension,
// without waiting for any extension's answer. One manager per credential update request.
//
// Behaves as an actor: its operations run one at a time on its own serial queue. The passkey
// rename hands each extension its request on the main queue, one after another, and completes
// after the last; the three other reports start one main-queue task per extension and complete
// at once. An empty (or missing) list of supporting extensions logs
// "No supporting credential providers found. Nothing to report." and completes.
#pragma once

#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "Outside/Base/Value.h"
#include "Outside/Desktop/Extension.h"
#include "Outside/Dispatch/Queue.h"
#include "Plinthor/ProviderExtensions/XJCredentialProviderExtensionManagerObserver.h"

class XJCredentialProviderExtensionManager;

// What the credential update controller needs of the manager. Every completion runs once.
class _HZCredentialProviderExtensionManaging {
public:
    using Done = std::function<void()>;
    virtual ~_HZCredentialProviderExtensionManaging() = default;
    virtual void extensionsSupportingCredentialUpdateWithCompletionHandler(
        std::function<void(std::vector<outside::desktop::ExtensionPtr>)> completion) = 0;
    virtual void reportPublicKeyCredentialUpdateWithRelyingParty(const std::string& relyingParty, const outside::Data& userHandle,
                                                                 const std::string& newName, Done completion) = 0;
    virtual void reportUnknownPublicKeyCredentialWithRelyingParty(const std::string& relyingParty, const outside::Data& credentialID,
                                                                  Done completion) = 0;
    virtual void reportAllAcceptedPublicKeyCredentialsWithRelyingParty(const std::string& relyingParty, const outside::Data& userHandle,
                                                                       const std::vector<outside::Data>& acceptedCredentialIDs,
                                                                       Done completion) = 0;
    virtual void reportUnusedPasswordCredentialWithDomain(const std::string& domain, const std::string& userName, Done completion) = 0;
};

class _HZCredentialProviderExtensionNotificationManager final
    : public _HZCredentialProviderExtensionManaging,
      public XJCredentialProviderExtensionManagerObserver,
      public std::enable_shared_from_this<_HZCredentialProviderExtensionNotificationManager> {
public:
    // One report handed to one extension. The default starts the extension's report request
    // through a credential authentication view controller and lets it go.
    struct Report {
        enum class Kind { passkeyUpdated, unknownPasskey, acceptedPasskeys, unusedPassword };
        Kind kind;
        std::string relyingPartyOrDomain;
        outside::Data userHandleOrCredentialID;
        std::string newNameOrUserName;
        std::vector<outside::Data> acceptedCredentialIDs;
    };
    using RequestStarter = std::function<void(const outside::desktop::ExtensionPtr&, const Report&)>;
    static RequestStarter viewControllerRequestStarter();

    // Registers itself as a weak observer of `extensionManager`.
    static std::shared_ptr<_HZCredentialProviderExtensionNotificationManager> make(
        std::shared_ptr<XJCredentialProviderExtensionManager> extensionManager, RequestStarter starter = viewControllerRequestStarter());

    void extensionsSupportingCredentialUpdateWithCompletionHandler(
        std::function<void(std::vector<outside::desktop::ExtensionPtr>)> completion) override;
    void reportPublicKeyCredentialUpdateWithRelyingParty(const std::string& relyingParty, const outside::Data& userHandle,
                                                         const std::string& newName, Done completion) override;
    void reportUnknownPublicKeyCredentialWithRelyingParty(const std::string& relyingParty, const outside::Data& credentialID,
                                                          Done completion) override;
    void reportAllAcceptedPublicKeyCredentialsWithRelyingParty(const std::string& relyingParty, const outside::Data& userHandle,
                                                               const std::vector<outside::Data>& acceptedCredentialIDs, Done completion) override;
    void reportUnusedPasswordCredentialWithDomain(const std::string& domain, const std::string& userName, Done completion) override;

    // The list is read afresh by every operation.
    void credentialProviderExtensionManagerExtensionListDidChange(XJCredentialProviderExtensionManager&) override {}

    // The manager's own operations, which the protocol methods run. Each runs on the manager's
    // queue and completes once there; none fails.
    // The supporting enabled extensions, in list order, each once. On the manager's queue.
    std::vector<outside::desktop::ExtensionPtr> extensionsSupportingCredentialUpdate() const;
    // Hands each extension its request on the main queue, one after another; completes after
    // the last.
    void reportPublicKeyCredentialUpdate(const std::string& relyingParty, const outside::Data& userHandle, const std::string& newName,
                                         Done completion);
    // Start one main-queue request per extension and complete without waiting for them.
    void reportUnknownPublicKeyCredential(const std::string& relyingParty, const outside::Data& credentialID, Done completion);
    void reportAllAcceptedPublicKeyCredentials(const std::string& relyingParty, const outside::Data& userHandle,
                                               const std::vector<outside::Data>& acceptedCredentialIDs, Done completion);
    void reportUnusedPasswordCredential(const std::string& domain, const std::string& username, Done completion);

private:
    _HZCredentialProviderExtensionNotificationManager(std::shared_ptr<XJCredentialProviderExtensionManager> manager, RequestStarter starter);
    void reportWithoutWaiting(Report report, Done completion);

    std::shared_ptr<XJCredentialProviderExtensionManager> credentialProviderExtensionManager_;
    RequestStarter starter_;
    outside::dispatch::QueuePtr queue_;
};
