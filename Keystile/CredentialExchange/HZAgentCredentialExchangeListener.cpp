/*
 * Brokers one credential exchange at a time between an exporting app, a view service and an
 * importing app. The first entitled connection starts the operation as its exporter; the export
 * request opens a second, randomly named listener for the view service, which names the importer
 * and sets a token, and the importer fetches the data with that token. The running exchange lives
 * in currentOperation, guarded by internalLock, and emptying that pointer ends it. Import, cancel,
 * expiry or a lost connection can do so between two calls. Alerts wait for a person, so they are
 * shown with the lock free.
 */
#include "Keystile/CredentialExchange/HZAgentCredentialExchangeListener.h"

#include <algorithm>
#include <future>
#include <set>

#include "Keystile/CredentialExchange/HZExportedCredentialData.h"
#include "Keystile/CredentialExchange/_CredentialExchangeLog.h"
#include "Keystile/RequestPanes/ViewService/HZAgentCredentialExchangeInterfaces.h"
#include "Outside/Desktop/ApplicationRegistry.h"
#include "Outside/IPC/AuditToken.h"
#include "Outside/IPC/Connection.h"
#include "Outside/IPC/Transaction.h"
#include "Outside/Marrowin/Support/ErrorExtras.h"
#include "Outside/Marrowin/Support/KRTApplicationIdentifier.h"
#include "Outside/Marrowin/Support/KRTApplicationIdentifiers.h"
#include "Outside/Marrowin/Support/KRTFeatureAvailability.h"
#include "Outside/Marrowin/Support/KRTLog.h"
#include "Outside/Marrowin/Support/KRTLookUpLocalizedString.h"
#include "Outside/UserNotifications/UserNotificationCenter.h"
#include "Outside/Pinhallow/Presenter/JWXAuthorizationPresenterEntitlements.h"
#include "Outside/Pinhallow/RequestModel/JWXAuthorizationError.h"
#include "Plinthor/IdentityStore/XJCredentialProviderConstants.h"
#include "Plinthor/ProviderExtensions/XJCredentialProviderCapabilityKeys.h"
#include "Plinthor/ProviderExtensions/XJCredentialProviderExtensionManager.h"
#include "Plinthor/ProviderExtensions/XJExtensionExtras.h"

namespace selector = HZAgentCredentialExchangeSelector;
using outside::Error;
using outside::Value;
using outside::ipc::Connection;
using outside::ipc::Invocation;
using outside::log::Pub;

