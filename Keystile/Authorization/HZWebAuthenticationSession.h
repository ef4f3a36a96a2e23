// The web authentication session: an app signs a user in to a web service on a page the
// user's browser shows, and receives the URL that ended the sign-in (the callback's match).
//
// Two routes. Usually the session sends one begin message to the browser's launch agent
// ("com.zantic.LumoraLaunchAgent"), which queues it for the browser and replies once with the
// callback URL or an error. When a single sign-on extension handles the start URL, the session
// runs one direct single sign-on request through an authorization controller instead; when
// the extension declines (code 1003), it falls back to the browser.
//
// A started session keeps itself alive until it ends, so an app may drop it. Made and used on
// one thread (normally the main queue); the completion runs on the launch agent connection's
// queue, once.
#pragma once

#include <atomic>
#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "Keystile/Authorization/HZAuthorizationController.h"
#include "Keystile/Authorization/HZWebAuthenticationSessionCallback.h"
#include "Outside/Base/Error.h"
#include "Outside/Base/Result.h"
#include "Outside/Base/URL.h"
#include "Outside/Base/UUID.h"
#include "Outside/IPC/Connection.h"
#include "Outside/IPC/RemoteProxy.h"

inline constexpr std::string_view HZWebAuthenticationSessionErrorDomain = "com.zantic.Keystile.WebAuthenticationSession";
enum HZWebAuthenticationSessionErrorCode : std::int64_t {
    HZWebAuthenticationSessionErrorCodeCanceledLogin = 1,
    HZWebAuthenticationSessionErrorCodePresentationContextNotProvided = 2,
};

// The browser session a caller prefers for its page. Only `ephemeral` changes what a session
// asks for (`prefersEphemeralWebBrowserSession`); the session itself is handed none of them.
enum class HZWebAuthenticationSessionStorageMode : std::int64_t {
    shared = 0,
    ephemeral = 1,
    standalone = 2,
};

class HZWebAuthenticationSession;

class HZWebAuthenticationPresentationContextProviding {
public:
    virtual ~HZWebAuthenticationPresentationContextProviding() = default;
    virtual JWXPresentationAnchorRef presentationAnchorForWebAuthenticationSession(HZWebAuthenticationSession& session) = 0;
};

