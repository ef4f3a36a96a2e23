/*
 * Answers HTTP/1.1 requests on a loopback port, with one poll loop that owns the connections and a
 * pool of workers that see whole requests only. Bytes pass through readFrom, advance and takeHead
 * until a request is complete; it is queued as a Job, a worker runs route and queues the encoded
 * answer as Finished, and the loop writes it out. Both sides share the two queues and the stop
 * flag under one mutex, and an eventfd wakes the loop. The push server starts before the rest,
 * because requests for the push path are redirected to its port.
 */
#include "Outside/Nimbra/Server/NimbraHTTPServer.h"

#include <netinet/in.h>
#include <netinet/tcp.h>
#include <poll.h>
#include <sys/eventfd.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <condition_variable>
#include <deque>
#include <map>
#include <mutex>
#include <thread>
#include <vector>

#include "Outside/Nimbra/Server/NimbraPushServer.h"
#include "Outside/Nimbra/Server/NimbraServer.h"
#include "Outside/Nimbra/Server/_LoopbackListener.h"
#include "Outside/Nimbra/_NimbraWebSocket.h"
#include "Outside/Nimbra/_NimbraWire.h"

namespace outside::nimbra {
namespace {

using Clock = std::chrono::steady_clock;

// Up to this many requests run at once; further ones wait in the job queue while the loop goes on
// reading and writing.
constexpr std::size_t kWorkerThreads = 32;
// Connections beyond this push out the one that has been reading its request the longest.
constexpr std::size_t kMaximumRequestConnections = 512;
constexpr std::size_t kMaximumHeadBytes = 16 * 1024;
// Request bodies held at once over all connections; a request that would go over it is asked
// to come again shortly.
constexpr std::size_t kBodyBudget = std::size_t{256} << 20;
// After an answer that ends a connection, what the device still sends is read and dropped for
// this long: closing with unread input would reset the connection before the answer is read.
constexpr auto kLinger = std::chrono::seconds(2);
// After accept() runs out of descriptors, the listener rests this long.
constexpr auto kAcceptPause = std::chrono::milliseconds(100);

// A kept-alive connection goes Idle, Head, Body, Working, Writing and back to Idle. An answer that
// ends the connection leads from Writing to Closing, and a refused or late request jumps from Head
// or Body straight to Writing.
enum class Phase {
    Idle,     // between requests
    Head,     // reading a request head
    Body,     // reading its body
    Working,  // a worker has the request
    Writing,  // the answer goes out
    Closing,  // the answer is out; draining until the device closes
};

struct RequestConnection {
    int fd = -1;
    Phase phase = Phase::Idle;
    // Set on entering a phase and not moved by arriving bytes, so a request that trickles in still
    // runs out of time. It is not looked at while Working.
    Clock::time_point deadline;
    // Kept when the connection turns idle again, so for an idle connection it is the start of its
    // last request, or the time it was accepted. makeRoom compares it.
    Clock::time_point requestStarted;
    std::string in;  // read and not used yet
    std::string out;
    bool closeAfterAnswer = false;
    // The request under way.
    std::string method, path;
    websocket::Head head;
    std::size_t bodyLength = 0;
    std::size_t reserved = 0;  // of the body budget
};

// Owns its strings, so a worker never touches the connection, which belongs to the loop and may be
// gone before the answer is ready. The number leads back to it.
struct Job {
    std::uint64_t connection = 0;
    std::string method, path, body;
    websocket::Head head;
};

struct Reply {
    int status = 200;
    std::string body;
    std::string extraHeaders;
};

struct Finished {
    std::uint64_t connection = 0;
    std::string answer;
    bool close = false;
};

const char* reasonPhrase(int status) {
    switch (status) {
        case 100: return "Continue";
        case 200: return "OK";
        case 307: return "Temporary Redirect";
        case 400: return "Bad Request";
        case 401: return "Unauthorized";
        case 403: return "Forbidden";
        case 404: return "Not Found";
        case 408: return "Request Timeout";
        case 413: return "Content Too Large";
        case 429: return "Too Many Requests";
        case 431: return "Request Header Fields Too Large";
        case 500: return "Internal Server Error";
        case 503: return "Service Unavailable";
        default: return "Status";
    }
}

// The extra headers go in as they are, so each of them must bring its own line end.
std::string encodeAnswer(const Reply& reply, bool close) {
    std::string out = "HTTP/1.1 " + std::to_string(reply.status) + " " + reasonPhrase(reply.status) + "\r\n";
    out += reply.extraHeaders;
    // On a connection that stays open, this length is what tells the device where the answer ends
    // and the next one begins.
    out += "Content-Type: application/json\r\nContent-Length: " + std::to_string(reply.body.size()) + "\r\n";
    out += close ? "Connection: close\r\n\r\n" : "Connection: keep-alive\r\n\r\n";
    out += reply.body;
    return out;
}

Reply errorReply(int status, QSErrorCode code, std::string text) {
    return {status, wire::errorAnswer(QSMakeError(code, std::move(text))), {}};
}

std::string bearerToken(const websocket::Head& head) {
    auto header = head.header("authorization");
    const std::string prefix = "Bearer ";
    // Matches at position 0 only, with this exact spelling: "Bearer abc" gives "abc", and any
    // other scheme gives an empty token.
    if (header.rfind(prefix, 0) != 0) return {};
    return header.substr(prefix.size());
}

// A Content-Length value: digits only, at most 18 of them.
std::optional<std::size_t> contentLength(const std::string& text) {
    // 18 digits stay below 10^18, which a 64-bit size_t holds, so the sum below cannot overflow.
    if (text.empty() || text.size() > 18) return std::nullopt;
    std::size_t value = 0;
    for (char c : text) {
        if (c < '0' || c > '9') return std::nullopt;
        value = value * 10 + static_cast<std::size_t>(c - '0');
    }
    return value;
}

}  // namespace

struct NimbraHTTPServer::Impl {
    std::shared_ptr<NimbraServer> server;
    NimbraHTTPTimeouts timeouts;
    std::size_t maximumBody = 0;
    TestRoute testRoute;