namespace {

// The raw texts of the format versions of the exchange JSON this library knows, in their order.
const std::vector<std::string>& knownFormatVersions() {
    // Built once, on first use. The order matters as well as the content: the version negotiation
    // walks this list from the back to find the greatest common version.
    static const std::vector<std::string> versions = [] {
        std::vector<std::string> texts;
        for (auto version : HZExportedCredentialDataFormatVersion::allCases()) texts.emplace_back(version.rawValue());
        return texts;
    }();
    return versions;
}

// Errors sent to a peer are made in the agent's domain.
// HZAgentCredentialExchangeCoding::publicError turns codes 18 and 19 into 1007 and 1008; code 1,
// also used here, ends up as the general failure.
Error exchangeError(std::int64_t code, std::string reason) {
    Error error(std::string(JWXAuthorizationErrorDomain), code);
    error.set(outside::ErrorKey::localizedFailureReason, Value(std::move(reason)));
    return error;
}

// An absent error becomes an empty Value, which is how the replies below say that nothing went
// wrong.
Value errorValue(const std::optional<Error>& error) { return error ? Value(*error) : Value(); }

// Keeps the extension's declared versions that this library knows, in the declared order. A
// missing list and a list of unknown texts both give an empty result, which the negotiation treats
// as a failure.
std::vector<std::string> versionsOf(const _HZAgentCredentialExchangeListener::ProviderExtension& extension) {
    std::vector<std::string> versions;
    if (!extension.supportedFormatVersions) return versions;
    for (const auto& text : *extension.supportedFormatVersions)
        if (std::ranges::find(knownFormatVersions(), text) != knownFormatVersions().end()) versions.push_back(text);
    return versions;
}

// For log messages: {"1.0", "1.1"} gives "[1.0, 1.1]" and an empty list gives "[]".
std::string listText(const std::vector<std::string>& versions) {
    std::string text = "[";
    for (std::size_t i = 0; i < versions.size(); ++i) text += (i ? ", " : "") + versions[i];
    return text + "]";
}

// Copies what the exchange needs out of the extension, so that the decisions below work on plain
// values and a test or another caller can supply them through Dependencies.
_HZAgentCredentialExchangeListener::ProviderExtension describe(const XJCredentialProviderExtensionManager& manager,
                                                               const outside::desktop::Extension& extension) {
    _HZAgentCredentialExchangeListener::ProviderExtension described;
    described.identifier = extension.identifier();
    described.applicationIdentifier = xj_extensionAppID(extension);
    // Without a record of the containing app the identifier stays unset, and the negotiation,
    // which matches exporter and importer by it, passes over the extension.
    if (auto app = xj_applicationRecordForContainingApp(extension)) described.containingApplicationIdentifier = app->applicationIdentifier();
    described.supportsCredentialExchange = manager.extensionSupportsCredentialExchange(extension);
    described.supportedFormatVersions = manager.extensionSupportedCredentialExchangeFormatVersions(extension);
    return described;
}

_HZAgentCredentialExchangeListener::ExtensionList describeAll(const XJCredentialProviderExtensionManager& manager,
                                                              const XJCredentialProviderExtensionManager::ExtensionList& extensions) {
    _HZAgentCredentialExchangeListener::ExtensionList described;
    // Null entries are skipped, since describe takes a reference.
    for (const auto& extension : extensions)
        if (extension) described.push_back(describe(manager, *extension));
    return described;
}

// The exchange's alerts as desktop notifications at the caution level, with the one button "OK"
// and no time-out; the person's answer (or the notification's end) is awaited. One that cannot
// be shown counts as answered.
void postAlert(_HZAgentCredentialExchangeListener::AlertKind kind, std::function<void()> answered) {
    auto texts = _HZAgentCredentialExchangeListener::alertTexts(kind);
    auto center = outside::notifications::UserNotificationCenter::shared();
    // Running the callback at once matters because callers hold back a reply, or block a thread,
    // until it runs.
    if (!texts || !center) return answered();
    outside::notifications::UserNotification notification;
    // The identifier depends on the kind alone, so two alerts of the same kind carry the same one.
    notification.identifier = "com.zantic.Keyminder.CredentialExchange." + std::to_string(static_cast<std::uint64_t>(kind));
    notification.title = texts->first;
    notification.body = texts->second;
    notification.iconName = "dialog-warning";
    notification.defaultActionLabel = "OK";
    notification.caution = true;
    center->postAwaitingAnswer(std::move(notification), std::move(answered));
}

// Only logs. A handler whose peer expects a reply still has to send it.
void logNoOperation(std::string_view method) {
    keystile::exchange::exchangeLog().fault("Called {} with no current operation.", {Pub(std::string(method))});
}

}  // namespace

_HZAgentCredentialExchangeOperation::~_HZAgentCredentialExchangeOperation() {
    // Releasing the operation releases its anonymous listener. This platform has no anonymous
    // listeners: ours is a socket file under a random name, which only invalidating removes, so
    // releasing it is done by invalidating it (nothing else is invalidated or answered).
    if (viewServiceListener) viewServiceListener->invalidate();
}

// Fills in only the dependencies the caller left empty. The default functions capture the
// extension manager or nothing, not this object, so storing them in dependencies_ creates no
// ownership cycle.
_HZAgentCredentialExchangeListener::_HZAgentCredentialExchangeListener(Dependencies dependencies)
    : extensionManager(XJCredentialProviderExtensionManager::sharedManager()), dependencies_(std::move(dependencies)) {
    auto& d = dependencies_;
    if (!d.entitlementLookup) d.entitlementLookup = [](const Connection& c, std::string_view name) { return c.boolForEntitlement(name); };
    if (!d.applicationIdentifier)
        d.applicationIdentifier = [](const Connection* c) {
            // A null connection and one without an audit token take the same path: a default token
            // is looked up. Null does occur, as didSelectImporterApplicationIdentifier asks about
            // an exporter connection that may have been cleared.
            auto token = c ? c->auditToken() : std::nullopt;
            return KRTApplicationIdentifierFromAuditToken(token ? *token : outside::ipc::AuditToken{});
        };
    if (!d.allExtensions)
        d.allExtensions = [manager = extensionManager](std::function<void(ExtensionList)> completion) {
            // The manager's error is ignored and the list is used as delivered; an empty list
            // later fails as an app or extension that was not found.
            manager->getAllExtensionsWithCompletion([manager, completion](XJCredentialProviderExtensionManager::ExtensionList list, std::optional<Error>) {
                completion(describeAll(*manager, list));
            });
        };
    if (!d.extensionsSync) d.extensionsSync = [manager = extensionManager] { return describeAll(*manager, manager->extensionsSync()); };
    if (!d.isPasswordManagerAppInstalled) d.isPasswordManagerAppInstalled = [] { return KRTFeatureAvailability::isTallykeepAppInstalled(); };
    if (!d.passwordManagerApplicationIdentifier) d.passwordManagerApplicationIdentifier = std::string(KRTTallykeepAppApplicationIdentifier);
    if (!d.showErrorAlert) d.showErrorAlert = postAlert;
}

