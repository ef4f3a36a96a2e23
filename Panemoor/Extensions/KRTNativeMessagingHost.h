// A native messaging host: a program on this machine that a web extension talks to. A host
// exists only through its manifest, "<name>.json" in the user's directory
// ($XDG_CONFIG_HOME/lumora/NativeMessagingHosts) or the system's
// (/etc/lumora/native-messaging-hosts):
//
//   {"name": "com.example.host", "description": "...", "path": "/absolute/program",
//    "type": "stdio", "allowed_extensions": ["<composed identifier>", ...]}
//
// A host starts only for an extension whose manifest asks for "nativeMessaging", that the
// user did not refuse it, and that the host's manifest names; it runs its declared program
// with a fixed argument list (the program, the extension's origin and, when the extension has
// one, its profile's privacy-preserving identifier), no shell. Messages are
// JSON with a 4-byte native-order length before each, capped in both directions.
//
// Blocking; the controller runs it off the main queue.
#pragma once

#include <sys/types.h>

#include <chrono>
#include <cstddef>
#include <filesystem>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "Outside/Base/OwnedFd.h"
#include "Outside/Base/Result.h"
#include "Outside/Base/UUID.h"
#include "Outside/Base/Value.h"

class KRTNativeMessagingHost {
public:
    static constexpr std::size_t kMaximumMessageBytes = 1 << 20;
    static constexpr std::string_view kErrorDomain = "KRTNativeMessagingErrorDomain";
    enum ErrorCode : std::int64_t { HostNotFound = 1, NotAllowed = 2, MessageTooLarge = 3, HostFailed = 4 };

    struct Manifest {
        std::string name;
        std::filesystem::path path;
        std::vector<std::string> allowedExtensions;
    };

    // The user's directory first, then the system's.
    static std::vector<std::filesystem::path> defaultManifestDirectories();
    // The manifest of `name` that allows `composedIdentifier`.
    static outside::Result<Manifest> findHost(std::string_view name, std::string_view composedIdentifier,
                                              const std::vector<std::filesystem::path>& directories);
    // Starts the host's program with the extension's origin as its argument, followed by
    // "--profile=<identifier>" when a profile identifier is given.
    static outside::Result<std::unique_ptr<KRTNativeMessagingHost>> launch(const Manifest& manifest, const std::string& extensionOrigin,
                                                                           const std::optional<outside::UUID>& profile = std::nullopt);
    ~KRTNativeMessagingHost();

    outside::Status send(const outside::Value& message);
    // The next message; fails on a malformed or oversized one, or when the host ends or is
    // silent for `timeout`.
    outside::Result<outside::Value> receive(std::chrono::milliseconds timeout);

private:
    KRTNativeMessagingHost(pid_t pid, outside::OwnedFd pidfd, outside::OwnedFd toHost, outside::OwnedFd fromHost)
        : pid_(pid), pidfd_(std::move(pidfd)), toHost_(std::move(toHost)), fromHost_(std::move(fromHost)) {}

    pid_t pid_;
    outside::OwnedFd pidfd_;
    outside::OwnedFd toHost_;
    outside::OwnedFd fromHost_;
};