    NimbraPushServer pushes;
    std::uint16_t pushPort = 0;

    int listener = -1;
    int wake = -1;  // eventfd: answers finished, or a stop asked for
    std::thread loop;
    std::vector<std::thread> workers;

    // Guards stopping, jobs and finished. It is not held while a request is handled, so a slow
    // request delays neither the loop nor the other workers.
    std::mutex mutex;
    std::condition_variable jobsWaiting;
    bool stopping = false;
    std::deque<Job> jobs;
    std::deque<Finished> finished;

    // The loop's only.
    std::map<std::uint64_t, RequestConnection> connections;
    // Numbers are not reused, unlike descriptors, so a late answer cannot reach a newer
    // connection. 0 is left free for the poll slots that are not connections.
    std::uint64_t nextConnection = 1;
    std::size_t budgetUsed = 0;
    Clock::time_point acceptResumes{};

    // Members are initialised in the order they are declared: server copies the pointer first,
    // then pushes takes it over. With pushes declared first, server would be left null.
    Impl(std::shared_ptr<NimbraServer> s, NimbraHTTPTimeouts t) : server(s), timeouts(t), pushes(std::move(s)) {
        // Bodies somewhat over the limit are read and answered with LimitExceeded by the server
        // (the engines then split their batch); only far larger ones are refused unread.
        maximumBody = server->limits().maximumRequestBytes * 4;
    }

    // Pokes add up in the eventfd's counter, so several before the loop wakes count as one
    // wake-up, and a single read clears them all.
    void poke() {
        std::uint64_t one = 1;
        (void)!::write(wake, &one, sizeof one);
    }

    // --- Workers: whole requests only.

    Reply route(const Job& job) {
        const std::string_view path = job.path;
        // "/v1/" is 4 characters, so "/v1/fetch" calls the operation "fetch", while a bare "/v1/"
        // falls through to the 404.
        if (job.method == "POST" && path.rfind("/v1/", 0) == 0 && path.size() > 4) {
            RequestContext context;
            context.token = bearerToken(job.head);
            auto generation = job.head.header("x-nimbra-identity-generation");
            if (!generation.empty()) context.identityGeneration = std::atoll(generation.c_str());
            auto answer = server->handle(path.substr(4), job.body, context);
            return {answer.httpStatus, std::move(answer.body), {}};
        }
        // Pushes are served by the push listener; a WebSocket client follows this redirect (and
        // presents its token there).
        if (job.method == "GET" && path == websocket::kPushPath) {
            return {307, {}, "Location: ws://127.0.0.1:" + std::to_string(pushPort) + std::string(websocket::kPushPath) + "\r\n"};
        }
        if (job.method == "POST" && path.rfind("/_test/", 0) == 0 && path.size() > 7 && testRoute) {
            auto [status, body] = testRoute(std::string(path.substr(7)), job.body);
            return {status, std::move(body), {}};
        }
        return errorReply(404, QSErrorCode::InvalidArguments, "No such operation");
    }