std::shared_ptr<_HZAgentCredentialExchangeListener> _HZAgentCredentialExchangeListener::init() {
    return initWithDependencies({}, std::string(HZAgentCredentialExchangeServiceName));
}

std::shared_ptr<_HZAgentCredentialExchangeListener> _HZAgentCredentialExchangeListener::initWithDependencies(Dependencies dependencies,
                                                                                                            std::string serviceName) {
    // The object must be owned by a shared_ptr before the service opens, because it is passed as
    // the delegate and setUpConnection calls shared_from_this.
    std::shared_ptr<_HZAgentCredentialExchangeListener> self(new _HZAgentCredentialExchangeListener(std::move(dependencies)));
    auto listener = outside::ipc::Listener::startForService(serviceName, self);
    // A failure to open is logged but not returned: the caller still gets an object, one whose
    // listener is unset, which the destructor allows for.
    if (listener) self->listener = *listener;
    else keystile::exchange::agentLog().error("Could not open the service {}: {}", {Pub(serviceName), Pub(listener.error().debugDescription())});
    return self;
}

_HZAgentCredentialExchangeListener::~_HZAgentCredentialExchangeListener() {
    if (listener) listener->invalidate();
}

// A snapshot: the operation can start or end as soon as the lock is released, so the result must
// not be used to decide whether a later call will find one.
bool _HZAgentCredentialExchangeListener::hasCurrentOperation() const {
    std::lock_guard lock(internalLock);
    return currentOperation != nullptr;
}

// The kind without texts gives nullopt, which both _showErrorAlert and postAlert take to mean that
// there is nothing to show and the alert counts as answered.
std::optional<std::pair<std::string, std::string>> _HZAgentCredentialExchangeListener::alertTexts(AlertKind kind) {
    switch (kind) {
    case AlertKind::noDestination:
        return std::pair<std::string, std::string>{KRTLookUpLocalizedString("Install another app to receive your data"),
                                                   KRTLookUpLocalizedString("Check that you have at least one compatible app installed.")};
    case AlertKind::exportInProgress:
        return std::pair<std::string, std::string>{
            KRTLookUpLocalizedString("Export in progress"),
            KRTLookUpLocalizedString("An export is currently in progress. Please try again in a few minutes.")};
    case AlertKind::unused: break;
    }
    return std::nullopt;
}

// Call it without internalLock: the answer may take as long as the person does, and the callback
// may run before this returns.
void _HZAgentCredentialExchangeListener::_showErrorAlert(AlertKind kind, std::function<void()> answered) {
    if (!alertTexts(kind) || !dependencies_.showErrorAlert) return answered();
    dependencies_.showErrorAlert(kind, std::move(answered));
}

std::string _HZAgentCredentialExchangeListener::applicationIdentifierOf(const Connection* connection) const {
    return dependencies_.applicationIdentifier(connection);
}

bool _HZAgentCredentialExchangeListener::isViewService(const Connection& connection) const {
    return dependencies_.entitlementLookup(connection, JWXAuthorizationPresenterClientEntitlementName);
}

