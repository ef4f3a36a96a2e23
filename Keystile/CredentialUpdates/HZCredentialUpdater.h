// The public objects through which an app tells the system about changes to its credentials:
// a passkey's user renamed, a passkey its relying party does not recognise, the relying
// party's accepted passkeys for a user, a password no longer used. Each report goes to the
// authentication agent, which vets the caller and applies it; the objects check nothing.
//
// HZCredentialUpdater makes its connection when it is created; HZCredentialDataManager makes
// its connection at its first report and also answers the enabled credential provider apps
// and refuses to save passwords (the request is unavailable here). They map the agent's errors
// differently: the updater wraps every error as authorization error 1004; the data manager
// passes authorization errors through and wraps the rest.
//
// Thread-safe; several reports may be in flight at once. Completions run on the connection's
// queue (or on the caller's thread for a local failure), exactly once.
#pragma once

#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <set>
#include <string>
#include <vector>

#include "Keystile/CredentialUpdates/HZAutoFillScope.h"
#include "Keystile/CredentialUpdates/HZCredentialUpdateOptions.h"
#include "Outside/Base/Result.h"
#include "Outside/Pinhallow/Presenter/JWXPresentationAnchor.h"
#include "Outside/Pinhallow/RequestModel/JWXCredentialDataManager.h"

class _HZAgentCredentialUpdateListenerProxy;
class HZPasswordCredential;

// The reports both objects share. `completion` gets success or the mapped error.
class HZCredentialReporting {
public:
    using Completion = std::function<void(outside::Status)>;
    virtual ~HZCredentialReporting() = default;

    bool shouldShowNotifications() const;
    void setShouldShowNotifications(bool show);

    void reportPublicKeyCredentialUpdate(const std::string& relyingPartyIdentifier, const outside::Data& userHandle,
                                         const std::string& newName, Completion completion);
    void reportUnknownPublicKeyCredential(const std::string& relyingPartyIdentifier, const outside::Data& credentialID,
                                          Completion completion);
    void reportAllAcceptedPublicKeyCredentials(const std::string& relyingPartyIdentifier, const outside::Data& userHandle,
                                               const std::vector<outside::Data>& acceptedCredentialIDs, Completion completion);
    void reportUnusedPasswordCredential(const std::string& domain, const std::string& userName, Completion completion);

private:
    // Made only as one of its two kinds, each of which a program makes with its plain init.
    friend class HZCredentialUpdater;
    friend class HZCredentialDataManager;
    friend struct _HZCredentialUpdateTesting;
    // `passesAuthorizationErrors`: an authorization error of the agent reaches the caller
    // unchanged (else it too is wrapped in 1004). `testServiceName`: the service a test's agent
    // listens on (set only through a test's construction of the two kinds); absent, the proxy
    // is made with its plain init on the agent's service.
    HZCredentialReporting(std::optional<std::string> testServiceName, bool passesAuthorizationErrors)
        : testServiceName_(std::move(testServiceName)), passesAuthorizationErrors_(passesAuthorizationErrors) {}
    // The proxy reports go through (made on first use unless made before).
    std::shared_ptr<_HZAgentCredentialUpdateListenerProxy> madeListenerProxy();
    // The error the caller receives for an error of the agent or the connection.
    static outside::Error mapError(const outside::Error& error, bool passesAuthorizationErrors);

    // The two fields of both kinds of reporting object, in their order: the options the
    // reports carry, and the proxy behind `madeListenerProxy()`, which makes it on first use.
    HZCredentialUpdateOptions options;
    std::shared_ptr<_HZAgentCredentialUpdateListenerProxy> listenerProxy;
    mutable std::mutex mutex_;
    std::optional<std::string> testServiceName_;
    bool passesAuthorizationErrors_;
};

class HZCredentialUpdater : public HZCredentialReporting {
public:
    HZCredentialUpdater();

private:
    friend struct _HZCredentialUpdateTesting;
    // The same on a test's service name.
    explicit HZCredentialUpdater(std::optional<std::string> testServiceName);
};

