// The protocol the IPC tests and their peer process speak.
#pragma once

#include <memory>

#include "Outside/IPC/Interface.h"

namespace outside::ipc::testing {

// In each entry the number plus one for a true flag equals the colons in the selector:
// "echo:reply:" has two for 1 and true, "notify:" one for 1 and false. Callers get a pointer to
// const, so they cannot add methods.
inline std::shared_ptr<const Interface> testProtocol() {
    auto i = Interface::make("IPCTestProtocol");
    i->addMethod("echo:reply:", 1, true)
        .addMethod("notify:", 1, false)
        .addMethod("lastNotified:", 0, true)
        .addMethod("pid:", 0, true)
        .addMethod("readDescriptor:reply:", 1, true)
        .addMethod("bigReply:reply:", 1, true)
        .addMethod("dropReply:", 0, true)
        .addMethod("holdReply:", 0, true)
        .addMethod("hasEntitlement:reply:", 1, true)
        .addMethod("exit:", 1, false);
    return i;
}

}  // namespace outside::ipc::testing