    void work() {
        for (;;) {
            Job job;
            {
                std::unique_lock lock(mutex);
                jobsWaiting.wait(lock, [&] { return stopping || !jobs.empty(); });
                // Checked before the queue, so a stop leaves the waiting jobs unanswered rather
                // than working them off.
                if (stopping) return;
                job = std::move(jobs.front());
                jobs.pop_front();
            }
            Reply reply;
            // An exception leaving a thread's function would end the process; here it costs one
            // request, which is answered with 500.
            try {
                reply = route(job);
            } catch (const std::exception& e) {
                reply = errorReply(500, QSErrorCode::InternalError, std::string("The request failed: ") + e.what());
            }
            const bool close = websocket::listsToken(job.head.header("connection"), "close");
            std::lock_guard lock(mutex);
            // Queued before the poke, so the loop finds the answer when it wakes. The wake
            // descriptor is still open here, since stop closes it after joining the workers.
            finished.push_back({job.connection, encodeAnswer(reply, close), close});
            poke();
        }
    }

    // --- The loop: every connection, without blocking.

    void answerAndClose(RequestConnection& c, const Reply& reply, Clock::time_point now) {
        release(c);
        // Appended, not assigned: an interim "100 Continue" that is still waiting has to go out
        // ahead of the answer.
        c.out += encodeAnswer(reply, true);
        c.closeAfterAnswer = true;
        c.phase = Phase::Writing;
        c.deadline = now + timeouts.write;
    }

    // Clearing the reservation makes a second call harmless, as when a refused connection is
    // closed later. Without that the budget would be given back twice.
    void release(RequestConnection& c) {
        budgetUsed -= c.reserved;
        c.reserved = 0;
    }

    // Moves the connection on with what it has read.
    void advance(std::uint64_t id, RequestConnection& c, Clock::time_point now) {
        // The three steps follow each other in one call, so a request without a body that arrives
        // in one read goes from Idle to Working at once. Anything behind it stays in the input
        // until its answer is written, which keeps answers in the order of the requests.
        if (c.phase == Phase::Idle && !c.in.empty()) {
            c.phase = Phase::Head;
            c.requestStarted = now;
            c.deadline = now + timeouts.head;
        }
        if (c.phase == Phase::Head) {
            auto end = c.in.find("\r\n\r\n");
            if (end == std::string::npos) {
                if (c.in.size() > kMaximumHeadBytes) {
                    answerAndClose(c, errorReply(431, QSErrorCode::InvalidArguments, "The request head is too large"), now);
                }
                return;
            }
            // One read can bring up to 65536 bytes, so the end of a head may turn up at, say,
            // 40000 without the check above having seen an oversized input.
            if (end > kMaximumHeadBytes) {
                return answerAndClose(c, errorReply(431, QSErrorCode::InvalidArguments, "The request head is too large"), now);
            }
            if (!takeHead(c, end, now)) return;
        }
        if (c.phase == Phase::Body && c.in.size() >= c.bodyLength) {
            Job job{id, std::move(c.method), std::move(c.path), c.in.substr(0, c.bodyLength), std::move(c.head)};
            c.in.erase(0, c.bodyLength);
            c.phase = Phase::Working;
            std::lock_guard lock(mutex);
            jobs.push_back(std::move(job));
            jobsWaiting.notify_one();
        }
    }

