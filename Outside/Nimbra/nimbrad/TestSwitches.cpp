/*
 * Under NIMBRAD_TEST_SWITCHES, hangs a route on the HTTP server that sets, clears and counts the
 * faults the record server injects; otherwise installs nothing.
 */
#include "Outside/Nimbra/nimbrad/TestSwitches.h"

#include "Outside/Nimbra/Server/NimbraHTTPServer.h"
#include "Outside/Nimbra/Server/NimbraServer.h"
#include "Outside/Nimbra/_NimbraWire.h"

namespace outside::nimbra {

#ifdef NIMBRAD_TEST_SWITCHES
void installTestSwitches(NimbraHTTPServer& http, std::shared_ptr<NimbraServer> server) {
    // The route holds its own shared pointer, so the record server lives as long as the route
    // does.
    http.setTestRoute([server](const std::string& path, const std::string& body) -> std::pair<int, std::string> {
        if (path == "clear-faults") {
            server->clearFaults();
            return {200, "{}"};
        }
        if (path == "pending-faults") return {200, wire::json{{"count", server->pendingFaultCount()}}.dump()};
        if (path != "faults") return {404, "{}"};
        auto j = wire::parse(body);
        // Indexing a missing code inserts null, which is not an integer, so that case answers 400
        // too.
        if (!j || !j->is_object() || !(*j)["code"].is_number_integer()) return {400, "{}"};
        InjectedFault fault;
        fault.operation = j->value("operation", std::string());
        fault.code = (*j)["code"].get<std::int64_t>();
        if (auto r = j->value("retryAfter", wire::json()); r.is_number()) fault.retryAfter = r.get<double>();
        // A count of 0 or -3 becomes 1.
        fault.count = std::max(1, j->value("count", 1));
        server->injectFault(fault);
        return {200, "{}"};
    });
}
#else
void installTestSwitches(NimbraHTTPServer&, std::shared_ptr<NimbraServer>) {}
#endif

}  // namespace outside::nimbra
