/*
 * Routes an app's sign-on request to the first registered extension that serves its URL and brings
 * at most one answer per begun authorization back to the delegate on the main queue.
 * `beginAuthorizationWithParameters` looks up the registration, wraps the parameters in a
 * `ServiceRequest` and hands it to the extension on a serial queue. The extension, the deadline
 * and the destructors compete for the `answered` flag of the shared `Operation`; the first to set
 * it wins and later answers are dropped. The operation refers back to its authorization, extension
 * and request weakly, so that each can go away while an answer is pending.
 */
#include "Outside/SingleSignOn/SingleSignOnService.h"

#include <algorithm>
#include <atomic>

#include <unistd.h>

#include "Outside/Desktop/ApplicationRegistry.h"
#include "Outside/Dispatch/Queue.h"
#include "Outside/Log/Log.h"

namespace outside::singlesignon {

namespace {

const log::Handle& serviceLog() {
    static const log::Handle handle("com.zantic.SingleSignOn", "service");
    return handle;
}

const dispatch::QueuePtr& extensionQueue() {
    // One serial queue serves all extensions: a cancel queued after a begin runs after it, and an
    // extension that blocks in either call holds up the others.
    static const dispatch::QueuePtr queue = dispatch::Queue::makeSerial("com.zantic.SingleSignOn.extensions");
    return queue;
}

Error serviceError(ErrorCode code, std::string description) {
    return Error::withDescription(std::string(kErrorDomain), static_cast<std::int64_t>(code), std::move(description));
}

// Whether `url` is among those `served` stands for: same scheme, host and port, and a path
// that continues the served path at a segment boundary.
bool serves(const URL& served, const URL& url) {
    if (served.scheme() != url.scheme() || served.host() != url.host() || served.effectivePort() != url.effectivePort()) return false;
    const std::string& prefix = served.percentEncodedPath();
    const std::string& path = url.percentEncodedPath();
    // A served URL without a path, or with just "/", stands for the whole host.
    if (prefix.empty() || prefix == "/") return true;
    if (path.compare(0, prefix.size(), prefix) != 0) return false;
    // A served "/login" takes "/login" and "/login/step" but not "/loginpage". A served "/sso/"
    // takes "/sso/a" but not "/sso", which already failed the comparison above. The size test
    // comes first so that the index stays inside the path.
    return path.size() == prefix.size() || prefix.back() == '/' || path[prefix.size()] == '/';
}

}  // namespace

// What a begun authorization shares with the request its extension holds.
struct Authorization::Operation {
    // Weak because the authorization owns the operation; a strong pointer would keep both alive
    // for good.
    std::weak_ptr<Authorization> authorization;
    // The registration without its extension, which the operation holds weakly: the extension
    // holds the request, and the request the operation.
    ExtensionRegistration registration;
    std::weak_ptr<Extension> extension;
    bool userInteraction = true;
    // Goes from false to true once, through `exchange`, and is not set back.
    std::atomic<bool> answered{false};
    std::atomic<bool> presenting{false};
    // Weak because the request owns the operation. With a strong pointer the request's destructor,
    // which reports a missing answer, would not run.
    std::weak_ptr<AuthorizationRequest> request;

    // Hands the answer to the delegate on the main queue; false when one was given already.
    bool deliver(std::function<void(AuthorizationDelegate&, Authorization&)> answer) {
        // `exchange` returns the earlier value, so of two threads that answer at once just one
        // sees false and goes on.
        if (answered.exchange(true)) return false;
        // The authorization is held weakly until the block runs. If the app has let go of it by
        // then, the answer is dropped, although `deliver` returned true.
        dispatch::Queue::main()->async([weak = authorization, answer = std::move(answer)] {
            auto authorization = weak.lock();
            auto delegate = authorization ? authorization->delegate() : nullptr;
            if (delegate) answer(*delegate, *authorization);
        });
        return true;
    }