    // Reads the head ending at `end`; false when the connection was answered instead.
    bool takeHead(RequestConnection& c, std::size_t end, Clock::time_point now) {
        auto head = websocket::parseHead(std::string_view(c.in).substr(0, end));
        // The 4 bytes are the blank line that ends the head; what remains is the start of the
        // body, or of the next request when there is none.
        c.in.erase(0, end + 4);
        auto malformed = [&](const char* what) {
            answerAndClose(c, errorReply(400, QSErrorCode::InvalidArguments, std::string("Malformed request: ") + what), now);
            return false;
        };
        if (!head) return malformed("bad head");
        const auto& line = head->startLine;
        auto first = line.find(' ');
        auto second = first == std::string::npos ? std::string::npos : line.find(' ', first + 1);
        if (second == std::string::npos || line.substr(second + 1) != "HTTP/1.1") return malformed("bad request line");
        // In "GET /v1/a?b HTTP/1.1" the spaces are at 3 and 11, so the method is 3 characters long
        // and the path the 7 from position 4; cutting at the question mark leaves "/v1/a".
        c.method = line.substr(0, first);
        c.path = line.substr(first + 1, second - first - 1);
        c.path = c.path.substr(0, c.path.find('?'));
        // Nothing here decodes chunks, so the end of such a body would be unknown and its bytes
        // would be taken for the next request.
        if (!head->header("transfer-encoding").empty()) return malformed("bodies must have a Content-Length");
        std::size_t length = 0;
        if (head->headers.count("content-length")) {
            auto parsed = contentLength(head->header("content-length"));
            if (!parsed) return malformed("bad Content-Length");
            length = *parsed;
        }
        if (length > maximumBody) {
            answerAndClose(c, errorReply(413, QSErrorCode::LimitExceeded, "The request is too large"), now);
            return false;
        }
        // The announced length counts in full before the body arrives, so requests that are still
        // coming in cannot together outgrow the budget. It is given back when the answer is handed
        // over or the connection closes.
        if (budgetUsed + length > kBodyBudget) {
            auto e = QSMakeError(QSErrorCode::ServiceUnavailable, "The server is busy");
            e.set(QSErrorRetryAfterKey, 1.0);
            answerAndClose(c, {503, wire::errorAnswer(e), "Retry-After: 1\r\n"}, now);
            return false;
        }
        budgetUsed += length;
        c.reserved = length;
        c.bodyLength = length;
        // A device that asked may hold its body back until it gets this line. With the whole body
        // already read there is nothing left to invite.
        if (c.in.size() < length && websocket::listsToken(head->header("expect"), "100-continue")) {
            c.out += "HTTP/1.1 100 Continue\r\n\r\n";
        }
        c.head = std::move(*head);
        c.phase = Phase::Body;
        c.deadline = now + timeouts.body;
        return true;
    }

    // Reads what the connection has; false when it is gone.
    bool readFrom(std::uint64_t id, RequestConnection& c, Clock::time_point now) {
        char buffer[65536];
        // Reading stops once a request is complete, so later input stays in the socket. A device
        // that shuts its sending side after a full request still gets its answer, because the end
        // of input is only seen afterwards.
        while (c.phase == Phase::Idle || c.phase == Phase::Head || c.phase == Phase::Body || c.phase == Phase::Closing) {
            auto n = ::recv(c.fd, buffer, sizeof buffer, 0);
            if (n == 0) return false;
            // Having no more input for now is not an error; the next poll reports the socket again
            // when there is some.
            if (n < 0) return errno == EAGAIN || errno == EWOULDBLOCK || errno == EINTR;
            if (c.phase == Phase::Closing) continue;
            c.in.append(buffer, static_cast<std::size_t>(n));
            advance(id, c, now);
        }
        return true;
    }

    // Writes what waits; false when the connection is gone or done.
    bool writeTo(std::uint64_t id, RequestConnection& c, Clock::time_point now) {
        while (!c.out.empty()) {
            // Without MSG_NOSIGNAL, writing to a connection the device has closed would raise
            // SIGPIPE, which ends the process by default.
            auto n = ::send(c.fd, c.out.data(), c.out.size(), MSG_NOSIGNAL);
            if (n < 0) return errno == EAGAIN || errno == EWOULDBLOCK || errno == EINTR;
            c.out.erase(0, static_cast<std::size_t>(n));
        }
        // What went out was only the interim "100 Continue"; the request is still being read or
        // worked on.
        if (c.phase != Phase::Writing) return true;
        if (c.closeAfterAnswer) {
            ::shutdown(c.fd, SHUT_WR);
            // Only the sending side is shut: the device sees the end of the answer while its
            // remaining input is still read and dropped.
            c.phase = Phase::Closing;
            c.deadline = now + kLinger;
            return true;
        }
        c.phase = Phase::Idle;
        c.deadline = now + timeouts.idle;
        // Bytes already taken from the socket cause no further poll event, so a request waiting in
        // the input has to be moved on from here.
        advance(id, c, now);  // a request sent behind the last one
        return true;
    }

