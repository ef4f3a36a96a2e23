// Another app of the user, for the road tests: it begins a sign-in under the identifier it is
// given (another app's session) and says through its exit status what the launch agent
// answered: 0 refused with code 1, 10 a callback URL, 20 any other answer, 30 none in time.
#include <chrono>
#include <iostream>

#include "Keystile/Authorization/HZWebAuthenticationSessionCallback.h"
#include "Keystile/WebAuthenticationSession/HZWebAuthenticationSessionProtocols.h"
#include "Outside/IPC/ArchivedArguments.h"
#include "Outside/IPC/Connection.h"

int main(int argc, char** argv) {
    if (argc != 3) {
        std::cerr << "usage: LaunchAgentRoadOtherApp <session identifier> <start URL>\n";
        return 64;
    }
    auto callback = outside::ipc::archiveArgument(*HZWebAuthenticationSessionCallback::callbackWithCustomScheme("notes-app"));
    if (!callback) return 64;
    auto agent = outside::ipc::Connection::makeForService(std::string(_LumoraLaunchAgentProtocol::serviceName));
    agent->setRemoteObjectInterface(_LumoraLaunchAgentProtocol::interface());
    agent->resume();
    int status = 30;
    agent->synchronousRemoteObjectProxyWithErrorHandler(
             [](const outside::Error& error) { std::cerr << "no answer: " << error.debugDescription() << "\n"; }, std::chrono::seconds(30))
        .call(_LumoraLaunchAgentProtocol::beginAuthenticationSession,
              {outside::Value(argv[1]), outside::Value(argv[2]), *callback, outside::Value(false), outside::Value(true),
               outside::Value(outside::Value::Dictionary{}), outside::Value(outside::Value::Array{}), outside::Value(false)},
              [&](outside::Value::Array reply) {
                  const auto* url = reply.empty() ? nullptr : reply[0].asString();
                  const auto error = reply.size() > 1 ? reply[1].asError() : nullptr;
                  if (url) {
                      std::cerr << "answered with " << *url << "\n";
                      status = 10;
                  } else if (error && error->is(HZAuthenticationSessionRequestServerErrorDomain, 1)) {
                      status = 0;
                  } else {
                      std::cerr << "answered with " << (error ? error->debugDescription() : std::string("nothing")) << "\n";
                      status = 20;
                  }
              });
    agent->invalidate();
    return status;
}
