// Feeds arbitrary bytes to the engine's protocol connection as what the browser writes on its
// pipe: NUL-separated JSON messages, replies to commands waiting and events. A reply of any
// shape must reach its command once, an event its handler, and the end of the pipe must
// answer every command still waiting; nothing may crash.
#include <unistd.h>

#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <thread>

#include "Outside/WebEngine/_DevToolsConnection.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    using namespace outside;
    using webengine::detail::DevToolsConnection;
    int toBrowser[2], fromBrowser[2];
    if (::pipe(toBrowser) != 0) std::abort();
    if (::pipe(fromBrowser) != 0) std::abort();
    int replies = 0;
    {
        DevToolsConnection connection(
            OwnedFd(toBrowser[1]), OwnedFd(fromBrowser[0]),
            [](const std::string& method, const webengine::detail::Json& params, const std::string&) {
                (void)method.size();
                (void)params.dump();
            },
            [] {}, DevToolsConnection::Deadline{std::chrono::minutes(10), "600"});
        // Commands 1 to 3 wait for replies the input may hold (no deadline comes first).
        for (int i = 0; i < 3; ++i)
            connection.send("Runtime.evaluate", {{"expression", "1"}}, i == 2 ? "S1" : "", [&replies](Result<webengine::detail::Json> r) {
                ++replies;
                if (r) (void)r->dump(-1, ' ', false, webengine::detail::Json::error_handler_t::replace);
            });
        // The browser's side: what it writes, then the end of its pipe. The writer runs beside
        // the reader so a long input never fills the pipe with nobody reading.
        std::thread writer([&] {
            std::size_t done = 0;
            while (done < size) {
                ssize_t n = ::write(fromBrowser[1], data + done, size - done);
                if (n <= 0) break;
                done += static_cast<std::size_t>(n);
            }
            ::close(fromBrowser[1]);
        });
        writer.join();
    }
    ::close(toBrowser[0]);
    if (replies != 3) std::abort();
    return 0;
}
