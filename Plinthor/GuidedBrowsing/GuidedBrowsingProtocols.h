// The two protocols between the guided-browsing client and the service (internal): the
// client's calls (every one but "pulse" with a reply whose last argument is an error or null)
// and the service's pushes. Objects travel as the core library's encoded values.
#pragma once

#include <memory>

#include "Outside/IPC/Interface.h"

namespace outside::plinthor {

const std::shared_ptr<const outside::ipc::Interface>& guidedBrowsingClientProtocol();
const std::shared_ptr<const outside::ipc::Interface>& guidedBrowsingClientPushProtocol();

}  // namespace outside::plinthor
