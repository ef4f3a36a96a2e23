// Servers of a test's own: over a cache directory, a build kind, fetchers and a retry jitter
// the test chooses, in place of the program's.
#pragma once

#include <memory>

#include "Listkeeper/Server.h"

namespace Backend {

struct ServerTestAccess {
    using Options = Server::Options;
    static std::unique_ptr<Server> make(Options options) { return std::unique_ptr<Server>(new Server(std::move(options))); }
};

}  // namespace Backend
