// The controller a view service process makes to show a credential request sheet for
// another application: an app that asked the authorization interface for a credential, the
// browser asking for a passkey from a nearby device, or an app exporting its credentials
// through the credential exchange.
//
// For an authorization it connects to the authentication agent, opens a listener of its
// own whose endpoint it hands the agent, and the agent connects back and drives the sheet
// through the presenter host protocol. The sheet is the password manager library's
// authorization panel ("VXAuthorizationViewController", bound by name the first time it is
// needed); the user's choice goes from the panel through this controller to the agent, and
// the agent's final credential or error to the host's completion, at most once. For an
// export it shows the password manager library's export sheet
// ("VXCredentialExchangeViewController", found among the loaded classes) and relays it to
// the agent's credential exchange service.
//
// Threads: starts, ends and the agent proxy are ordered on one serial queue
// ("com.zantic.Keystile.HZAuthorizationServiceViewController"); the panel, the export sheet,
// the queued error and the dismissal handler change only on the main queue.
#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "Keystile/RequestPanes/HZAuthorizationPanel.h"
#include "Keystile/RequestPanes/HZNavigationController.h"
#include "Keystile/RequestPanes/ViewService/HZExportViewController.h"
#include "Keystile/CredentialExchange/HZAgentCredentialExchangeListenerProxy.h"
#include "Outside/Base/Error.h"
#include "Outside/Dispatch/Queue.h"
#include "Outside/IPC/AuditToken.h"
#include "Outside/IPC/ExportedObject.h"
#include "Outside/IPC/Interface.h"
#include "Outside/IPC/Listener.h"
#include "Outside/Log/Log.h"
#include "Outside/Marrowin/Support/KRTApplicationIdentifier.h"
#include "Outside/Pinhallow/AgentTransport/JWXAgentProxy.h"
#include "Outside/Pinhallow/Presenter/JWXAuthorizationPresenterHost.h"

// Host to service; also what the service calls on the host's remote view controller proxy.
class KeystileHelperProtocol {
public:
    using AuthorizationCompletion = std::function<void(std::shared_ptr<const JWXCredentialProtocol>, std::optional<outside::Error>)>;
    virtual ~KeystileHelperProtocol() = default;
    virtual void beginAuthorizationOnEndpoint(const JWXListenerEndpoint& endpoint, AuthorizationCompletion completion) = 0;
    virtual void awaitSheetDismissalWithHandler(std::function<void()> handler) = 0;
    virtual void presentSheetForNearbyDevice(const KRTPasskeyAutoFillFromNearbyDeviceOptions& options, std::function<void()> completion) = 0;
    virtual void beginExportFlowOnEndpoint(const std::string& endpoint, std::function<void(std::optional<outside::Error>)> completion) = 0;
    virtual void cancelExportFlow() = 0;
    virtual void continueExportWithNegotiatedFormatVersion(const std::string& formatVersion) = 0;
};

// The host connection's selectors and its interface, the same in both directions.
namespace KeystileHelperSelector {
inline constexpr std::string_view beginAuthorization = "beginAuthorizationOnEndpoint:withCompletionHandler:";
inline constexpr std::string_view awaitSheetDismissal = "awaitSheetDismissalWithHandler:";
inline constexpr std::string_view presentSheetForNearbyDevice = "presentSheetForNearbyDevice:completionHandler:";
inline constexpr std::string_view beginExportFlow = "beginExportFlowOnEndpoint:withCompletionHandler:";
inline constexpr std::string_view cancelExportFlow = "cancelExportFlow";
inline constexpr std::string_view continueExport = "continueExportWithNegotiatedFormatVersion:";
}  // namespace KeystileHelperSelector

class KeystileHelperInterface {
public:
    // Made once. The endpoints travel as their identifiers, a nearby device's options as a
    // dictionary ("agentEndpoint", "operationUUID", "options"), a credential in a reply as its
    // keyed archive.
    static std::shared_ptr<const outside::ipc::Interface> ipcInterface();
};

