#include "Keystile/AgentServices/HZAgentAutomaticSecurityUpgradeListener.h"

#include "Keystile/AgentServices/AgentPasswordWarnings.h"
#include "Outside/Dispatch/Queue.h"
#include "Outside/IPC/Connection.h"
#include "Outside/IPC/ExportedObject.h"
#include "Outside/Marrowin/SecurityUpgrades/KRTAutomaticSecurityUpgradeListenerProtocol.h"
#include "Outside/Marrowin/SecurityUpgrades/KRTAutomaticSecurityUpgradeNotificationManager.h"
#include "Outside/Marrowin/SecurityUpgrades/KRTAutomaticSecurityUpgradePriorNotificationState.h"
#include "Outside/Marrowin/Support/KRTAutoFillQuirksManager.h"
#include "Outside/Marrowin/Support/KRTAutomaticPasswordChangeQVKLimitChecking.h"
#include "Outside/Marrowin/Support/KRTApplicationIdentifier.h"
#include "Outside/Marrowin/Support/KRTLog.h"
#include "Outside/Marrowin/Support/vx_defaults.h"

using outside::Value;
using outside::log::Pub;

namespace {

constexpr std::string_view kEntitlement = "com.zantic.private.Keyminder.AutomaticSecurityUpgrade";

std::string callerText(const std::string& identifier) { return identifier.empty() ? std::string("<nil>") : identifier; }

}  // namespace

outside::Error _HZAgentAutomaticSecurityUpgradeListener::makeError(InternalError code) {
    return outside::Error(std::string(kInternalErrorDomain), static_cast<std::int64_t>(code));
}

std::shared_ptr<_HZAgentAutomaticSecurityUpgradeListener> _HZAgentAutomaticSecurityUpgradeListener::initWithQVKLimitChecker(
    std::shared_ptr<KRTAutomaticPasswordChangeQVKLimitChecking> qvkLimitChecker) {
    std::shared_ptr<_HZAgentAutomaticSecurityUpgradeListener> self(new _HZAgentAutomaticSecurityUpgradeListener());
    self->qvkLimitChecker = std::move(qvkLimitChecker);
    const std::string service(KRTAutomaticSecurityUpgradeServiceName);
    auto listener = outside::ipc::Listener::startForService(service, self);
    if (listener) self->listener = *listener;
    else KRTLog::automaticPasswordChange().error("Could not open the service {}: {}", {Pub(service), Pub(listener.error().debugDescription())});
    return self;
}

_HZAgentAutomaticSecurityUpgradeListener::~_HZAgentAutomaticSecurityUpgradeListener() {
    if (listener) listener->invalidate();
}

bool _HZAgentAutomaticSecurityUpgradeListener::shouldAcceptNewConnection(outside::ipc::Listener&, const outside::ipc::Connection::Ptr& connection) {
    if (!connection) return false;
    auto token = connection->auditToken();
    const std::string caller = callerText(token ? KRTApplicationIdentifierFromAuditToken(*token) : std::string());
    if (!lumora_boolForEntitlement(*connection, kEntitlement)) {
        KRTLog::automaticPasswordChange().error("Client ({}) is not entitled to make this request.", {Pub(caller)});
        return false;
    }
    KRTLog::automaticPasswordChange().info("Received connection from {}", {Pub(caller)});
    connection->setExportedInterface(KRTAutomaticSecurityUpgradeListenerProtocol());
    connection->setExportedObject(shared_from_this());
    connection->setInvalidationHandler([caller] { KRTLog::automaticPasswordChange().info("{} disconnected", {Pub(caller)}); });
    connection->resume();
    return true;
}

void _HZAgentAutomaticSecurityUpgradeListener::invoke(outside::ipc::Invocation& i) {
    if (i.selector != KRTAutomaticSecurityUpgradeNotifySelector) return;
    std::optional<outside::Date> date;
    if (!i.arguments.empty()) date = i.arguments.front().asDate();
    notifySavedAccountsEligibleForAutomaticSecurityUpgrade(date, [reply = i.reply](std::optional<outside::Error> error) {
        reply({error ? Value(*error) : Value()});
    });
}

void _HZAgentAutomaticSecurityUpgradeListener::notifySavedAccountsEligibleForAutomaticSecurityUpgrade(
    std::optional<outside::Date> lastCompromisedPasswordNotificationDate, std::function<void(std::optional<outside::Error>)> completion) {
    if (!qvkLimitChecker || !qvkLimitChecker->isFeatureEnabled()) return completion(makeError(InternalError::featureNotEnabled));
    std::shared_ptr<KRTAutoFillQuirksManager> quirks;
    KRTAutoFillQuirksManager::getSharedInstance(quirks, true);
    if (!quirks) {
        KRTLog::automaticPasswordChange().error("Failed to initialize autoFillQuirksManager dependency");
        return completion(makeError(InternalError::unknown));
    }
    // The process's store, a warning manager over it (not pre-warmed), the prior notification
    // state of the notice received and the password manager's defaults.
    auto warnings = outside::keystile::agentPasswordWarningManager(outside::keystile::agentSavedAccountStore(), std::move(quirks));
    auto manager = std::make_shared<KRTAutomaticSecurityUpgradeNotificationManager>(
        std::move(warnings), KRTAutomaticSecurityUpgradePriorNotificationState(lastCompromisedPasswordNotificationDate, vx_defaults()),
        qvkLimitChecker);
    outside::dispatch::Queue::global()->async([manager, completion] {
        manager->performAutomaticSecurityUpgradeEvaluationsAndNotifyIfNecessary([manager, completion] { completion(std::nullopt); });
    });
}
