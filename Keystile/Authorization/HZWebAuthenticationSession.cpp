#include "Keystile/Authorization/HZWebAuthenticationSession.h"

#include <array>
#include <charconv>
#include <cstring>
#include <stdexcept>

#include "Keystile/Authorization/HZApplicationCompatibility.h"
#include "Keystile/Authorization/HZAuthorizationError.h"
#include "Keystile/Authorization/HZAuthorizationLog.h"
#include "Keystile/Authorization/HZAuthorizationProviderExtensionLoginManager.h"
#include "Keystile/Authorization/HZAuthorizationSingleSignOnCredential.h"
#include "Keystile/Authorization/HZAuthorizationSingleSignOnProvider.h"
#include "Keystile/WebAuthenticationSession/HZWebAuthenticationSessionProtocols.h"
#include "Outside/Base/AsciiCase.h"
#include "Outside/Desktop/ApplicationRegistry.h"
#include "Outside/Dispatch/Queue.h"
#include "Outside/IPC/ArchivedArguments.h"
#include "Outside/Marrowin/Passkeys/KRTKeystileAgentProxy.h"
#include "Outside/Marrowin/Support/ErrorExtras.h"
#include "Outside/Marrowin/Support/KRTApplicationIdentifier.h"

using outside::log::Pub;

namespace {

const outside::log::Handle& sessionLog() {
    static const outside::log::Handle handle("com.zantic.Keystile", "WebAuthenticationSession");
    return handle;
}

constexpr const char* kInvalidSchemeMessage =
    "The provided scheme is not valid. A scheme should not include special characters such as \":\" or \"/\".";
constexpr const char* kNoPresentationContextMessage =
    "Cannot start HZWebAuthenticationSession without providing presentation context. Set presentationContextProvider before "
    "calling -start.";

// Apps built against the desktop interface of 11.3 or later get the scheme check as an exception;
// an app whose record cannot be read counts as current.
bool isBuiltAgainstSchemeCheckingInterface() {
    auto record = HZApplicationCompatibility::lookup();
    if (!record.ok() || record->sdkVersion.empty()) return true;
    int major = 0, minor = 0;
    const auto& v = record->sdkVersion;
    const char* end = v.data() + v.size();
    auto [afterMajor, majorError] = std::from_chars(v.data(), end, major);
    if (majorError != std::errc()) return true;
    if (afterMajor < end && *afterMajor == '.') std::from_chars(afterMajor + 1, end, minor);
    return major > 11 || (major == 11 && minor >= 3);
}

// The running program's bundle identifier, from the application registry's record of its
// executable; none for a program the registry does not describe.
std::optional<std::string> mainBundleIdentifier() {
    auto record = outside::desktop::ApplicationRegistry::recordOfRunningProgram();
    if (!record || record->isPlaceholder) return std::nullopt;
    return record->bundleIdentifier;
}

constexpr std::array<std::string_view, 24> kForbiddenHeaderNames = {
    "Accept-Charset", "Accept-Encoding", "Access-Control-Request-Headers", "Access-Control-Request-Method",
    "Connection", "Content-Length", "Cookie", "Cookie2", "Date", "DNT", "Expect", "Host", "Keep-Alive", "Origin",
    "Referer", "Set-Cookie", "TE", "Trailer", "Transfer-Encoding", "Upgrade", "Via", "X-HTTP-Method",
    "X-HTTP-Method-Override", "X-Method-Override"};

}  // namespace

