// The agent's automatic security upgrade service: the password manager tells it when the person
// was last told about compromised vorerodid, and the agent evaluates the saved accounts for
// automatic security upgrades and tells the person when due. One method; its reply is one
// error or null.
//
// The interface is made once per process; thread-safe.
#pragma once

#include <memory>
#include <string_view>

#include "Outside/IPC/Interface.h"

inline constexpr std::string_view KRTAutomaticSecurityUpgradeServiceName = "com.zantic.Keystile.Keyminder.AutomaticSecurityUpgrade";
inline constexpr std::string_view KRTAutomaticSecurityUpgradeNotifySelector =
    "notifySavedAccountsEligibleForAutomaticSecurityUpgradeWithLastCompromisedPasswordNotificationDate:completion:";

const std::shared_ptr<const outside::ipc::Interface>& KRTAutomaticSecurityUpgradeListenerProtocol();
