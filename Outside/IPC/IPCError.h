// Errors of the inter-process layer: one domain, the codes below. A connection reports them to
// reply handlers, remote-proxy error handlers and message handlers in place of a reply.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>

#include "Outside/Base/Error.h"

namespace outside::ipc {

inline constexpr std::string_view kErrorDomain = "com.zantic.outside.IPC";

enum class ErrorCode : std::int64_t {
    Interrupted = 1,         // the peer went away; a named-service connection may reconnect
    Invalidated = 2,         // the connection is gone for good
    ReplyInvalid = 3,        // the peer answered with something that is not a valid reply
    MalformedPacket = 4,     // a packet broke the wire format; the connection is closed
    TooLarge = 5,            // a message above the size cap, on either side
    NotEntitled = 6,         // the caller lacks what the service asks of it
    ServiceUnavailable = 7,  // no listener and no registered program, or it failed to start
    System = 8,              // a system call failed (errno in the details)
    Unsupported = 9,         // not supported here (no Landlock, no session bus, ...)
    TimedOut = 10,           // a synchronous call's reply did not come within its timeout
};

Error makeError(ErrorCode code, std::string description);
// An error of code System carrying `err` (an errno value) and the failing operation.
Error makeSystemError(std::string_view operation, int err);
// The errno a system error carries (0 for any other error).
int systemErrorNumber(const Error& e);

inline bool isError(const Error& e, ErrorCode code) {
    return e.is(kErrorDomain, static_cast<std::int64_t>(code));
}

}  // namespace outside::ipc
