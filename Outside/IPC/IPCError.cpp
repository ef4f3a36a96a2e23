/*
 * Builds IPC errors and reads the errno back out of system ones, through the "errno" entry that
 * makeSystemError writes and systemErrorNumber looks up.
 */
#include "Outside/IPC/IPCError.h"

#include <cstring>

namespace outside::ipc {

Error makeError(ErrorCode code, std::string description) {
    return Error::withDescription(std::string(kErrorDomain), static_cast<std::int64_t>(code),
                                  std::move(description));
}

Error makeSystemError(std::string_view operation, int err) {
    Error e = makeError(ErrorCode::System, std::string(operation) + ": " + std::strerror(err));
    e.set("errno", static_cast<std::int64_t>(err));
    return e;
}

int systemErrorNumber(const Error& e) {
    if (!isError(e, ErrorCode::System)) return 0;
    auto it = e.userInfo.find("errno");
    // A missing entry, or one without an integer value, gives 0 as well.
    return it == e.userInfo.end() ? 0 : static_cast<int>(it->second.asInt64().value_or(0));
}

}  // namespace outside::ipc