// Decides a connection's role. With no operation running, an entitled peer becomes the exporter.
// During one, the view service is admitted through the operation's own listener and the importer
// by its application identifier; anyone else is refused after an alert.
bool _HZAgentCredentialExchangeListener::shouldAcceptNewConnection(outside::ipc::Listener& listener, const Connection::Ptr& connection) {
    // Either entitlement is enough. The check comes before the operation is looked at, so that a
    // process with neither cannot start one or cause an alert.
    if (!dependencies_.entitlementLookup(*connection, XJCredentialProviderDeveloperEntitlement) &&
        !dependencies_.entitlementLookup(*connection, XJCredentialProviderSystemEntitlement)) {
        keystile::exchange::agentLog().error("Rejecting connection from unentitled process", {});
        return false;
    }
    // A unique_lock, because the refusal path below must release it before waiting. The set-up
    // methods are called with it held, as they write to the operation.
    std::unique_lock lock(internalLock);
    if (!currentOperation) {
        keystile::exchange::exchangeLog().notice("Starting new credential exchange operation.", {});
        currentOperation = std::make_shared<_HZAgentCredentialExchangeOperation>();
        _setUpExporterConnection(connection, *currentOperation);
        return true;
    }
    auto& operation = *currentOperation;
    // Both conditions count: the connection must arrive at the listener made for this operation
    // and carry the presenter entitlement. A view service arriving at the main service falls
    // through to the importer test.
    if (operation.viewServiceListener.get() == &listener && isViewService(*connection)) {
        _setUpViewServiceConnection(connection, operation);
        return true;
    }
    // The identifier comes from the connection itself, not from anything the peer says. Until
    // didSelectImporterApplicationIdentifier has stored a choice, no peer can match.
    const std::string peer = applicationIdentifierOf(connection.get());
    // A peer whose application cannot be told is no importer, whatever was selected.
    if (operation.selectedImporterApplicationIdentifier && !peer.empty() && peer == *operation.selectedImporterApplicationIdentifier) {
        _setUpImporterConnection(connection, operation);
        return true;
    }
    keystile::exchange::exchangeLog().fault("Unexpected process {} tried to connect during credential import.", {Pub(peer)});
    // The refusal waits for the person's answer, with the lock free meanwhile so the parties
    // of the running exchange go on (only this listener's admissions wait).
    lock.unlock();
    // Promise and flag are shared with the callback, which std::function requires to be copyable
    // and which may outlive this frame. The flag is needed because a second set_value on a promise
    // throws, should the callback run twice.
    auto answer = std::make_shared<std::promise<void>>();
    auto once = std::make_shared<std::once_flag>();
    auto answeredFuture = answer->get_future();
    _showErrorAlert(AlertKind::exportInProgress, [answer, once] { std::call_once(*once, [&] { answer->set_value(); }); });
    answeredFuture.wait();
    return false;
}

// Each of the three set-up methods stores the connection in the operation before setUpConnection
// resumes it, so that connectionEnded can recognise it by comparing pointers.
void _HZAgentCredentialExchangeListener::_setUpExporterConnection(const Connection::Ptr& connection, _HZAgentCredentialExchangeOperation& operation) {
    connection->setExportedInterface(_HZAgentCredentialExchangeExporterInterface());
    operation.exporterConnection = connection;
    setUpConnection(connection, Role::exporter);
}

// The interface differs by role while the exported object is the same listener, so it is the
// interface that describes which calls this peer may make.
void _HZAgentCredentialExchangeListener::_setUpImporterConnection(const Connection::Ptr& connection, _HZAgentCredentialExchangeOperation& operation) {
    connection->setExportedInterface(_HZAgentCredentialExchangeImporterInterface());
    operation.importerConnection = connection;
    setUpConnection(connection, Role::importer);
}

void _HZAgentCredentialExchangeListener::_setUpViewServiceConnection(const Connection::Ptr& connection,
                                                                     _HZAgentCredentialExchangeOperation& operation) {
    connection->setExportedInterface(_HZAgentCredentialExchangeViewServiceInterface());
    operation.viewServiceConnection = connection;
    setUpConnection(connection, Role::viewService);
}

// What every role's connection gets alike: the listener as its exported object and a handler,
// holding the listener weakly, for its end.
void _HZAgentCredentialExchangeListener::setUpConnection(const Connection::Ptr& connection, Role role) {
    connection->setExportedObject(shared_from_this());
    std::weak_ptr<_HZAgentCredentialExchangeListener> weak = weak_from_this();
    // The connection owns its handler, so a strong reference to the connection in there would keep
    // it alive through itself.
    std::weak_ptr<Connection> weakConnection = connection;
    connection->setInvalidationHandler([weak, role, weakConnection] {
        if (auto self = weak.lock()) self->connectionEnded(role, weakConnection);
    });
    // Resuming comes last, once interface, object and handler are in place.
    connection->resume();
}

// Finds the handler by the selector's text. Handlers receive the raw invocation and check the
// number and type of arguments themselves. A selector that is not in the table does nothing here.
void _HZAgentCredentialExchangeListener::invoke(Invocation& invocation) {
    using Method = void (_HZAgentCredentialExchangeListener::*)(Invocation&);
    static const std::pair<std::string_view, Method> methods[] = {
        {selector::requestExportForCredentialProvider, &_HZAgentCredentialExchangeListener::requestExportForCredentialProvider},
        {selector::continueExportWithCredentials, &_HZAgentCredentialExchangeListener::continueExportWithCredentials},
        {selector::importCredentialsWithToken, &_HZAgentCredentialExchangeListener::importCredentialsWithToken},
        {selector::didSelectImporterApplicationIdentifier, &_HZAgentCredentialExchangeListener::didSelectImporterApplicationIdentifier},
        {selector::getExportedCredentialData, &_HZAgentCredentialExchangeListener::getExportedCredentialData},
        {selector::setTokenForImport, &_HZAgentCredentialExchangeListener::setTokenForImport},
        {selector::cancelCurrentOperation, &_HZAgentCredentialExchangeListener::cancelCurrentOperation},
    };
    for (const auto& [name, method] : methods)
        if (invocation.selector == name) return (this->*method)(invocation);
}

