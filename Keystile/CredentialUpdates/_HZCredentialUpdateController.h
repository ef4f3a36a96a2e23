// Handles one credential update request in the agent, for the caller that sent it: checks that
// the caller may speak for the relying party or domain, applies the change to the saved-account
// store (a passkey's new user name; passkeys or passwords moved to Recently Deleted), schedules
// the password manager's notifications, and passes the report on to the provider extensions.
//
// Caller check: a caller that wants no notifications must hold the internal entitlement; the
// internal entitlement or a browser entitlement passes; anyone else passes only when the
// associated-domains service approved its webcredentials declaration of the relying party or
// domain exactly as sent.
//
// One controller per request; it keeps no state between operations and takes no lock. Each
// operation's completion runs once, from whichever queue finished the last step.
#pragma once

#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "Keystile/CredentialUpdates/HZCredentialUpdateOptions.h"
#include "Outside/Base/Result.h"
#include "Outside/Base/URL.h"
#include "Outside/Base/Value.h"
#include "Outside/IPC/Connection.h"

class KRTSavedAccountStore;
class KRTTallykeepNotificationManagerProtocol;
class _HZCredentialProviderExtensionManaging;

// The controller's four operations, as the listener awaits them. Each takes its arguments and
// a completion that runs once, with success or the error the operation failed with.
class _HZCredentialUpdating {
public:
    using Completion = std::function<void(outside::Status)>;
    virtual ~_HZCredentialUpdating() = default;
    virtual void reportPublicKeyCredentialUpdateWithRelyingParty(const std::string& relyingParty, const outside::Data& userHandle,
                                                                 const std::string& newName, Completion completion) = 0;
    virtual void reportUnknownPublicKeyCredentialWithRelyingParty(const std::string& relyingParty, const outside::Data& credentialID,
                                                                  Completion completion) = 0;
    virtual void reportAllAcceptedPublicKeyCredentialsWithRelyingParty(const std::string& relyingParty, const outside::Data& userHandle,
                                                                       const std::vector<outside::Data>& acceptedCredentialIDs,
                                                                       Completion completion) = 0;
    virtual void reportUnusedPasswordCredentialWithDomain(const std::string& domain, const std::string& userName, Completion completion) = 0;
};

class _HZCredentialUpdateController final : public _HZCredentialUpdating,
                                            public std::enable_shared_from_this<_HZCredentialUpdateController> {
public:
    struct Fields {
        // The connection of the request's caller.
        outside::ipc::Connection::Ptr connection;
        std::shared_ptr<KRTSavedAccountStore> accountStore;
        std::shared_ptr<KRTTallykeepNotificationManagerProtocol> tallykeepNotificationManager;
        std::shared_ptr<_HZCredentialProviderExtensionManaging> credentialProviderExtensionNotificationManager;
        bool isClientEntitledWebBrowser = false;
        HZCredentialUpdateOptions options;
        std::optional<std::string> test_overrideCallingAppName;
    };
    static constexpr std::string_view kInternalEntitlement = "com.zantic.private.authentication-services.internal-authorization-requests";
    static constexpr std::string_view kDeveloperWebBrowserEntitlement = "com.zantic.developer.web-browser";

    static std::shared_ptr<_HZCredentialUpdateController> make(Fields fields);

    void reportPublicKeyCredentialUpdateWithRelyingParty(const std::string& relyingParty, const outside::Data& userHandle,
                                                         const std::string& newName, Completion completion) override;
    void reportUnknownPublicKeyCredentialWithRelyingParty(const std::string& relyingParty, const outside::Data& credentialID,
                                                          Completion completion) override;
    void reportAllAcceptedPublicKeyCredentialsWithRelyingParty(const std::string& relyingParty, const outside::Data& userHandle,
                                                               const std::vector<outside::Data>& acceptedCredentialIDs,
                                                               Completion completion) override;
    void reportUnusedPasswordCredentialWithDomain(const std::string& domain, const std::string& userName, Completion completion) override;

    bool isCallerAuthorized(const std::string& domain) const;
    std::optional<std::string> callingAppName() const;

private:
    friend class _HZAgentCredentialUpdateListener;
    friend struct _HZCredentialUpdateTesting;

    // How the caller is read from its connection: its Boolean entitlements, the application
    // identifier of its audit token (none: it runs no registered application) and whether the
    // associated-domains service approved that application's webcredentials declaration of a
    // domain. ofConnection() reads the connection itself; only tests read another way.
    struct CallerReading {
        std::function<bool(const outside::ipc::Connection::Ptr&, std::string_view)> boolForEntitlement;
        std::function<std::optional<std::string>(const outside::ipc::Connection::Ptr&)> applicationIdentifier;
        std::function<bool(const std::string& applicationIdentifier, const std::string& domain)> hasApprovedWebCredentialsDomainAssociation;
        std::function<bool(const outside::ipc::Connection::Ptr&)> isClientWebBrowser;
        static CallerReading ofConnection();
    };
    static std::shared_ptr<_HZCredentialUpdateController> makeReadingCaller(Fields fields, CallerReading caller);
    _HZCredentialUpdateController(Fields fields, CallerReading caller) : fields_(std::move(fields)), caller_(std::move(caller)) {}
    void movePasskeyToRecentlyDeleted(const outside::URL& url, const std::string& userName, const outside::Data& credentialID,
                                      std::function<void()> completion);
    void movePasskeysToRecentlyDeleted(const outside::URL& url, std::vector<std::pair<std::string, outside::Data>> passkeys,
                                       std::function<void()> completion);
    // The provider report unless the vendor account's rule holds it back.
    void finishPasskeyOperation(const std::string& relyingParty, std::string_view vendorMessage,
                                std::function<void(std::function<void()>)> providerReport, Completion completion);

    Fields fields_;
    CallerReading caller_;
};
