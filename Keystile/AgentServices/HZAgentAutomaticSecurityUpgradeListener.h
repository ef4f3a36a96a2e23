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
#include <string_view>

#include "Outside/Base/Error.h"
#include "Outside/Base/Result.h"
#include "Outside/Dispatch/Date.h"
#include "Outside/IPC/ExportedObject.h"
#include "Outside/IPC/Listener.h"

class KRTAutomaticPasswordChangeQVKLimitChecking;

class _HZAgentAutomaticSecurityUpgradeListener : public outside::ipc::ListenerDelegate,
                                                 public outside::ipc::ExportedObject,
                                                 public std::enable_shared_from_this<_HZAgentAutomaticSecurityUpgradeListener> {
public:
    enum class InternalError : std::int64_t { unknown = 0, featureNotEnabled = 1, missingEntitlement = 2 };
    static constexpr std::string_view kInternalErrorDomain = "_HZAgentAutomaticSecurityUpgradeListener.InternalError";
    static outside::Error makeError(InternalError code);

    // Listens on the named service. A service that cannot be opened is logged and the listener
    // made all the same (it then serves nobody), as the agent keeps each of its services
    // whatever became of its start. There is no plain initializer: the listener is nothing
    // without its limit checker.
    static std::shared_ptr<_HZAgentAutomaticSecurityUpgradeListener> initWithQVKLimitChecker(
        std::shared_ptr<KRTAutomaticPasswordChangeQVKLimitChecking> qvkLimitChecker);
    ~_HZAgentAutomaticSecurityUpgradeListener() override;

    // An entitled connection is accepted with the listener itself as its exported object.
    bool shouldAcceptNewConnection(outside::ipc::Listener& listener, const outside::ipc::Connection::Ptr& connection) override;
    // The protocol's one message, as a connection delivers it; a date argument of another kind
    // counts as none.
    void invoke(outside::ipc::Invocation& invocation) override;
    void notifySavedAccountsEligibleForAutomaticSecurityUpgrade(std::optional<outside::Date> lastCompromisedPasswordNotificationDate,
                                                                std::function<void(std::optional<outside::Error>)> completion);

private:
    // Whether the service was opened (for tests, through the friend).
    friend struct _HZAgentListenerTesting;
    bool isListening() const { return listener != nullptr; }
    _HZAgentAutomaticSecurityUpgradeListener() = default;
    std::shared_ptr<KRTAutomaticPasswordChangeQVKLimitChecking> qvkLimitChecker;
    outside::ipc::Listener::Ptr listener;
};