// Losing a party has a different effect for each role. The importer's end finishes the operation.
// The exporter's end finishes it only while neither of the others is connected; otherwise the
// exchange goes on with what was handed over. The view service's end just clears its connection.
void _HZAgentCredentialExchangeListener::connectionEnded(Role role, const std::weak_ptr<Connection>& connection) {
    // Locals are destroyed in reverse order, so being declared before the lock makes this one go
    // after it. The operation's destructor invalidates a listener, which is work to keep out of
    // the locked section. The same pattern recurs below.
    OperationPtr dropped;  // released after the lock
    std::lock_guard lock(internalLock);
    auto& operation = currentOperation;
    if (!operation) {
        if (role == Role::exporter) logNoOperation("exporterConnectionInvalidationHandler");
        return;
    }
    // Only the current operation's own parties end or change it: a party of an operation that
    // already ended leaving later must not end the next one.
    const auto ended = connection.lock();
    switch (role) {
    case Role::importer:
        // Moving from a shared_ptr leaves it empty, and operation is a reference to
        // currentOperation, so this one assignment ends the exchange.
        if (ended && operation->importerConnection == ended) dropped = std::move(operation);
        break;
    case Role::exporter:
        if (!ended || operation->exporterConnection != ended) break;
        if (!operation->importerConnection && !operation->viewServiceConnection) dropped = std::move(operation);
        else operation->exporterConnection = nullptr;
        break;
    case Role::viewService:
        if (ended && operation->viewServiceConnection == ended) operation->viewServiceConnection = nullptr;
        break;
    }
}

// Opens the view service's listener and replies with its name, or with an error. Argument 0 may
// name the extension to export from; a missing or non-text argument leaves it unset, which the
// negotiation accepts when the app has a single extension.
void _HZAgentCredentialExchangeListener::requestExportForCredentialProvider(Invocation& invocation) {
    auto reply = invocation.reply;
    std::optional<std::string> bundleIdentifier;
    if (const auto* text = invocation.arguments.empty() ? nullptr : invocation.arguments[0].asString()) bundleIdentifier = *text;
    std::unique_lock lock(internalLock);
    if (!currentOperation) {
        logNoOperation(selector::requestExportForCredentialProvider);
        return reply({Value(), Value(exchangeError(19, "No export in progress."))});
    }
    // Taken from the calling connection, so the exporter cannot claim to be another app.
    const std::string exporter = applicationIdentifierOf(invocation.connection.get());
    if (!_hasAvailableDestinationForExporterAppApplicationIdentifier(exporter)) {
        // The person's answer is awaited with the lock free; the refusal follows it.
        lock.unlock();
        _showErrorAlert(AlertKind::noDestination, [reply] { reply({Value(), Value(exchangeError(19, "No apps available for import."))}); });
        return;
    }
    // The name is a prefix followed by the UUID without its hyphens in lower case: 36 characters
    // become 32. The cast to unsigned char is needed because tolower is undefined for negative
    // values.
    auto name = std::string(anonymousListenerPrefix);
    for (char c : outside::UUID::random().uuidString())
        if (c != '-') name += static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    auto anonymous = outside::ipc::Listener::makeForService(name);
    if (!anonymous) {
        // Our stand-in for an anonymous listener is a socket file, which can fail to open.
        keystile::exchange::agentLog().error("Could not open the export sheet's listener: {}", {Pub(lumora_privacyPreservingDescription(anonymous.error()))});
        return reply({Value(), Value(exchangeError(1, "Could not open the export sheet's listener."))});
    }
    (*anonymous)->setDelegate(weak_from_this());
    // The operation is changed only from here on, so a listener that could not be opened leaves it
    // as it was.
    currentOperation->exporterBundleIdentifier = bundleIdentifier;
    // The earlier listener of a repeated request is released; as when the operation ends, that
    // means invalidating it here, where it is a socket file.
    auto previous = std::exchange(currentOperation->viewServiceListener, *anonymous);
    if (previous) previous->invalidate();
    currentOperation->viewServiceListener->resume();
    // Owned by the operation, so it lasts until the operation is released or a repeated request
    // replaces it.
    currentOperation->transaction = outside::ipc::Transaction::begin(std::string(transactionName));
    // Sent after the listener has been resumed, so the name is usable when the exporter receives
    // it.
    reply({Value(name), Value()});
}

