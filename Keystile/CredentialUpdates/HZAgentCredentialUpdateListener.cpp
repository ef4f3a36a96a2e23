/*
 * Takes credential update reports from other processes over an IPC service and gives each one to a
 * controller made for that request alone. A message arrives in invoke, which checks its arguments
 * and calls the matching report method; that method hands its work to serve, which moves it to a
 * global queue, builds the controller and runs the operation. The outcome travels back through the
 * completion as the reply, empty for success or holding an error. Requests share the dependencies,
 * which are fixed when the listener is made, and a map of partial account stores guarded by
 * internalLock.
 */
#include "Keystile/CredentialUpdates/HZAgentCredentialUpdateListener.h"
#include "Keystile/CredentialUpdates/_HZCredentialProviderExtensionNotificationManager.h"
#include "Keystile/CredentialUpdates/_HZAgentCredentialUpdateListenerDependencies.h"
#include "Keystile/CredentialUpdates/_HZCredentialUpdateController.h"

#include "Keystile/CredentialUpdates/HZAgentCredentialUpdateListenerProxy.h"
#include "Keystile/Authorization/HZAuthorizationError.h"
#include "Outside/Base/HighLevelDomain.h"
#include "Outside/Dispatch/Queue.h"
#include "Outside/IPC/Connection.h"
#include "Outside/IPC/ExportedObject.h"
#include "Outside/Marrowin/Notifications/KRTTallykeepNotificationManager.h"
#include "Outside/Marrowin/SavedAccounts/KRTSavedAccountStore.h"
#include "Outside/Marrowin/Support/KRTLog.h"
#include "Plinthor/ProviderExtensions/XJCredentialProviderExtensionManager.h"

using outside::Value;
using outside::log::Pub;

namespace {

// Used only in log lines, for a caller whose connection gives no application identifier.
constexpr std::string_view kNoApplicationIdentifier = "<unknown application>";

}  // namespace

// Passes empty dependencies, so the defaults below fill in all of them.
std::shared_ptr<_HZAgentCredentialUpdateListener> _HZAgentCredentialUpdateListener::init() {
    return initWithServiceName(std::string(HZCredentialUpdateServiceName), Dependencies{});
}

// Fills in whichever dependencies were left empty, so a test can replace just some of them. The
// listener is returned even if the service could not be opened; it then has no IPC listener and
// the failure is only logged.
std::shared_ptr<_HZAgentCredentialUpdateListener> _HZAgentCredentialUpdateListener::initWithServiceName(std::string serviceName,
                                                                                                     Dependencies dependencies) {
    // The application identifier reader decides for the whole caller reading: if it is empty, all
    // of caller is replaced, including any browser check that was set.
    if (!dependencies.caller.applicationIdentifier) dependencies.caller = _HZCredentialUpdateController::CallerReading::ofConnection();
    if (!dependencies.notificationManager) {
        dependencies.notificationManager = []() -> std::shared_ptr<KRTTallykeepNotificationManagerProtocol> {
            return KRTTallykeepNotificationManager::sharedNotificationManager();
        };
    }
    if (!dependencies.makePartialStore) {
        dependencies.makePartialStore = [](const std::string& key) -> std::shared_ptr<KRTSavedAccountStore> {
            auto store = KRTSavedAccountStore::initPartialStoreForDomains({key}, false);
            if (!store) {
                // The failure is logged here because the null returned next no longer carries the
                // reason. The request that asked for the store then ends with an initialization
                // error.
                KRTLog::credentialUpdate().error("Could not open the saved-account store: {}", {Pub(store.error().debugDescription())});
                return nullptr;
            }
            return *store;
        };
    }
    if (!dependencies.makeExtensionNotificationManager) {
        dependencies.makeExtensionNotificationManager = []() -> std::shared_ptr<_HZCredentialProviderExtensionManaging> {
            return _HZCredentialProviderExtensionNotificationManager::make(XJCredentialProviderExtensionManager::sharedManager());
        };
    }
    // The dependencies become const at this point. Requests running at the same time on the global
    // queue read them without taking a lock, so they must not change afterwards.
    std::shared_ptr<_HZAgentCredentialUpdateListener> self(new _HZAgentCredentialUpdateListener(std::make_shared<const Dependencies>(std::move(dependencies))));
    // Starting happens here and not in the constructor because the service needs a shared pointer
    // to the listener, and shared_from_this, used on each new connection, works only once such a
    // pointer owns the object.
    auto started = outside::ipc::Listener::startForService(serviceName, self);
    if (started) self->listener = *started;
    else KRTLog::credentialUpdate().error("Could not open the service {}: {}", {Pub(serviceName), Pub(started.error().debugDescription())});
    return self;
}

