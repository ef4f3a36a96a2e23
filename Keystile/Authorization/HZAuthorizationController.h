// The object through which an app asks for a credential. It checks that every request
// supports the presentation style and routes them: a lone vendor-account request to the
// vendor's sign-in service, the requests the agent handles merged into one request context to
// the authentication agent (over the anchor window for modal requests), and otherwise a single
// sign-on request to the single sign-on extension service, whose extension may show its view
// in a sheet over the anchor. It reports exactly one outcome per perform call to its delegate:
// an authorization or an error of HZAuthorizationErrorDomain. Each modal or AutoFill perform
// starts a tracing activity; the outcome is delivered inside the latest one.
//
// Queue contract: perform calls are made on the main queue; the agent route always runs later
// on the main queue and outcomes are delivered on the main queue, except that a single sign-on
// operation without user interaction delivers at once, on the thread of the service's answer
// (the main queue). The delegate and the presentation context provider are held weakly.
#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "Keystile/Authorization/HZAuthorizationRequest.h"
#include "Outside/Base/Result.h"
#include "Outside/Base/URL.h"
#include "Outside/Log/Log.h"
#include "Outside/Pinhallow/Presenter/JWXPresentationAnchor.h"

class HZAuthorization;
class HZAuthorizationController;
class JWXAgentProxy;
class JWXAuthorizationRemotePresenter;
class JWXCredentialRequestContext;
class JWXCredentialRequestTestOptions;
class JWXPublicKeyAccountRegistrationOptions;
class HZAuthorizationAccountCreationPlatformPublicKeyCredentialRequest;
class HZAuthorizationSingleSignOnRequest;
struct HZSingleSignOnAnswer;
namespace outside::singlesignon {
class Authorization;
}
namespace outside::ui {
class Element;
class SheetWindow;
}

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

    // A controller needs at least one request: an empty list is a caller's fault, and ends the
    // process with "Invalid parameter not satisfying: authorizationRequests.count". Never null.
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

    // Carried into the request context. The proxied fields describe an app or device the
    // caller acts for; they reach the agent as claims for it to check. The custom authorization
    // methods are stored and returned only.
    bool useAlternativeSecurityKeysIcon() const { return fields_.useAlternativeSecurityKeysIcon; }
    void setUseAlternativeSecurityKeysIcon(bool value) { fields_.useAlternativeSecurityKeysIcon = value; }
    bool proxyShouldIgnoreSilentRequestRequirements() const { return fields_.proxyShouldIgnoreSilentRequestRequirements; }
    void setProxyShouldIgnoreSilentRequestRequirements(bool value) { fields_.proxyShouldIgnoreSilentRequestRequirements = value; }
    const std::vector<std::string>& customAuthorizationMethods() const { return fields_.customAuthorizationMethods; }
    void setCustomAuthorizationMethods(std::vector<std::string> value) { fields_.customAuthorizationMethods = std::move(value); }
    const std::optional<std::string>& proxiedAppName() const { return fields_.proxiedAppName; }
    void setProxiedAppName(std::optional<std::string> value) { fields_.proxiedAppName = std::move(value); }
    const std::optional<std::string>& proxiedAppIdentifier() const { return fields_.proxiedAppIdentifier; }
    void setProxiedAppIdentifier(std::optional<std::string> value) { fields_.proxiedAppIdentifier = std::move(value); }
    const std::optional<std::string>& proxiedBundleIdentifier() const { return fields_.proxiedBundleIdentifier; }
    void setProxiedBundleIdentifier(std::optional<std::string> value) { fields_.proxiedBundleIdentifier = std::move(value); }
    const std::optional<std::string>& proxiedTeamIdentifier() const { return fields_.proxiedTeamIdentifier; }
    void setProxiedTeamIdentifier(std::optional<std::string> value) { fields_.proxiedTeamIdentifier = std::move(value); }
    const std::optional<std::vector<std::string>>& proxiedAssociatedDomains() const { return fields_.proxiedAssociatedDomains; }
    void setProxiedAssociatedDomains(std::optional<std::vector<std::string>> value) { fields_.proxiedAssociatedDomains = std::move(value); }
    const std::optional<outside::Data>& proxiedIconData() const { return fields_.proxiedIconData; }
    void setProxiedIconData(std::optional<outside::Data> value) { fields_.proxiedIconData = std::move(value); }
    const std::optional<double>& proxiedIconScale() const { return fields_.proxiedIconScale; }
    void setProxiedIconScale(std::optional<double> value) { fields_.proxiedIconScale = std::move(value); }
    const std::optional<std::string>& proxiedOriginDeviceName() const { return fields_.proxiedOriginDeviceName; }
    void setProxiedOriginDeviceName(std::optional<std::string> value) { fields_.proxiedOriginDeviceName = std::move(value); }
    const std::optional<std::string>& proxySheetHeaderOverride() const { return fields_.proxySheetHeaderOverride; }
    void setProxySheetHeaderOverride(std::optional<std::string> value) { fields_.proxySheetHeaderOverride = std::move(value); }
    const std::optional<std::string>& proxySheetTitleOverride() const { return fields_.proxySheetTitleOverride; }
    void setProxySheetTitleOverride(std::optional<std::string> value) { fields_.proxySheetTitleOverride = std::move(value); }
    const std::optional<std::string>& proxySheetSubtitleOverride() const { return fields_.proxySheetSubtitleOverride; }
    void setProxySheetSubtitleOverride(std::optional<std::string> value) { fields_.proxySheetSubtitleOverride = std::move(value); }
    const std::optional<std::string>& proxySheetNoCredentialsErrorTitleOverride() const { return fields_.proxySheetNoCredentialsErrorTitleOverride; }
    void setProxySheetNoCredentialsErrorTitleOverride(std::optional<std::string> value) { fields_.proxySheetNoCredentialsErrorTitleOverride = std::move(value); }
    const std::optional<std::string>& proxySheetNoCredentialsErrorMessageOverride() const { return fields_.proxySheetNoCredentialsErrorMessageOverride; }
    void setProxySheetNoCredentialsErrorMessageOverride(std::optional<std::string> value) { fields_.proxySheetNoCredentialsErrorMessageOverride = std::move(value); }

    static std::shared_ptr<JWXPublicKeyAccountRegistrationOptions> publicKeyAccountRegistrationOptions(
        const HZAuthorizationAccountCreationPlatformPublicKeyCredentialRequest& request);
    static std::string relyingPartyIdentifier(const HZAuthorizationAccountCreationPlatformPublicKeyCredentialRequest& request);
    // New default test options when the process runs in the password manager's test mode (an
    // internal build only), else nothing.
    static std::shared_ptr<JWXCredentialRequestTestOptions> testOptionsIfNeeded();