class HZCredentialDataManager : public HZCredentialReporting {
public:
    // Answers the enabled credential provider apps: a set, or an error (given unchanged).
    using BundleIDsSource = JWXCredentialDataManager::Source;

    // The core library's manager, made at the first query, answers from the enabled
    // credential provider extensions of this process's extension manager.
    HZCredentialDataManager();

    // The bundle identifiers of the apps whose credential provider extensions are enabled,
    // from the core library's credential data manager (made on first use and kept); an answer
    // of neither set nor error gives the empty set, an error is passed on unchanged.
    void enabledCredentialProviderAppBundleIDs(std::function<void(outside::Result<std::set<std::string>>)> completion);

    // Saving a password for a scope is not available on this system: the completion runs at
    // once, on the calling thread, with authorization error 1004, failure reason "The request
    // is unavailable on halvoOS"; nothing is contacted and no argument is looked at.
    // The URL scope's form takes the window the request would be shown over; the AutoFill
    // scope's form may go without one (null).
    void save(const HZPasswordCredential& password, const HZAutoFillURLScope& scope, const std::optional<std::string>& title,
              const JWXPresentationAnchor& window, Completion completion);
    void save(const HZPasswordCredential& password, const HZAutoFillScope& scope, const std::optional<std::string>& title,
              const JWXPresentationAnchorRef& anchor, Completion completion);

private:
    friend struct _HZCredentialUpdateTesting;
    // A test's service name, and a core manager answering from the test's source (the plain
    // core manager when null).
    HZCredentialDataManager(std::string testServiceName, BundleIDsSource bundleIDs);

    std::shared_ptr<JWXCredentialDataManager> madeCoreCredentialDataManager();

    // The core manager, made on first use by `madeCoreCredentialDataManager()`.
    std::shared_ptr<JWXCredentialDataManager> coreCredentialDataManager;
    std::mutex coreMutex_;
    // Set for a test source only; the plain core manager otherwise.
    BundleIDsSource bundleIDs_;
};

// The data manager for callers that use callbacks; each wrapper owns its own manager. A
// completion may be absent: the report is still delivered.
class _HZCredentialDataManagerWrapper {
public:
    using ErrorCompletion = std::function<void(std::optional<outside::Error>)>;
    // Makes a fresh manager of its own.
    _HZCredentialDataManagerWrapper() : _manager(std::make_shared<HZCredentialDataManager>()) {}

    bool shouldShowNotifications() const { return _manager->shouldShowNotifications(); }
    void setShouldShowNotifications(bool show) { _manager->setShouldShowNotifications(show); }

    void reportPublicKeyCredentialUpdateForRelyingPartyIdentifier(const std::string& relyingParty, const outside::Data& userHandle,
                                                                  const std::string& newName, ErrorCompletion completion = nullptr);
    void reportUnknownPublicKeyCredentialForRelyingPartyIdentifier(const std::string& relyingParty, const outside::Data& credentialID,
                                                                   ErrorCompletion completion = nullptr);
    void reportAllAcceptedPublicKeyCredentialsForRelyingPartyIdentifier(const std::string& relyingParty, const outside::Data& userHandle,
                                                                        const std::vector<outside::Data>& acceptedCredentialIDs,
                                                                        ErrorCompletion completion = nullptr);
    void reportUnusedPasswordCredentialForDomain(const std::string& domain, const std::string& userName, ErrorCompletion completion = nullptr);
    void getEnabledCredentialProviderAppBundleIDsWithCompletionHandler(
        std::function<void(std::optional<std::set<std::string>>, std::optional<outside::Error>)> completion = nullptr);

private:
    friend struct _HZCredentialUpdateTesting;
    // A wrapper owning a manager a test made (on the test's service).
    explicit _HZCredentialDataManagerWrapper(std::shared_ptr<HZCredentialDataManager> manager) : _manager(std::move(manager)) {}

    std::shared_ptr<HZCredentialDataManager> _manager;
};