_HZAgentCredentialUpdateListener::~_HZAgentCredentialUpdateListener() {
    // The IPC listener is empty if the service failed to start.
    if (listener) listener->invalidate();
}

// Returns the account store for a domain, opening it on first use. Domains with the same
// high-level domain share one store; a domain for which none can be found is its own key.
std::shared_ptr<KRTSavedAccountStore> _HZAgentCredentialUpdateListener::partialAccountStore(const std::string& domain) {
    // Held while a store is being opened as well, so two requests for the same key cannot both
    // open one. The price is that requests for other domains wait during that time.
    std::lock_guard guard(internalLock);
    const std::string key = outside::highLevelDomain(domain).value_or(domain);
    if (auto found = domainsToPartialAccountStore.find(key); found != domainsToPartialAccountStore.end()) return found->second;
    auto store = dependencies_->makePartialStore(key);
    // A failed opening is not remembered, so the next request for the domain tries again.
    if (store) domainsToPartialAccountStore.emplace(key, store);
    return store;
}

// Gathers what a controller needs and stops at the first thing that fails, returning its error.
// Options are decoded before the store is looked up, so malformed options never cause a store to
// be opened.
outside::Result<std::shared_ptr<_HZCredentialUpdateController>> _HZAgentCredentialUpdateListener::makeCredentialUpdateController(
    const outside::ipc::Connection::Ptr& connection, const std::string& domain, const outside::Data& optionsData) {
    auto notifications = dependencies_->notificationManager();
    if (!notifications) return _HZCredentialUpdateError::initializationFailed().error();
    auto options = HZCredentialUpdateOptions::decode(optionsData);
    if (!options) return options.error();
    auto store = partialAccountStore(domain);
    // A store that cannot be opened (logged where it is made) would leave the controller with
    // nothing to change: the request ends as one that could not start rather than failing later.
    if (!store) return _HZCredentialUpdateError::initializationFailed().error();
    auto extensions = dependencies_->makeExtensionNotificationManager();

    _HZCredentialUpdateController::Fields fields;
    fields.connection = connection;
    fields.accountStore = std::move(store);
    fields.tallykeepNotificationManager = std::move(notifications);
    fields.credentialProviderExtensionNotificationManager = std::move(extensions);
    // Read from the connection for each request, since one listener serves many callers.
    fields.isClientEntitledWebBrowser = dependencies_->caller.isClientWebBrowser(connection);
    fields.options = *options;
    // Making the controller can fail as well; its result is handed on unchanged and serve answers
    // with the error.
    return _HZCredentialUpdateController::makeReadingCaller(std::move(fields), dependencies_->caller);
}

namespace {

// Gives null for an argument that is missing as well as for one that is not a string, so invoke
// can refuse both with one test. The pointer leads into the invocation and is valid only as long
// as that is.
const std::string* stringArgument(const outside::ipc::Invocation& i, std::size_t index) {
    return index < i.arguments.size() ? i.arguments[index].asString() : nullptr;
}
const outside::Data* dataArgument(const outside::ipc::Invocation& i, std::size_t index) {
    return index < i.arguments.size() ? i.arguments[index].asData() : nullptr;
}

}  // namespace

