// The seam between URLSession and its transport library, which URLSession loads on first use.
#pragma once

#include <functional>
#include <memory>

#include "Outside/Base/URLSession.h"

namespace outside::url_transport {

// Makes a session from `configuration` and `delegateQueue` (null: a serial queue of its own),
// both moved from, into `session`.
using MakeSession = void (*)(URLSessionConfiguration& configuration, dispatch::QueuePtr& delegateQueue,
                             std::shared_ptr<URLSession>& session);

// The answer handed to a task delegate for a challenge; `answered` hears whether the delegate
// cancelled the task. Made in this library, not the transport's: a handler the program calls
// must be of a function type the program and this library share, which a library loaded
// privately does not share with it.
std::function<void(URLSessionAuthChallengeDisposition)> challengeCompletion(std::function<void(bool cancelled)> answered);

// Installed beside OutsideBase.
inline constexpr char kLibraryFileName[] = "libOutsideNet.so";
inline constexpr char kMakeSessionSymbol[] = "outside_net_make_url_session";

}  // namespace outside::url_transport
