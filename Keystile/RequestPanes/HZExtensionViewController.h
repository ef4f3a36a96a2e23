// Runs one request to a credential provider extension and watches it: either with the
// extension's interface (its view embedded in this controller's view, no time limit) or
// without it (nothing shown, guarded by a watchdog of 3 seconds, which may fire up to 0.2
// seconds late). A request without interface may be turned into one with interface when the
// extension says it needs the user.
//
// Subclasses do the concrete work: they start a request, send it on the extension's remote
// object once connected, and hear of its end through the hooks. Every state change and every
// hook runs on the main queue; the extension's callbacks arrive on other threads and move
// there first. The request start and the watchdog hold the controller until they have run, so
// a controller no caller keeps lives until its request without interface ends or times out.
//
// When the watchdog fires, the extension's process is ended unless the extension may be
// debugged: killed with signal 9 at once (the request host ends only the child it started for
// this request, and reaps it). The end then shows as an interrupted request.
#pragma once

#include <chrono>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "Keystile/Authorization/HZAuthorizationError.h"
#include "Keystile/RequestPanes/HZExtensionRemoteViewController.h"
#include "Keystile/RequestPanes/HZCredentialProviderExtensionHostContext.h"
#include "Outside/Base/Error.h"
#include "Outside/Base/Value.h"
#include "Outside/Desktop/Extension.h"
#include "Outside/Dispatch/Observable.h"
#include "Outside/Dispatch/Timer.h"
#include "Outside/UI/LayoutConstraint.h"

// The codes of provider extensions' errors the host acts on.
inline constexpr std::int64_t HZExtensionErrorCodeUserInteractionRequired = 100;
inline constexpr std::int64_t HZExtensionErrorCodeCredentialIdentityNotFound = 101;

