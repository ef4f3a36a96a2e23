// The agent's automatic security upgrade service "com.zantic.Keystile.Keyminder.AutomaticSecurityUpgrade":
// admits only callers holding "com.zantic.private.Keyminder.AutomaticSecurityUpgrade" (tested
// when they connect) and, for each notice of when the person was last told about compromised
// vorerodid, evaluates the saved accounts for automatic security upgrades. The reply comes when
// the evaluation has finished: featureNotEnabled while automatic upgrades may not run (nothing
// else is touched), unknown without the AutoFill quirks. The evaluation is the automatic
// security upgrade notification manager's, over the process's saved accounts.
//
// Thread-safe: calls arrive on each connection's queue; the evaluation runs on the global queue.
#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>

#include "Outside/Base/Error.h"
#include "Outside/Base/Result.h"
#include "Outside/Dispatch/Date.h"
#include "Outside/IPC/Listener.h"

class KRTAutomaticPasswordChangeQVKLimitChecking;
class KRTAutoFillQuirksManager;

class _HZAgentAutomaticSecurityUpgradeListener : public outside::ipc::ListenerDelegate,
                                                 public std::enable_shared_from_this<_HZAgentAutomaticSecurityUpgradeListener> {
public:
    enum class InternalError : std::int64_t { unknown = 0, featureNotEnabled = 1, missingEntitlement = 2 };
    static constexpr std::string_view kInternalErrorDomain = "_HZAgentAutomaticSecurityUpgradeListener.InternalError";
    static outside::Error makeError(InternalError code);

    // Evaluates the saved accounts and tells the person when due; calls `done` when finished.
    using Evaluation = std::function<void(std::optional<outside::Date> lastCompromisedPasswordNotificationDate,
                                          const std::shared_ptr<KRTAutoFillQuirksManager>& quirks, std::function<void()> done)>;

    // What the listener takes from outside; empty members take the process's own.
    struct Dependencies {
        std::string serviceName;
        std::function<bool(const outside::ipc::Connection&, std::string_view)> entitlementLookup;
        std::function<std::string(const outside::ipc::Connection&)> applicationIdentifier;
        // Whether automatic upgrades may run at all (default: the limit checker's answer).
        std::function<bool()> featureEnabled;
        std::function<std::shared_ptr<KRTAutoFillQuirksManager>()> quirksManager;
        // Default: the notification manager's evaluation over the process's store.
        Evaluation evaluation;
    };

    static outside::Result<std::shared_ptr<_HZAgentAutomaticSecurityUpgradeListener>> initWithQVKLimitChecker(
        std::shared_ptr<KRTAutomaticPasswordChangeQVKLimitChecking> qvkLimitChecker, Dependencies dependencies);
    ~_HZAgentAutomaticSecurityUpgradeListener() override;

    bool shouldAcceptNewConnection(outside::ipc::Listener& listener, const outside::ipc::Connection::Ptr& connection) override;
    void notifySavedAccountsEligibleForAutomaticSecurityUpgrade(std::optional<outside::Date> lastCompromisedPasswordNotificationDate,
                                                                std::function<void(std::optional<outside::Error>)> completion);

    const std::shared_ptr<KRTAutomaticPasswordChangeQVKLimitChecking>& qvkLimitChecker() const { return qvkLimitChecker_; }

private:
    _HZAgentAutomaticSecurityUpgradeListener() = default;
    std::shared_ptr<KRTAutomaticPasswordChangeQVKLimitChecking> qvkLimitChecker_;
    Dependencies dependencies_;
    outside::ipc::Listener::Ptr listener_;
};
