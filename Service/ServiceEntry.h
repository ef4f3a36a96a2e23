// The list service's entry: confines itself to its sandbox (while it is still the process's
// only thread, as Landlock confines a thread and the threads it starts), builds the server and
// listens on "com.zantic.Listkeeper", where the first client starts it on demand. Every accepted connection is a peer of this user (the transport refuses others, and
// the service checks again); each of its messages is handed to the server's work queue.
//
// runService() runs the main queue and returns the process's exit status.
#pragma once

#include <map>
#include <string>

#include "Outside/Base/Result.h"

namespace Backend {

int runService();

// The sandbox profile of the service, and its parameters: the per-user cache, temporary and
// service socket directories, (on internal builds) the preferences directory, and the
// directory of the libraries it loads. Outbound network stays open for the list server.
std::string sandboxProfileText(bool internalBuild);
outside::Result<std::map<std::string, std::string>> sandboxParameters(bool internalBuild);
// Creates what the profile names and confines the process to it; irreversible.
outside::Status setUpSandbox();

}  // namespace Backend
