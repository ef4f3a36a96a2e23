// Entitlement checks on the processes behind audit tokens, and the entitlements this library's
// callers look for.
//
// Thread-safe.
#pragma once

#include <string_view>

#include "Outside/IPC/AuditToken.h"

// The entitlement only the authentication agent holds.
inline constexpr std::string_view KRTKeyminderEntitlement = "com.zantic.private.Keyminder";

// Whether the process pinned by `token` holds the boolean entitlement `entitlement`, read from
// its manifest under the process's entitlement policy. A token that pins no process (all
// zeros), a process that has gone and a manifest that does not count all hold none.
bool KRTAuditTokenHasEntitlement(const outside::ipc::AuditToken& token, std::string_view entitlement);