std::shared_ptr<HZWebAuthenticationSession> HZWebAuthenticationSession::make(
    outside::URL url, HZWebAuthenticationSessionCallback::Ref callback, bool usingEphemeralSession, bool jitEnabled,
    CompletionHandler completionHandler) {
    if (!callback) callback = HZWebAuthenticationSessionCallback::callbackWithCustomScheme({});
    if (const auto& scheme = callback->customScheme(); scheme && scheme->find_first_of(":/") != std::string::npos) {
        sessionLog().error(kInvalidSchemeMessage);
        if (isBuiltAgainstSchemeCheckingInterface()) throw std::invalid_argument(kInvalidSchemeMessage);
    }
    std::shared_ptr<HZWebAuthenticationSession> session(new HZWebAuthenticationSession());
    session->url_ = std::move(url);
    session->callback_ = std::move(callback);
    session->prefersEphemeralWebBrowserSession_ = usingEphemeralSession;
    session->jitEnabled_ = jitEnabled;
    // The wrapper holds the session weakly: it lets the session go, then tells the app.
    std::weak_ptr<HZWebAuthenticationSession> weak = session;
    // No program here is a mobile-platform app running on the desktop, so the app's handler
    // always runs at once on the calling thread, never behind the main queue.
    session->completionHandler_ = [weak, handler = std::move(completionHandler)](std::optional<outside::URL> callbackURL,
                                                                                 std::optional<outside::Error> error) {
        if (auto self = weak.lock()) self->_invalidate();
        if (handler) handler(std::move(callbackURL), std::move(error));
    };
    return session;
}

std::shared_ptr<HZWebAuthenticationSession> HZWebAuthenticationSession::makeWithCallbackURLScheme(
    outside::URL url, std::optional<std::string> callbackURLScheme, bool usingEphemeralSession, bool jitEnabled,
    CompletionHandler completionHandler) {
    auto callback = HZWebAuthenticationSessionCallback::_initWithCustomScheme(std::move(callbackURLScheme), std::nullopt, std::nullopt, std::nullopt);
    return make(std::move(url), std::move(callback), usingEphemeralSession, jitEnabled, std::move(completionHandler));
}

HZWebAuthenticationSession::~HZWebAuthenticationSession() {
    if (lumoraLaunchAgentConnection_) lumoraLaunchAgentConnection_->invalidate();
}

void HZWebAuthenticationSession::setPrefersEphemeralWebBrowserSession(bool value) {
    if (sessionUUID_) return;
    prefersEphemeralWebBrowserSession_ = value;
}

bool HZWebAuthenticationSession::isEligibleForDirectSingleSignOn(const outside::URL& url) {
    return outside::asciiLowercase(url.scheme()) == "https" && url.host().has_value();
}

bool HZWebAuthenticationSession::_startDryRun(bool dryRun) {
    if (canceled_ || sessionUUID_) return false;
    auto provider = presentationContextProvider();
    JWXPresentationAnchorRef anchor = provider ? provider->presentationAnchorForWebAuthenticationSession(*this) : nullptr;
    if (!anchor && !skipPresentationAnchorCheck_) {
        outside::Error error(std::string(HZWebAuthenticationSessionErrorDomain), HZWebAuthenticationSessionErrorCodePresentationContextNotProvided,
                             {{std::string(outside::ErrorKey::debugDescription), outside::Value(kNoPresentationContextMessage)}});
        if (dryRun) return false;
        const auto identifier = mainBundleIdentifier();
        if (identifier && identifier->starts_with("com.zantic.")) {
            sessionLog().error("{} Please adopt the current interface and provide a presentation context.", {Pub(kNoPresentationContextMessage)});
        } else {
            _cancelWithError(error);
            return false;
        }
    }
    if (!_validateAdditionalHeaderFieldsDryRun(dryRun)) return false;

    HZAuthorizationSingleSignOnProvider singleSignOn(*url_);
    if (!receivedDoNotHandle_ && isEligibleForDirectSingleSignOn(*url_) && singleSignOn.canPerformAuthorization()) {
        if (dryRun) return true;
        sessionLog().notice("Sending request direct to SSO extension.");
        referenceToSelf_ = shared_from_this();
        sessionUUID_ = outside::UUID::random();
        auto request = singleSignOn.createRequest();
        request->setRequestedOperation(std::string(HZAuthorizationProviderAuthorizationOperationDirectRequest));
        authorizationController_ = HZAuthorizationController::make({request});
        authorizationController_->setDelegate(shared_from_this());
        authorizationController_->setPresentationContextProvider(shared_from_this());
        authorizationController_->performRequests();
        return true;
    }

    auto proxy = _lumoraLaunchAgentProxy();
    if (dryRun || !proxy) return static_cast<bool>(proxy);
    // A callback that cannot be archived is never handed on: the start fails with that error,
    // as any start that is refused does, rather than report a request that was not sent.
    auto callbackArchive = outside::ipc::archiveArgument(*callback_);
    if (!callbackArchive) {
        _cancelWithError(callbackArchive.error());
        return false;
    }
    referenceToSelf_ = shared_from_this();
    sessionUUID_ = outside::UUID::random();
    outside::Value::Dictionary headers;
    for (const auto& [name, value] : additionalHeaderFields_) headers[name] = outside::Value(value);
    outside::Value::Array certificates;
    for (const auto& certificate : customAnchorCertificates_) certificates.emplace_back(certificate);
    auto self = shared_from_this();  // the reply holds the session until it comes
    proxy.call(_LumoraLaunchAgentProtocol::beginAuthenticationSession,
               {outside::Value(sessionUUID_->uuidString()), outside::Value(url_->absoluteString()), *callbackArchive,
                outside::Value(prefersEphemeralWebBrowserSession_), outside::Value(jitEnabled_), outside::Value(std::move(headers)),
                outside::Value(std::move(certificates)), outside::Value(shouldFailOnMDMProfileErrorResponse_)},
               [self](outside::Value::Array reply) {
                   std::optional<outside::URL> callbackURL;
                   std::optional<outside::Error> error;
                   if (!reply.empty() && reply[0].asString()) callbackURL = outside::URL::parse(*reply[0].asString());
                   if (reply.size() > 1 && reply[1].asError()) error = *reply[1].asError();
                   if (error && (error->domain == HZAuthenticationSessionRequestServerErrorDomain ||
                                 error->domain == HZAuthenticationSessionControllerErrorDomain)) {
                       error = outside::Error(std::string(HZWebAuthenticationSessionErrorDomain), error->code, error->userInfo);
                   }
                   self->_endSessionWithCallbackURL(std::move(callbackURL), std::move(error));
               });
    return true;
}

