// The seam between URLSession and its transport library, which URLSession loads on first use.
#pragma once

#include <memory>

#include "Outside/Base/URLSession.h"

namespace outside::url_transport {

// Makes a session from `configuration` and `delegateQueue` (null: a serial queue of its own),
// both moved from, into `session`.
using MakeSession = void (*)(URLSessionConfiguration& configuration, dispatch::QueuePtr& delegateQueue,
                             std::shared_ptr<URLSession>& session);

// Installed beside OutsideBase.
inline constexpr char kLibraryFileName[] = "libOutsideNet.so";
inline constexpr char kMakeSessionSymbol[] = "outside_net_make_url_session";

}  // namespace outside::url_transport
