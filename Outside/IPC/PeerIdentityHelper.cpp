#include "Outside/IPC/PeerIdentityHelper.h"

#include <poll.h>
#include <signal.h>
#include <sys/prctl.h>
#include <sys/socket.h>
#include <sys/wait.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <cstring>

#include "Outside/Base/Coding.h"
#include "Outside/IPC/IPCError.h"

namespace outside::ipc {

namespace {

constexpr auto kAnswerTimeout = std::chrono::seconds(5);
constexpr std::size_t kMaxAnswer = 64 * 1024;

struct Request {
    std::uint64_t number = 0;
    pid_t pid = 0;
};

Error helperError(std::string description) { return makeError(ErrorCode::NotEntitled, std::move(description)); }

// The helper installed for this process, and the process that installed it: a child forked
// later (another helper, a program about to exec) inherits the pointer but not the helper.
// The owner is read before the lock, so a child forked while another thread held the lock
// never waits for it.
std::mutex gCurrentMutex;
std::shared_ptr<PeerIdentityHelper> gCurrentPeerHelper;
std::atomic<pid_t> gCurrentOwner{0};

Value::Dictionary answerFor(pid_t pid, int pidfd) {
    AuditToken token;
    token.pid = pid;
    token.pidfd = std::make_shared<const OwnedFd>(pidfd);
    Value::Dictionary answer;
    auto exe = token.executablePath();
    if (!exe) {
        answer["error"] = Value(exe.error().localizedDescription());
        return answer;
    }
    auto running = token.executableIdentity();
    if (!running) {
        answer["error"] = Value(running.error().localizedDescription());
        return answer;
    }
    answer["exe"] = Value(exe->string());
    answer["dev"] = Value(static_cast<std::uint64_t>(running->first));
    answer["ino"] = Value(static_cast<std::uint64_t>(running->second));
    token.checkedExecutable = *running;
    if (auto entitlements = Entitlements::forProcess(token, EntitlementPolicy::current()))
        answer["entitlements"] = Value(entitlements->values());
    else
        answer["entitlementsError"] = Value(entitlements.error().localizedDescription());
    return answer;
}

// The helper's loop: one request (its number and the pid in the bytes, the pidfd as the one
// descriptor), one answer. Ends when the service closes its end.
[[noreturn]] void serve(int socket) {
    for (;;) {
        Request request;
        char control[CMSG_SPACE(sizeof(int))] = {};
        iovec io{&request, sizeof request};
        msghdr message{};
        message.msg_iov = &io;
        message.msg_iovlen = 1;
        message.msg_control = control;
        message.msg_controllen = sizeof control;
        const ssize_t n = ::recvmsg(socket, &message, MSG_CMSG_CLOEXEC);
        if (n <= 0) ::_exit(0);
        int pidfd = -1;
        if (cmsghdr* c = CMSG_FIRSTHDR(&message);
            c != nullptr && c->cmsg_level == SOL_SOCKET && c->cmsg_type == SCM_RIGHTS && c->cmsg_len == CMSG_LEN(sizeof(int)))
            std::memcpy(&pidfd, CMSG_DATA(c), sizeof pidfd);
        Value::Dictionary answer;
        if (n != static_cast<ssize_t>(sizeof request) || pidfd < 0 || request.pid <= 0) {
            if (pidfd >= 0) ::close(pidfd);
            answer["error"] = Value("malformed request");
        } else {
            answer = answerFor(request.pid, pidfd);  // takes the descriptor
        }
        answer["request"] = Value(request.number);
        auto bytes = cbor::encode(Value(std::move(answer)));
        if (!bytes || ::send(socket, bytes->data(), bytes->size(), MSG_NOSIGNAL) < 0) ::_exit(0);
    }
}

std::optional<std::uint64_t> unsignedField(const Value::Dictionary& fields, const char* key) {
    auto it = fields.find(key);
    return it == fields.end() ? std::nullopt : it->second.asUInt64();
}

}  // namespace

Result<std::shared_ptr<PeerIdentityHelper>> PeerIdentityHelper::spawn() {
    int fds[2];
    if (::socketpair(AF_UNIX, SOCK_SEQPACKET | SOCK_CLOEXEC, 0, fds) != 0) return makeSystemError("socketpair", errno);
    const pid_t parent = ::getpid();
    const pid_t child = ::fork();
    if (child < 0) {
        const int err = errno;
        ::close(fds[0]);
        ::close(fds[1]);
        return makeSystemError("fork", err);
    }
    if (child == 0) {
        ::prctl(PR_SET_PDEATHSIG, SIGKILL);
        if (::getppid() != parent) ::_exit(0);
        // Keep nothing of the service's but the request socket and the standard streams: no
        // listening socket, no launcher pipe, no store.
        if (::dup2(fds[1], 3) < 0) ::_exit(0);
        ::close_range(4, ~0U, 0);
        serve(3);
    }
    ::close(fds[1]);
    return std::shared_ptr<PeerIdentityHelper>(new PeerIdentityHelper(OwnedFd(fds[0]), child));
}

Status PeerIdentityHelper::startForThisProcess() {
    auto helper = spawn();
    if (!helper) return helper.error();
    std::lock_guard lock(gCurrentMutex);
    gCurrentPeerHelper = std::move(*helper);
    gCurrentOwner = ::getpid();
    return {};
}

std::shared_ptr<PeerIdentityHelper> PeerIdentityHelper::current() {
    if (gCurrentOwner.load() != ::getpid()) return nullptr;
    std::lock_guard lock(gCurrentMutex);
    return gCurrentPeerHelper;
}

PeerIdentityHelper::~PeerIdentityHelper() {
    socket_ = OwnedFd();  // the helper sees the end and exits
    ::waitpid(child_, nullptr, 0);
}

Result<PeerIdentityHelper::Identity> PeerIdentityHelper::identify(const AuditToken& token) {
    if (!token.pidfd || !token.pidfd->valid()) return helperError("The caller has no pin");
    std::lock_guard lock(mutex_);
    Request request{nextRequest_++, token.pid};
    int pidfd = token.pidfd->get();
    char control[CMSG_SPACE(sizeof(int))] = {};
    iovec io{&request, sizeof request};
    msghdr message{};
    message.msg_iov = &io;
    message.msg_iovlen = 1;
    message.msg_control = control;
    message.msg_controllen = sizeof control;
    cmsghdr* c = CMSG_FIRSTHDR(&message);
    c->cmsg_level = SOL_SOCKET;
    c->cmsg_type = SCM_RIGHTS;
    c->cmsg_len = CMSG_LEN(sizeof(int));
    std::memcpy(CMSG_DATA(c), &pidfd, sizeof pidfd);
    if (::sendmsg(socket_.get(), &message, MSG_NOSIGNAL) < 0) return helperError("The identity helper is gone");

    const auto deadline = std::chrono::steady_clock::now() + kAnswerTimeout;
    for (;;) {
        const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(deadline - std::chrono::steady_clock::now());
        pollfd p{socket_.get(), POLLIN, 0};
        const int ready = left.count() > 0 ? ::poll(&p, 1, static_cast<int>(left.count())) : 0;
        if (ready < 0 && errno == EINTR) continue;
        if (ready != 1) return helperError("The identity helper did not answer in time");
        Data answer(kMaxAnswer);
        const ssize_t n = ::recv(socket_.get(), answer.data(), answer.size(), 0);
        if (n <= 0) return helperError("The identity helper is gone");
        answer.resize(static_cast<std::size_t>(n));
        auto value = cbor::decode(answer);
        if (!value || value->asDictionary() == nullptr) return helperError("The identity helper's answer does not decode");
        const auto& fields = *value->asDictionary();
        if (unsignedField(fields, "request") != request.number) continue;  // the late answer of an earlier request
        if (auto it = fields.find("error"); it != fields.end())
            return helperError(it->second.asString() ? *it->second.asString() : "The caller cannot be identified");
        auto exe = fields.find("exe");
        auto dev = unsignedField(fields, "dev");
        auto ino = unsignedField(fields, "ino");
        if (exe == fields.end() || exe->second.asString() == nullptr || !dev || !ino)
            return helperError("The identity helper's answer is incomplete");
        Identity identity{*exe->second.asString(), {static_cast<dev_t>(*dev), static_cast<ino_t>(*ino)}, Entitlements()};
        if (auto e = fields.find("entitlements"); e != fields.end() && e->second.asDictionary() != nullptr) {
            identity.entitlements = Entitlements(*e->second.asDictionary());
        } else {
            auto why = fields.find("entitlementsError");
            identity.entitlements = helperError(why != fields.end() && why->second.asString() ? *why->second.asString()
                                                                                              : "The identity helper's answer is incomplete");
        }
        return identity;
    }
}

}  // namespace outside::ipc