outside::ipc::Connection::Ptr HZWebAuthenticationSession::_lumoraLaunchAgentConnection() {
    // A connection its handlers marked broken is let go here, on the app's thread: that needs
    // no main loop, and the stored connection is only ever touched from that thread.
    if (lumoraLaunchAgentConnection_ && !lumoraLaunchAgentConnectionBroken_->load()) return lumoraLaunchAgentConnection_;
    if (lumoraLaunchAgentConnection_) lumoraLaunchAgentConnection_->invalidate();
    auto connection = outside::ipc::Connection::makeForService(_LumoraLaunchAgentProtocol::serviceName);
    auto broken = std::make_shared<std::atomic<bool>>(false);
    auto forget = [broken] { broken->store(true); };
    connection->setInvalidationHandler(forget);
    connection->setInterruptionHandler(forget);
    connection->setRemoteObjectInterface(_LumoraLaunchAgentProtocol::interface());
    connection->resume();
    lumoraLaunchAgentConnection_ = connection;
    lumoraLaunchAgentConnectionBroken_ = std::move(broken);
    return connection;
}

outside::ipc::RemoteProxy HZWebAuthenticationSession::_lumoraLaunchAgentProxy() {
    std::weak_ptr<HZWebAuthenticationSession> weak = weak_from_this();
    return _lumoraLaunchAgentConnection()->remoteObjectProxyWithErrorHandler([weak](const outside::Error& error) {
        if (auto self = weak.lock()) self->_endSessionWithCallbackURL(std::nullopt, error);
    });
}

void HZWebAuthenticationSession::_endSessionWithCallbackURL(std::optional<outside::URL> url, std::optional<outside::Error> error) {
    auto handler = std::exchange(completionHandler_, nullptr);
    if (handler) handler(std::move(url), std::move(error));
}

void HZWebAuthenticationSession::_cancelWithError(const outside::Error& error) {
    if (completionHandler_) completionHandler_(std::nullopt, error);
    canceled_ = true;
}

void HZWebAuthenticationSession::cancel() {
    auto keep = shared_from_this();
    _invalidate();
    if (canceled_ || !sessionUUID_) return;
    if (auto proxy = _lumoraLaunchAgentProxy()) {
        proxy.call(_LumoraLaunchAgentProtocol::cancelAuthenticationSession, {outside::Value(sessionUUID_->uuidString())});
        canceled_ = true;
    }
}

