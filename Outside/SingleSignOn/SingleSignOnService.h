// The single sign-on extension service: extensions that an organisation installs register
// for the identity provider URLs they serve; an app begins an authorization for a URL, the
// service hands the request to the extension registered for it, and the extension's answer
// reaches the app's delegate. Without an extension for the URL the delegate hears "did not
// handle". An extension may ask to show its own view: the service lets the app's delegate
// present it when the app allows user interaction and an embedded view (it has no windows of
// its own), and refuses otherwise.
//
// Extensions are registered in this process (the host that loads them, or a test).
//
// The delegate hears exactly one answer, on the main queue. The service waits for an
// extension's answer while the extension's view is not shown for at most kAnswerDeadline;
// after that, or when the extension lets go of the request unanswered, the answer is an
// error (ExtensionTimedOut, ExtensionFailed). Letting go of the authorization object abandons
// the operation: the extension is told (cancelAuthorization) and nobody hears its answer.
//
// Thread-safe; Authorization objects are used from the main queue.
#pragma once

#include <chrono>
#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>
#include <sys/types.h>
#include <vector>

#include "Outside/Base/Error.h"
#include "Outside/Base/URL.h"
#include "Outside/Base/URLSession.h"
#include "Outside/Base/Value.h"
#include "Outside/DeviceLogin/DeviceLoginService.h"
#include "Outside/UI/UI.h"

namespace outside::singlesignon {

inline constexpr std::string_view kErrorDomain = "com.zantic.SingleSignOn.Error";
enum class ErrorCode : std::int64_t {
    ExtensionFailed = -1,           // the extension let go of the request without answering
    AlreadyBegun = -2,              // an authorization object begins once
    PresentationUnavailable = -3,   // the app allows no embedded view, or has gone
    ExtensionTimedOut = -4,         // no answer within kAnswerDeadline
    UserInteractionRequired = -12,  // the extension needs the user, who may not be asked
};
inline constexpr std::chrono::seconds kAnswerDeadline{60};

struct AuthorizationParameters {
    std::optional<std::string> operation;
    URL url;
    HTTPHeaderFields httpHeaders;
    Data httpBody;
    bool useInternalExtensions = false;
};

struct AuthorizationResult {
    std::optional<HTTPHeaderFields> httpAuthorizationHeaders;
    std::optional<URLResponse> httpResponse;
    std::optional<Data> httpBody;
    std::vector<Value> privateKeys;
};

// A request as an extension receives it. Only its first answer counts.
class AuthorizationRequest {
public:
    virtual ~AuthorizationRequest() = default;
    virtual void doNotHandle() = 0;
    virtual void cancel() = 0;
    virtual void complete() = 0;
    virtual void completeWithHTTPAuthorizationHeaders(HTTPHeaderFields headers) = 0;
    virtual void completeWithHTTPResponse(URLResponse response, Data body) = 0;
    virtual void completeWithError(Error error) = 0;
    virtual void completeWithAuthorizationResult(std::shared_ptr<AuthorizationResult> result) = 0;
    virtual void presentAuthorizationViewControllerWithCompletion(std::function<void(bool, std::optional<Error>)> completion) = 0;

    virtual std::optional<URL> url() const = 0;
    virtual std::optional<std::string> requestedOperation() const = 0;
    virtual std::optional<HTTPHeaderFields> httpHeaders() const = 0;
    virtual std::optional<Data> httpBody() const = 0;
    virtual std::optional<std::string> realm() const = 0;
    virtual std::optional<Value> extensionData() const = 0;
    virtual std::optional<std::string> callerBundleIdentifier() const = 0;
    virtual std::optional<Value> authorizationOptions() const = 0;
    virtual std::optional<std::string> callerTeamIdentifier() const = 0;
    virtual std::optional<std::string> localizedCallerDisplayName() const = 0;
    virtual bool isCallerManaged() const = 0;
    virtual std::optional<Data> auditTokenData() const = 0;
    virtual bool userInteractionEnabled() const = 0;
    virtual std::shared_ptr<devicelogin::LoginManager> loginManager() const = 0;
};

// What an extension implements. Requests arrive on the serial queue
// "com.zantic.SingleSignOn.extensions"; the extension may answer from any thread.
class Extension {
public:
    virtual ~Extension() = default;
    virtual void beginAuthorization(const std::shared_ptr<AuthorizationRequest>& request) = 0;
    // The app let go of the operation before the extension answered.
    virtual void cancelAuthorization(const std::shared_ptr<AuthorizationRequest>&) {}
    // The view shown when the extension asks to present its interface.
    virtual ui::Element authorizationView(const std::shared_ptr<AuthorizationRequest>& request) = 0;
};

struct ExtensionRegistration {
    std::string identifier;  // the extension's bundle identifier
    // The identity provider URLs it serves: a request's URL is served when it has the same
    // scheme, host and port as one of them and its path continues that one's path at a "/".
    std::vector<URL> urls;
    // HTTP response codes it handles besides 0 (a request not made for a response).
    std::vector<std::int64_t> responseCodes;
    // One of the service's own extensions: used only when a request asks for those.
    bool isInternal = false;
    std::optional<std::string> realm;
    std::optional<Value> extensionData;
    // Its device-login manager, when it also does device login.
    std::shared_ptr<devicelogin::LoginManager> loginManager;
    std::shared_ptr<Extension> extension;
};

class Service {
public:
    static Service& shared();

