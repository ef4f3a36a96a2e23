/*
 * Finds, starts and talks to a native messaging host over two pipes. findHost() turns a name into
 * a checked manifest, launch() spawns its program with the pipes as standard input and output, and
 * send() and receive() then exchange length-prefixed JSON over them. The object owns the child
 * process as well as its pipe ends, so destroying it ends and reaps the host. launch() does not
 * check permission itself: it relies on a manifest that findHost() has accepted for the extension.
 */
#include "Panemoor/Extensions/KRTNativeMessagingHost.h"

#include <fcntl.h>
#include <poll.h>
#include <pthread.h>
#include <signal.h>
#include <spawn.h>
#include <sys/syscall.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cctype>
#include <cerrno>
#include <cstring>

#include "Outside/Base/Coding.h"
#include "Outside/Base/FileSystem.h"
#include "Outside/Base/POSIXError.h"

extern char** environ;

using outside::Error;
using outside::Value;

namespace {

outside::Error nativeMessagingError(KRTNativeMessagingHost::ErrorCode code, std::string description) {
    return Error::withDescription(std::string(KRTNativeMessagingHost::kErrorDomain), code, std::move(description));
}

// Host names are reverse-domain names: they name a file, so nothing else is let through.
bool isValidNativeHostName(std::string_view name) {
    // "com.example.host" passes; ".host", "com..host" and "com.example.Host" do not. With no slash
    // allowed, the name cannot lead out of the manifest directory.
    if (name.empty() || name.size() > 255 || name.front() == '.' || name.back() == '.') return false;
    for (char c : name)
        if (!(std::islower(static_cast<unsigned char>(c)) || std::isdigit(static_cast<unsigned char>(c)) || c == '_' || c == '.')) return false;
    return name.find("..") == std::string_view::npos;
}

bool writeAllToHost(int fd, const std::uint8_t* bytes, std::size_t size) {
    while (size > 0) {
        // A pipe may take only part of the bytes, so the loop goes on from where the last write
        // stopped.
        ssize_t n = ::write(fd, bytes, size);
        if (n < 0 && errno == EINTR) continue;
        if (n <= 0) return false;
        bytes += n;
        size -= static_cast<std::size_t>(n);
    }
    return true;
}

// Reads exactly `size` bytes, waiting at most until `deadline` for each.
bool readAllFromHost(int fd, std::uint8_t* bytes, std::size_t size, std::chrono::steady_clock::time_point deadline) {
    while (size > 0) {
        // The wait is worked out afresh on each round, so a host that sends one byte at a time
        // cannot stretch the deadline. Less than a whole millisecond left rounds down to 0 and
        // counts as expired.
        auto left = std::chrono::duration_cast<std::chrono::milliseconds>(deadline - std::chrono::steady_clock::now()).count();
        if (left <= 0) return false;
        pollfd p{fd, POLLIN, 0};
        int ready = ::poll(&p, 1, static_cast<int>(left));
        if (ready < 0 && errno == EINTR) continue;
        if (ready <= 0) return false;
        ssize_t n = ::read(fd, bytes, size);
        if (n < 0 && errno == EINTR) continue;
        // A host that closed its output also wakes poll(); read() then returns 0, which ends the
        // wait as a failure before the deadline.
        if (n <= 0) return false;
        bytes += n;
        size -= static_cast<std::size_t>(n);
    }
    return true;
}

}  // namespace

std::vector<std::filesystem::path> KRTNativeMessagingHost::defaultManifestDirectories() {
    // The order matters: findHost() stops at the first directory whose manifest it can read.
    return {outside::xdg::configHome() / "lumora" / "NativeMessagingHosts", "/etc/lumora/native-messaging-hosts"};
}

