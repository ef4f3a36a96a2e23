// lumora-native-messaging-relay: the program the engine starts for an extension's native
// messages (its host manifests name it). It hands the extension's messages to the running
// browser that started the engine, at the socket named in LUMORA_NATIVE_MESSAGING_SOCKET, and
// the browser's answers back to the engine. Both ends run as the same user: a socket whose
// other side runs as another user is left at once.
//
//   lumora-native-messaging-relay chrome-extension://<identifier>/
//
// A message the browser answers with an error ends the relay, with the error on standard error:
// the engine tells the extension that its native host exited, since the engine carries no error
// text of a native host to the extension.
#include <sys/socket.h>
#include <sys/un.h>
#include <unistd.h>

#include <csignal>
#include <cstdlib>
#include <cstring>
#include <iostream>
#include <string>
#include <thread>

#include "Hosts/Browser/NativeMessagingFrames.h"
#include "Outside/Base/Coding.h"

namespace {

[[noreturn]] void fail(const std::string& why) {
    std::cerr << "lumora-native-messaging-relay: " << why << "\n";
    std::_Exit(1);
}

// An extension's origin as the engine names it: "chrome-extension://" and 32 letters a to p.
bool isEngineExtensionOrigin(std::string_view origin) {
    constexpr std::string_view scheme = "chrome-extension://";
    if (!origin.starts_with(scheme) || origin.size() != scheme.size() + 33 || origin.back() != '/') return false;
    for (char c : origin.substr(scheme.size(), 32))
        if (c < 'a' || c > 'p') return false;
    return true;
}

}  // namespace

int main(int argc, char** argv) {
    std::signal(SIGPIPE, SIG_IGN);
    if (argc == 2 && std::string_view(argv[1]) == "--help") {
        std::cout << "usage: lumora-native-messaging-relay chrome-extension://IDENTIFIER/\n"
                     "\n"
                     "The program the web engine starts for an extension's native messages: it hands them\n"
                     "to the browser at $LUMORA_NATIVE_MESSAGING_SOCKET and the answers back to the engine.\n"
                     "\n"
                     "Options:\n"
                     "  --help  print this and exit\n"
                     "\n"
                     "See man lumora-native-messaging-relay.\n";
        return 0;
    }
    if (argc < 2 || !isEngineExtensionOrigin(argv[1])) fail("started without an extension's origin");
    const char* path = std::getenv(lumora::browser::kNativeMessagingSocketVariable);
    sockaddr_un address{};
    address.sun_family = AF_UNIX;
    if (!path || !*path || std::strlen(path) >= sizeof address.sun_path) fail("no browser to relay to");
    std::strcpy(address.sun_path, path);
    const int browser = ::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
    if (browser < 0 || ::connect(browser, reinterpret_cast<sockaddr*>(&address), sizeof address) != 0) fail("the browser does not answer");
    ucred peer{};
    socklen_t size = sizeof peer;
    if (::getsockopt(browser, SOL_SOCKET, SO_PEERCRED, &peer, &size) != 0 || peer.uid != ::getuid()) fail("the socket is not this user's browser");
    const std::string hello = std::string(R"({"origin":")") + argv[1] + "\"}";
    if (!lumora::browser::writeNativeFrame(browser, hello)) fail("the browser does not answer");

    // The extension's messages, as the engine frames them, to the browser; the engine closing
    // its side ends the relay.
    std::thread([browser] {
        std::string text;
        for (;;) {
            const auto read = lumora::browser::readNativeFrame(STDIN_FILENO, text);
            if (read == lumora::browser::NativeFrameRead::End) std::_Exit(0);
            if (read == lumora::browser::NativeFrameRead::Malformed) fail("the engine sent a malformed or oversized message");
            if (!lumora::browser::writeNativeFrame(browser, text)) std::_Exit(0);
        }
    }).detach();

    std::string text;
    for (;;) {
        const auto read = lumora::browser::readNativeFrame(browser, text);
        if (read == lumora::browser::NativeFrameRead::End) std::_Exit(0);
        if (read != lumora::browser::NativeFrameRead::Frame) fail("the browser sent a malformed answer");
        auto answer = outside::json::decode(text);
        if (!answer) fail("the browser sent a malformed answer");
        if (const outside::Value* error = answer->find("error")) fail(error->asString() ? *error->asString() : "the message was not delivered");
        const outside::Value* reply = answer->find("reply");
        auto encoded = outside::json::encode(reply ? *reply : outside::Value());
        if (!encoded || !lumora::browser::writeNativeFrame(STDOUT_FILENO, *encoded)) fail("the engine does not take the reply");
    }
}
