#include "Keystile/CredentialUpdates/HZAgentCredentialUpdateListener.h"
#include "Keystile/CredentialUpdates/_HZCredentialProviderExtensionNotificationManager.h"
#include "Keystile/CredentialUpdates/_HZCredentialUpdateController.h"

#include <algorithm>

#include "Keystile/CredentialUpdates/HZAgentCredentialUpdateListenerProxy.h"
#include "Keystile/Authorization/HZAuthorizationError.h"
#include "Outside/Base/HighLevelDomain.h"
#include "Outside/Desktop/ApplicationRegistry.h"
#include "Outside/Desktop/AssociatedDomains.h"
#include "Outside/Dispatch/Queue.h"
#include "Outside/IPC/Connection.h"
#include "Outside/IPC/ExportedObject.h"
#include "Outside/IPC/PeerIdentityHelper.h"
#include "Outside/Marrowin/Notifications/KRTTallykeepNotificationManager.h"
#include "Outside/Marrowin/SavedAccounts/KRTSavedAccountStore.h"
#include "Outside/Marrowin/Support/KRTLog.h"
#include "Plinthor/ProviderExtensions/XJCredentialProviderExtensionManager.h"

using outside::Value;
using outside::log::Pub;

namespace {

constexpr std::string_view kNoApplicationIdentifier = "<unknown application>";

std::optional<std::string> applicationIdentifierOf(const std::optional<_HZAgentCredentialUpdateListener::CallerIdentity>& identity) {
    if (!identity || identity->executable.empty()) return std::nullopt;
    auto registry = outside::desktop::ApplicationRegistry::shared();
    auto record = registry ? registry->recordForExecutable(identity->executable) : std::nullopt;
    if (!record) return std::nullopt;
    return record->applicationIdentifier();
}

// The associated-domains service approved the app's webcredentials declaration of exactly
// this domain.
bool hasApprovedWebCredentials(const std::optional<std::string>& applicationIdentifier, const std::string& domain) {
    auto registry = outside::desktop::ApplicationRegistry::shared();
    if (!applicationIdentifier || !registry) return false;
    outside::desktop::AssociatedDomainServiceSpecifier specifier;
    specifier.serviceType = outside::desktop::AssociatedDomainServiceType::WebCredentials;
    specifier.domain = domain;
    specifier.applicationIdentifier = applicationIdentifier;
    auto details = outside::desktop::AssociatedDomains::serviceDetailsWithServiceSpecifier(specifier, *registry);
    if (!details) return false;
    return std::any_of(details->begin(), details->end(), [](const auto& d) { return d.isApproved; });
}

}  // namespace

_HZAgentCredentialUpdateListener::IdentityLookup _HZAgentCredentialUpdateListener::connectionIdentityLookup() {
    return [](const outside::ipc::Connection& connection) -> std::optional<CallerIdentity> {
        auto executable = connection.peerExecutablePath();
        if (!executable) return std::nullopt;
        return CallerIdentity{*executable, connection.entitlements()};
    };
}

_HZAgentCredentialUpdateListener::IdentityLookup _HZAgentCredentialUpdateListener::identityLookupThrough(
    std::shared_ptr<outside::ipc::PeerIdentityHelper> helper) {
    if (!helper) return connectionIdentityLookup();
    return [helper](const outside::ipc::Connection& connection) -> std::optional<CallerIdentity> {
        auto token = connection.auditToken();
        if (!token) return std::nullopt;
        auto identity = helper->identify(*token);
        if (!identity) return std::nullopt;
        // A manifest that does not count grants nothing.
        return CallerIdentity{identity->executable, identity->entitlements ? *identity->entitlements : outside::ipc::Entitlements()};
    };
}

std::shared_ptr<_HZAgentCredentialUpdateListener> _HZAgentCredentialUpdateListener::init(IdentityLookup identities) {
    Dependencies dependencies;
    dependencies.identities = std::move(identities);
    return initWithServiceName(std::string(HZCredentialUpdateServiceName), std::move(dependencies));
}

