/*
 * Runs an extension's program for each request and turns the way it ends into one call on the
 * extension: completed, cancelled or interrupted. beginRequest() starts the program with one end
 * of a socket pair and track() enters it in running_. The end is then heard in one of two ways:
 * the process's exit handler, when the caller keeps the socket, or a reader thread, when this host
 * sends the input items itself. Whichever comes first removes the entry through take(), so later
 * news of the same request finds nothing and is dropped. mutex_ guards the table and is not held
 * while extensions, starters or handlers are called.
 */
#include "Outside/Desktop/ExtensionRequestHost.h"

#include <sys/socket.h>

#include <cerrno>
#include <cstring>
#include <thread>

#include "Outside/Base/Coding.h"
#include "Outside/Base/UUID.h"
#include "Outside/Dispatch/Queue.h"

namespace outside::desktop {

namespace {

constexpr const char* kRequestHostDomain = "com.zantic.outside.Desktop.ExtensionRequestHost";

// Never destroyed: watcher threads may report a request's end while the process exits.
std::mutex& sharedLock() {
    static auto* lock = new std::mutex;
    return *lock;
}

std::shared_ptr<ExtensionRequestHost>& sharedHost() {
    static auto* host = new std::shared_ptr<ExtensionRequestHost>;
    return *host;
}

}  // namespace

std::shared_ptr<ExtensionRequestHost> ExtensionRequestHost::make() {
    // Owned by a shared_ptr from the start, because track() and the asynchronous begin use
    // weak_from_this().
    return std::shared_ptr<ExtensionRequestHost>(new ExtensionRequestHost());
}

std::shared_ptr<ExtensionRequestHost> ExtensionRequestHost::shared() {
    std::lock_guard lock(sharedLock());
    if (!sharedHost()) sharedHost() = make();
    return sharedHost();
}

void ExtensionRequestHost::setShared(std::shared_ptr<ExtensionRequestHost> host) {
    // Null empties the slot and the next shared() makes a new host. Requests already begun stay
    // with the host that began them.
    std::lock_guard lock(sharedLock());
    sharedHost() = std::move(host);
}

void ExtensionRequestHost::setProgramStarter(ProgramStarter starter) {
    std::lock_guard lock(mutex_);
    starter_ = std::move(starter);
}

Result<ExtensionRequestHost::BegunRequest> ExtensionRequestHost::beginExtensionRequest(const ExtensionPtr& extension) {
    return beginRequest(extension, false);
}

// endReadFromSocket chooses who reports the end: true leaves it to the reader of the host's
// socket, false to the process's exit handler. Exactly one of them must be in place, or the entry
// stays in running_.
Result<ExtensionRequestHost::BegunRequest> ExtensionRequestHost::beginRequest(const ExtensionPtr& extension, bool endReadFromSocket) {
    if (!extension) return Error::withDescription(kRequestHostDomain, 1, "No extension to run");
    const auto& executable = extension->record().executable;
    if (executable.empty()) return Error::withDescription(kRequestHostDomain, 2, "The extension " + extension->identifier() + " has no program");
    ProgramStarter starter;
    {
        // Copied out so that the starter runs without mutex_ and may itself call this host.
        std::lock_guard lock(mutex_);
        starter = starter_;
    }
    if (starter) {
        auto started = starter(extension);
        if (!started) return started.error();
        if (!started->process || !started->hostSocket.valid())
            return Error::withDescription(kRequestHostDomain, 3, "The extension " + extension->identifier() + " was not started");
        // The starter's identifier becomes the key in running_, so it must differ from that of
        // every running request; an equal one would replace the entry.
        return track(extension, started->identifier, started->process, std::move(started->hostSocket), endReadFromSocket);
    }
    int fds[2];
    // SOCK_SEQPACKET keeps the packet boundaries that the message functions below count on.
    // Close-on-exec keeps both ends out of other programs started meanwhile; a stray copy of the
    // child's end would hide this program's exit from the host.
    if (::socketpair(AF_UNIX, SOCK_SEQPACKET | SOCK_CLOEXEC, 0, fds) != 0) {
        return Error::withDescription(kRequestHostDomain, errno, std::string("Could not make the request's connection: ") + std::strerror(errno));
    }
    OwnedFd hostEnd(fds[0]);
    OwnedFd childEnd(fds[1]);
    const std::string identifier = UUID::random().uuidString();

    ExtensionProcess::Launch launch;
    launch.executable = executable;
    launch.environment = {{kRequestIdentifierVariable, identifier}, {kExtensionIdentifierVariable, extension->identifier()}};
    // Moved, so this process's copy closes with the launch. Only the program then holds that end,
    // and its exit shows up as the end of the connection on hostEnd.
    launch.descriptor = std::move(childEnd);
    auto process = ExtensionProcess::start(std::move(launch));
    if (!process) return process.error();
    return track(extension, identifier, *process, std::move(hostEnd), endReadFromSocket);
}

// Enters the request first and sets the exit handler after, with mutex_ released: for a process
// that has already exited, setExitHandler() runs the handler at once on this thread, where it
// locks mutex_ and must find the entry.
ExtensionRequestHost::BegunRequest ExtensionRequestHost::track(const ExtensionPtr& extension, const std::string& identifier,
                                                               const std::shared_ptr<ExtensionProcess>& process, OwnedFd hostSocket,
                                                               bool endReadFromSocket) {
    {
        std::lock_guard lock(mutex_);
        running_[identifier] = Running{extension, process};
        if (endReadFromSocket) endReadFromSocket_.insert(identifier);
    }
    // Weak, because the host owns the process and the process holds the handler; a strong pointer
    // would close a circle.
    std::weak_ptr<ExtensionRequestHost> weak = weak_from_this();
    process->setExitHandler([weak, identifier](int) {
        auto host = weak.lock();
        if (!host) return;
        {
            // The socket's reader hears of the exit after what the program sent before it.
            std::lock_guard lock(host->mutex_);
            // A program may send "completed" and exit at once, and the watcher may be quicker than
            // the reader. Going on here would report that request as interrupted and lose its
            // items.
            if (host->endReadFromSocket_.count(identifier)) return;
        }
        host->processEnded(identifier);
    });
    return BegunRequest{identifier, std::move(hostSocket)};
}

// The single point where a request leaves the table. After a completion, for example, the program
// exits and its exit handler calls processEnded(), which gets nullopt here and reports nothing.
std::optional<ExtensionRequestHost::Running> ExtensionRequestHost::take(const std::string& requestIdentifier) {
    std::lock_guard lock(mutex_);
    auto it = running_.find(requestIdentifier);
    if (it == running_.end()) return std::nullopt;
    Running running = std::move(it->second);
    running_.erase(it);
    endReadFromSocket_.erase(requestIdentifier);
    return running;
}

void ExtensionRequestHost::requestCompleted(const std::string& requestIdentifier, const Value::Array& items) {
    auto running = take(requestIdentifier);
    if (!running) return;
    // The program is let go: it ends with its request, given the time to exit by itself.
    running->process->end();
    if (auto extension = running->extension.lock()) extension->requestCompleted(requestIdentifier, items);
}

void ExtensionRequestHost::requestCancelled(const std::string& requestIdentifier, const Error& error) {
    auto running = take(requestIdentifier);
    if (!running) return;
    // Asked to exit with the default grace of 500 ms. The exit that follows is not reported again,
    // since the entry is gone.
    running->process->end();
    if (auto extension = running->extension.lock()) extension->requestCancelled(requestIdentifier, error);
}

void ExtensionRequestHost::processEnded(const std::string& requestIdentifier) {
    auto running = take(requestIdentifier);
    if (!running) return;
    // The extension is held weakly: if it is gone, the request just leaves the table and nobody is
    // told.
    if (auto extension = running->extension.lock()) extension->requestInterrupted(requestIdentifier);
}

// Only asks the process to end and leaves the entry in running_; the exit handler or the socket
// reader reports the outcome later. True means the request was found, not that its program has
// exited.
bool ExtensionRequestHost::endProcessForRequest(const std::string& requestIdentifier, std::chrono::milliseconds grace) {
    std::shared_ptr<ExtensionProcess> process;
    {
        std::lock_guard lock(mutex_);
        auto it = running_.find(requestIdentifier);
        if (it == running_.end()) return false;
        process = it->second.process;
    }
    process->end(grace);
    return true;
}

std::size_t ExtensionRequestHost::killProcessesOfExtension(const Extension& extension) {
    std::vector<std::shared_ptr<ExtensionProcess>> processes;
    {
        std::lock_guard lock(mutex_);
        // Compared by address, so another object for the same bundle does not count. An expired
        // extension gives null and matches nothing.
        for (const auto& [identifier, running] : running_)
            if (running.extension.lock().get() == &extension) processes.push_back(running.process);
    }
    // Zero grace means SIGKILL at once, except for a process already asked to exit, which keeps
    // its earlier deadline.
    for (const auto& process : processes) process->end(std::chrono::milliseconds(0));
    return processes.size();
}

std::optional<pid_t> ExtensionRequestHost::processIdentifierForRequest(const std::string& requestIdentifier) const {
    std::lock_guard lock(mutex_);
    auto it = running_.find(requestIdentifier);
    if (it == running_.end()) return std::nullopt;
    // The entry can outlast the process for a moment, so the number may belong to a process
    // already reaped. To end a request's program use endProcessForRequest(), which signals through
    // the pidfd.
    return it->second.process->processIdentifier();
}

std::size_t ExtensionRequestHost::runningRequestCount() const {
    std::lock_guard lock(mutex_);
    return running_.size();
}

namespace {

// Both directions share this limit: the receiver offers a buffer of at most this size and refuses
// a longer packet.
constexpr std::size_t kRequestPacketBytes = 64 * 1024;

bool sendPacket(int socket, const void* bytes, std::size_t length) {
    for (;;) {
        // MSG_NOSIGNAL turns a closed peer into an ordinary error; otherwise SIGPIPE would by
        // default end this process.
        const ssize_t sent = ::send(socket, bytes, length, MSG_NOSIGNAL);
        if (sent == static_cast<ssize_t>(length)) return true;
        if (sent < 0 && errno == EINTR) continue;
        return false;
    }
}

// One packet into `buffer` (at most its size); 0 at the end of the connection, -1 on an error
// or a packet longer than the buffer.
ssize_t receivePacket(int socket, void* buffer, std::size_t size) {
    for (;;) {
        // MSG_TRUNC makes recv return the packet's real length even when it was cut. A 10-byte
        // packet read into a 4-byte buffer gives 10, which the check below turns into -1.
        const ssize_t received = ::recv(socket, buffer, size, MSG_TRUNC);
        if (received < 0 && errno == EINTR) continue;
        if (received > static_cast<ssize_t>(size)) return -1;
        return received;
    }
}

}  // namespace

// A message is one packet with the length of its JSON text, then the text in pieces. 150000 bytes
// go out as the length and packets of 65536, 65536 and 18928. After a failure part-way the peer
// still waits for the rest, so the connection cannot carry another message.
Status ExtensionRequestHost::sendRequestMessage(int socket, const Value& message) {
    auto text = json::encode(message);
    if (!text) return text.error();
    if (text->size() > kMaximumRequestMessageBytes)
        return Error::withDescription(kRequestHostDomain, 4, "The request's message is too large");
    // Sent in this machine's byte order, which suits a Unix socket, whose two ends share the
    // machine.
    const std::uint32_t length = static_cast<std::uint32_t>(text->size());
    if (!sendPacket(socket, &length, sizeof length))
        return Error::withDescription(kRequestHostDomain, 5, "The extension's program does not take the request's messages");
    for (std::size_t at = 0; at < text->size(); at += kRequestPacketBytes)
        if (!sendPacket(socket, text->data() + at, std::min(kRequestPacketBytes, text->size() - at)))
            return Error::withDescription(kRequestHostDomain, 5, "The extension's program does not take the request's messages");
    return Status::success();
}

// Blocks until a whole message has come or the connection ends. An end before the length is
// reported as closed (7); an end inside a message is malformed (6).
Result<Value> ExtensionRequestHost::receiveRequestMessage(int socket) {
    const auto malformed = [] { return Error::withDescription(kRequestHostDomain, 6, "The request's connection carried a malformed message"); };
    std::uint32_t length = 0;
    const ssize_t header = receivePacket(socket, &length, sizeof length);
    if (header == 0) return Error::withDescription(kRequestHostDomain, 7, "The request's connection closed");
    // The length is checked before the string is made, so a peer's number cannot ask for more
    // memory than the limit.
    if (header != sizeof length || length > kMaximumRequestMessageBytes) return malformed();
    std::string text(length, '\0');
    for (std::size_t at = 0; at < length;) {
        // Asks for no more than is still due, so a packet running past the announced length is
        // refused. Shorter pieces are accepted, as `at` advances by what came.
        const ssize_t received = receivePacket(socket, text.data() + at, std::min<std::size_t>(kRequestPacketBytes, length - at));
        if (received <= 0) return malformed();
        at += static_cast<std::size_t>(received);
    }
    auto value = json::decode(text);
    if (!value) return malformed();
    return *value;
}

// Only these three fields cross the connection; errorFromValue() reads the same keys.
Value ExtensionRequestHost::errorValue(const Error& error) {
    return Value(Value::Dictionary{{"domain", Value(error.domain)}, {"code", Value(error.code)}, {"description", Value(error.localizedDescription())}});
}

Error ExtensionRequestHost::errorFromValue(const Value* value) {
    const Value* domain = value ? value->find("domain") : nullptr;
    const Value* code = value ? value->find("code") : nullptr;
    const Value* description = value ? value->find("description") : nullptr;
    // Also taken for a null value, as when a "cancelled" message has no "error". The description
    // alone is optional.
    if (!domain || !domain->asString() || !code || !code->asInt64())
        return Error::withDescription(kRequestHostDomain, 8, "The extension cancelled the request without saying why");
    Error error(*domain->asString(), *code->asInt64());
    if (description && description->asString()) error = Error::withDescription(error.domain, error.code, *description->asString());
    return error;
}

void ExtensionRequestHost::beginExtensionRequestWithInputItems(const ExtensionPtr& extension, Value::Array inputItems, BeginHandler begun) {
    std::weak_ptr<ExtensionRequestHost> weak = weak_from_this();
    // Runs off the caller's thread, as starting the program and sending to it can block. `begun`
    // is called once on each path: without an identifier nothing was started and no end follows,
    // with one the request exists, even when an error comes along.
    dispatch::Queue::global()->async([weak, extension, items = std::move(inputItems), begun = std::move(begun)]() mutable {
        auto host = weak.lock();
        if (!host) return begun(std::nullopt, Error::withDescription(kRequestHostDomain, 1, "No host runs the request"));
        auto request = host->beginRequest(extension, true);
        if (!request) return begun(std::nullopt, request.error());
        const std::string identifier = request->identifier;
        // Cancelling at the extension ends the program serving the request.
        extension->setCancelRequestHandler([weak](const std::string& requestIdentifier) {
            // The identifier arrives as an argument, so one handler serves all requests of the
            // extension, and setting it again for the next request does no harm to the earlier
            // ones. The weak pointer keeps the extension from holding the host alive.
            if (auto requestHost = weak.lock()) requestHost->endProcessForRequest(requestIdentifier);
        });
        auto sent = sendRequestMessage(request->hostSocket.get(), Value(Value::Dictionary{{"inputItems", Value(std::move(items))}}));
        if (!sent) {
            // Begun, but the program never got its items: the request is told so and ended.
            begun(identifier, sent.error());
            host->endProcessForRequest(identifier);
        } else {
            begun(identifier, std::nullopt);
        }
        // Started after `begun`, so the end read from the socket is never reported before the
        // beginning. It also runs after a failed send, where it reports the end of the request. It
        // has a thread of its own because the read lasts as long as the request, and it holds the
        // host so that the entry survives until then.
        std::thread([host, identifier, socket = std::move(request->hostSocket)]() mutable { host->readEndOfRequest(identifier, std::move(socket)); })
            .detach();
    });
}

void ExtensionRequestHost::readEndOfRequest(const std::string& requestIdentifier, OwnedFd socket) {
    // One message decides the outcome and nothing after it is read. The socket is owned here and
    // closes on return.
    auto message = receiveRequestMessage(socket.get());
    const Value* end = message ? message->find("extensionRequest") : nullptr;
    const std::string* kind = end ? end->asString() : nullptr;
    if (kind && *kind == "completed") {
        const Value* items = message->find("items");
        // Missing items, or items that are no array, still complete the request, with an empty
        // array.
        return requestCompleted(requestIdentifier, items && items->asArray() ? *items->asArray() : Value::Array{});
    }
    if (kind && *kind == "cancelled") return requestCancelled(requestIdentifier, errorFromValue(message->find("error")));
    // No end (the program closed its end, exited, or said something else): it is ended, and the
    // request with it.
    endProcessForRequest(requestIdentifier);
    // Must come second: it takes the entry, and endProcessForRequest() could not find the process
    // after that. A request cancelled at the extension also arrives here when its program exits
    // without sending an end.
    processEnded(requestIdentifier);
}

}  // namespace outside::desktop