// What the platform's view-service base class gives the controller: the host, running
// blocks on the main thread after the current event, and the host's remote proxy; and what
// it asks of its subclass: the interfaces of the host connection and the object it exports.
class HZViewServiceViewController : public HZViewController {
public:
    virtual outside::ipc::AuditToken hostAppAuditToken() const { return {}; }
    // The host's application identifier, from its audit token.
    virtual std::string hostApplicationIdentifier() const { return KRTApplicationIdentifierFromAuditToken(hostAppAuditToken()); }
    virtual void deferBlockOntoMainThread(std::function<void()> block) { outside::dispatch::Queue::main()->async(std::move(block)); }
    using RemoteProxyReply = std::function<void(std::optional<outside::Error>, std::shared_ptr<KeystileHelperProtocol>)>;
    virtual void remoteViewControllerProxy(RemoteProxyReply reply) {
        reply(outside::Error::withDescription("HZViewServiceErrorDomain", 1, "No host is connected."), nullptr);
    }

    // The interface the controller serves the host, the host's interface, and the object the
    // host's calls reach; none by default.
    virtual std::shared_ptr<const outside::ipc::Interface> exportedInterface() const { return nullptr; }
    virtual std::shared_ptr<const outside::ipc::Interface> remoteViewControllerInterface() const { return nullptr; }
    virtual std::shared_ptr<outside::ipc::ExportedObject> exportedObject() { return nullptr; }

    // Sheets: shown over this controller until dismissed.
    void presentViewControllerAsSheet(std::shared_ptr<HZViewController> sheet);
    void dismissViewController(const std::shared_ptr<HZViewController>& sheet);
    // Whether this controller presents `sheet` now.
    bool isPresenting(const std::shared_ptr<HZViewController>& sheet) const;
    const std::vector<std::shared_ptr<HZViewController>>& presentedSheets() const { return sheets_; }
    const std::vector<std::shared_ptr<HZViewController>>& childViewControllers() const { return children_; }
    void addChildViewController(std::shared_ptr<HZViewController> child);

    // The view is an empty plain view; what shows is always a sheet.
    outside::ui::Element body(outside::ui::Context& cx) const override;

private:
    std::vector<std::shared_ptr<HZViewController>> sheets_;
    std::vector<std::shared_ptr<HZViewController>> children_;
};

