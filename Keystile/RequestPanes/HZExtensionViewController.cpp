#include "Keystile/RequestPanes/HZExtensionViewController.h"

#include <mutex>
#include <set>

#include "Outside/Desktop/ExtensionRequestHost.h"
#include "Outside/Dispatch/Queue.h"
#include "Outside/Log/Enabled.h"
#include "Outside/Marrowin/Support/ErrorExtras.h"
#include "Outside/Marrowin/Support/KRTLog.h"
#include "Plinthor/ProviderExtensions/XJExtensionExtras.h"

using outside::dispatch::Queue;

namespace {

// The armed watchdogs, kept the way a run loop keeps its timers: a controller only points at
// its own, so a controller nobody else keeps lives until its watchdog fires or is stopped.
// Never destroyed: a request may end on another thread while the process exits.
std::mutex& watchdogsLock() {
    static auto* lock = new std::mutex;
    return *lock;
}

std::set<std::shared_ptr<outside::dispatch::Timer>>& armedWatchdogs() {
    static auto* timers = new std::set<std::shared_ptr<outside::dispatch::Timer>>;
    return *timers;
}

void disarm(const std::shared_ptr<outside::dispatch::Timer>& timer) {
    if (!timer) return;
    timer->cancel();
    std::lock_guard lock(watchdogsLock());
    armedWatchdogs().erase(timer);
}

bool entitlementIsTrue(const outside::Value::Dictionary& entitlements, const char* name) {
    auto it = entitlements.find(name);
    return it != entitlements.end() && it->second.asBool().value_or(false);
}

}  // namespace

std::shared_ptr<_HZExtensionViewController> _HZExtensionViewController::initWithExtension(outside::desktop::ExtensionPtr extension,
                                                                                         Machinery machinery) {
    return std::shared_ptr<_HZExtensionViewController>(new _HZExtensionViewController(std::move(extension), std::move(machinery)));
}

_HZExtensionViewController::_HZExtensionViewController(outside::desktop::ExtensionPtr extension, Machinery machinery)
    : extension_(std::move(extension)), machinery_(std::move(machinery)) {}

_HZExtensionViewController::~_HZExtensionViewController() {
    disarm(nonUIRequestTimer_.lock());
}

void _HZExtensionViewController::_beginRequestWithConnectionHandler(ConnectionHandler handler) {
    beginRequest(false, std::move(handler));
}

void _HZExtensionViewController::_beginNonUIRequestAllowingRequestingUI(bool allowRequestingUI, ConnectionHandler handler) {
    allowRequestingUIFromNonUIRequest_ = allowRequestingUI;
    beginRequest(true, std::move(handler));
}

void _HZExtensionViewController::beginRequest(bool nonUI, ConnectionHandler handler) {
    // The start and its main-queue step hold the controller; the finish handler does not.
    auto self = shared_from_this();
    std::weak_ptr<_HZExtensionViewController> weak = self;
    auto extension = extension_;
    if (machinery_.instantiateViewController) {
        machinery_.instantiateViewController(
            extension, [self, weak, extension, nonUI, handler = std::move(handler)](
                           std::optional<std::string> requestIdentifier,
                           std::shared_ptr<HZExtensionRemoteViewController> remoteViewController, std::optional<outside::Error> error) {
                if (requestIdentifier) {
                    _xj_addHandlerForRequestIdentifier(extension, *requestIdentifier, [weak, id = *requestIdentifier](bool interrupted) {
                        Queue::main()->async([weak, interrupted, id] {
                            auto controller = weak.lock();
                            // A request given up before it connected was already reported.
                            if (controller && controller->abandonedRequestIdentifier_ != id) controller->_extensionRequestDidFinish(interrupted);
                        });
                    });
                }
                Queue::main()->async([self, nonUI, requestIdentifier, remoteViewController, error, handler] {
                    self->requestConnected(nonUI, requestIdentifier, remoteViewController, error, handler);
                });
            });
    } else {
        Queue::main()->async([self, nonUI, handler = std::move(handler)] {
            self->requestConnected(nonUI, std::nullopt, nullptr,
                                   outside::Error::withDescription(std::string(HZExtensionErrorDomain), 0, "Extensions cannot be run here"), handler);
        });
    }
    if (nonUI) nonUIRequestTimedOutUnconnected_ = false;
    if (nonUI && _shouldUseNonUIRequestTimer()) {
        disarm(nonUIRequestTimer_.lock());
        auto timer = outside::dispatch::Timer::make(Queue::main(), kNonUIRequestTimeout, false, [self] { self->_nonUIRequestTimedOut(); });
        timer->setTolerance(kNonUIRequestTimeoutTolerance);
        {
            std::lock_guard lock(watchdogsLock());
            armedWatchdogs().insert(timer);
        }
        nonUIRequestTimer_ = timer;
    }
}