private:
    class SingleSignOnDelegate;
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
    explicit HZAuthorizationController(Requests requests);

    void runWithStyle(HZAuthorizationRequestStyle style, HZAuthorizationControllerRequestOptions options);
    void performAgentRoute(Requests requests, HZAuthorizationRequestStyle style, HZAuthorizationControllerRequestOptions options);
    void performZanticIDRoute(HZAuthorizationControllerRequestOptions options);
    void performSingleSignOnRoute(const std::shared_ptr<HZAuthorizationSingleSignOnRequest>& request);
    // The single sign-on service's answer, its request to show the extension's view, the end of
    // that view's sheet, and the end of the operation.
    void singleSignOnDidAnswer(const HZSingleSignOnAnswer& answer);
    void presentSingleSignOnView(outside::ui::Element view, std::function<void(bool, std::optional<outside::Error>)> completion);
    void singleSignOnSheetDidEnd();
    void endSingleSignOnOperation();
    outside::Result<std::shared_ptr<JWXCredentialRequestContext>> requestContextWithRequests(const Requests& requests) const;
    JWXAgentProxy& agentProxy();
    JWXPresentationAnchorRef presentationAnchor();

    // The two delivery paths; each perform call reaches exactly one of them once.
    void completeWithAuthorization(std::shared_ptr<HZAuthorization> authorization);
    void failWithError(const outside::Error& error);
    // Runs `step` inside the controller's activity: at once while a single sign-on operation
    // without user interaction runs, else later on the main queue.
    void deliver(std::function<void()> step);

    // The running single sign-on operation (empty when none): the service's authorization
    // object, the identity provider URL, and the anchor and sheet of the extension's view.
    std::shared_ptr<outside::singlesignon::Authorization> singleSignOnAuthorization_;
    std::optional<outside::URL> singleSignOnRequestURL_;
    JWXPresentationAnchorRef singleSignOnPresentationAnchor_;
    std::shared_ptr<outside::ui::SheetWindow> singleSignOnSheet_;
    // Created on first use, then kept.
    std::shared_ptr<JWXAgentProxy> keyminderProxy_;
    // The presenter of the running modal request; replaced by each new one.
    std::shared_ptr<JWXAuthorizationRemotePresenter> currentRemotePresenter_;
    // The activity of the latest modal or AutoFill perform call.
    std::optional<outside::log::Activity> authorizationActivity_;
    Requests authorizationRequests_;
    std::weak_ptr<HZAuthorizationControllerDelegate> delegate_;
    std::weak_ptr<HZAuthorizationControllerPresentationContextProviding> presentationContextProvider_;
    Fields fields_;
    // The service holds its delegate weakly; the controller keeps it.
    std::shared_ptr<SingleSignOnDelegate> singleSignOnDelegate_;
};