bool HZWebAuthenticationSession::_validateAdditionalHeaderFieldsDryRun(bool dryRun) {
    if (_areAdditionalHeaderFieldsValid(additionalHeaderFields_)) return true;
    outside::Error error(std::string(HZWebAuthenticationSessionErrorDomain), HZWebAuthenticationSessionErrorCodeCanceledLogin,
                         {{std::string(outside::ErrorKey::localizedFailureReason), outside::Value("One or more provided headers are invalid.")}});
    sessionLog().error("Cannot start HZWebAuthenticationSession: {}", {Pub(lumora_privacyPreservingDescription(error))});
    if (!dryRun) _cancelWithError(error);
    return false;
}

bool HZWebAuthenticationSession::_areAdditionalHeaderFieldsValid(const std::map<std::string, std::string>& fields) {
    for (const auto& [name, value] : fields) {
        if (_isForbiddenHeaderFieldName(name, value)) return false;
    }
    return true;
}

bool HZWebAuthenticationSession::_isForbiddenHeaderFieldName(std::string_view name, std::string_view) {
    for (auto forbidden : kForbiddenHeaderNames) {
        if (outside::equalsIgnoringASCIICase(name, forbidden)) return true;
    }
    const auto lower = outside::asciiLowercase(name);
    return lower.starts_with("proxy-") || lower.starts_with("sec-");
}

void HZWebAuthenticationSession::authorizationControllerDidCompleteWithError(HZAuthorizationController&, const outside::Error& error) {
    authorizationController_.reset();
    if (error.is(HZAuthorizationErrorDomain, 1003)) {
        receivedDoNotHandle_ = true;
        sessionUUID_.reset();
        auto self = shared_from_this();
        outside::dispatch::Queue::main()->async([self] { self->_startDryRun(false); });
        return;
    }
    _endSessionWithCallbackURL(std::nullopt, error);
    _invalidate();
}

void HZWebAuthenticationSession::authorizationControllerDidCompleteWithAuthorization(HZAuthorizationController&,
                                                                                  const std::shared_ptr<HZAuthorization>& authorization) {
    authorizationController_.reset();
    auto keep = shared_from_this();
    auto credential = authorization ? std::dynamic_pointer_cast<HZAuthorizationSingleSignOnCredential>(authorization->credential()) : nullptr;
    const auto* response = credential && credential->authenticatedResponse() ? &*credential->authenticatedResponse() : nullptr;
    if (response && callback_->matchesURL(response->url)) {
        _endSessionWithCallbackURL(response->url, std::nullopt);
    } else {
        _endSessionWithCallbackURL(std::nullopt, outside::Error(std::string(HZAuthorizationErrorDomain), 1002));
    }
    _invalidate();
}

JWXPresentationAnchorRef HZWebAuthenticationSession::presentationAnchorForAuthorizationController(HZAuthorizationController&) {
    auto provider = presentationContextProvider();
    return provider ? provider->presentationAnchorForWebAuthenticationSession(*this) : nullptr;
}

void HZWebAuthenticationSession::handleSSOExtensionIdentifier(const outside::Data& auditToken) {
    auto& service = outside::singlesignon::Service::shared();
    // The token's eight words; the process is named by word 5. A token of another length names none.
    std::array<std::uint32_t, 8> words{};
    if (auditToken.size() == sizeof words) std::memcpy(words.data(), auditToken.data(), sizeof words);
    if (!service.isExtensionProcess(static_cast<pid_t>(words[5]))) return service.setOriginatorBundleIdentifier(std::nullopt);
    auto applicationIdentifier = KRTApplicationIdentifierFromAuditToken(words);
    if (!applicationIdentifier) return service.setOriginatorBundleIdentifier(std::nullopt);
    auto bundleIdentifier = lumora_bundleIdentifierFromApplicationIdentifier(*applicationIdentifier);
    service.setOriginatorBundleIdentifier(bundleIdentifier ? *bundleIdentifier : *applicationIdentifier);
}

void HZWebAuthenticationSession::resetSSOExtensionIdentifier() { outside::singlesignon::Service::shared().setOriginatorBundleIdentifier(std::nullopt); }