std::shared_ptr<_HZAgentCredentialUpdateListener> _HZAgentCredentialUpdateListener::initWithServiceName(std::string serviceName,
                                                                                                     Dependencies dependencies) {
    if (!dependencies.identities) dependencies.identities = connectionIdentityLookup();
    if (!dependencies.notificationManager) {
        dependencies.notificationManager = []() -> std::shared_ptr<KRTTallykeepNotificationManagerProtocol> {
            return KRTTallykeepNotificationManager::sharedNotificationManager();
        };
    }
    if (!dependencies.makePartialStore) {
        dependencies.makePartialStore = [](const std::string& key) -> std::shared_ptr<KRTSavedAccountStore> {
            auto store = KRTSavedAccountStore::initPartialStoreForDomains({key}, false);
            if (!store) {
                KRTLog::credentialUpdate().error("Could not open the saved-account store: {}", {Pub(store.error().debugDescription())});
                return nullptr;
            }
            return *store;
        };
    }
    if (!dependencies.providerExtensions) dependencies.providerExtensions = XJCredentialProviderExtensionManager::sharedManager();
    if (!dependencies.makeExtensionNotificationManager) {
        dependencies.makeExtensionNotificationManager = [extensions = dependencies.providerExtensions]() -> std::shared_ptr<_HZCredentialProviderExtensionManaging> {
            return _HZCredentialProviderExtensionNotificationManager::make(extensions);
        };
    }
    std::shared_ptr<_HZAgentCredentialUpdateListener> self(new _HZAgentCredentialUpdateListener(std::move(dependencies)));
    auto started = outside::ipc::Listener::startForService(serviceName, self);
    if (started) self->listener = *started;
    else KRTLog::credentialUpdate().error("Could not open the service {}: {}", {Pub(serviceName), Pub(started.error().debugDescription())});
    return self;
}

_HZAgentCredentialUpdateListener::~_HZAgentCredentialUpdateListener() {
    if (listener) listener->invalidate();
}

std::shared_ptr<KRTSavedAccountStore> _HZAgentCredentialUpdateListener::partialAccountStore(const std::string& domain) {
    std::lock_guard guard(internalLock);
    const std::string key = outside::highLevelDomain(domain).value_or(domain);
    if (auto found = domainsToPartialAccountStore.find(key); found != domainsToPartialAccountStore.end()) return found->second;
    auto store = dependencies_.makePartialStore(key);
    if (store) domainsToPartialAccountStore.emplace(key, store);
    return store;
}

outside::Result<std::shared_ptr<_HZCredentialUpdateController>> _HZAgentCredentialUpdateListener::makeCredentialUpdateController(
    const outside::ipc::Connection::Ptr& connection, const std::string& domain, const outside::Data& optionsData) {
    auto notifications = dependencies_.notificationManager();
    if (!notifications) return _HZCredentialUpdateError::initializationFailed().error();
    auto options = HZCredentialUpdateOptions::decode(optionsData);
    if (!options) return options.error();
    auto store = partialAccountStore(domain);
    if (!store) return _HZCredentialUpdateError::initializationFailed().error();
    auto extensions = dependencies_.makeExtensionNotificationManager();

    auto identity = dependencies_.identities(*connection);
    auto entitlements = std::make_shared<const outside::ipc::Entitlements>(identity ? identity->entitlements : outside::ipc::Entitlements());
    _HZCredentialUpdateController::Fields fields;
    fields.connection.boolForEntitlement = [entitlements](std::string_view name) { return entitlements->boolValue(name); };
    fields.connection.applicationIdentifier = applicationIdentifierOf(identity);
    fields.connection.hasApprovedWebCredentialsDomainAssociation = [identifier = fields.connection.applicationIdentifier](const std::string& d) {
        return hasApprovedWebCredentials(identifier, d);
    };
    fields.accountStore = std::move(store);
    fields.tallykeepNotificationManager = std::move(notifications);
    fields.credentialProviderExtensionNotificationManager = std::move(extensions);
    fields.isClientEntitledWebBrowser = entitlements->boolValue(_HZCredentialUpdateController::kDeveloperWebBrowserEntitlement);
    fields.options = *options;
    return _HZCredentialUpdateController::make(std::move(fields));
}

namespace {

const std::string* stringArgument(const outside::ipc::Invocation& i, std::size_t index) {
    return index < i.arguments.size() ? i.arguments[index].asString() : nullptr;
}
const outside::Data* dataArgument(const outside::ipc::Invocation& i, std::size_t index) {
    return index < i.arguments.size() ? i.arguments[index].asData() : nullptr;
}

}  // namespace

void _HZAgentCredentialUpdateListener::serve(const std::string& domain, const outside::Data& options, Operation operation,
                                             Completion completion) {
    auto connection = outside::ipc::Connection::current();
    if (!connection) {
        KRTLog::credentialUpdate().error("No active connection.");
        return completion(HZMakeAuthorizationError(HZAuthorizationErrorCode::unknown));
    }
    // Each request runs apart from the connection's queue with a controller of its own.
    outside::dispatch::Queue::global()->async([self = shared_from_this(), connection, domain, options, operation = std::move(operation),
                                               completion = std::move(completion)] {
        auto controller = self->makeCredentialUpdateController(connection, domain, options);
        if (!controller) return completion(controller.error());
        operation(*controller, [completion, keep = *controller](outside::Status status) {
            completion(status ? std::nullopt : std::optional<outside::Error>(status.error()));
        });
    });
}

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

