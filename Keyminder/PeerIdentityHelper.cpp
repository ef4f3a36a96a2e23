/*
 * Runs a request and answer exchange between the agent and a forked helper process that looks up
 * callers' executables and entitlements. identify() sends a pid with its pidfd attached and waits.
 * In the child, serve() reads the executable path, loads the entitlements and sends back a CBOR
 * dictionary holding either "error" or both "exe" and "entitlements". The child's life hangs on
 * the socket: closing the agent's end makes its loop exit.
 */
#include "Keyminder/PeerIdentityHelper.h"

#include <poll.h>
#include <signal.h>
#include <sys/socket.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstring>

#include "Keyminder/UnconfinedHelper.h"
#include "Outside/Base/Coding.h"

namespace outside::keyminder {

namespace {

constexpr int kAnswerTimeoutMilliseconds = 5000;
// The receive buffer's size, 65536 bytes, which bounds what identify() can read of one answer.
constexpr std::size_t kMaxAnswer = 64 * 1024;

Error helperError(std::string description) {
    return Error::withDescription("com.zantic.Keyminder.PeerIdentity", 1, std::move(description));
}

// The helper's loop: one request (pid in the bytes, pidfd as the one descriptor), one answer.
[[noreturn]] void serve(int socket) {
    for (;;) {
        pid_t pid = 0;
        char control[CMSG_SPACE(sizeof(int))] = {};
        iovec io{&pid, sizeof pid};
        msghdr message{};
        message.msg_iov = &io;
        message.msg_iovlen = 1;
        message.msg_control = control;
        message.msg_controllen = sizeof control;
        const ssize_t n = ::recvmsg(socket, &message, MSG_CMSG_CLOEXEC);
        // Zero means the agent's end is closed. _exit skips the exit handlers and static
        // destructors inherited from the agent by the fork.
        if (n <= 0) ::_exit(0);
        int pidfd = -1;
        if (cmsghdr* c = CMSG_FIRSTHDR(&message); c != nullptr && c->cmsg_type == SCM_RIGHTS)
            std::memcpy(&pidfd, CMSG_DATA(c), sizeof pidfd);
        Value::Dictionary answer;
        // A malformed request is still answered, so the agent gets an error at once instead of
        // waiting out its timeout.
        if (n != sizeof pid || pidfd < 0) {
            answer["error"] = Value("malformed request");
        } else {
            ipc::AuditToken token;
            token.pid = pid;
            token.pidfd = std::make_shared<OwnedFd>(pidfd);
            // The token owns the descriptor from here on. Clearing the variable keeps the close
            // below from closing it a second time, so that close serves the malformed case.
            pidfd = -1;
            auto path = token.executablePath();
            if (!path) {
                answer["error"] = Value(path.error().debugDescription());
            } else {
                auto entitlements = ipc::Entitlements::forExecutable(*path, ipc::EntitlementPolicy::current());
                answer["exe"] = Value(path->string());
                // Entitlements that cannot be loaded become an empty set, so the caller is
                // identified but is granted nothing.
                answer["entitlements"] = Value(entitlements ? entitlements->values() : Value::Dictionary{});
            }
        }
        if (pidfd >= 0) ::close(pidfd);
        auto bytes = cbor::encode(Value(std::move(answer)));
        if (!bytes || ::send(socket, bytes->data(), bytes->size(), MSG_NOSIGNAL) < 0) ::_exit(0);
    }
}

}  // namespace

Result<std::shared_ptr<PeerIdentityHelper>> PeerIdentityHelper::spawn() {
    auto helper = forkUnconfinedHelper([](int socket) { serve(socket); }, "com.zantic.Keyminder.PeerIdentity");
    if (!helper) return helper.error();
    return std::shared_ptr<PeerIdentityHelper>(new PeerIdentityHelper(std::move(helper->socket), helper->child));
}

PeerIdentityHelper::~PeerIdentityHelper() {
    // Must come before waitpid: the child leaves its loop when this end closes, and waiting first
    // would block for good.
    socket_ = OwnedFd();
    ::waitpid(child_, nullptr, 0);
}

Result<PeerIdentityHelper::Identity> PeerIdentityHelper::identify(const ipc::AuditToken& token) {
    if (!token.pidfd || !token.pidfd->valid()) return helperError("The caller has no pin.");
    // Held from the request to its answer, because all callers share one socket.
    std::lock_guard lock(mutex_);
    pid_t pid = token.pid;
    int pidfd = token.pidfd->get();
    char control[CMSG_SPACE(sizeof(int))] = {};
    iovec io{&pid, sizeof pid};
    msghdr message{};
    message.msg_iov = &io;
    message.msg_iovlen = 1;
    message.msg_control = control;
    message.msg_controllen = sizeof control;
    cmsghdr* c = CMSG_FIRSTHDR(&message);
    c->cmsg_level = SOL_SOCKET;
    c->cmsg_type = SCM_RIGHTS;
    c->cmsg_len = CMSG_LEN(sizeof(int));
    // The kernel gives the helper its own duplicate of the descriptor; the token keeps and closes
    // this one.
    std::memcpy(CMSG_DATA(c), &pidfd, sizeof pidfd);
    // MSG_NOSIGNAL turns a vanished helper into an error here instead of a SIGPIPE that would end
    // the agent.
    if (::sendmsg(socket_.get(), &message, MSG_NOSIGNAL) < 0) return helperError("The identity helper is gone.");
    pollfd p{socket_.get(), POLLIN, 0};
    // Anything but 1 is a failure: 0 is the timeout, -1 a failed or interrupted poll.
    if (::poll(&p, 1, kAnswerTimeoutMilliseconds) != 1) return helperError("The identity helper did not answer in time.");
    Data answer(kMaxAnswer);
    const ssize_t n = ::recv(socket_.get(), answer.data(), answer.size(), 0);
    if (n <= 0) return helperError("The identity helper is gone.");
    answer.resize(static_cast<std::size_t>(n));
    auto value = cbor::decode(answer);
    if (!value || value->asDictionary() == nullptr) return helperError("The identity helper's answer does not decode.");
    const auto& fields = *value->asDictionary();
    // Tested first, since an error answer has neither of the fields required below.
    if (auto it = fields.find("error"); it != fields.end()) return helperError(it->second.asString() ? *it->second.asString() : "unknown");
    auto exe = fields.find("exe");
    auto entitlements = fields.find("entitlements");
    if (exe == fields.end() || exe->second.asString() == nullptr || entitlements == fields.end() ||
        entitlements->second.asDictionary() == nullptr)
        return helperError("The identity helper's answer is incomplete.");
    return Identity{*exe->second.asString(), ipc::Entitlements(*entitlements->second.asDictionary())};
}

}  // namespace outside::keyminder
