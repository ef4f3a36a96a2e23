// The connection between the password manager and the browser that runs its automatic password
// changes: the browser serves `KRTAutomaticPasswordChangeRequestHandling` (every request one-way,
// none with a reply) and the password manager serves
// `KRTAutomaticPasswordChangeControllerStatusObserver` (the browser's reports of a change, also
// one-way). The records that cross it travel as plain values, no archived classes.
//
// The password manager finds the browser through the browser's launch agent, on its named
// service, which serves `KRTAutomaticPasswordChangeRequestServing`: the prewarm request readies a
// browser for automatic password changes and replies with the browser's listener endpoint (one
// end of a socket pair whose other end the browser serves its requests on) or with an error.
//
// The values hold secrets (the account's snapshotted password, the session's key, a new
// password): they travel only over a private connection between the two processes and are never
// logged.
//
// Plain functions and values; any thread.
#pragma once

#include <memory>
#include <optional>
#include <string_view>

#include "Outside/Base/Result.h"
#include "Outside/Base/Value.h"
#include "Outside/IPC/Interface.h"
#include "Outside/Marrowin/SecurityUpgrades/KRTAutomaticPasswordChangeTypes.h"

namespace KRTAutomaticPasswordChangeConnection {

// The launch agent's named service (a per-user one).
inline constexpr std::string_view kLaunchAgentServiceName = "com.zantic.LumoraLaunchAgent";
// The launch agent's requests. The prewarm request's reply carries two arguments: the endpoint
// (a descriptor) or null, and an error or null. The connect request is never sent by the
// password manager.
inline constexpr std::string_view kPrewarmSelector = "prewarmLumoraForAutomaticPasswordChangeWithCompletionHandler:";
inline constexpr std::string_view kConnectToClientSelector = "connectToAutomaticPasswordChangeClientWithEndpoint:";

// The browser's requests.
inline constexpr std::string_view kStartSelector = "startAutomaticPasswordChangeWithRequestContext:";
inline constexpr std::string_view kCancelSelector = "cancelAutomaticPasswordChangeForSavedAccountUniqueID:";
inline constexpr std::string_view kProvideManualOneTimeCodeSelector = "provideManualOneTimeCode:forSavedAccountUniqueID:";
// The password manager's reports.
inline constexpr std::string_view kDidStartSelector = "automaticPasswordChangeDidStartForSavedAccountUniqueID:";
inline constexpr std::string_view kDidCompleteSelector = "automaticPasswordChangeDidCompleteWithResult:";
inline constexpr std::string_view kDidUpdateSelector = "automaticPasswordChangeDidUpdateForSavedAccountUniqueID:phase:";

std::shared_ptr<const outside::ipc::Interface> requestServingInterface();
std::shared_ptr<const outside::ipc::Interface> requestHandlingInterface();
std::shared_ptr<const outside::ipc::Interface> controllerStatusObserverInterface();

outside::Value encode(const KRTAutomaticPasswordChangeRequestContext& context);
// Fails for a value that is not a request: a missing or mistyped identifier or address, or a
// field of the wrong type.
outside::Result<KRTAutomaticPasswordChangeRequestContext> decodeRequestContext(const outside::Value& value);

outside::Value encode(const KRTAutomaticPasswordChangeResult& result);
// Fails for a value that is not a result: neither a new password nor an error, or a field of
// the wrong type.
outside::Result<KRTAutomaticPasswordChangeResult> decodeResult(const outside::Value& value);

}  // namespace KRTAutomaticPasswordChangeConnection
