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

outside::Result<std::shared_ptr<_HZAgentCredentialUpdateListener>> _HZAgentCredentialUpdateListener::init(IdentityLookup identities) {
    Dependencies dependencies;
    dependencies.identities = std::move(identities);
    return initWithServiceName(std::string(HZCredentialUpdateServiceName), std::move(dependencies));
}

outside::Result<std::shared_ptr<_HZAgentCredentialUpdateListener>> _HZAgentCredentialUpdateListener::initWithServiceName(
    std::string serviceName, Dependencies dependencies) {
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
    auto started = outside::ipc::Listener::startForService(std::move(serviceName), self);
    if (!started) return started.error();
    self->listener = *started;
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

using Reply = std::function<void(Value::Array)>;

void replyStatus(const Reply& reply, const outside::Status& status) { reply({status ? Value() : Value(status.error())}); }

const std::string* stringArgument(const outside::ipc::Invocation& i, std::size_t index) {
    return index < i.arguments.size() ? i.arguments[index].asString() : nullptr;
}
const outside::Data* dataArgument(const outside::ipc::Invocation& i, std::size_t index) {
    return index < i.arguments.size() ? i.arguments[index].asData() : nullptr;
}

}  // namespace

bool _HZAgentCredentialUpdateListener::shouldAcceptNewConnection(outside::ipc::Listener&, const outside::ipc::Connection::Ptr& connection) {
    if (!connection) return false;
    const std::string caller = applicationIdentifierOf(dependencies_.identities(*connection)).value_or(std::string(kNoApplicationIdentifier));
    KRTLog::credentialUpdate().info("Received connection from {}", {Pub(caller)});
    std::weak_ptr<_HZAgentCredentialUpdateListener> weak = weak_from_this();

    // Each request runs apart from the connection's queue with a controller of its own.
    auto serve = [weak](outside::ipc::Invocation& i, const std::string* domain, const outside::Data* options,
                        std::function<void(const std::shared_ptr<_HZCredentialUpdateController>&, _HZCredentialUpdateController::Completion)> operation) {
        auto reply = i.reply;
        auto self = weak.lock();
        auto connection = outside::ipc::Connection::current();
        if (!connection) {
            KRTLog::credentialUpdate().error("No active connection.");
            return replyStatus(reply, HZMakeAuthorizationError(HZAuthorizationErrorCode::unknown));
        }
        if (!self || !domain || !options) return replyStatus(reply, _HZCredentialUpdateError::initializationFailed().error());
        outside::dispatch::Queue::global()->async([self, connection, domain = *domain, options = *options, operation, reply] {
            auto controller = self->makeCredentialUpdateController(connection, domain, options);
            if (!controller) return replyStatus(reply, controller.error());
            operation(*controller, [reply, keep = *controller](outside::Status status) { replyStatus(reply, status); });
        });
    };

    auto table = std::make_shared<outside::ipc::MethodTable>();
    table->on(std::string(HZCredentialUpdateSelector::publicKeyCredentialUpdate), [serve](outside::ipc::Invocation& i) {
        const auto* relyingParty = stringArgument(i, 0);
        const auto* userHandle = dataArgument(i, 1);
        const auto* newName = stringArgument(i, 2);
        if (!relyingParty || !userHandle || !newName) return replyStatus(i.reply, _HZCredentialUpdateError::initializationFailed().error());
        serve(i, relyingParty, dataArgument(i, 3), [r = *relyingParty, u = *userHandle, n = *newName](const auto& controller, auto done) {
            controller->reportPublicKeyCredentialUpdateWithRelyingParty(r, u, n, std::move(done));
        });
    });
    table->on(std::string(HZCredentialUpdateSelector::unknownPublicKeyCredential), [serve](outside::ipc::Invocation& i) {
        const auto* relyingParty = stringArgument(i, 0);
        const auto* credentialID = dataArgument(i, 1);
        if (!relyingParty || !credentialID) return replyStatus(i.reply, _HZCredentialUpdateError::initializationFailed().error());
        serve(i, relyingParty, dataArgument(i, 2), [r = *relyingParty, c = *credentialID](const auto& controller, auto done) {
            controller->reportUnknownPublicKeyCredentialWithRelyingParty(r, c, std::move(done));
        });
    });
    table->on(std::string(HZCredentialUpdateSelector::allAcceptedPublicKeyCredentials), [serve](outside::ipc::Invocation& i) {
        const auto* relyingParty = stringArgument(i, 0);
        const auto* userHandle = dataArgument(i, 1);
        const auto* list = i.arguments.size() > 2 ? i.arguments[2].asArray() : nullptr;
        std::vector<outside::Data> accepted;
        bool wellFormed = relyingParty && userHandle && list;
        if (list) {
            for (const auto& item : *list) {
                if (const auto* id = item.asData()) accepted.push_back(*id);
                else wellFormed = false;
            }
        }
        if (!wellFormed) return replyStatus(i.reply, _HZCredentialUpdateError::initializationFailed().error());
        serve(i, relyingParty, dataArgument(i, 3),
              [r = *relyingParty, u = *userHandle, a = std::move(accepted)](const auto& controller, auto done) {
                  controller->reportAllAcceptedPublicKeyCredentialsWithRelyingParty(r, u, a, std::move(done));
              });
    });
    table->on(std::string(HZCredentialUpdateSelector::unusedPasswordCredential), [serve](outside::ipc::Invocation& i) {
        const auto* domain = stringArgument(i, 0);
        const auto* userName = stringArgument(i, 1);
        if (!domain || !userName) return replyStatus(i.reply, _HZCredentialUpdateError::initializationFailed().error());
        serve(i, domain, dataArgument(i, 2), [d = *domain, m = *userName](const auto& controller, auto done) {
            controller->reportUnusedPasswordCredentialWithDomain(d, m, std::move(done));
        });
    });
    connection->setExportedInterface(_HZAgentCredentialUpdateListenerInterface());
    connection->setExportedObject(table);
    connection->setInvalidationHandler([caller] { KRTLog::credentialUpdate().info("{} disconnected", {Pub(caller)}); });
    connection->resume();
    return true;
}