    // Hands finished answers to their connections; returns whether to stop.
    bool takeFinished(Clock::time_point now) {
        // The counter is cleared before the queue is taken. The other way round, an answer queued
        // in between would lose its wake-up and wait for some unrelated event.
        std::uint64_t drain = 0;
        (void)!::read(wake, &drain, sizeof drain);
        std::deque<Finished> done;
        {
            std::lock_guard lock(mutex);
            if (stopping) return true;
            done.swap(finished);
        }
        for (auto& f : done) {
            auto it = connections.find(f.connection);
            // Sending the interim "100 Continue" can fail while a worker has the request, and the
            // connection is closed then; its answer is dropped.
            if (it == connections.end()) continue;
            auto& c = it->second;
            release(c);
            c.out += f.answer;
            c.closeAfterAnswer = f.close;
            c.phase = Phase::Writing;
            c.deadline = now + timeouts.write;
        }
        return false;
    }

    void closeConnection(std::map<std::uint64_t, RequestConnection>::iterator it) {
        release(it->second);
        ::close(it->second.fd);
        connections.erase(it);
    }

    // Makes room for one more connection: the one longest at reading its request goes.
    bool makeRoom() {
        auto oldest = connections.end();
        for (auto it = connections.begin(); it != connections.end(); ++it) {
            auto phase = it->second.phase;
            // These have a whole request or its answer under way and are spared. Among the rest,
            // an idle connection whose last request began 40 seconds ago goes before one that is 3
            // seconds into its head.
            if (phase == Phase::Working || phase == Phase::Writing) continue;
            if (oldest == connections.end() || it->second.requestStarted < oldest->second.requestStarted) oldest = it;
        }
        if (oldest == connections.end()) return false;
        closeConnection(oldest);
        return true;
    }

    void accept(Clock::time_point now) {
        for (;;) {
            int fd = ::accept4(listener, nullptr, nullptr, SOCK_NONBLOCK | SOCK_CLOEXEC);
            if (fd < 0) {
                // The connection that could not be accepted stays in the queue and keeps the
                // listener readable, so polling it straight away would spin. Any other error,
                // including an empty queue, just ends this round.
                if (errno == EMFILE || errno == ENFILE || errno == ENOBUFS || errno == ENOMEM) acceptResumes = now + kAcceptPause;
                return;
            }
            if (connections.size() >= kMaximumRequestConnections && !makeRoom()) {
                ::close(fd);
                continue;
            }
            // Sends small answers at once instead of holding them back until earlier data is
            // acknowledged.
            int on = 1;
            ::setsockopt(fd, IPPROTO_TCP, TCP_NODELAY, &on, sizeof on);
            RequestConnection c;
            c.fd = fd;
            c.requestStarted = now;
            c.deadline = now + timeouts.idle;
            connections.emplace(nextConnection++, std::move(c));
        }
    }

    // A deadline has passed: a request not sent in time is answered, anything else closed.
    bool expire(RequestConnection& c, Clock::time_point now) {
        // The 408 brings a fresh write deadline. If that passes too, the phase is Writing, this
        // returns false and the connection is closed.
        if (c.phase != Phase::Head && c.phase != Phase::Body) return false;
        answerAndClose(c, errorReply(408, QSErrorCode::InvalidArguments, "The request was not sent in time"), now);
        return true;
    }

