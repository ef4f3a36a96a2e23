// What the authentication agent's services ask about a calling process.
//
// Thread-safe.
#pragma once

#include "Outside/IPC/AuditToken.h"

class JWXAgent {
public:
    // Whether the process with this audit token is a web browser: its program holds the
    // Boolean entitlement "com.zantic.developer.web-browser". The entitlements are read through
    // the process's identity helper when it has one (a sandboxed agent cannot look into its
    // callers), else from the caller's program under the process's entitlement policy. A
    // caller whose program cannot be read is no browser.
    static bool isClientWithAuditTokenAWebBrowser(const outside::ipc::AuditToken& token);
};
