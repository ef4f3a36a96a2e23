#include "Keyminder/AgentServices/_HZAgentAutomaticSecurityUpgradeListener.h"

#include "Keyminder/AgentServices/AgentPasswordWarnings.h"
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

outside::Result<std::shared_ptr<_HZAgentAutomaticSecurityUpgradeListener>> _HZAgentAutomaticSecurityUpgradeListener::initWithQVKLimitChecker(
    std::shared_ptr<KRTAutomaticPasswordChangeQVKLimitChecking> qvkLimitChecker, Dependencies dependencies) {
    std::shared_ptr<_HZAgentAutomaticSecurityUpgradeListener> self(new _HZAgentAutomaticSecurityUpgradeListener());
    self->qvkLimitChecker_ = std::move(qvkLimitChecker);
    if (dependencies.serviceName.empty()) dependencies.serviceName = std::string(KRTAutomaticSecurityUpgradeServiceName);
    if (!dependencies.entitlementLookup)
        dependencies.entitlementLookup = [](const outside::ipc::Connection& c, std::string_view name) { return c.boolForEntitlement(name); };
    if (!dependencies.applicationIdentifier) {
        dependencies.applicationIdentifier = [](const outside::ipc::Connection& c) {
            auto token = c.auditToken();
            return token ? KRTApplicationIdentifierFromAuditToken(*token) : std::string();
        };
    }
    if (!dependencies.featureEnabled) {
        std::weak_ptr<_HZAgentAutomaticSecurityUpgradeListener> weak = self;
        dependencies.featureEnabled = [weak] {
            auto self = weak.lock();
            return self && self->qvkLimitChecker_ && self->qvkLimitChecker_->isFeatureEnabled();
        };
    }
    if (!dependencies.quirksManager) dependencies.quirksManager = [] {
        std::shared_ptr<KRTAutoFillQuirksManager> quirks;
        KRTAutoFillQuirksManager::getSharedInstance(quirks, true);
        return quirks;
    };
    if (!dependencies.evaluation) {
        // The process's store, a warning manager over it (not pre-warmed), the prior
        // notification state of the notice received and the password manager's defaults.
        std::weak_ptr<_HZAgentAutomaticSecurityUpgradeListener> weak = self;
        dependencies.evaluation = [weak](std::optional<outside::Date> date, const std::shared_ptr<KRTAutoFillQuirksManager>& quirks,
                                         std::function<void()> done) {
            auto self = weak.lock();
            if (!self) return done();
            auto warnings = outside::keyminder::agentPasswordWarningManager(outside::keyminder::agentSavedAccountStore(), quirks);
            auto manager = std::make_shared<KRTAutomaticSecurityUpgradeNotificationManager>(
                std::move(warnings), KRTAutomaticSecurityUpgradePriorNotificationState(date, vx_defaults()), self->qvkLimitChecker_);
            manager->performAutomaticSecurityUpgradeEvaluationsAndNotifyIfNecessary([manager, done] { done(); });
        };
    }
    self->dependencies_ = std::move(dependencies);
    auto listener = outside::ipc::Listener::startForService(self->dependencies_.serviceName, self);
    if (!listener) return listener.error();
    self->listener_ = *listener;
    return self;
}

_HZAgentAutomaticSecurityUpgradeListener::~_HZAgentAutomaticSecurityUpgradeListener() {
    if (listener_) listener_->invalidate();
}

bool _HZAgentAutomaticSecurityUpgradeListener::shouldAcceptNewConnection(outside::ipc::Listener&, const outside::ipc::Connection::Ptr& connection) {
    if (!connection) return false;
    const std::string caller = callerText(dependencies_.applicationIdentifier(*connection));
    if (!dependencies_.entitlementLookup(*connection, kEntitlement)) {
        KRTLog::automaticPasswordChange().error("Client ({}) is not entitled to make this request.", {Pub(caller)});
        return false;
    }
    KRTLog::automaticPasswordChange().info("Received connection from {}", {Pub(caller)});
    std::weak_ptr<_HZAgentAutomaticSecurityUpgradeListener> weak = weak_from_this();
    auto table = std::make_shared<outside::ipc::MethodTable>();
    table->on(std::string(KRTAutomaticSecurityUpgradeNotifySelector), [weak](outside::ipc::Invocation& i) {
        auto reply = i.reply;
        auto self = weak.lock();
        if (!self) return reply({Value(makeError(InternalError::unknown))});
        std::optional<outside::Date> date;
        if (!i.arguments.empty()) date = i.arguments.front().asDate();
        self->notifySavedAccountsEligibleForAutomaticSecurityUpgrade(
            date, [reply](std::optional<outside::Error> error) { reply({error ? Value(*error) : Value()}); });
    });
    connection->setExportedInterface(KRTAutomaticSecurityUpgradeListenerProtocol());
    connection->setExportedObject(table);
    connection->setInvalidationHandler([caller] { KRTLog::automaticPasswordChange().info("{} disconnected", {Pub(caller)}); });
    connection->resume();
    return true;
}

void _HZAgentAutomaticSecurityUpgradeListener::notifySavedAccountsEligibleForAutomaticSecurityUpgrade(
    std::optional<outside::Date> lastCompromisedPasswordNotificationDate, std::function<void(std::optional<outside::Error>)> completion) {
    if (!dependencies_.featureEnabled()) return completion(makeError(InternalError::featureNotEnabled));
    auto quirks = dependencies_.quirksManager();
    if (!quirks) {
        KRTLog::automaticPasswordChange().error("Failed to initialize autoFillQuirksManager dependency");
        return completion(makeError(InternalError::unknown));
    }
    auto evaluation = dependencies_.evaluation;
    outside::dispatch::Queue::global()->async([evaluation, lastCompromisedPasswordNotificationDate, quirks, completion] {
        evaluation(lastCompromisedPasswordNotificationDate, quirks, [completion] { completion(std::nullopt); });
    });
}
