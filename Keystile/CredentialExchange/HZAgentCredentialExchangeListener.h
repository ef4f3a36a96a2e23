// The agent's credential exchange service ("com.zantic.Pinhallow.Keyminder.CredentialExchange"):
// the broker of one exchange at a time between the exporting app, the export sheet of the view
// service and the importing app the person picked.
//
// Admission: every peer needs one of the two credential provider entitlements. While idle the
// first admitted peer becomes the exporter of a new operation; while an operation runs, a peer
// arriving on the operation's own anonymous listener with the presenter-client entitlement
// becomes its view service, and the app the person picked becomes its importer; everyone else
// is refused with the "Export in progress" alert. Each admitted connection exports only the
// interface of its role. The exported JSON passes through as opaque bytes.
//
// The operation ends when the importer receives the data, the view service cancels, the
// importer's connection ends, the exporter's connection ends before a view service or importer
// came, or 300 seconds after the data arrived.
//
// An alert is awaited before what follows it: a refused connection is refused, and an exporter
// with nowhere to send is answered, once the person answered the alert. The lock is released
// while an alert is up, so the running exchange's parties are not held up meanwhile.
//
// Thread-safe: each connection delivers on its own queue; one lock orders all of them, the
// expiry timers (main queue) and the invalidation handlers. The version negotiation runs on
// the default global queue without the lock.
#pragma once

#include <chrono>
#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "Outside/Base/Error.h"
#include "Outside/Base/Result.h"
#include "Outside/Base/UUID.h"
#include "Outside/Base/Value.h"
#include "Outside/Dispatch/Queue.h"
#include "Outside/IPC/ExportedObject.h"
#include "Outside/IPC/Listener.h"

class XJCredentialProviderExtensionManager;
namespace outside::ipc {
class Transaction;
}

inline constexpr std::string_view HZAgentCredentialExchangeServiceName = "com.zantic.Pinhallow.Keyminder.CredentialExchange";

class _HZAgentCredentialExchangeOperation {
public:
    std::optional<std::string> exporterBundleIdentifier;
    outside::ipc::Connection::Ptr exporterConnection;
    outside::ipc::Connection::Ptr importerConnection;
    outside::ipc::Connection::Ptr viewServiceConnection;
    std::optional<outside::Data> exportedCredentialData;
    std::optional<outside::UUID> importerToken;
    std::shared_ptr<outside::ipc::Transaction> transaction;
    outside::ipc::ReplyBlock exportDataFetchCompletionHandler;
    std::optional<std::string> selectedImporterApplicationIdentifier;
    outside::ipc::Listener::Ptr viewServiceListener;

    ~_HZAgentCredentialExchangeOperation();
};