void _HZExtensionViewController::requestConnected(bool nonUI, const std::optional<std::string>& requestIdentifier,
                                                  std::shared_ptr<HZExtensionRemoteViewController> remoteViewController,
                                                  const std::optional<outside::Error>& error, const ConnectionHandler& handler) {
    if (nonUI && std::exchange(nonUIRequestTimedOutUnconnected_, false)) {
        // The watchdog gave up on this request before it connected and reported its failure:
        // an extension that turns up late is ended and never handed the request.
        if (requestIdentifier) {
            abandonedRequestIdentifier_ = requestIdentifier;
            if (machinery_.endExtensionProcess) machinery_.endExtensionProcess(extension_, *requestIdentifier);
        }
        return;
    }
    if (requestIdentifier) latestRequestIdentifier_ = requestIdentifier;
    if (nonUI && requestIdentifier) nonUIRequestIdentifier_ = requestIdentifier;
    if (error || !remoteViewController || !requestIdentifier) {
        const auto& log = KRTOSLogCredentialProviderExtension();
        if (outside::log::isEnabled(log, outside::log::Level::Error))
            log.error("Failed to get remote view controller: {}",
                      {outside::log::Pub(error ? lumora_privacyPreservingDescription(*error) : std::string("(null)"))});
        // A request without an interface fails with no error value: the error is only logged.
        // The delegates still tell it from a success, which always carries a credential.
        _requestDidFailWithError(nonUI ? std::nullopt : error, nullptr);
        return;
    }
    std::shared_ptr<_HZCredentialProviderExtensionHostContext> hostContext;
    if (machinery_.hostContextForRequest) hostContext = machinery_.hostContextForRequest(extension_, *requestIdentifier);
    if (hostContext) hostContext->setDelegate(std::static_pointer_cast<_HZCredentialProviderExtensionHostContextDelegate>(shared_from_this()));
    if (nonUI) nonUIHostContext_ = hostContext;
    RemoteObject remote;
    if (machinery_.remoteObjectForRequest) remote = machinery_.remoteObjectForRequest(extension_, *requestIdentifier);
    if (handler) handler(remote);
    if (!nonUI) _setRemoteViewController(std::move(remoteViewController));
}

void _HZExtensionViewController::_setRemoteViewController(std::shared_ptr<HZExtensionRemoteViewController> remoteViewController) {
    if (!remoteViewController) return;
    remoteViewController_ = remoteViewController;
    auto& remoteView = remoteViewController->view();
    remoteView.translatesAutoresizingMaskIntoConstraints = false;
    view_.subviews.push_back(&remoteView);
    children_.push_back(remoteViewController);
    using outside::ui::LayoutAnchor;
    using outside::ui::LayoutAttribute;
    for (auto attribute : {LayoutAttribute::left, LayoutAttribute::top, LayoutAttribute::right, LayoutAttribute::bottom}) {
        view_.constraints.push_back(LayoutAnchor{&remoteView, attribute}.constraintEqualToAnchor(LayoutAnchor{&view_, attribute}));
    }
    remoteViewControllerRevision_.set(remoteViewControllerRevision_.get() + 1);
}

void _HZExtensionViewController::_requestDidFailWithError(std::optional<outside::Error>, Completion) {}

void _HZExtensionViewController::_extensionRequestDidFinish(bool interrupted) {
    _invalidateNonUIRequestTimerIfNeeded();
    if (!interrupted) return;  // a completion or a cancellation came through the host context first
    _requestDidFailWithError(outside::Error(outside::desktop::kGeneralErrorDomain, outside::desktop::kConnectionInterruptedErrorCode), nullptr);
}

void _HZExtensionViewController::_invalidateNonUIRequestTimerIfNeeded() {
    // Cancelling releases the timer's hold on this controller.
    disarm(nonUIRequestTimer_.lock());
    nonUIRequestTimer_.reset();
}

void _HZExtensionViewController::_nonUIRequestTimedOut() {
    // The timer's hold ends here; keep the controller to the end of this step.
    auto self = shared_from_this();
    _invalidateNonUIRequestTimerIfNeeded();
    const auto& entitlements = extension_ ? extension_->entitlements() : outside::Value::Dictionary{};
    if (entitlementIsTrue(entitlements, "get-task-allow") || entitlementIsTrue(entitlements, "com.zantic.security.get-task-allow")) {
        KRTOSLogCredentialProviderExtension().error("Extension would ordinarily be killed due to timeout, but is kept alive for debugging");
        return;
    }
    KRTOSLogCredentialProviderExtension().error("Killing extension due to timeout during non-UI request");
    if (!nonUIRequestIdentifier_) {
        // Not connected yet: there is no process to end, so no interruption would ever report
        // the failure. The request ends here with the error an ended extension gives, and the
        // connection, should it still come, is ended on arrival.
        nonUIRequestTimedOutUnconnected_ = true;
        _requestDidFailWithError(outside::Error(outside::desktop::kGeneralErrorDomain, outside::desktop::kConnectionInterruptedErrorCode), nullptr);
        return;
    }
    if (machinery_.endExtensionProcess) machinery_.endExtensionProcess(extension_, *nonUIRequestIdentifier_);
}

void _HZExtensionViewController::endExtensionProcess() {
    if (latestRequestIdentifier_ && machinery_.endExtensionProcess) machinery_.endExtensionProcess(extension_, *latestRequestIdentifier_);
}

void _HZExtensionViewController::prepareToCancelRequestWithHostContext(_HZCredentialProviderExtensionHostContext& hostContext,
                                                                       outside::Error error, Completion completion) {
    auto self = shared_from_this();
    auto context = hostContext.shared_from_this();
    Queue::main()->async([self, context, error = std::move(error), completion = std::move(completion)] {
        self->_invalidateNonUIRequestTimerIfNeeded();
        if (self->nonUIHostContext_ && self->nonUIHostContext_ == context &&
            error.is(HZExtensionErrorDomain, HZExtensionErrorCodeUserInteractionRequired) && self->allowRequestingUIFromNonUIRequest_) {
            KRTOSLogCredentialProviderExtension().notice("Extension requires user interaction - re-running with UI");
            if (completion) completion();
            self->_nonUIRequestDidRequireUserInteraction();
            return;
        }
        self->_requestDidFailWithError(error, completion);
    });
}