void _HZAgentCredentialUpdateListener::serve(const std::string& domain, const outside::Data& options, Operation operation,
                                             Completion completion) {
    // Taken before the work moves to another queue, because the current connection belongs to the
    // call being handled here.
    auto connection = outside::ipc::Connection::current();
    if (!connection) {
        KRTLog::credentialUpdate().error("No active connection.");
        return completion(HZMakeAuthorizationError(HZAuthorizationErrorCode::unknown));
    }
    // Each request runs apart from the connection's queue with a controller of its own.
    outside::dispatch::Queue::global()->async([self = shared_from_this(), connection, domain, options, operation = std::move(operation),
                                               completion = std::move(completion)] {
        // This runs after serve may have returned. The domain and options are therefore captured
        // as copies, and the strong self keeps the listener and its stores alive until the
        // controller is made.
        auto controller = self->makeCredentialUpdateController(connection, domain, options);
        if (!controller) return completion(controller.error());
        // The callback holds the controller in keep, although it never uses it, so that the
        // controller lives until the operation reports its status. Without it the last reference
        // could go as soon as this block ends.
        operation(*controller, [completion, keep = *controller](outside::Status status) {
            completion(status ? std::nullopt : std::optional<outside::Error>(status.error()));
        });
    });
}

// The relying party serves twice: serve picks the account store by it, and the controller receives
// it with the report. The lambda copies its arguments because it runs later, when the caller's
// references may be gone. The other report methods work the same way.
void _HZAgentCredentialUpdateListener::reportPublicKeyCredentialUpdateForRelyingParty(const std::string& relyingParty,
                                                                                      const outside::Data& userHandle, const std::string& newName,
                                                                                      const outside::Data& options, Completion completion) {
    serve(relyingParty, options, [relyingParty, userHandle, newName](const auto& controller, auto done) {
        controller->reportPublicKeyCredentialUpdateWithRelyingParty(relyingParty, userHandle, newName, std::move(done));
    }, std::move(completion));
}

void _HZAgentCredentialUpdateListener::reportUnknownPublicKeyCredentialForRelyingParty(const std::string& relyingParty,
                                                                                       const outside::Data& credentialID,
                                                                                       const outside::Data& options, Completion completion) {
    serve(relyingParty, options, [relyingParty, credentialID](const auto& controller, auto done) {
        controller->reportUnknownPublicKeyCredentialWithRelyingParty(relyingParty, credentialID, std::move(done));
    }, std::move(completion));
}

void _HZAgentCredentialUpdateListener::reportAllAcceptedPublicKeyCredentialsForRelyingParty(
    const std::string& relyingParty, const outside::Data& userHandle, const std::vector<outside::Data>& acceptedCredentialIDs,
    const outside::Data& options, Completion completion) {
    serve(relyingParty, options, [relyingParty, userHandle, acceptedCredentialIDs](const auto& controller, auto done) {
        controller->reportAllAcceptedPublicKeyCredentialsWithRelyingParty(relyingParty, userHandle, acceptedCredentialIDs, std::move(done));
    }, std::move(completion));
}

// Here the plain domain takes the place of the relying party in choosing the store.
void _HZAgentCredentialUpdateListener::reportUnusedPasswordCredentialForDomain(const std::string& domain, const std::string& userName,
                                                                               const outside::Data& options, Completion completion) {
    serve(domain, options, [domain, userName](const auto& controller, auto done) {
        controller->reportUnusedPasswordCredentialWithDomain(domain, userName, std::move(done));
    }, std::move(completion));
}