// Tells whether the exporter has anywhere to send its data. The password manager app counts as a
// destination without an extension, unless it is the exporter itself or is not installed; then at
// least one other app's extension must support the exchange.
bool _HZAgentCredentialExchangeListener::_hasAvailableDestinationForExporterAppApplicationIdentifier(
    const std::string& exporterApplicationIdentifier) {
    std::size_t kept = 0;
    // An extension without an identifier compares as empty text, so it counts as another app's for
    // an exporter that has one.
    for (const auto& extension : dependencies_.extensionsSync())
        if (extension.applicationIdentifier.value_or("") != exporterApplicationIdentifier && extension.supportsCredentialExchange) ++kept;
    // With no capable extension kept is 0: an ordinary exporter still gets true while the password
    // manager app is installed, but the password manager gets false.
    if (exporterApplicationIdentifier == *dependencies_.passwordManagerApplicationIdentifier || !dependencies_.isPasswordManagerAppInstalled())
        return kept > 0;
    return true;
}

// Stores the person's choice, which from then on lets that app connect as importer, and answers
// with the format version both sides share.
void _HZAgentCredentialExchangeListener::didSelectImporterApplicationIdentifier(Invocation& invocation) {
    auto reply = invocation.reply;
    const auto* importer = invocation.arguments.empty() ? nullptr : invocation.arguments[0].asString();
    std::unique_lock lock(internalLock);
    if (!currentOperation) {
        logNoOperation(selector::didSelectImporterApplicationIdentifier);
        return reply({Value(), Value(exchangeError(19, "No export in progress."))});
    }
    // A peer's argument that is not a text names no importer: refused, not trusted.
    if (!importer) return reply({Value(), Value(exchangeError(1, "Could not find selected importer app."))});
    currentOperation->selectedImporterApplicationIdentifier = *importer;
    // What the negotiation needs is copied under the lock, because it continues on another queue,
    // where the operation may have ended, and may show an alert.
    const std::string exporter = applicationIdentifierOf(currentOperation->exporterConnection.get());
    auto bundleIdentifier = currentOperation->exporterBundleIdentifier;
    lock.unlock();
    // The reply has two places, version then error, and one of them is empty.
    _highestCommonVersionNumber(exporter, std::move(bundleIdentifier), *importer,
                                [reply](std::optional<std::string> version, std::optional<Error> error) {
                                    reply({version ? Value(*version) : Value(), errorValue(error)});
                                });
}

// Takes the exported data from the exporter. It is given to a view service already waiting for it
// and also kept in the operation, from which the importer reads it later.
void _HZAgentCredentialExchangeListener::continueExportWithCredentials(Invocation& invocation) {
    auto reply = invocation.reply;
    const auto* bytes = invocation.arguments.empty() ? nullptr : invocation.arguments[0].asData();
    std::lock_guard lock(internalLock);
    if (!currentOperation) {
        logNoOperation(selector::continueExportWithCredentials);
        return reply({Value(exchangeError(19, "No export in progress."))});
    }
    // A peer's argument that is not bytes carries no exported data: refused, not trusted.
    if (!bytes) return reply({Value(exchangeError(1, "Exported credential data not found."))});
    auto& agent = keystile::exchange::agentLog();
    agent.info("Received export data.", {});
    // An answered request is cleared: the view service expects one answer.
    if (auto pending = std::exchange(currentOperation->exportDataFetchCompletionHandler, {})) {
        agent.info("Returning export data to view service.", {});
        pending({Value(*bytes)});
    }
    currentOperation->exportedCredentialData = *bytes;
    // The timer holds the listener and the operation until it fires.
    outside::dispatch::Queue::main()->after(exportedDataLifetime, [self = shared_from_this(), operation = currentOperation] { self->expire(operation); });
    reply({Value()});
}

// Ends the operation whose data was not fetched in time, deleting the data with it.
void _HZAgentCredentialExchangeListener::expire(const OperationPtr& operation) {
    OperationPtr dropped;  // released after the lock
    std::lock_guard lock(internalLock);
    if (!currentOperation) return logNoOperation("expiryTimer");
    // A later exchange may be running by now and must not be ended by an old timer. Comparing
    // pointers is reliable because the timer's reference keeps the old operation alive, so a new
    // one cannot have its address.
    if (currentOperation != operation) return;
    if (currentOperation->exportedCredentialData)
        keystile::exchange::agentLog().notice("Exported data was not consumed for five minutes, deleting", {});
    dropped = std::move(currentOperation);
}

