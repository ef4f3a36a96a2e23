// What both sides of the verification codes service share: its name and the two protocols.
// The agent exports HZAgentVerificationCodesServiceProtocol (which adopts
// HZAgentDeliveredVerificationCodesServiceProtocol and adds nothing); an app that receives a
// stream of codes exports HZAgentDeliveredVerificationCodesClientProtocol. Every reply is one
// error or null. Codes travel as the bytes of their JSON form, options as a keyed archive.
//
// Each interface is made once per process; thread-safe.
#pragma once

#include <memory>
#include <string_view>

#include "Outside/IPC/Interface.h"

inline constexpr std::string_view HZAgentVerificationCodesServiceName = "com.zantic.Keystile.Keyminder.VerificationCodes";

namespace HZVerificationCodesSelector {
// App to agent.
inline constexpr std::string_view registerForOneTimeCodesStream = "registerForOneTimeCodesStreamWithOptions:completionHandler:";
inline constexpr std::string_view consumeRawCode = "consumeRawCode:fromUserInteraction:completionHandler:";
// Agent to app.
inline constexpr std::string_view receiveRawCode = "receiveRawCode:completionHandler:";
inline constexpr std::string_view receivePing = "receivePingWithCompletionHandler:";
inline constexpr std::string_view performDisconnect = "performDisconnectWithCompletionHandler:";
}  // namespace HZVerificationCodesSelector

const std::shared_ptr<const outside::ipc::Interface>& HZAgentDeliveredVerificationCodesServiceProtocol();
const std::shared_ptr<const outside::ipc::Interface>& HZAgentVerificationCodesServiceProtocol();
const std::shared_ptr<const outside::ipc::Interface>& HZAgentDeliveredVerificationCodesClientProtocol();