// Accepts any connection that is not null; a missing application identifier affects only the log.
// The caller is read again for each request when its controller is made.
bool _HZAgentCredentialUpdateListener::shouldAcceptNewConnection(outside::ipc::Listener&, const outside::ipc::Connection::Ptr& connection) {
    if (!connection) return false;
    const std::string caller = dependencies_->caller.applicationIdentifier(connection).value_or(std::string(kNoApplicationIdentifier));
    KRTLog::credentialUpdate().info("Received connection from {}", {Pub(caller)});
    connection->setExportedInterface(_HZMakeCredentialUpdateListenerInterface());
    connection->setExportedObject(shared_from_this());
    // Captures the name and not the connection, since a handler owning its own connection would
    // keep it alive.
    connection->setInvalidationHandler([caller] { KRTLog::credentialUpdate().info("{} disconnected", {Pub(caller)}); });
    // Comes last: messages can arrive once the connection is resumed, and by then the interface,
    // the exported object and the handler have to be in place.
    connection->resume();
    return true;
}

// Picks the report method by selector and reads the arguments by position. The pointers used here
// lead into the invocation, which is fine because the values are copied before the report method
// returns.
void _HZAgentCredentialUpdateListener::invoke(outside::ipc::Invocation& i) {
    // Arguments of the wrong kind are answered at once; the rest goes to the protocol methods.
    auto refuse = [&i] { i.reply({Value(_HZCredentialUpdateError::initializationFailed().error())}); };
    // Copies the reply function, since the answer comes from another queue after invoke has
    // returned. refuse may hold a reference to the invocation because it is called only before
    // that.
    auto answer = [reply = i.reply](std::optional<outside::Error> error) { reply({error ? Value(*error) : Value()}); };
    if (i.selector == HZCredentialUpdateSelector::publicKeyCredentialUpdate) {
        const auto* relyingParty = stringArgument(i, 0);
        const auto* userHandle = dataArgument(i, 1);
        const auto* newName = stringArgument(i, 2);
        const auto* options = dataArgument(i, 3);
        if (!relyingParty || !userHandle || !newName || !options) return refuse();
        reportPublicKeyCredentialUpdateForRelyingParty(*relyingParty, *userHandle, *newName, *options, answer);
    } else if (i.selector == HZCredentialUpdateSelector::unknownPublicKeyCredential) {
        const auto* relyingParty = stringArgument(i, 0);
        const auto* credentialID = dataArgument(i, 1);
        const auto* options = dataArgument(i, 2);
        if (!relyingParty || !credentialID || !options) return refuse();
        reportUnknownPublicKeyCredentialForRelyingParty(*relyingParty, *credentialID, *options, answer);
    } else if (i.selector == HZCredentialUpdateSelector::allAcceptedPublicKeyCredentials) {
        const auto* relyingParty = stringArgument(i, 0);
        const auto* userHandle = dataArgument(i, 1);
        const auto* list = i.arguments.size() > 2 ? i.arguments[2].asArray() : nullptr;
        const auto* options = dataArgument(i, 3);
        std::vector<outside::Data> accepted;
        // An empty list is well formed and is passed on as no accepted credentials, whereas a
        // missing one is refused.
        bool wellFormed = relyingParty && userHandle && list && options;
        if (list) {
            for (const auto& item : *list) {
                // One element of the wrong kind refuses the whole request. With an identifier, a
                // string and another identifier, dropping the string would pass on two as if that
                // were the caller's full list of accepted credentials.
                if (const auto* id = item.asData()) accepted.push_back(*id);
                else wellFormed = false;
            }
        }
        if (!wellFormed) return refuse();
        reportAllAcceptedPublicKeyCredentialsForRelyingParty(*relyingParty, *userHandle, accepted, *options, answer);
    } else if (i.selector == HZCredentialUpdateSelector::unusedPasswordCredential) {
        const auto* domain = stringArgument(i, 0);
        const auto* userName = stringArgument(i, 1);
        const auto* options = dataArgument(i, 2);
        if (!domain || !userName || !options) return refuse();
        reportUnusedPasswordCredentialForDomain(*domain, *userName, *options, answer);
    }
}
