// A listening TCP socket on 127.0.0.1, shared by the record server's HTTP front and its push
// listener. Private to Outside/Nimbra.
#pragma once

#include <cstdint>
#include <utility>

#include "Outside/Base/Result.h"

namespace outside::nimbra {

// A non-blocking socket bound to 127.0.0.1:`port` (0: any free port) and listening, with the
// port it got; `what` names the listener in the error.
Result<std::pair<int, std::uint16_t>> listenOnLoopback(std::uint16_t port, const char* what);

}  // namespace outside::nimbra