outside::Result<KRTNativeMessagingHost::Manifest> KRTNativeMessagingHost::findHost(std::string_view name, std::string_view composedIdentifier,
                                                                                 const std::vector<std::filesystem::path>& directories) {
    if (!isValidNativeHostName(name)) return nativeMessagingError(HostNotFound, "No native messaging host has that name");
    for (const auto& directory : directories) {
        auto bytes = outside::readFile(directory / (std::string(name) + ".json"), 64 * 1024);
        // Only a manifest that cannot be read moves the search on. Once one is read it decides the
        // result, so a malformed or refusing manifest in the user's directory is not passed over
        // for the system's.
        if (!bytes) continue;
        auto parsed = outside::json::decode(std::string_view(reinterpret_cast<const char*>(bytes->data()), bytes->size()));
        if (!parsed || !parsed->asDictionary()) return nativeMessagingError(HostNotFound, "The native messaging host's manifest is malformed");
        // A missing field or one that is not a string becomes empty, and the check below refuses
        // that: the requested name is never empty, the type must be "stdio", and an empty path is
        // not absolute.
        auto field = [&](std::string_view key) -> std::string {
            auto v = parsed->find(key);
            return v && v->asString() ? *v->asString() : "";
        };
        Manifest manifest{field("name"), field("path"), {}};
        // The name inside the file must repeat the file's own name. The path must be absolute
        // because posix_spawn() does not search PATH, and a relative one would depend on the
        // working directory.
        if (manifest.name != name || field("type") != "stdio" || !manifest.path.is_absolute())
            return nativeMessagingError(HostNotFound, "The native messaging host's manifest is malformed");
        if (auto allowed = parsed->find("allowed_extensions"); allowed && allowed->asArray())
            for (const auto& entry : *allowed->asArray())
                if (auto s = entry.asString()) manifest.allowedExtensions.push_back(*s);
        // A missing list stays empty and so allows nobody. Identifiers must match exactly.
        if (std::find(manifest.allowedExtensions.begin(), manifest.allowedExtensions.end(), composedIdentifier) == manifest.allowedExtensions.end())
            return nativeMessagingError(NotAllowed, "The native messaging host does not allow this extension");
        return manifest;
    }
    return nativeMessagingError(HostNotFound, "No native messaging host has that name");
}

outside::Result<std::unique_ptr<KRTNativeMessagingHost>> KRTNativeMessagingHost::launch(const Manifest& manifest,
                                                                                        const std::string& extensionOrigin,
                                                                                        const std::optional<outside::UUID>& profile) {
    int toHost[2], fromHost[2];
    // Close-on-exec keeps these descriptors out of other programs the process starts. A stray copy
    // of the writing end would keep the host from seeing its input close.
    if (::pipe2(toHost, O_CLOEXEC) != 0) return outside::posixError(errno, "pipe2");
    if (::pipe2(fromHost, O_CLOEXEC) != 0) {
        ::close(toHost[0]);
        ::close(toHost[1]);
        return outside::posixError(errno, "pipe2");
    }
    // Owned from here on, so every return below closes what is not moved into the result. The
    // child's two ends must close in this process: while it held a copy of the host's output end,
    // a read would not see the host leave.
    outside::OwnedFd childIn(toHost[0]), parentOut(toHost[1]), parentIn(fromHost[0]), childOut(fromHost[1]);
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    // The copies made by dup2 do not carry close-on-exec, so the host keeps just these as its
    // standard input and output.
    posix_spawn_file_actions_adddup2(&actions, childIn.get(), STDIN_FILENO);
    posix_spawn_file_actions_adddup2(&actions, childOut.get(), STDOUT_FILENO);
    // The fixed argument list: the program the manifest names, the extension's origin, and the
    // profile's privacy-preserving identifier when the extension has one (so a host serving
    // several profiles can tell them apart without learning which profile it is).
    std::string program = manifest.path.string();
    std::string profileArgument = profile ? "--profile=" + profile->uuidString() : std::string();
    // argv points into program, extensionOrigin and profileArgument, which must stay unchanged
    // until posix_spawn() returns.
    std::vector<char*> argv = {program.data(), const_cast<char*>(extensionOrigin.c_str())};
    if (profile) argv.push_back(profileArgument.data());
    argv.push_back(nullptr);
    pid_t pid = -1;
    int spawned = ::posix_spawn(&pid, program.c_str(), &actions, nullptr, argv.data(), environ);
    posix_spawn_file_actions_destroy(&actions);
    // posix_spawn() returns the error number itself, so errno is not consulted.
    if (spawned != 0) return nativeMessagingError(HostFailed, "The native messaging host could not start: " + std::string(std::strerror(spawned)));
    // The child has not been waited for yet, so its pid cannot have passed to another process.
    outside::OwnedFd pidfd(static_cast<int>(::syscall(SYS_pidfd_open, pid, 0)));
    return std::unique_ptr<KRTNativeMessagingHost>(
        new KRTNativeMessagingHost(pid, std::move(pidfd), std::move(parentOut), std::move(parentIn)));
}