    // Tells the extension that nobody waits for its answer any more.
    void abandon() {
        // A request that nobody holds any more needs no cancelling. Otherwise the block keeps
        // request and extension alive until the cancel has run. Callers set `answered` beforehand,
        // so whatever the extension answers to the cancel is ignored.
        auto held = request.lock();
        auto strong = extension.lock();
        if (!held || !strong) return;
        extensionQueue()->async([strong, held] { strong->cancelAuthorization(held); });
    }
};

namespace {

// The request as the extension sees it. Its answering methods all go through `deliver`, so the
// first one counts and the rest do nothing; their closures own what they pass on, since they run
// later on the main queue. It must be owned by a `shared_ptr`, because presenting calls
// `shared_from_this`.
class ServiceRequest final : public AuthorizationRequest, public std::enable_shared_from_this<ServiceRequest> {
public:
    ServiceRequest(std::shared_ptr<Authorization::Operation> operation, AuthorizationParameters parameters, HTTPHeaderFields options)
        : operation_(std::move(operation)), parameters_(std::move(parameters)), options_(std::move(options)),
          caller_(desktop::ApplicationRegistry::recordOfRunningProgram()) {}

    // Runs when the last reference goes. An unanswered request then fails at once instead of
    // waiting for the deadline; after an answer or a timeout `deliver` returns false and nothing
    // is logged.
    ~ServiceRequest() override {
        if (operation_->deliver([](AuthorizationDelegate& d, Authorization& a) {
                d.authorizationDidCompleteWithError(a, serviceError(ErrorCode::ExtensionFailed, "The extension did not answer the request."));
            }))
            serviceLog().error("Extension {} let go of a request without answering", {log::Pub(operation_->registration.identifier)});
    }

    void doNotHandle() override {
        operation_->deliver([](AuthorizationDelegate& d, Authorization& a) { d.authorizationDidNotHandle(a); });
    }
    void cancel() override {
        operation_->deliver([](AuthorizationDelegate& d, Authorization& a) { d.authorizationDidCancel(a); });
    }
    void complete() override {
        operation_->deliver([](AuthorizationDelegate& d, Authorization& a) { d.authorizationDidComplete(a); });
    }
    void completeWithHTTPAuthorizationHeaders(HTTPHeaderFields headers) override {
        operation_->deliver([headers = std::move(headers)](AuthorizationDelegate& d, Authorization& a) {
            d.authorizationDidCompleteWithHTTPAuthorizationHeaders(a, headers);
        });
    }
    void completeWithHTTPResponse(URLResponse response, Data body) override {
        operation_->deliver([response = std::move(response), body = std::move(body)](AuthorizationDelegate& d, Authorization& a) {
            d.authorizationDidCompleteWithHTTPResponse(a, response, body);
        });
    }
    void completeWithError(Error error) override {
        operation_->deliver([error = std::move(error)](AuthorizationDelegate& d, Authorization& a) { d.authorizationDidCompleteWithError(a, error); });
    }
    void completeWithAuthorizationResult(std::shared_ptr<AuthorizationResult> result) override {
        // Copied now, so that later changes the extension makes to its result don't reach the
        // delegate. A null result becomes a default one.
        AuthorizationResult copy = result ? *result : AuthorizationResult{};
        operation_->deliver([copy = std::move(copy)](AuthorizationDelegate& d, Authorization& a) {
            d.authorizationDidCompleteWithAuthorizationResult(a, copy);
        });
    }

    void presentAuthorizationViewControllerWithCompletion(std::function<void(bool, std::optional<Error>)> completion) override {
        // These two refusals call `completion` directly on the caller's thread; the later outcomes
        // start from the main queue.
        if (operation_->answered) return completion(false, serviceError(ErrorCode::PresentationUnavailable, "The operation has ended."));
        if (!operation_->userInteraction)
            return completion(false, serviceError(ErrorCode::UserInteractionRequired, "The app does not allow user interaction."));
        dispatch::Queue::main()->async([self = shared_from_this(), completion = std::move(completion)]() mutable {
            auto& operation = *self->operation_;
            auto authorization = operation.authorization.lock();
            auto delegate = authorization ? authorization->delegate() : nullptr;
            auto extension = operation.extension.lock();
            // `answered` is tested again because an answer or the deadline may have come while
            // this block was queued. A non-null delegate implies a non-null authorization, so the
            // dereference after it holds.
            if (!delegate || !extension || !authorization->enableEmbeddedAuthorizationViewController() || operation.answered) {
                completion(false, serviceError(ErrorCode::PresentationUnavailable, "The app cannot show the extension's view."));
                return;
            }
            auto view = extension->authorizationView(self);
            delegate->presentAuthorizationViewController(
                *authorization, std::move(view),
                [operation = self->operation_, completion = std::move(completion)](bool shown, std::optional<Error> error) {
                    // Once a view is shown the user decides how long it takes.
                    if (shown) operation->presenting = true;
                    // `presenting` is set before the extension hears of the success, so the
                    // deadline is already off when it goes on. If the view was not shown, the
                    // deadline still applies.
                    completion(shown, std::move(error));
                });
        });
    }

