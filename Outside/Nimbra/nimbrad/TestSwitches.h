// The test server's switches: POST /_test/faults {"operation", "code", "retryAfter", "count"}
// makes the next matching requests fail; POST /_test/clear-faults removes them. Only the
// test build of the server has them; in the installed server this does nothing.
#pragma once

#include <memory>

namespace outside::nimbra {

class NimbraHTTPServer;
class NimbraServer;

void installTestSwitches(NimbraHTTPServer& http, std::shared_ptr<NimbraServer> server);

}  // namespace outside::nimbra