    // The token takes the registration back. A later registration for the same URL comes
    // after earlier ones.
    std::uint64_t registerExtension(ExtensionRegistration registration);
    void unregisterExtension(std::uint64_t token);
    bool canPerformAuthorization(const URL& url, std::int64_t responseCode, bool useInternalExtensions) const;
    std::optional<ExtensionRegistration> extensionFor(const URL& url, std::int64_t responseCode, bool useInternalExtensions) const;

    // Whether the process `pid` is one this service's extensions run in. Extensions run in the
    // process that registered them, so that is this process while it holds a registration.
    bool isExtensionProcess(pid_t pid) const;
    // The bundle identifier of the app on whose behalf an extension process is acting (set by
    // the browser while it loads a page for such a process); none when cleared.
    void setOriginatorBundleIdentifier(std::optional<std::string> bundleIdentifier);
    std::optional<std::string> originatorBundleIdentifier() const;

private:
    mutable std::mutex mutex_;
    std::optional<std::string> originatorBundleIdentifier_;
    std::uint64_t nextToken_ = 1;
    std::vector<std::pair<std::uint64_t, ExtensionRegistration>> registrations_;
};

class Authorization;

class AuthorizationDelegate {
public:
    virtual ~AuthorizationDelegate() = default;
    virtual void authorizationDidNotHandle(Authorization& authorization) = 0;
    virtual void authorizationDidCancel(Authorization& authorization) = 0;
    virtual void authorizationDidComplete(Authorization& authorization) = 0;
    virtual void authorizationDidCompleteWithHTTPAuthorizationHeaders(Authorization& authorization, const HTTPHeaderFields& headers) = 0;
    virtual void authorizationDidCompleteWithHTTPResponse(Authorization& authorization, const std::optional<URLResponse>& response,
                                                          const Data& body) = 0;
    virtual void authorizationDidCompleteWithAuthorizationResult(Authorization& authorization, const AuthorizationResult& result) = 0;
    virtual void authorizationDidCompleteWithError(Authorization& authorization, const Error& error) = 0;
    // Shows the extension's view; the completion says whether it is shown.
    virtual void presentAuthorizationViewController(Authorization& authorization, ui::Element view,
                                                    std::function<void(bool, std::optional<Error>)> completion) = 0;
};

// One operation of an app.
class Authorization : public std::enable_shared_from_this<Authorization> {
public:
    static std::shared_ptr<Authorization> make();
    ~Authorization();

    const HTTPHeaderFields& authorizationOptions() const { return options_; }
    void setAuthorizationOptions(HTTPHeaderFields options) { options_ = std::move(options); }
    bool enableUserInteraction() const { return userInteraction_; }
    void setEnableUserInteraction(bool enabled) { userInteraction_ = enabled; }
    std::shared_ptr<AuthorizationDelegate> delegate() const { return delegate_.lock(); }
    void setDelegate(const std::shared_ptr<AuthorizationDelegate>& delegate) { delegate_ = delegate; }
    bool enableEmbeddedAuthorizationViewController() const { return embedded_; }
    void setEnableEmbeddedAuthorizationViewController(bool enabled) { embedded_ = enabled; }

    // Looks for the extension and hands it the request; the answer comes to the delegate.
    void beginAuthorizationWithParameters(AuthorizationParameters parameters);

    struct Operation;

private:
    Authorization() = default;

    HTTPHeaderFields options_;
    bool userInteraction_ = true;
    bool embedded_ = false;
    std::weak_ptr<AuthorizationDelegate> delegate_;
    std::shared_ptr<Operation> operation_;
};

}  // namespace outside::singlesignon