class _HZAgentCredentialExchangeListener : public outside::ipc::ListenerDelegate,
                                           public outside::ipc::ExportedObject,
                                           public std::enable_shared_from_this<_HZAgentCredentialExchangeListener> {
public:
    enum class AlertKind : std::uint64_t { noDestination = 0, unused = 1, exportInProgress = 2 };

    // One credential provider extension as the exchange sees it.
    struct ProviderExtension {
        std::string identifier;                                     // its bundle identifier
        std::optional<std::string> applicationIdentifier;           // of the extension bundle itself
        std::optional<std::string> containingApplicationIdentifier; // of the app that contains it
        bool supportsCredentialExchange = false;
        std::optional<std::vector<std::string>> supportedFormatVersions;
    };
    using ExtensionList = std::vector<ProviderExtension>;


    static constexpr std::string_view transactionName = "Credential Exchange";
    static constexpr std::chrono::seconds exportedDataLifetime{300};
    // Anonymous listeners are named with this and 32 hex digits: short, for the socket path.
    static constexpr std::string_view anonymousListenerPrefix = "hzcx.";

    // Takes the shared extension manager and listens on the service at once. A service that
    // cannot be opened is logged and the listener made all the same (it then serves nobody),
    // as the agent keeps each of its services whatever became of its start.
    static std::shared_ptr<_HZAgentCredentialExchangeListener> init();
    ~_HZAgentCredentialExchangeListener() override;

    bool shouldAcceptNewConnection(outside::ipc::Listener& listener, const outside::ipc::Connection::Ptr& connection) override;
    // The calls of every admitted connection. Each connection exports only its role's
    // interface, so only that role's methods arrive from it.
    void invoke(outside::ipc::Invocation& invocation) override;

    void _setUpExporterConnection(const outside::ipc::Connection::Ptr& connection, _HZAgentCredentialExchangeOperation& operation);
    void _setUpImporterConnection(const outside::ipc::Connection::Ptr& connection, _HZAgentCredentialExchangeOperation& operation);
    void _setUpViewServiceConnection(const outside::ipc::Connection::Ptr& connection, _HZAgentCredentialExchangeOperation& operation);

    // The negotiation: the raw text of the greatest format version both sides support, or an
    // error of JWXAuthorizationErrorDomain, code 1. The completion runs once, on the default
    // global queue.
    void _highestCommonVersionNumber(std::string exporterApplicationIdentifier, std::optional<std::string> credentialProviderBundleIdentifier,
                                     std::string importerApplicationIdentifier,
                                     std::function<void(std::optional<std::string>, std::optional<outside::Error>)> completion);
    bool _hasAvailableDestinationForExporterAppApplicationIdentifier(const std::string& exporterApplicationIdentifier);

    // The alert texts: header and message of a kind in the person's language (nothing for the
    // unused kind).
    static std::optional<std::pair<std::string, std::string>> alertTexts(AlertKind kind);

private:
    friend struct _HZAgentCredentialExchangeTesting;

    // For tests, through the friend: whether the service was opened, and whether an exchange
    // is running now.
    bool isListening() const { return listener != nullptr; }
    bool hasCurrentOperation() const;

    // Where the listener finds the platform. init() takes the platform's own: the connection's
    // entitlements and the application identifier of its audit token, the extension manager's
    // extensions and the desktop's notifications. Only tests give others.
    struct Dependencies {
        // Whether the process behind a connection holds a boolean entitlement; the connection's
        // own manifest lookup when absent.
        std::function<bool(const outside::ipc::Connection&, std::string_view)> entitlementLookup;
        // The application identifier of the process behind a connection (null: none, the
        // all-zero audit token); from its audit token when absent.
        std::function<std::string(const outside::ipc::Connection*)> applicationIdentifier;
        // All credential provider extensions, enabled or not (completion once, any queue), and
        // the current set, read synchronously. The extension manager's when absent.
        std::function<void(std::function<void(ExtensionList)>)> allExtensions;
        std::function<ExtensionList()> extensionsSync;
        // Whether the password manager app is installed, and its application identifier.
        std::function<bool()> isPasswordManagerAppInstalled;
        std::optional<std::string> passwordManagerApplicationIdentifier;
        // Shows an alert and calls `answered` once the person has answered it (any queue).
        // Absent: the alert is a desktop notification at the caution level with the one button
        // "OK" and no time-out, whose answer (or end) is awaited.
        std::function<void(AlertKind, std::function<void()> answered)> showErrorAlert;
    };
    static std::shared_ptr<_HZAgentCredentialExchangeListener> initWithDependencies(Dependencies dependencies, std::string serviceName);
    explicit _HZAgentCredentialExchangeListener(Dependencies dependencies);

    using OperationPtr = std::shared_ptr<_HZAgentCredentialExchangeOperation>;
    enum class Role { exporter, importer, viewService };

    void setUpConnection(const outside::ipc::Connection::Ptr& connection, Role role);
    void connectionEnded(Role role, const std::weak_ptr<outside::ipc::Connection>& connection);
    // The alert waits for the person: what follows it (a refusal's reply) is done in
    // `answered`, once they answered, with the lock free meanwhile; the connection's queue is
    // not held while it shows, so a cancel from the other party still arrives.
    void _showErrorAlert(AlertKind kind, std::function<void()> answered);
    void expire(const OperationPtr& operation);

    void requestExportForCredentialProvider(outside::ipc::Invocation& invocation);
    void continueExportWithCredentials(outside::ipc::Invocation& invocation);
    void importCredentialsWithToken(outside::ipc::Invocation& invocation);
    void didSelectImporterApplicationIdentifier(outside::ipc::Invocation& invocation);
    void getExportedCredentialData(outside::ipc::Invocation& invocation);
    void setTokenForImport(outside::ipc::Invocation& invocation);
    void cancelCurrentOperation(outside::ipc::Invocation& invocation);

    bool isViewService(const outside::ipc::Connection& connection) const;
    std::string applicationIdentifierOf(const outside::ipc::Connection* connection) const;

    outside::ipc::Listener::Ptr listener;
    mutable std::mutex internalLock;
    OperationPtr currentOperation;
    // The shared manager, taken once by init.
    std::shared_ptr<XJCredentialProviderExtensionManager> extensionManager;
    Dependencies dependencies_;
};
