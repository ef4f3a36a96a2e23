// nimbrad: the record server. Serves the HTTP API and the push listener (WebSocket) on
// 127.0.0.1, or manages accounts:
//
//   nimbrad serve --storage sqlite:<file>|postgresql:<conninfo> [--port N] [--push-port N] [--rate-limit R]
//   nimbrad add-device --storage ... --account NAME --device NAME     (prints the token)
//   nimbrad rotate-identities --storage ... --account NAME
//   nimbrad set-email --storage ... --account NAME --email ADDRESS      (empty: none)
//   nimbrad purge-tombstones --storage ... --container ID --account NAME --zone NAME
#include <algorithm>
#include <csignal>
#include <cstdio>
#include <map>
#include <string>
#include <string_view>
#include <vector>

#include "Outside/Nimbra/Server/NimbraHTTPServer.h"
#include "Outside/Nimbra/Server/NimbraServer.h"
#include "Outside/Nimbra/Server/NimbraStorageEngines.h"
#include "Outside/Nimbra/nimbrad/TestSwitches.h"

using namespace outside::nimbra;

namespace {

// Shared by usage() and help(). A new option also needs its entry in kOptions, or the loop in
// main() refuses it.
constexpr const char* kSynopsis =
    "usage: nimbrad serve --storage sqlite:<file>|postgresql:<conninfo> [--port N] [--push-port N] [--rate-limit R]\n"
    "       nimbrad add-device --storage S --account NAME --device NAME\n"
    "       nimbrad rotate-identities --storage S --account NAME\n"
    "       nimbrad set-email --storage S --account NAME --email ADDRESS\n"
    "       nimbrad purge-tombstones --storage S --container ID --account NAME --zone NAME\n"
    "       nimbrad --help\n";

// Every option takes a value.
constexpr std::string_view kOptions[] = {"--storage", "--port",  "--push-port", "--rate-limit", "--account",
                                         "--device",  "--email", "--container", "--zone"};

// Status 2 tells a wrong command line from the 1 that fail() gives when the operation itself went
// wrong.
int usage() {
    std::fputs(kSynopsis, stderr);
    return 2;
}

// Help that was asked for is a success, so it goes to stdout with status 0, where a pager or a
// pipe can read it.
int help() {
    std::fputs(kSynopsis, stdout);
    std::fputs("\n"
               "  serve               serve the HTTP API and the push listener on 127.0.0.1 until SIGTERM\n"
               "  add-device          add a device to an account and print its token\n"
               "  rotate-identities   make the account's devices update their identities\n"
               "  set-email           give the account the address others share zones with (empty: none)\n"
               "  purge-tombstones    forget the deleted records of a zone\n"
               "\n"
               "Options:\n"
               "  --storage S         sqlite:FILE or postgresql:CONNINFO, the server's database\n"
               "  --port N            the HTTP port (serve; default: any free port)\n"
               "  --push-port N       the push listener's port (serve; default: any free port)\n"
               "  --rate-limit R      the most requests a second one device may make (serve; default: none)\n"
               "  --account NAME      the account\n"
               "  --device NAME       the new device's name (add-device)\n"
               "  --email ADDRESS     the account's address (set-email)\n"
               "  --container ID      the container (purge-tombstones)\n"
               "  --zone NAME         the zone (purge-tombstones)\n"
               "  --help              print this help\n"
               "\n"
               "See the manual: man nimbrad (docs/man/nimbrad.1.md)\n",
               stdout);
    return 0;
}

// Reports an operation's error as one line on stderr; callers return the result straight from
// main().
int fail(const outside::Error& e) {
    std::fprintf(stderr, "nimbrad: %s\n", e.localizedDescription().c_str());
    return 1;
}

}  // namespace