    std::optional<URL> url() const override { return parameters_.url; }
    std::optional<std::string> requestedOperation() const override { return parameters_.operation; }
    std::optional<HTTPHeaderFields> httpHeaders() const override { return parameters_.httpHeaders; }
    std::optional<Data> httpBody() const override { return parameters_.httpBody; }
    // Read from the operation's own copy of the registration, so unregistering the extension later
    // doesn't change it.
    std::optional<std::string> realm() const override { return operation_->registration.realm; }
    std::optional<Value> extensionData() const override { return operation_->registration.extensionData; }
    std::optional<std::string> callerBundleIdentifier() const override {
        return caller_ ? std::optional<std::string>(caller_->bundleIdentifier) : std::nullopt;
    }
    std::optional<Value> authorizationOptions() const override {
        // Without any options the result is an empty dictionary, not an empty optional.
        Value::Dictionary options;
        for (const auto& [name, value] : options_) options[name] = Value(value);
        return Value(std::move(options));
    }
    std::optional<std::string> callerTeamIdentifier() const override { return caller_ ? caller_->teamIdentifier : std::nullopt; }
    std::optional<std::string> localizedCallerDisplayName() const override {
        return caller_ ? std::optional<std::string>(caller_->localizedName) : std::nullopt;
    }
    bool isCallerManaged() const override { return false; }
    // The caller's process and user ids, four bytes each, little-endian.
    std::optional<Data> auditTokenData() const override {
        // Eight bytes in all, process id first. Process 1234 (0x04D2) and user 501 (0x01F5) give
        // D2 04 00 00 F5 01 00 00. The ids are this process's own, as the caller runs in it.
        Data token;
        for (std::uint32_t id : {static_cast<std::uint32_t>(::getpid()), static_cast<std::uint32_t>(::getuid())})
            for (int shift = 0; shift < 32; shift += 8) token.push_back(static_cast<std::uint8_t>(id >> shift));
        return token;
    }
    bool userInteractionEnabled() const override { return operation_->userInteraction; }
    std::shared_ptr<devicelogin::LoginManager> loginManager() const override { return operation_->registration.loginManager; }

private:
    std::shared_ptr<Authorization::Operation> operation_;
    AuthorizationParameters parameters_;
    HTTPHeaderFields options_;
    std::optional<desktop::BundleRecord> caller_;
};

}  // namespace

Service& Service::shared() {
    static auto* service = new Service;  // extensions may be used from static destructors
    return *service;
}

std::uint64_t Service::registerExtension(ExtensionRegistration registration) {
    std::lock_guard lock(mutex_);
    // Tokens count up and are not handed out again, so unregistering with an old token can't
    // remove a newer registration.
    const auto token = nextToken_++;
    registrations_.emplace_back(token, std::move(registration));
    return token;
}

void Service::unregisterExtension(std::uint64_t token) {
    std::lock_guard lock(mutex_);
    // An unknown token removes nothing. Operations already begun keep their copy of the
    // registration but hold the extension weakly, so they don't keep it alive after this.
    std::erase_if(registrations_, [&](const auto& r) { return r.first == token; });
}

bool Service::isExtensionProcess(pid_t pid) const {
    std::lock_guard lock(mutex_);
    // Extensions run inside this process, so just its own id can match, and just while something
    // is registered.
    return pid != 0 && pid == ::getpid() && !registrations_.empty();
}

void Service::setOriginatorBundleIdentifier(std::optional<std::string> bundleIdentifier) {
    std::lock_guard lock(mutex_);
    originatorBundleIdentifier_ = std::move(bundleIdentifier);
}

std::optional<std::string> Service::originatorBundleIdentifier() const {
    std::lock_guard lock(mutex_);
    return originatorBundleIdentifier_;
}

// Registrations are tried in the order they were made, so the earlier of two that serve a URL
// wins. The returned copy holds the extension strongly and stays usable after the lock is
// released.
std::optional<ExtensionRegistration> Service::extensionFor(const URL& url, std::int64_t responseCode, bool useInternalExtensions) const {
    std::lock_guard lock(mutex_);
    for (const auto& [token, r] : registrations_) {
        if (!r.extension || (r.isInternal && !useInternalExtensions)) continue;
        // Code 0 means no response is at hand and skips this test; another code, such as 401, must
        // be listed by the registration.
        if (responseCode != 0 && std::find(r.responseCodes.begin(), r.responseCodes.end(), responseCode) == r.responseCodes.end()) continue;
        if (std::any_of(r.urls.begin(), r.urls.end(), [&](const URL& served) { return serves(served, url); })) return r;
    }
    return std::nullopt;
}

bool Service::canPerformAuthorization(const URL& url, std::int64_t responseCode, bool useInternalExtensions) const {
    // Tells how things stand at this moment; beginning an authorization looks the extension up
    // anew.
    return extensionFor(url, responseCode, useInternalExtensions).has_value();
}

// Shared ownership is required: beginning stores `weak_from_this()`, which would be empty for an
// object without a `shared_ptr`, and no answer would reach the delegate.
std::shared_ptr<Authorization> Authorization::make() { return std::shared_ptr<Authorization>(new Authorization()); }

Authorization::~Authorization() {
    // Claims the flag directly instead of calling `deliver`, since the weak pointer to this object
    // has expired and there is nobody left to tell. An extension still at work is asked to stop.
    if (operation_ && !operation_->answered.exchange(true)) operation_->abandon();
}

void Authorization::beginAuthorizationWithParameters(AuthorizationParameters parameters) {
    // The operation stays set after its answer, so an object serves for one authorization. A
    // second call gets its error outside `deliver` and leaves the first operation undisturbed.
    if (operation_) {
        auto delegate = delegate_.lock();
        dispatch::Queue::main()->async([weak = weak_from_this(), delegate] {
            if (auto self = weak.lock(); self && delegate)
                delegate->authorizationDidCompleteWithError(*self, serviceError(ErrorCode::AlreadyBegun, "The authorization has begun already."));
        });
        return;
    }
    operation_ = std::make_shared<Operation>();
    operation_->authorization = weak_from_this();
    // Copied at the start, so that a later change of the setting doesn't affect the running
    // operation.
    operation_->userInteraction = userInteraction_;
    auto registration = Service::shared().extensionFor(parameters.url, 0, parameters.useInternalExtensions);
    if (!registration) {
        operation_->deliver([](AuthorizationDelegate& d, Authorization& a) { d.authorizationDidNotHandle(a); });
        return;
    }
    // Taken out before the registration is stored below; the operation would otherwise own the
    // extension and close the ownership circle.
    auto extension = std::move(registration->extension);
    operation_->extension = extension;
    operation_->registration = std::move(*registration);
    serviceLog().info("Handing a request for {} to {}", {log::Pub(parameters.url.absoluteString()), log::Pub(operation_->registration.identifier)});
    // Moves the parameters away, so the lookup and the log line that read their URL have to come
    // first.
    auto request = std::make_shared<ServiceRequest>(operation_, std::move(parameters), options_);
    operation_->request = request;
    // The deadline holds while the extension's view is not shown.
    dispatch::Queue::main()->after(kAnswerDeadline, [weak = std::weak_ptr<Operation>(operation_)] {
        auto operation = weak.lock();
        // The timer fires once and is not set again, so a view shown by now leaves the operation
        // without a time limit. The weak pointer keeps a waiting timer from holding a finished
        // operation.
        if (!operation || operation->presenting) return;
        // The extension is cancelled just when the timeout won; if an answer came first, `deliver`
        // returns false and the request is left alone.
        if (operation->deliver([](AuthorizationDelegate& d, Authorization& a) {
                d.authorizationDidCompleteWithError(a, serviceError(ErrorCode::ExtensionTimedOut, "The extension did not answer in time."));
            }))
            operation->abandon();
    });
    // The block gives up its reference to the request when it ends. An extension that wants to
    // answer later must keep the request itself, or the destructor reports `ExtensionFailed`.
    extensionQueue()->async([extension = std::move(extension), request = std::move(request)] {
        extension->beginAuthorization(request);
    });
}

}  // namespace outside::singlesignon
