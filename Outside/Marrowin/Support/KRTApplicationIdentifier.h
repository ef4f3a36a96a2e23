// Application identifiers ("<team>.<bundle id>") of running processes, and the value a
// browser hands the credential sheet when it asks for a passkey from a nearby device.
//
// Thread-safe.
#pragma once

#include <optional>
#include <string>
#include <string_view>

#include "Outside/Base/Result.h"
#include "Outside/IPC/AuditToken.h"

namespace outside::ipc {
class Connection;
}
#include "Outside/Marrowin/Passkeys/KRTPasskeyAutoFillFromNearbyDeviceOptions.h"

// The application identifier of the process with this audit token: the identifier of the
// registered application whose executable it runs; empty when it runs none (or is gone).
std::string KRTApplicationIdentifierFromAuditToken(const outside::ipc::AuditToken& token);

// Whether the process behind `connection` holds the Boolean entitlement `name` (read through
// the process's identity helper when it has one; see Connection::boolForEntitlement).
bool lumora_boolForEntitlement(const outside::ipc::Connection& connection, std::string_view name);

// The bundle identifier of an application identifier: what follows the team prefix. An
// identifier without a team prefix and a bundle identifier is refused with an error of
// KRTApplicationIdentifierErrorDomain.
inline constexpr std::string_view KRTApplicationIdentifierErrorDomain = "com.zantic.Marrowin.ApplicationIdentifier";
outside::Result<std::string> lumora_bundleIdentifierFromApplicationIdentifier(std::string_view applicationIdentifier);