class HZAuthorizationServiceViewController : public HZViewServiceViewController,
                                             public HZExportViewControllerDelegate,
                                             public JWXAuthorizationPresenterHostProtocol,
                                             public HZAuthorizationViewControllerDelegate,
                                             public outside::ipc::ListenerDelegate,
                                             public JWXViewServiceProtocol,
                                             public KeystileHelperProtocol {
public:
    static constexpr const char* queueLabel = "com.zantic.Keystile.HZAuthorizationServiceViewController";
    static constexpr const char* activityName = "Authorization view service";
    static constexpr const char* panelClassName = "VXAuthorizationViewController";
    // The agent's listeners are named with this and the 32 hex digits of a new UUID: short, so
    // that the socket's path stays within the system's limit of 107 bytes in a runtime
    // directory of up to 70.
    static constexpr const char* listenerNamePrefix = "hzvs.";

    // How agent proxies and exchange proxies are made; tests replace them.
    using AgentProxyFactory =
        std::function<std::shared_ptr<JWXAgentProxy>(const JWXListenerEndpoint&, const outside::log::Activity&, std::function<void()> failureHandler)>;
    using ExchangeProxyFactory = std::function<std::shared_ptr<_HZAgentCredentialExchangeListenerProxy>(const std::string& endpoint)>;
    // Makes an anonymous listener for the agent (a service nobody can guess the name of), or the
    // error that kept it from being made.
    using ListenerFactory = std::function<outside::Result<std::shared_ptr<outside::ipc::Listener>>()>;

    static std::shared_ptr<HZAuthorizationServiceViewController> make();
    HZAuthorizationServiceViewController();

    AgentProxyFactory agentProxyFactory;
    ExchangeProxyFactory exchangeProxyFactory;
    ListenerFactory listenerFactory;

    // The view-service hooks: KeystileHelperProtocol both ways, this controller's calls
    // exported (a table over it that holds it weakly).
    std::shared_ptr<const outside::ipc::Interface> exportedInterface() const override { return KeystileHelperInterface::ipcInterface(); }
    std::shared_ptr<const outside::ipc::Interface> remoteViewControllerInterface() const override { return KeystileHelperInterface::ipcInterface(); }
    std::shared_ptr<outside::ipc::ExportedObject> exportedObject() override;

    // KeystileHelperProtocol.
    void beginAuthorizationOnEndpoint(const JWXListenerEndpoint& endpoint, AuthorizationCompletion completion) override;
    void awaitSheetDismissalWithHandler(std::function<void()> handler) override;
    void presentSheetForNearbyDevice(const KRTPasskeyAutoFillFromNearbyDeviceOptions& options, std::function<void()> completion) override;
    void beginExportFlowOnEndpoint(const std::string& endpoint, std::function<void(std::optional<outside::Error>)> completion) override;
    void cancelExportFlow() override;
    void continueExportWithNegotiatedFormatVersion(const std::string&) override {}

    // JWXAuthorizationPresenterHostProtocol (and JWXViewServiceProtocol, its subset).
    void presentErrorForService(const outside::Error&, const std::string&, std::function<void()>) override {}
    void updateInterfaceWithLoginChoices(std::vector<JWXLoginChoicePtr> loginChoices) override;
    void presentPINEntryInterface() override;
    void presentNewPINEntryInterfaceWithMinLength(std::uint64_t minLength) override;
    void updateInterfaceForUserVisibleError(const outside::Error& error) override;
    void presentAuthorizationWithContext(const JWXAuthorizationPresentationContext& context) override;
    void authorizationRequestInitiatedWithLoginChoice(JWXLoginChoicePtr loginChoice, std::shared_ptr<JWXLocalAuthenticationContext> authenticatedContext,
                                                      JWXAuthorizationPresenterHostProtocol::CredentialCompletion completion) override;
    void authorizationRequestFinishedWithCredential(std::shared_ptr<const JWXCredentialProtocol> credential, std::optional<outside::Error> error,
                                                    std::function<void()> completion) override;
    void validateUserEnteredPIN(const std::string&, std::function<void(bool, std::optional<outside::Error>)>) override {}
    void didIgnorePINRequest() override {}
    void dismiss() override;
    void cableClientWillConnect() override;
    void cableClientWillAuthenticate() override;

    // HZAuthorizationViewControllerDelegate.
    void authorizationViewControllerDidRequestCredentialForLoginChoice(HZAuthorizationPanel& panel, JWXLoginChoicePtr loginChoice,
                                                                      std::shared_ptr<JWXLocalAuthenticationContext> authenticatedContext,
                                                                      HZAuthorizationViewControllerDelegate::CredentialCompletion completion) override;
    void authorizationViewControllerDidCompleteWithCredential(HZAuthorizationPanel& panel, std::shared_ptr<const JWXCredentialProtocol> credential,
                                                             std::optional<outside::Error> error) override;
    void authorizationViewControllerValidateUserEnteredPIN(HZAuthorizationPanel& panel, const std::string& pin,
                                                          std::function<void(bool, std::optional<outside::Error>)> completion) override;
    void authorizationViewControllerDidIgnorePINRequest(HZAuthorizationPanel& panel) override;
    void authorizationViewControllerDeliverCredentialToClient(HZAuthorizationPanel& panel, std::shared_ptr<const JWXCredentialProtocol> credential,
                                                             std::optional<outside::Error> error) override;
    void authorizationViewControllerDismiss(HZAuthorizationPanel& panel) override;

    // HZExportViewControllerDelegate.
    void viewControllerDidCancel(HZExportViewController& exportViewController) override;
    void userDidSelectImportingDestinationWithApplicationIdentifier(const std::string& applicationIdentifier,
                                                                  HZExportViewController& exportViewController) override;
    void setTokenForImport(const outside::UUID& token) override;
    void getExportedCredentialData(std::function<void(std::optional<outside::Data>)> reply) override;

    // The agent connects on the listener: the presenter interface both ways, this controller
    // exported, the last connection's proxy kept.
    bool shouldAcceptNewConnection(outside::ipc::Listener& listener, const outside::ipc::Connection::Ptr& connection) override;

    // State, for the host process and tests.
    std::shared_ptr<JWXAgentProxy> agentProxy() const;  // not on the internal queue
    const std::shared_ptr<HZAuthorizationPanel>& authorizationViewController() const { return authorizationViewController_; }
    const std::shared_ptr<HZExportViewController>& exportViewController() const { return exportViewController_; }
    std::shared_ptr<_HZAgentCredentialExchangeListenerProxy> credentialExchangeListenerProxy() const;
    const std::shared_ptr<outside::ipc::Listener>& daemonListener() const { return daemonListener_; }
    const std::optional<outside::Error>& queuedUserVisibleError() const { return queuedUserVisibleError_; }
    std::optional<outside::log::Activity> authorizationActivity() const;

    // The presenter proxy's remote side, when the agent connected.
    outside::ipc::RemoteProxy presenterProxy() const;

private:
    std::shared_ptr<HZAuthorizationServiceViewController> self() {
        return std::static_pointer_cast<HZAuthorizationServiceViewController>(HZViewController::shared_from_this());
    }
    // Makes, resumes and stores a new listener; on failure logs it, ends the authorization with
    // the error and answers false, and the agent is not asked to connect back.
    bool startListener();  // internal queue
    void handleAgentProxyFailure();  // internal queue
    void finishAuthorization(std::shared_ptr<const JWXCredentialProtocol> credential, std::optional<outside::Error> error,
                             std::function<void()> completion);  // internal queue
    void dismissOnMainQueue();
    void presentExportSheet(const std::string& exporterBundleID);
    // Cancels the agent's operation unless the importer was launched, drops the exchange
    // proxy, closes the sheet and completes the host's export once.
    void endExportFlow(bool destinationAppLaunched);
    void showUserVisibleError(const outside::Error& error);
    outside::Result<std::shared_ptr<const JWXCredentialProtocol>> decodeAgentCredential(const outside::Value& archived) const;
    void refuseUnreadable(std::string_view what) const;
    void withActivity(const std::function<void()>& work) const;

    std::shared_ptr<outside::dispatch::Queue> internalQueue_;
    // Guarded by the internal queue.
    std::shared_ptr<JWXAgentProxy> agentProxy_;
    std::shared_ptr<outside::ipc::Listener> daemonListener_;
    std::shared_ptr<_HZAgentCredentialExchangeListenerProxy> credentialExchangeListenerProxy_;
    // Stored on the internal queue, consumed on the main queue: under the lock.
    mutable std::mutex mutex_;
    AuthorizationCompletion authorizationCompletionHandler_;
    std::function<void(std::optional<outside::Error>)> exportCompletionHandler_;
    std::optional<outside::log::Activity> authorizationActivity_;
    outside::ipc::Connection::Ptr presenterConnection_;
    // Main queue.
    std::shared_ptr<HZAuthorizationPanel> authorizationViewController_;
    std::shared_ptr<HZExportViewController> exportViewController_;
    std::optional<outside::Error> queuedUserVisibleError_;
    std::function<void()> dismissalHandler_;
};
