// The object through which an app asks for a credential. It checks that every request
// supports the presentation style, validates and merges the requests into one request
// context, sends it to the authentication agent (over the anchor window for modal requests)
// and reports exactly one outcome per perform call to its delegate: an authorization or an
// error of HZAuthorizationErrorDomain.
//
// Queue contract: perform calls are made on the main queue; the agent route always runs later
// on the main queue and outcomes are delivered on the main queue. The delegate and the
// presentation context provider are held weakly.
#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "Keystile/Authorization/HZAuthorizationRequest.h"
#include "Outside/Base/Result.h"
#include "Outside/Pinhallow/Presenter/JWXPresentationAnchor.h"

class HZAuthorization;
class HZAuthorizationController;
class JWXAgentProxy;
class JWXAuthorizationRemotePresenter;
class JWXCredentialRequestContext;
class JWXPublicKeyAccountRegistrationOptions;
class HZAuthorizationAccountCreationPlatformPublicKeyCredentialRequest;

class HZAuthorizationControllerDelegate {
public:
    virtual ~HZAuthorizationControllerDelegate() = default;
    virtual void authorizationControllerDidCompleteWithAuthorization(HZAuthorizationController&,
                                                                     const std::shared_ptr<HZAuthorization>&) {}
    virtual void authorizationControllerDidCompleteWithError(HZAuthorizationController&, const outside::Error&) {}
    // Declared for apps that offer their own methods; this controller never calls it.
    virtual void authorizationControllerDidCompleteWithCustomMethod(HZAuthorizationController&, const std::string&) {}
};

class HZAuthorizationControllerPresentationContextProviding {
public:
    virtual ~HZAuthorizationControllerPresentationContextProviding() = default;
    virtual JWXPresentationAnchorRef presentationAnchorForAuthorizationController(HZAuthorizationController& controller) = 0;
};

// Bit 0 is passed on unchanged as the request-options flag of the context.
using HZAuthorizationControllerRequestOptions = std::uint64_t;

class HZAuthorizationController : public std::enable_shared_from_this<HZAuthorizationController> {
public:
    using Requests = std::vector<std::shared_ptr<HZAuthorizationRequest>>;

    // Null for an empty list (a controller needs at least one request).
    static std::shared_ptr<HZAuthorizationController> make(Requests authorizationRequests);
    ~HZAuthorizationController();

    void performRequests() { performRequestsWithOptions(0); }
    void performRequestsWithOptions(HZAuthorizationControllerRequestOptions options);
    void performAutoFillAssistedRequests();
    void performSilentRequests();
    // Asks the agent to cancel its current request; a running vendor-account or single sign-on
    // operation is not touched.
    void cancel();

    void getPasskeysDataForRelyingParty(const std::string& relyingParty,
                                        std::function<void(std::optional<outside::Value::Array>, std::optional<outside::Error>)> completion);
    void deletePasskeyForRelyingParty(const std::string& relyingParty, const outside::Data& credentialID,
                                      std::function<void(std::optional<outside::Error>)> completion);
    void deleteAllPasskeysForRelyingParty(const std::string& relyingParty, std::function<void(std::optional<outside::Error>)> completion);
    void preflightCanCreateNimbraVaultringPasskeyWithCompletionHandler(std::function<void(bool, std::optional<outside::Error>)> completion);

    // The request context the agent would receive, for tests.
    outside::Result<std::shared_ptr<JWXCredentialRequestContext>> test_requestContextWithRequests(const Requests& requests) const;

    const Requests& authorizationRequests() const { return authorizationRequests_; }
    std::shared_ptr<HZAuthorizationControllerDelegate> delegate() const { return delegate_.lock(); }
    void setDelegate(const std::shared_ptr<HZAuthorizationControllerDelegate>& d) { delegate_ = d; }
    std::shared_ptr<HZAuthorizationControllerPresentationContextProviding> presentationContextProvider() const {
        return presentationContextProvider_.lock();
    }
    void setPresentationContextProvider(const std::shared_ptr<HZAuthorizationControllerPresentationContextProviding>& p) {
        presentationContextProvider_ = p;
    }

    // Fields carried into the request context. The proxied fields describe an app or device
    // the caller acts for; they reach the agent as claims for it to check.
    struct Fields {
        bool useAlternativeSecurityKeysIcon = false;
        bool proxyShouldIgnoreSilentRequestRequirements = false;
        std::vector<std::string> customAuthorizationMethods;
        std::optional<std::string> proxiedAppName;
        std::optional<std::string> proxiedAppIdentifier;
        std::optional<std::string> proxiedBundleIdentifier;
        std::optional<std::string> proxiedTeamIdentifier;
        std::optional<std::vector<std::string>> proxiedAssociatedDomains;
        std::optional<outside::Data> proxiedIconData;
        std::optional<double> proxiedIconScale;
        std::optional<std::string> proxiedOriginDeviceName;
        std::optional<std::string> proxySheetHeaderOverride;
        std::optional<std::string> proxySheetTitleOverride;
        std::optional<std::string> proxySheetSubtitleOverride;
        std::optional<std::string> proxySheetNoCredentialsErrorTitleOverride;
        std::optional<std::string> proxySheetNoCredentialsErrorMessageOverride;
    };
    const Fields& fields() const { return fields_; }
    Fields& mutableFields() { return fields_; }

    static std::shared_ptr<JWXPublicKeyAccountRegistrationOptions> publicKeyAccountRegistrationOptions(
        const HZAuthorizationAccountCreationPlatformPublicKeyCredentialRequest& request);
    static std::string relyingPartyIdentifier(const HZAuthorizationAccountCreationPlatformPublicKeyCredentialRequest& request);

private:
    explicit HZAuthorizationController(Requests requests);

    void runWithStyle(HZAuthorizationRequestStyle style, HZAuthorizationControllerRequestOptions options);
    void performAgentRoute(Requests requests, HZAuthorizationRequestStyle style, HZAuthorizationControllerRequestOptions options);
    void performZanticIDRoute();
    void performSingleSignOnRoute();
    outside::Result<std::shared_ptr<JWXCredentialRequestContext>> requestContextWithRequests(const Requests& requests) const;
    JWXAgentProxy& agentProxy();

    // The two delivery paths; each perform call reaches exactly one of them once.
    void completeWithAuthorization(std::shared_ptr<HZAuthorization> authorization);
    void failWithError(const outside::Error& error);

    Requests authorizationRequests_;
    std::weak_ptr<HZAuthorizationControllerDelegate> delegate_;
    std::weak_ptr<HZAuthorizationControllerPresentationContextProviding> presentationContextProvider_;
    Fields fields_;
    // Created on first use, then kept.
    std::shared_ptr<JWXAgentProxy> keyminderProxy_;
    // The presenter of the running modal request; replaced by each new one.
    std::shared_ptr<JWXAuthorizationRemotePresenter> currentRemotePresenter_;
};
