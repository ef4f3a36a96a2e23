// LumoraLaunchAgent, the browser's launch agent: receives the device's pushes from the record
// server named by "server" in $XDG_CONFIG_HOME/lumora/SyncService.json and hands them to the
// local clients that registered their topics, tells each registering client how the signed-in
// vendor account changed since it last told it, and brings apps' web authentication sessions to
// the browser (lumora-browser beside it), and readies that browser for the password manager's
// automatic password changes. Without a record server it serves the sessions and the changes only.
//   LumoraLaunchAgent                     runs the agent until SIGTERM
//   LumoraLaunchAgent set-device-token    reads the device's record server token from standard
//                                         input and keeps it in the agent's secure items
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>

#include "Outside/Base/Coding.h"
#include "Outside/Base/FileSystem.h"
#include "Outside/Base/ReadInput.h"
#include "Outside/Dispatch/Queue.h"
#include "Outside/IPC/ProcessHardening.h"
#include "Hosts/LaunchAgent/LaunchAgentAuthenticationSessions.h"
#include "Outside/LaunchAgent/LumoraLaunchAgent.h"
#include "Outside/Marrowin/SecurityUpgrades/KRTAutomaticPasswordChangeBrowserLauncher.h"
#include "Outside/Marrowin/SecurityUpgrades/KRTAutomaticPasswordChangeConnection.h"
#include "Outside/Log/Log.h"

namespace {

outside::Result<std::string> configuredServer() {
    const auto path = outside::xdg::configHome() / "lumora" / "SyncService.json";
    std::ifstream in(path);
    auto missing = [&] { return outside::Error::withDescription("com.zantic.LumoraLaunchAgent", 1, "No record server named in " + path.string()); };
    if (!in) return missing();
    std::stringstream text;
    text << in.rdbuf();
    auto value = outside::json::decode(text.str(), {.maxDepth = 4, .maxInputBytes = 64 * 1024, .maxElements = 64});
    if (!value.ok()) return value.error();
    const auto* dict = value->asDictionary();
    const auto server = dict ? dict->find("server") : outside::Value::Dictionary::const_iterator();
    if (!dict || server == dict->end() || !server->second.asString()) return missing();
    return *server->second.asString();
}

}  // namespace

int main(int argc, char** argv) {
    outside::ipc::hardenProcessOrExit("LumoraLaunchAgent");
    static const outside::log::Handle log("com.zantic.LumoraLaunchAgent", "Push");
    if (argc == 2 && std::string(argv[1]) == "set-device-token") {
        auto token = outside::readStandardInputLine(LumoraLaunchAgent::kMaximumDeviceTokenBytes);
        if (!token || !*token || (*token)->empty()) {
            std::fprintf(stderr, "LumoraLaunchAgent: %s\n",
                         token ? "no token on standard input" : token.error().localizedDescription().c_str());
            return 1;
        }
        if (auto stored = LumoraLaunchAgent::storeDeviceToken(**token); !stored) {
            std::fprintf(stderr, "LumoraLaunchAgent: %s\n", stored.error().localizedDescription().c_str());
            return 1;
        }
        return 0;
    }
    if (argc == 2 && std::string(argv[1]) == "--help") {
        std::fputs("usage: LumoraLaunchAgent [set-device-token]\n"
                   "       LumoraLaunchAgent --help\n"
                   "\n"
                   "  (no command)       run the launch agent until SIGTERM or SIGINT\n"
                   "  set-device-token   read the device's record server token from standard input\n"
                   "                     and keep it in the agent's secure items\n"
                   "\n"
                   "The record server is \"server\" in $XDG_CONFIG_HOME/lumora/SyncService.json.\n"
                   "\n"
                   "Options:\n"
                   "  --help             print this help\n"
                   "\n"
                   "See the manual: man LumoraLaunchAgent (docs/man/LumoraLaunchAgent.1.md)\n",
                   stdout);
        return 0;
    }
    if (argc != 1) {
        std::fprintf(stderr, "usage: LumoraLaunchAgent [set-device-token] | --help\n");
        return 2;
    }
    std::shared_ptr<LumoraLaunchAgent> agent;
    std::shared_ptr<LaunchAgentAuthenticationSessions> sessions;
    std::shared_ptr<KRTAutomaticPasswordChangeBrowserLauncher> passwordChanges;
    outside::dispatch::Queue::main()->async([&] {
        auto fail = [&](const outside::Error& error) {
            log.error("LumoraLaunchAgent cannot start: {}", {outside::log::Pub(error.localizedDescription())});
            outside::dispatch::stopMain(1);
        };
        std::shared_ptr<outside::nimbra::NimbraTransport> transport;
        if (auto server = configuredServer(); server.ok()) {
            auto token = LumoraLaunchAgent::loadDeviceToken();
            if (!token.ok()) return fail(token.error());
            auto made = outside::nimbra::makeHTTPTransport({*server, *token});
            if (!made.ok()) return fail(made.error());
            transport = *made;
        } else {
            log.notice("No pushes without a record server: {}", {outside::log::Pub(server.error().localizedDescription())});
        }
        auto defaults = outside::Defaults::forDomain("com.zantic.LumoraLaunchAgent");
        if (!defaults.ok()) return fail(defaults.error());
        std::error_code ec;
        const auto self = std::filesystem::read_symlink("/proc/self/exe", ec);
        sessions = LaunchAgentAuthenticationSessions::make(self.parent_path() / "lumora-browser");
        // The sync services hear from the agent of the account signed in with the account service.
        agent = LumoraLaunchAgent::make({transport, *defaults, nullptr, outside::vendoraccounts::VendorAccountStore::defaultStore()});
        if (!agent) return fail(outside::Error::withDescription("com.zantic.LumoraLaunchAgent", 1, "The launch agent could not be made"));
        agent->host(sessions->hostedService());
        passwordChanges = KRTAutomaticPasswordChangeBrowserLauncher::make(self.parent_path() / "lumora-browser");
        agent->host({KRTAutomaticPasswordChangeConnection::requestServingInterface(),
                     [launcher = passwordChanges](outside::ipc::MethodTable& table) { launcher->addMethods(table); }});
        if (auto listening = agent->startListening(); !listening) return fail(listening.error());
    });
    const int status = outside::dispatch::runMain(/*stopOnTerminationSignal=*/true);
    agent.reset();
    sessions.reset();
    passwordChanges.reset();
    return status;
}