KRTNativeMessagingHost::~KRTNativeMessagingHost() {
    // Closing its input asks the host to leave; one that does not is ended. Only our own child
    // is signalled, through its pidfd, and reaped.
    toHost_.reset();
    fromHost_.reset();
    if (pidfd_) {
        pollfd p{pidfd_.get(), POLLIN, 0};
        // A pidfd becomes readable when its process ends, so a host that leaves within 200 ms is
        // not signalled.
        if (::poll(&p, 1, 200) <= 0) ::syscall(SYS_pidfd_send_signal, pidfd_.get(), SIGKILL, nullptr, 0);
    } else {
        ::kill(pid_, SIGKILL);
    }
    int status = 0;
    // Waiting again after an interrupting signal makes sure the child is reaped and does not stay
    // behind as a zombie.
    while (::waitpid(pid_, &status, 0) < 0 && errno == EINTR) {
    }
}

outside::Status KRTNativeMessagingHost::send(const Value& message) {
    auto text = outside::json::encode(message);
    if (!text) return text.error();
    // Checked before the first byte goes out, so a refused message leaves the stream at a message
    // boundary. Exactly 1048576 bytes still pass, and the length fits 32 bits.
    if (text->size() > kMaximumMessageBytes) return nativeMessagingError(MessageTooLarge, "The message is too large");
    const std::uint32_t length = static_cast<std::uint32_t>(text->size());
    std::uint8_t header[4];
    // Copied in native byte order: on a little-endian machine a 300-byte message is preceded by 2C
    // 01 00 00.
    std::memcpy(header, &length, 4);
    // A host that left takes no input: the write fails with EPIPE. The signal it raises is
    // blocked on this thread alone and taken back, so the process's own handling is untouched.
    sigset_t pipeSignal, previous;
    sigemptyset(&pipeSignal);
    sigaddset(&pipeSignal, SIGPIPE);
    ::pthread_sigmask(SIG_BLOCK, &pipeSignal, &previous);
    const bool written = writeAllToHost(toHost_.get(), header, 4) &&
                         writeAllToHost(toHost_.get(), reinterpret_cast<const std::uint8_t*>(text->data()), text->size());
    if (!written) {
        const timespec none{0, 0};
        // The pending SIGPIPE is taken before the old mask returns; otherwise it would be
        // delivered then, and its default action ends the process. The zero timeout makes this
        // return at once when none is pending.
        while (::sigtimedwait(&pipeSignal, nullptr, &none) == SIGPIPE) {
        }
    }
    ::pthread_sigmask(SIG_SETMASK, &previous, nullptr);
    if (!written) return nativeMessagingError(HostFailed, "The native messaging host stopped reading");
    return outside::Status::success();
}

outside::Result<Value> KRTNativeMessagingHost::receive(std::chrono::milliseconds timeout) {
    // Header and body share one deadline: with a timeout of 500 ms, a header that takes 300 leaves
    // 200 for the body.
    const auto deadline = std::chrono::steady_clock::now() + timeout;
    std::uint8_t header[4];
    if (!readAllFromHost(fromHost_.get(), header, 4, deadline)) return nativeMessagingError(HostFailed, "The native messaging host did not answer");
    std::uint32_t length = 0;
    std::memcpy(&length, header, 4);
    // Checked before the buffer is made, so the length a host claims cannot cause an allocation
    // above the limit.
    if (length > kMaximumMessageBytes) return nativeMessagingError(MessageTooLarge, "The host's message is too large");
    std::string text(length, '\0');
    if (!readAllFromHost(fromHost_.get(), reinterpret_cast<std::uint8_t*>(text.data()), length, deadline))
        return nativeMessagingError(HostFailed, "The native messaging host did not answer");
    auto parsed = outside::json::decode(text);
    if (!parsed) return nativeMessagingError(HostFailed, "The native messaging host sent a malformed message");
    return std::move(*parsed);
}