class _HZExtensionViewController : public _HZCredentialProviderExtensionHostContextDelegate,
                                   public std::enable_shared_from_this<_HZExtensionViewController> {
public:
    using RemoteObject = std::shared_ptr<_HZCredentialProviderExtensionContextProtocol>;
    using ConnectionHandler = std::function<void(RemoteObject)>;
    using InstantiationHandler = std::function<void(std::optional<std::string> requestIdentifier,
                                                    std::shared_ptr<HZExtensionRemoteViewController> remoteViewController,
                                                    std::optional<outside::Error> error)>;

    static constexpr std::chrono::milliseconds kNonUIRequestTimeout{3000};
    static constexpr std::chrono::milliseconds kNonUIRequestTimeoutTolerance{200};

    // What the controller asks of the platform's extension machinery. The default is this
    // system's: requests run by the process's extension request host.
    struct Machinery {
        // Begins a request and makes the extension's remote view controller; the handler may
        // run on any thread.
        std::function<void(const outside::desktop::ExtensionPtr&, InstantiationHandler)> instantiateViewController;
        // The host context of a begun request, and the extension's remote object for it.
        std::function<std::shared_ptr<_HZCredentialProviderExtensionHostContext>(const outside::desktop::ExtensionPtr&,
                                                                                 const std::string& requestIdentifier)>
            hostContextForRequest;
        std::function<RemoteObject(const outside::desktop::ExtensionPtr&, const std::string& requestIdentifier)> remoteObjectForRequest;
        // Ends the process serving a request with signal 9.
        std::function<void(const outside::desktop::ExtensionPtr&, const std::string& requestIdentifier)> endExtensionProcess;

        static Machinery platform();
    };

    // The controller's own view: what it embeds, and the constraints it activated.
    struct View {
        std::vector<const void*> subviews;
        std::vector<outside::ui::LayoutConstraint> constraints;
    };

    static std::shared_ptr<_HZExtensionViewController> initWithExtension(outside::desktop::ExtensionPtr extension,
                                                                         Machinery machinery = Machinery::platform());
    ~_HZExtensionViewController() override;

    const outside::desktop::ExtensionPtr& extension() const { return extension_; }
    const outside::Value::Dictionary& userInfo() const { return userInfo_; }
    void setUserInfo(outside::Value::Dictionary userInfo) { userInfo_ = std::move(userInfo); }
    bool dismissOnBackground() const { return dismissOnBackground_; }
    void setDismissOnBackground(bool dismiss) { dismissOnBackground_ = dismiss; }
    const std::shared_ptr<HZExtensionRemoteViewController>& remoteViewController() const { return remoteViewController_; }
    // Counts the remote view controllers set, so that a view showing the controller's view is
    // drawn again when the extension's view arrives.
    outside::Observable<std::uint64_t>& remoteViewControllerRevision() { return remoteViewControllerRevision_; }
    const std::shared_ptr<_HZCredentialProviderExtensionHostContext>& nonUIHostContext() const { return nonUIHostContext_; }
    bool allowRequestingUIFromNonUIRequest() const { return allowRequestingUIFromNonUIRequest_; }
    // The latest request without interface, once it has connected.
    const std::optional<std::string>& nonUIRequestIdentifier() const { return nonUIRequestIdentifier_; }
    // Whether the watchdog is armed.
    bool hasNonUIRequestTimer() const { return !nonUIRequestTimer_.expired(); }
    // How late the armed watchdog may fire; nothing when none is armed.
    std::optional<std::chrono::nanoseconds> nonUIRequestTimerTolerance() const {
        auto timer = nonUIRequestTimer_.lock();
        return timer ? std::optional(timer->tolerance()) : std::nullopt;
    }
    const View& view() const { return view_; }
    const std::vector<std::shared_ptr<HZExtensionRemoteViewController>>& childViewControllers() const { return children_; }

    void _beginRequestWithConnectionHandler(ConnectionHandler handler);
    void _beginNonUIRequestAllowingRequestingUI(bool allowRequestingUI, ConnectionHandler handler);

    // As host context delegate.
    void prepareToCancelRequestWithHostContext(_HZCredentialProviderExtensionHostContext& hostContext, outside::Error error,
                                               Completion completion) override;

    // Hooks for subclasses, on the main queue.
    virtual void _requestDidFailWithError(std::optional<outside::Error> error, Completion completion);
    virtual void _nonUIRequestDidRequireUserInteraction() {}
    virtual bool _shouldUseNonUIRequestTimer() const { return true; }

    // Internal steps, on the main queue.
    void _extensionRequestDidFinish(bool interrupted);
    void _setRemoteViewController(std::shared_ptr<HZExtensionRemoteViewController> remoteViewController);
    void _invalidateNonUIRequestTimerIfNeeded();
    void _nonUIRequestTimedOut();

protected:
    _HZExtensionViewController(outside::desktop::ExtensionPtr extension, Machinery machinery);
    const Machinery& machinery() const { return machinery_; }
    // Ends the extension's process serving the latest request that connected, with signal 9 at
    // once; nothing before any request connected.
    void endExtensionProcess();

private:
    void beginRequest(bool nonUI, ConnectionHandler handler);
    void requestConnected(bool nonUI, const std::optional<std::string>& requestIdentifier,
                          std::shared_ptr<HZExtensionRemoteViewController> remoteViewController,
                          const std::optional<outside::Error>& error, const ConnectionHandler& handler);

    outside::desktop::ExtensionPtr extension_;
    Machinery machinery_;
    outside::Value::Dictionary userInfo_;
    bool dismissOnBackground_ = false;
    std::shared_ptr<HZExtensionRemoteViewController> remoteViewController_;
    outside::Observable<std::uint64_t> remoteViewControllerRevision_{0};
    std::shared_ptr<_HZCredentialProviderExtensionHostContext> nonUIHostContext_;
    // The request the watchdog ends when it fires: the latest request without interface.
    std::optional<std::string> nonUIRequestIdentifier_;
    std::optional<std::string> latestRequestIdentifier_;
    // The watchdog fired before the request without interface connected; its failure is reported.
    bool nonUIRequestTimedOutUnconnected_ = false;
    // That request once it connected late: ended on arrival, its end not reported again.
    std::optional<std::string> abandonedRequestIdentifier_;
    // Owned by the main queue's set of armed watchdogs, as a run loop owns its timers; its
    // handler holds the controller until it fires or is invalidated.
    std::weak_ptr<outside::dispatch::Timer> nonUIRequestTimer_;
    bool allowRequestingUIFromNonUIRequest_ = false;
    View view_;
    std::vector<std::shared_ptr<HZExtensionRemoteViewController>> children_;
};