// Gives the view service the exported data. If the exporter has not delivered yet, the reply is
// stored instead of sent, and continueExportWithCredentials sends it. An empty Value means a
// caller without the entitlement or no operation.
void _HZAgentCredentialExchangeListener::getExportedCredentialData(Invocation& invocation) {
    auto reply = invocation.reply;
    if (!invocation.connection || !isViewService(*invocation.connection)) {
        keystile::exchange::exchangeLog().fault("{} must only be called by the view service", {Pub(std::string(selector::getExportedCredentialData))});
        return reply({Value()});
    }
    std::lock_guard lock(internalLock);
    if (!currentOperation) {
        logNoOperation(selector::getExportedCredentialData);
        return reply({Value()});
    }
    auto& agent = keystile::exchange::agentLog();
    agent.info("Reading export data.", {});
    if (currentOperation->exportedCredentialData) {
        agent.info("Export data is already available.", {});
        return reply({Value(*currentOperation->exportedCredentialData)});
    }
    agent.info("Export data is not yet available.", {});
    currentOperation->exportDataFetchCompletionHandler = reply;
}

// Stores the token the importer must present. There is no reply, so the view service is not told
// when the call has no effect.
void _HZAgentCredentialExchangeListener::setTokenForImport(Invocation& invocation) {
    if (!invocation.connection || !isViewService(*invocation.connection)) {
        keystile::exchange::exchangeLog().fault("{} must only be called by the view service", {Pub(std::string(selector::setTokenForImport))});
        return;
    }
    const auto* text = invocation.arguments.empty() ? nullptr : invocation.arguments[0].asString();
    auto token = text ? outside::UUID::fromString(*text) : std::nullopt;
    std::lock_guard lock(internalLock);
    if (!currentOperation) return logNoOperation(selector::setTokenForImport);
    // Text that is not a UUID leaves an earlier token unchanged.
    if (token) currentOperation->importerToken = *token;
}

// Hands the data to the importer once. Operation, token and data are checked in that order, and a
// refusal leaves the operation running, so a wrong token does not spoil the exchange for the
// chosen app.
void _HZAgentCredentialExchangeListener::importCredentialsWithToken(Invocation& invocation) {
    auto reply = invocation.reply;
    const auto* text = invocation.arguments.empty() ? nullptr : invocation.arguments[0].asString();
    auto token = text ? outside::UUID::fromString(*text) : std::nullopt;
    OperationPtr dropped;
    std::lock_guard lock(internalLock);
    if (!currentOperation) {
        logNoOperation(selector::importCredentialsWithToken);
        return reply({Value(), Value(exchangeError(1, "No export in progress"))});
    }
    auto& agent = keystile::exchange::agentLog();
    // A token that was never set refuses everyone. Without that test the comparison would
    // dereference an empty optional.
    if (!token || !currentOperation->importerToken || *token != *currentOperation->importerToken) {
        agent.error("Invalid importer token", {});
        return reply({Value(), Value(exchangeError(18, "The import request came from a client that did not match the one selected by the "
                                                       "user for import."))});
    }
    if (!currentOperation->exportedCredentialData) {
        agent.error("Exported credential data not found", {});
        return reply({Value(), Value(exchangeError(1, "Exported credential data not found."))});
    }
    // The data is copied into the reply while the operation still holds it. Ending the operation
    // afterwards is what makes the token good for one import: the same call repeated finds no
    // operation.
    reply({Value(*currentOperation->exportedCredentialData), Value()});
    dropped = std::move(currentOperation);
}

// Sends no reply and is harmless without an operation, as moving an empty pointer changes nothing.
void _HZAgentCredentialExchangeListener::cancelCurrentOperation(Invocation&) {
    OperationPtr dropped;
    std::lock_guard lock(internalLock);
    dropped = std::move(currentOperation);
}

