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
    // What the controller asks of the caller's connection.
    struct Caller {
        std::function<bool(std::string_view)> boolForEntitlement;
        std::function<bool(const std::string&)> hasApprovedWebCredentialsDomainAssociation;
        // The caller's application identifier; none when it runs no registered application.
        std::optional<std::string> applicationIdentifier;
    };
    struct Fields {
        Caller connection;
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
    explicit _HZCredentialUpdateController(Fields fields) : fields_(std::move(fields)) {}
    void movePasskeyToRecentlyDeleted(const outside::URL& url, const std::string& userName, const outside::Data& credentialID,
                                      std::function<void()> completion);
    void movePasskeysToRecentlyDeleted(const outside::URL& url, std::vector<std::pair<std::string, outside::Data>> passkeys,
                                       std::function<void()> completion);
    // The provider report unless the vendor account's rule holds it back.
    void finishPasskeyOperation(const std::string& relyingParty, std::string_view vendorMessage,
                                std::function<void(std::function<void()>)> providerReport, Completion completion);

    Fields fields_;
};