    void run() {
        std::vector<pollfd> fds;
        std::vector<std::uint64_t> ids;
        for (;;) {
            auto now = Clock::now();
            const bool listening = now >= acceptResumes;
            // The first two slots are fixed: the wake-up event and the listener. With no events
            // asked for, the listener rests but keeps its place.
            fds.assign({{wake, POLLIN, 0}, {listener, static_cast<short>(listening ? POLLIN : 0), 0}});
            ids.assign(2, 0);
            auto soonest = listening ? Clock::time_point::max() : acceptResumes;
            for (auto& [id, c] : connections) {
                if (c.phase == Phase::Working) continue;  // not read until answered
                // Asked for only with something to send: a socket is writable most of the time,
                // and poll would return at once again and again.
                short events = c.out.empty() ? 0 : POLLOUT;
                if (c.phase != Phase::Writing) events |= POLLIN;
                fds.push_back({c.fd, events, 0});
                ids.push_back(id);
                soonest = std::min(soonest, c.deadline);
            }
            int timeout = -1;
            if (soonest != Clock::time_point::max()) {
                // The cast rounds down, so 0.4 ms would become 0 and poll would spin until the
                // deadline; adding 1 makes it wake just after. A deadline already past is clamped
                // to 0.
                auto left = std::chrono::duration_cast<std::chrono::milliseconds>(soonest - now).count() + 1;
                timeout = static_cast<int>(std::clamp<long long>(left, 0, 60000));
            }
            if (::poll(fds.data(), fds.size(), timeout) < 0 && errno != EINTR) return;
            now = Clock::now();
            if ((fds[0].revents & POLLIN) && takeFinished(now)) return;
            for (std::size_t i = 2; i < fds.size(); ++i) {
                auto it = connections.find(ids[i]);
                if (it == connections.end()) continue;
                auto& c = it->second;
                bool keep = true;
                if (fds[i].revents & (POLLIN | POLLHUP | POLLERR)) keep = readFrom(it->first, c, now);
                if (keep && (fds[i].revents & POLLOUT)) keep = writeTo(it->first, c, now);
                if (!keep) closeConnection(it);
            }
            // Answers handed over above, and connections whose answer is ready without a poll.
            for (auto it = connections.begin(); it != connections.end();) {
                auto& c = it->second;
                bool keep = true;
                if (c.phase == Phase::Writing && !c.out.empty()) keep = writeTo(it->first, c, now);
                // A request that came in too late is kept to receive its 408; an idle, writing or
                // closing connection past its time goes.
                if (keep && c.phase != Phase::Working && now >= c.deadline && !expire(c, now)) keep = false;
                if (keep) {
                    ++it;
                } else {
                    // Steps on before the erase, which invalidates only the iterator of the erased
                    // entry.
                    auto gone = it++;
                    closeConnection(gone);
                }
            }
            // Last in the round, because the slots above go by descriptor: a connection accepted
            // earlier could get the number of one just closed.
            if (fds[1].revents & POLLIN) accept(now);
        }
    }
};

NimbraHTTPServer::NimbraHTTPServer(std::shared_ptr<NimbraServer> server, NimbraHTTPTimeouts timeouts)
    : impl_(std::make_unique<Impl>(std::move(server), timeouts)) {}

NimbraHTTPServer::~NimbraHTTPServer() { stop(); }

// Workers read the route without a lock, so it has to be set before start.
void NimbraHTTPServer::setTestRoute(TestRoute route) { impl_->testRoute = std::move(route); }

// Returns the request port really bound, which matters when 0 was asked for. Each failure undoes
// the steps before it, so nothing is left listening.
Result<std::uint16_t> NimbraHTTPServer::start(std::uint16_t port, std::uint16_t pushPort) {
    auto pushes = impl_->pushes.start(pushPort);
    if (!pushes) return pushes.error();
    impl_->pushPort = *pushes;
    auto listening = listenOnLoopback(port, "for requests");
    if (!listening) {
        impl_->pushes.stop();
        return listening.error();
    }
    impl_->wake = ::eventfd(0, EFD_NONBLOCK | EFD_CLOEXEC);
    if (impl_->wake < 0) {
        ::close(listening->first);
        impl_->pushes.stop();
        return QSMakeError(QSErrorCode::InternalError, "Cannot make the HTTP front's wake-up event");
    }
    impl_->listener = listening->first;
    // The threads come last: they use the push port, the listener and the wake-up event without a
    // lock, so these must be set by now.
    for (std::size_t i = 0; i < kWorkerThreads; ++i) impl_->workers.emplace_back([impl = impl_.get()] { impl->work(); });
    impl_->loop = std::thread([impl = impl_.get()] { impl->run(); });
    return listening->second;
}

std::uint16_t NimbraHTTPServer::pushPort() const { return impl_->pushPort; }

void NimbraHTTPServer::stop() {
    impl_->pushes.stop();
    // No loop means start did not get this far or stop has already run, so the destructor may call
    // stop again.
    if (!impl_->loop.joinable()) return;
    {
        std::lock_guard lock(impl_->mutex);
        impl_->stopping = true;
        impl_->jobsWaiting.notify_all();
    }
    // The workers wait on the condition, the loop in poll, so each needs its own wake-up.
    impl_->poke();
    impl_->loop.join();
    for (auto& w : impl_->workers) w.join();
    impl_->workers.clear();
    // With all threads joined, nothing else uses the connections or descriptors, and they can be
    // closed without a lock. Requests not answered by now just see their connection end.
    for (auto& [id, c] : impl_->connections) ::close(c.fd);
    impl_->connections.clear();
    ::close(impl_->listener);
    ::close(impl_->wake);
    impl_->listener = impl_->wake = -1;
}

void NimbraHTTPServer::dropPushConnections() { impl_->pushes.dropConnections(); }

}  // namespace outside::nimbra