// Finds the greatest format version that importer and exporter share and calls completion with it
// or with an error. It works in steps on a global queue: list the extensions, find the importer's
// versions, then the exporter's, then intersect. The strings are taken by value because the steps
// outlive the call.
void _HZAgentCredentialExchangeListener::_highestCommonVersionNumber(
    std::string exporterApplicationIdentifier, std::optional<std::string> bundleIdentifier, std::string importerApplicationIdentifier,
    std::function<void(std::optional<std::string>, std::optional<Error>)> completion) {
    auto self = shared_from_this();
    auto fail = [completion](std::string reason) { completion(std::nullopt, exchangeError(1, std::move(reason))); };
    const auto& log = KRTOSLogAuthorization();
    outside::dispatch::Queue::global()->async([self, exporterApplicationIdentifier, bundleIdentifier, importerApplicationIdentifier, completion,
                                                fail, &log] {
        const std::string& passwordManager = *self->dependencies_.passwordManagerApplicationIdentifier;
        // After the importer's versions are known: the exporter's, then the greatest common one.
        auto withImporterVersions = [=, &log](const ExtensionList& capable, const std::vector<std::string>& importerVersions) {
            // The password manager app is not looked up among the extensions: as exporter here,
            // and as importer below, it counts as supporting exactly "1.0".
            std::vector<std::string> exporterVersions{"1.0"};
            if (exporterApplicationIdentifier != passwordManager) {
                ExtensionList candidates;
                // An app can contain several extensions, so all those of the exporting app are
                // collected before one is chosen.
                std::ranges::copy_if(capable, std::back_inserter(candidates), [&](const auto& e) {
                    return e.containingApplicationIdentifier && *e.containingApplicationIdentifier == exporterApplicationIdentifier;
                });
                if (candidates.empty()) {
                    log.error("Exporting app does not have a credential provider extension.", {});
                    return fail("App must have at least credential provider extension in order to export.");
                }
                const ProviderExtension* chosen = nullptr;
                // A named extension must be among the app's own. Without a name, a single
                // extension is taken and several are refused, as their versions may differ and
                // guessing could pick the wrong one.
                if (bundleIdentifier) {
                    auto match = std::ranges::find_if(candidates, [&](const auto& e) { return e.identifier == *bundleIdentifier; });
                    if (match == candidates.end()) {
                        log.error("App requested to export from {} but no such extension found.", {Pub(*bundleIdentifier)});
                        std::string found;
                        // The error lists the identifiers that do exist, for example "a.b, a.c",
                        // so that the app's developer can see what to pass.
                        for (std::size_t i = 0; i < candidates.size(); ++i) found += (i ? ", " : "") + candidates[i].identifier;
                        return fail("App requested to export from " + *bundleIdentifier + " but no such extension found. Found " + found + ".");
                    }
                    log.info("Found matching extension for {}.", {Pub(*bundleIdentifier)});
                    chosen = &*match;
                } else if (candidates.size() > 1) {
                    log.error("Exporting app has multiple credential provider extensions but none specified.", {});
                    return fail("App contains multiple credential provider extensions. Please specify an extension bundle identifier.");
                } else {
                    log.info("Exporter has one extension.", {});
                    chosen = &candidates.front();
                }
                exporterVersions = versionsOf(*chosen);
                if (exporterVersions.empty()) {
                    log.error("No valid format versions in Info.plist.", {});
                    return fail("No valid format versions found for " + chosen->identifier +
                                ". Please specify " + std::string(XJCredentialProviderCapabilitiesSupportedCredentialExchangeFormatVersions) +
                                " as an array containing values from HZExportedCredentialData.FormatVersion.");
                }
            }
            const std::set<std::string> importerSet(importerVersions.begin(), importerVersions.end());
            const std::set<std::string> exporterSet(exporterVersions.begin(), exporterVersions.end());
            // Walks the known versions from last to first, so the first hit is the greatest by the
            // library's order, not by text. With known versions 1.0 and 1.1, an importer with both
            // and an exporter with 1.0 alone, 1.1 is passed over and 1.0 returned.
            for (auto it = knownFormatVersions().rbegin(); it != knownFormatVersions().rend(); ++it)
                if (importerSet.contains(*it) && exporterSet.contains(*it)) return completion(*it, std::nullopt);
            log.error("Importer and exporter have no matching verisons. {} vs {}.", {Pub(listText(importerVersions)), Pub(listText(exporterVersions))});
            fail("Importer and exporter do not support any matching versions.");
        };
        self->dependencies_.allExtensions([=, &log](ExtensionList all) {
            // Only the exporter's candidates come from this filtered list, so an exporting app
            // whose extensions do not support the exchange fails as having none.
            ExtensionList capable;
            std::ranges::copy_if(all, std::back_inserter(capable), [](const auto& e) { return e.supportsCredentialExchange; });
            if (importerApplicationIdentifier == passwordManager) return withImporterVersions(capable, {"1.0"});
            // The importer is looked for among all extensions, read anew (not only the capable ones).
            self->dependencies_.allExtensions([=, &log](ExtensionList again) {
                // The first extension contained in the chosen app decides the importer's versions.
                auto found = std::ranges::find_if(again, [&](const auto& e) {
                    return e.containingApplicationIdentifier && *e.containingApplicationIdentifier == importerApplicationIdentifier;
                });
                if (found == again.end()) {
                    log.fault("Could not find importer extension with application ID {}", {Pub(importerApplicationIdentifier)});
                    return fail("Could not find selected importer app.");
                }
                auto importerVersions = versionsOf(*found);
                if (importerVersions.empty()) {
                    log.error("Importer app has no valid format versions.", {});
                    // The failure is passed on only after the alert is answered, so the view
                    // service's reply waits for the person. No lock is held on this queue.
                    self->_showErrorAlert(AlertKind::noDestination, [fail] { fail("No apps available for import."); });
                    return;
                }
                withImporterVersions(capable, importerVersions);
            });
        });
    });
}