class HZWebAuthenticationSession : public HZAuthorizationControllerDelegate,
                                   public HZAuthorizationControllerPresentationContextProviding,
                                   public std::enable_shared_from_this<HZWebAuthenticationSession> {
public:
    using CompletionHandler = std::function<void(std::optional<outside::URL>, std::optional<outside::Error>)>;

    // The designated constructor. A custom scheme holding ":" or "/" is logged and, for apps
    // built against the current interface, throws std::invalid_argument with the logged text as
    // its reason; older apps go on with it.
    static std::shared_ptr<HZWebAuthenticationSession> make(outside::URL url, HZWebAuthenticationSessionCallback::Ref callback,
                                                            bool usingEphemeralSession, bool jitEnabled, CompletionHandler completionHandler);
    static std::shared_ptr<HZWebAuthenticationSession> make(outside::URL url, HZWebAuthenticationSessionCallback::Ref callback,
                                                            CompletionHandler completionHandler) {
        return make(std::move(url), std::move(callback), false, true, std::move(completionHandler));
    }
    static std::shared_ptr<HZWebAuthenticationSession> makeWithCallbackURLScheme(
        outside::URL url, std::optional<std::string> callbackURLScheme, bool usingEphemeralSession, bool jitEnabled,
        CompletionHandler completionHandler);
    static std::shared_ptr<HZWebAuthenticationSession> makeWithCallbackURLScheme(
        outside::URL url, std::optional<std::string> callbackURLScheme, bool usingEphemeralSession, CompletionHandler completionHandler) {
        return makeWithCallbackURLScheme(std::move(url), std::move(callbackURLScheme), usingEphemeralSession, true, std::move(completionHandler));
    }
    static std::shared_ptr<HZWebAuthenticationSession> makeWithCallbackURLScheme(
        outside::URL url, std::optional<std::string> callbackURLScheme, CompletionHandler completionHandler) {
        return makeWithCallbackURLScheme(std::move(url), std::move(callbackURLScheme), false, std::move(completionHandler));
    }
    ~HZWebAuthenticationSession() override;

    // True when the request was handed to the launch agent or the single sign-on request ran.
    bool start() { return _startDryRun(false); }
    // The same checks as start, without any effect.
    bool canStart() { return _startDryRun(true); }
    // Asks the browser to give a running session up; the completion arrives as its reply.
    void cancel();

    std::shared_ptr<HZWebAuthenticationPresentationContextProviding> presentationContextProvider() const { return presentationContextProvider_.lock(); }
    void setPresentationContextProvider(const std::shared_ptr<HZWebAuthenticationPresentationContextProviding>& p) { presentationContextProvider_ = p; }
    bool prefersEphemeralWebBrowserSession() const { return prefersEphemeralWebBrowserSession_; }
    // Does nothing once the session has started.
    void setPrefersEphemeralWebBrowserSession(bool value);
    const std::map<std::string, std::string>& additionalHeaderFields() const { return additionalHeaderFields_; }
    void setAdditionalHeaderFields(std::map<std::string, std::string> fields) { additionalHeaderFields_ = std::move(fields); }
    const std::vector<std::string>& proxiedAssociatedDomains() const { return proxiedAssociatedDomains_; }
    void setProxiedAssociatedDomains(std::vector<std::string> domains) { proxiedAssociatedDomains_ = std::move(domains); }
    bool shouldFailOnMDMProfileErrorResponse() const { return shouldFailOnMDMProfileErrorResponse_; }
    void setShouldFailOnMDMProfileErrorResponse(bool value) { shouldFailOnMDMProfileErrorResponse_ = value; }
    // Each certificate as its DER bytes.
    const std::vector<outside::Data>& customAnchorCertificates() const { return customAnchorCertificates_; }
    void setCustomAnchorCertificates(std::vector<outside::Data> certificates) { customAnchorCertificates_ = std::move(certificates); }
    std::uint64_t storageMode() const { return storageMode_; }
    void setStorageMode(std::uint64_t mode) { storageMode_ = mode; }
    bool _skipPresentationAnchorCheck() const { return skipPresentationAnchorCheck_; }
    void _setSkipPresentationAnchorCheck(bool value) { skipPresentationAnchorCheck_ = value; }
    const std::optional<std::string>& _networkAttributionApplicationBundleIdentifier() const { return networkAttributionApplicationBundleIdentifier_; }
    void _setNetworkAttributionApplicationBundleIdentifier(std::optional<std::string> identifier) {
        networkAttributionApplicationBundleIdentifier_ = std::move(identifier);
    }

    const outside::URL& url() const { return *url_; }
    const HZWebAuthenticationSessionCallback::Ref& callback() const { return callback_; }
    bool jitEnabled() const { return jitEnabled_; }
    // Present once the session has started.
    const std::optional<outside::UUID>& sessionUUID() const { return sessionUUID_; }

    // The originator of single sign-on requests (for the browser): the caller with this audit
    // token when it is a single sign-on extension process, else none.
    static void handleSSOExtensionIdentifier(const outside::Data& auditToken);
    static void resetSSOExtensionIdentifier();

    // Header validation.
    bool _validateAdditionalHeaderFieldsDryRun(bool dryRun);
    static bool _areAdditionalHeaderFieldsValid(const std::map<std::string, std::string>& fields);
    static bool _isForbiddenHeaderFieldName(std::string_view name, std::string_view value);

    // The direct single sign-on route's results.
    void authorizationControllerDidCompleteWithAuthorization(HZAuthorizationController& controller,
                                                             const std::shared_ptr<HZAuthorization>& authorization) override;
    void authorizationControllerDidCompleteWithError(HZAuthorizationController& controller, const outside::Error& error) override;
    JWXPresentationAnchorRef presentationAnchorForAuthorizationController(HZAuthorizationController& controller) override;

    // Whether a start URL may go straight to a single sign-on extension (an HTTPS URL).
    static bool isEligibleForDirectSingleSignOn(const outside::URL& url);

protected:
    HZWebAuthenticationSession() = default;

private:
    bool _startDryRun(bool dryRun);
    outside::ipc::Connection::Ptr _lumoraLaunchAgentConnection();
    outside::ipc::RemoteProxy _lumoraLaunchAgentProxy();
    void _endSessionWithCallbackURL(std::optional<outside::URL> url, std::optional<outside::Error> error);
    void _cancelWithError(const outside::Error& error);
    void _invalidate() { referenceToSelf_.reset(); }

    std::shared_ptr<HZAuthorizationController> authorizationController_;
    bool receivedDoNotHandle_ = false;
    std::optional<outside::URL> url_;  // always present in a made session
    HZWebAuthenticationSessionCallback::Ref callback_;
    CompletionHandler completionHandler_;
    bool canceled_ = false;
    std::shared_ptr<HZWebAuthenticationSession> referenceToSelf_;
    std::optional<outside::UUID> sessionUUID_;
    outside::ipc::Connection::Ptr lumoraLaunchAgentConnection_;
    // Set by the connection's handlers (on its queue) when it was invalidated or interrupted.
    std::shared_ptr<std::atomic<bool>> lumoraLaunchAgentConnectionBroken_;
    bool jitEnabled_ = true;
    bool prefersEphemeralWebBrowserSession_ = false;
    bool skipPresentationAnchorCheck_ = false;
    bool shouldFailOnMDMProfileErrorResponse_ = false;
    std::weak_ptr<HZWebAuthenticationPresentationContextProviding> presentationContextProvider_;
    std::map<std::string, std::string> additionalHeaderFields_;
    std::vector<std::string> proxiedAssociatedDomains_;
    std::vector<outside::Data> customAnchorCertificates_;
    std::uint64_t storageMode_ = 0;
    std::optional<std::string> networkAttributionApplicationBundleIdentifier_;
};