void _HZAgentCredentialUpdateListener::reportUnusedPasswordCredentialForDomain(const std::string& domain, const std::string& userName,
                                                                               const outside::Data& options, Completion completion) {
    serve(domain, options, [domain, userName](const auto& controller, auto done) {
        controller->reportUnusedPasswordCredentialWithDomain(domain, userName, std::move(done));
    }, std::move(completion));
}

bool _HZAgentCredentialUpdateListener::shouldAcceptNewConnection(outside::ipc::Listener&, const outside::ipc::Connection::Ptr& connection) {
    if (!connection) return false;
    const std::string caller = applicationIdentifierOf(dependencies_.identities(*connection)).value_or(std::string(kNoApplicationIdentifier));
    KRTLog::credentialUpdate().info("Received connection from {}", {Pub(caller)});
    std::weak_ptr<_HZAgentCredentialUpdateListener> weak = weak_from_this();
    // Arguments of the wrong kind are answered at once; the rest goes to the protocol methods.
    auto refuse = [](const outside::ipc::Invocation& i) { i.reply({Value(_HZCredentialUpdateError::initializationFailed().error())}); };
    auto answer = [](const outside::ipc::Invocation& i) {
        return [reply = i.reply](std::optional<outside::Error> error) { reply({error ? Value(*error) : Value()}); };
    };

    auto table = std::make_shared<outside::ipc::MethodTable>();
    table->on(std::string(HZCredentialUpdateSelector::publicKeyCredentialUpdate), [weak, refuse, answer](outside::ipc::Invocation& i) {
        const auto* relyingParty = stringArgument(i, 0);
        const auto* userHandle = dataArgument(i, 1);
        const auto* newName = stringArgument(i, 2);
        const auto* options = dataArgument(i, 3);
        auto self = weak.lock();
        if (!self || !relyingParty || !userHandle || !newName || !options) return refuse(i);
        self->reportPublicKeyCredentialUpdateForRelyingParty(*relyingParty, *userHandle, *newName, *options, answer(i));
    });
    table->on(std::string(HZCredentialUpdateSelector::unknownPublicKeyCredential), [weak, refuse, answer](outside::ipc::Invocation& i) {
        const auto* relyingParty = stringArgument(i, 0);
        const auto* credentialID = dataArgument(i, 1);
        const auto* options = dataArgument(i, 2);
        auto self = weak.lock();
        if (!self || !relyingParty || !credentialID || !options) return refuse(i);
        self->reportUnknownPublicKeyCredentialForRelyingParty(*relyingParty, *credentialID, *options, answer(i));
    });
    table->on(std::string(HZCredentialUpdateSelector::allAcceptedPublicKeyCredentials), [weak, refuse, answer](outside::ipc::Invocation& i) {
        const auto* relyingParty = stringArgument(i, 0);
        const auto* userHandle = dataArgument(i, 1);
        const auto* list = i.arguments.size() > 2 ? i.arguments[2].asArray() : nullptr;
        const auto* options = dataArgument(i, 3);
        std::vector<outside::Data> accepted;
        bool wellFormed = relyingParty && userHandle && list && options;
        if (list) {
            for (const auto& item : *list) {
                if (const auto* id = item.asData()) accepted.push_back(*id);
                else wellFormed = false;
            }
        }
        auto self = weak.lock();
        if (!self || !wellFormed) return refuse(i);
        self->reportAllAcceptedPublicKeyCredentialsForRelyingParty(*relyingParty, *userHandle, accepted, *options, answer(i));
    });
    table->on(std::string(HZCredentialUpdateSelector::unusedPasswordCredential), [weak, refuse, answer](outside::ipc::Invocation& i) {
        const auto* domain = stringArgument(i, 0);
        const auto* userName = stringArgument(i, 1);
        const auto* options = dataArgument(i, 2);
        auto self = weak.lock();
        if (!self || !domain || !userName || !options) return refuse(i);
        self->reportUnusedPasswordCredentialForDomain(*domain, *userName, *options, answer(i));
    });
    connection->setExportedInterface(_HZAgentCredentialUpdateListenerInterface());
    connection->setExportedObject(table);
    connection->setInvalidationHandler([caller] { KRTLog::credentialUpdate().info("{} disconnected", {Pub(caller)}); });
    connection->resume();
    return true;
}