// Every command but --help opens the storage and makes the server object first. The account
// commands then work on it directly and exit, with no HTTP server started; only serve goes on to
// the signal and listener part.
int main(int argc, char** argv) {
    if (argc < 2) return usage();
    const std::string command = argv[1];
    // Tested before the options are read, because the loop below accepts only names with a value.
    if (command == "--help") return help();
    std::map<std::string, std::string> options;
    // Names and values come in pairs, hence the step of two. For "serve --port 8080" argc is 4: i
    // = 2 takes the name and argv[3] the value, and i = 4 ends the loop. A name at the very end,
    // without a value, is refused.
    for (int i = 2; i < argc; i += 2) {
        if (std::find(std::begin(kOptions), std::end(kOptions), std::string_view(argv[i])) == std::end(kOptions) || i + 1 >= argc) {
            std::fprintf(stderr, "nimbrad: %s is not an option with a value\n", argv[i]);
            return usage();
        }
        // Skipping two characters drops the dashes, so --push-port is looked up below as
        // push-port. An option given twice keeps its last value.
        options[argv[i] + 2] = argv[i + 1];
    }
    if (!options.count("storage")) return usage();
    auto storage = openStorage(options["storage"]);
    if (!storage) return fail(storage.error());

    ServerLimits limits;
    if (options.count("rate-limit")) limits.maximumRequestsPerSecond = std::atof(options["rate-limit"].c_str());
    auto server = NimbraServer::make(*storage, limits);

    if (command == "add-device") {
        if (!options.count("account") || !options.count("device")) return usage();
        auto token = server->provisionDevice(options["account"], options["device"]);
        if (!token) return fail(token.error());
        // The token stands alone on stdout, so a script can capture it; errors go to stderr.
        std::printf("%s\n", token->c_str());
        return 0;
    }
    if (command == "rotate-identities") {
        if (!options.count("account")) return usage();
        auto s = server->rotateIdentities(options["account"]);
        return s ? 0 : fail(s.error());
    }
    if (command == "set-email") {
        // Only the presence of --email is checked, since an empty address is a valid value that
        // means none.
        if (!options.count("account") || !options.count("email")) return usage();
        auto s = server->setAccountEmail(options["account"], options["email"]);
        return s ? 0 : fail(s.error());
    }
    if (command == "purge-tombstones") {
        if (!options.count("container") || !options.count("account") || !options.count("zone")) return usage();
        auto s = server->purgeTombstones(options["container"], options["account"], options["zone"]);
        return s ? 0 : fail(s.error());
    }
    if (command != "serve") return usage();

    // Signals are taken synchronously below, so block them before any thread starts.
    sigset_t signals;
    sigemptyset(&signals);
    sigaddset(&signals, SIGTERM);
    sigaddset(&signals, SIGINT);
    // New threads inherit this mask. A thread with SIGTERM unblocked could take the signal with
    // its default action, which ends the process before http.stop() runs.
    pthread_sigmask(SIG_BLOCK, &signals, nullptr);

    NimbraHTTPServer http(server);
    installTestSwitches(http, server);
    // An absent option gives 0, which stands for any free port. That is why the lines below print
    // the ports the server reports and not the options.
    auto portOption = [&](const char* name) { return static_cast<std::uint16_t>(options.count(name) ? std::atoi(options[name].c_str()) : 0); };
    auto port = http.start(portOption("port"), portOption("push-port"));
    if (!port) return fail(port.error());
    std::printf("nimbrad listening on 127.0.0.1:%u (%s)\n", static_cast<unsigned>(*port), (*storage)->engineName().c_str());
    std::printf("nimbrad pushes on ws://127.0.0.1:%u/v1/push\n", static_cast<unsigned>(http.pushPort()));
    // Stdout is fully buffered when it is a pipe or a file; without the flush, a parent process
    // waiting to read the ports would see nothing while this one sleeps in sigwait().
    std::fflush(stdout);

    int received = 0;
    // The main thread waits here while the server works. Stopping then happens in ordinary code
    // and not in a signal handler, where few calls are allowed.
    sigwait(&signals, &received);
    http.stop();
    return 0;
}
