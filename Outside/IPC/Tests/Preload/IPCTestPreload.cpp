// A library to preload into a test program, standing for code from elsewhere: its constructor
// runs before the program's main() (and so before the program hardens itself or refuses the
// loader's variables), calls "echo:reply:" of the service IPC_TEST_PRELOAD_SERVICE, writes
// "served" or "refused" to the file IPC_TEST_PRELOAD_RESULT and ends the process. Without those
// variables it does nothing.
#include <unistd.h>

#include <cstdlib>
#include <fstream>

#include "Outside/IPC/Connection.h"
#include "Outside/IPC/Tests/Helpers/TestProtocol.h"

namespace {

__attribute__((constructor)) void speakBeforeMain() {
    const char* service = std::getenv("IPC_TEST_PRELOAD_SERVICE");
    const char* result = std::getenv("IPC_TEST_PRELOAD_RESULT");
    if (!service || !*service || !result || !*result) return;
    using namespace outside::ipc;
    auto connection = Connection::makeForService(service);
    connection->setRemoteObjectInterface(testing::testProtocol());
    connection->resume();
    bool answered = false;
    connection->synchronousRemoteObjectProxyWithErrorHandler([](const outside::Error&) {})
        .call("echo:reply:", {outside::Value("from the constructor")}, [&](outside::Value::Array) { answered = true; });
    connection->invalidate();
    std::ofstream(result) << (answered ? "served" : "refused");
    ::_exit(0);
}

}  // namespace
