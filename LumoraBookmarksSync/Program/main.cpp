// Corvane, the sync service: keeps the browser's bookmarks, settings and per-site settings in step with
// the record server named in $XDG_CONFIG_HOME/lumora/SyncService.json.
//   Corvane                     runs the service until SIGTERM
//   Corvane set-device-token    reads the record server's device token from standard input
//                               and keeps it in the secure item store
#include <cstdio>
#include <string>

#include "LumoraBookmarksSync/Service/Corvane.h"
#include "Outside/Base/ReadInput.h"
#include "Outside/Dispatch/Queue.h"
#include "Outside/IPC/ProcessHardening.h"
#include "Outside/Log/Log.h"

int main(int argc, char** argv) {
    outside::ipc::hardenProcessOrExit("Corvane");
    static const outside::log::Handle log("com.zantic.Lumora", "CloudBookmarks");
    if (argc == 2 && std::string(argv[1]) == "set-device-token") {
        auto token = outside::readStandardInputLine(CorvaneService::kMaximumDeviceTokenBytes);
        if (!token || !*token || (*token)->empty()) {
            std::fprintf(stderr, "Corvane: %s\n", token ? "no token on standard input" : token.error().localizedDescription().c_str());
            return 1;
        }
        auto stored = CorvaneService::storeDeviceToken(**token);
        if (!stored) {
            std::fprintf(stderr, "Corvane: %s\n", stored.error().localizedDescription().c_str());
            return 1;
        }
        return 0;
    }
    if (argc == 2 && std::string(argv[1]) == "--help") {
        std::fputs("usage: Corvane [set-device-token]\n"
                   "       Corvane --help\n"
                   "\n"
                   "  (no command)       run the sync service until SIGTERM or SIGINT\n"
                   "  set-device-token   read the record server's device token from standard input\n"
                   "                     and keep it in the secure item store\n"
                   "\n"
                   "The record server and account are named in $XDG_CONFIG_HOME/lumora/SyncService.json.\n"
                   "\n"
                   "Options:\n"
                   "  --help             print this help\n"
                   "\n"
                   "See the manual: man Corvane (docs/man/Corvane.1.md)\n",
                   stdout);
        return 0;
    }
    if (argc != 1) {
        std::fprintf(stderr, "usage: Corvane [set-device-token] | --help\n");
        return 2;
    }
    auto configuration = CorvaneService::loadConfiguration();
    if (!configuration.ok()) {
        log.error("Corvane cannot start: {}", {outside::log::Pub(configuration.error().localizedDescription())});
        return 1;
    }
    configuration->browserVersion = LUMORA_BROWSER_VERSION;
    configuration->systemVersion = CorvaneService::runningSystemVersion();
    // A service that cannot confine itself does not run: it ends with status 1 at once, before
    // any object is made, and logs nothing of its own.
    if (!CorvaneService::confineProcess().ok()) return 1;
    std::unique_ptr<CorvaneService> corvane;
    outside::dispatch::Queue::main()->async([&] {
        auto started = CorvaneService::start(*configuration);
        if (!started.ok()) {
            log.error("Corvane cannot start: {}", {outside::log::Pub(started.error().localizedDescription())});
            outside::dispatch::stopMain(1);
            return;
        }
        corvane = std::move(*started);
    });
    const int status = outside::dispatch::runMain(/*stopOnTerminationSignal=*/true);
    corvane.reset();
    return status;
}
