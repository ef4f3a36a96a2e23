#include "Outside/IPC/PeerIdentityHelper.h"

#include <poll.h>
#include <signal.h>
#include <sys/prctl.h>
#include <sys/socket.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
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
    uid_t uid = static_cast<uid_t>(-1);
    gid_t gid = static_cast<gid_t>(-1);
};

Error helperError(std::string description) { return makeError(ErrorCode::NotEntitled, std::move(description)); }

// The helper installed for this process, and the process that installed it: a child forked
// later (another helper, a program about to exec) inherits the pointer but not the helper.
// The owner is read before the lock, so a child forked while another thread held the lock
// never waits for it.
std::mutex gCurrentMutex;
std::shared_ptr<PeerIdentityHelper> gCurrentPeerHelper;
std::atomic<pid_t> gCurrentOwner{0};

Value::Dictionary answerFor(const Request& request, int pidfd, int declared) {
    AuditToken token;
    token.pid = request.pid;
    token.uid = request.uid;
    token.gid = request.gid;
    token.pidfd = std::make_shared<const OwnedFd>(pidfd);
    Value::Dictionary answer;
    // A caller that is not dumpable is known by the program it declared, under the same rules
    // as in the service; one whose program this helper can read (the service was kept from it
    // by its sandbox alone) is known by that.
    OwnedFd declaration(declared);
    if (declaration.valid() && token.needsDeclaredProgram()) {
        if (auto taken = token.acceptDeclaredProgram(std::move(declaration)); !taken) {
            answer["error"] = Value(taken.error().localizedDescription());
            return answer;
        }
    }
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
        char control[CMSG_SPACE(2 * sizeof(int))] = {};
        iovec io{&request, sizeof request};
        msghdr message{};
        message.msg_iov = &io;
        message.msg_iovlen = 1;
        message.msg_control = control;
        message.msg_controllen = sizeof control;
        const ssize_t n = ::recvmsg(socket, &message, MSG_CMSG_CLOEXEC);
        if (n <= 0) ::_exit(0);
        // The pin, then (for a caller that declared its program) the declared program.
        int fds[2] = {-1, -1};
        if (cmsghdr* c = CMSG_FIRSTHDR(&message); c != nullptr && c->cmsg_level == SOL_SOCKET && c->cmsg_type == SCM_RIGHTS) {
            const std::size_t count = std::min<std::size_t>((c->cmsg_len - CMSG_LEN(0)) / sizeof(int), 2);
            std::memcpy(fds, CMSG_DATA(c), count * sizeof(int));
        }
        Value::Dictionary answer;
        if (n != static_cast<ssize_t>(sizeof request) || fds[0] < 0 || request.pid <= 0) {
            for (int fd : fds)
                if (fd >= 0) ::close(fd);
            answer["error"] = Value("malformed request");
        } else {
            answer = answerFor(request, fds[0], fds[1]);  // takes the descriptors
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
    // None started (nearly every process): asked for every message, so no system call then.
    const pid_t owner = gCurrentOwner.load();
    if (owner == 0 || owner != ::getpid()) return nullptr;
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
    Request request{nextRequest_++, token.pid, token.uid, token.gid};
    int fds[2] = {token.pidfd->get(), -1};
    std::size_t count = 1;
    if (token.declaredProgram && token.declaredProgram->file && token.declaredProgram->file->valid())
        fds[count++] = token.declaredProgram->file->get();
    char control[CMSG_SPACE(2 * sizeof(int))] = {};
    iovec io{&request, sizeof request};
    msghdr message{};
    message.msg_iov = &io;
    message.msg_iovlen = 1;
    message.msg_control = control;
    message.msg_controllen = CMSG_SPACE(count * sizeof(int));
    cmsghdr* c = CMSG_FIRSTHDR(&message);
    c->cmsg_level = SOL_SOCKET;
    c->cmsg_type = SCM_RIGHTS;
    c->cmsg_len = CMSG_LEN(count * sizeof(int));
    std::memcpy(CMSG_DATA(c), fds, count * sizeof(int));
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
