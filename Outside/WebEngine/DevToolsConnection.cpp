/*
 * Carries JSON commands to the engine over one pipe and reads replies and events from another. A
 * call is stored under a fresh id, then written on the caller's thread; a single reader thread
 * matches replies to ids, passes events on, and answers calls whose deadline has passed. Whoever
 * removes an entry from pending_ under pendingMutex_ is the one who answers it, so a reply, a
 * timeout, a failed write and the pipe's end cannot answer the same call twice.
 */
#include "Outside/WebEngine/_DevToolsConnection.h"

#include <poll.h>
#include <pthread.h>
#include <sys/eventfd.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <condition_variable>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <optional>

#include "Outside/WebEngine/WebEngineError.h"

namespace outside::webengine::detail {

static bool tracing() {
    // Read once: changing the variable later in the process has no effect.
    static const bool on = [] {
        const char* v = std::getenv("LUMORA_WEBENGINE_TRACE");
        return v && std::string(v) == "1";
    }();
    return on;
}

// Writes to the engine's pipe with SIGPIPE held back on this thread: an engine that has ended
// makes the write fail with EPIPE, which the caller answers as the engine's end, rather than the
// signal ending this whole process. A SIGPIPE the write raised is taken off again; one that was
// already pending for another reason is left for its owner.
static ssize_t writeWithoutSignal(int fd, const char* data, std::size_t size) {
    sigset_t pipe, previous;
    sigemptyset(&pipe);
    sigaddset(&pipe, SIGPIPE);
    pthread_sigmask(SIG_BLOCK, &pipe, &previous);
    sigset_t pending;
    sigpending(&pending);
    const bool wasPending = sigismember(&pending, SIGPIPE) == 1;
    ssize_t n = ::write(fd, data, size);
    const int written = errno;
    if (n < 0 && written == EPIPE && !wasPending) {
        // A zero timeout makes sigtimedwait take a pending signal or return at once, never sleep.
        const timespec now{0, 0};
        while (sigtimedwait(&pipe, nullptr, &now) < 0 && errno == EINTR) {
        }
    }
    pthread_sigmask(SIG_SETMASK, &previous, nullptr);
    // The calls above may change errno, and send() reads it to tell an interrupted write from a
    // dead pipe.
    errno = written;
    return n;
}

// Calls answered once a server answers, not the engine: their callers bound them.
static bool waitsForAServer(const std::string& method) {
    return method == "Page.navigate" || method == "Network.loadNetworkResource" || method == "IO.read";
}

DevToolsConnection::DevToolsConnection(OwnedFd toBrowser, OwnedFd fromBrowser, EventHandler events, std::function<void()> closed,
                                       Deadline callDeadline)
    : toBrowser_(std::move(toBrowser)), fromBrowser_(std::move(fromBrowser)), events_(std::move(events)), onClosed_(std::move(closed)),
      callDeadline_(std::move(callDeadline)), wake_(::eventfd(0, EFD_CLOEXEC | EFD_NONBLOCK)) {
    // Started in the body, once every member is initialised, because the loop uses them at once.
    reader_ = std::thread([this] { readLoop(); });
}

DevToolsConnection::~DevToolsConnection() {
    if (reader_.joinable()) {
        if (reader_.get_id() == std::this_thread::get_id()) {
            reader_.detach();  // dropped from its own callback: the loop ends on its own
        } else {
            // The owner ends the browser first, so its end is closed and the reader sees EOF.
            toBrowser_.reset();
            reader_.join();
        }
    }
}

void DevToolsConnection::send(const std::string& method, Json params, const std::string& sessionID, Reply reply,
                              std::optional<Deadline> deadline) {
    std::int64_t id;
    bool wake = false;
    {
        std::lock_guard lock(pendingMutex_);
        if (closed_) {
            if (reply) reply(makeWebEngineError(WebEngineError::ProcessTerminated, "The engine process has ended"));
            return;
        }
        id = nextID_++;
        Pending entry{std::move(reply), method, std::nullopt, {}};
        // An explicit deadline binds any method. Without one, a call that waits for a server gets
        // no due time and stays pending until its reply or the pipe's end.
        if (deadline || !waitsForAServer(method)) {
            const Deadline& bound = deadline ? *deadline : callDeadline_;
            entry.due = std::chrono::steady_clock::now() + bound.length;
            entry.seconds = bound.seconds;
            // Wake the reader only if it would sleep past this deadline. If it sleeps until second
            // 30, a call due at 5 wakes it and one due at 40 does not; with no wake time set it
            // may be sleeping without limit.
            wake = !readerWakesAt_ || *entry.due < *readerWakesAt_;
            if (wake) readerWakesAt_ = entry.due;
        }
        // Stored before the message is written, since the reply can reach the reader thread before
        // the write loop below has returned.
        pending_[id] = std::move(entry);
    }
    if (wake) {
        std::uint64_t one = 1;
        // The eventfd keeps its count, so a wake sent while the reader is not yet in poll() is not
        // lost.
        [[maybe_unused]] auto n = ::write(wake_.get(), &one, sizeof one);
    }
    Json message = {{"id", id}, {"method", method}, {"params", params.is_null() ? Json::object() : std::move(params)}};
    if (!sessionID.empty()) message["sessionId"] = sessionID;
    // Invalid UTF-8 in a string is replaced instead of making dump() throw.
    std::string text = message.dump(-1, ' ', false, Json::error_handler_t::replace);
    if (tracing()) std::fprintf(stderr, "-> %.400s\n", text.c_str());
    // The zero byte ends the message on the pipe. It cannot occur inside the text, because JSON
    // escapes control characters.
    text.push_back('\0');
    bool failed = false;
    {
        // Held for the whole message: a write may be partial, and another thread's bytes in
        // between would corrupt both messages.
        std::lock_guard lock(writeMutex_);
        std::size_t written = 0;
        while (written < text.size()) {
            ssize_t n = writeWithoutSignal(toBrowser_.get(), text.data() + written, text.size() - written);
            if (n < 0 && errno == EINTR) continue;
            if (n <= 0) {
                failed = true;
                break;
            }
            written += static_cast<std::size_t>(n);
        }
    }
    if (failed) {
        Reply r;
        {
            std::lock_guard lock(pendingMutex_);
            // The reader may have answered and erased the call meanwhile, by timeout or at the
            // pipe's end; then nothing is left to do here.
            auto it = pending_.find(id);
            if (it != pending_.end()) {
                r = std::move(it->second.reply);
                pending_.erase(it);
            }
        }
        if (r) r(makeWebEngineError(WebEngineError::ProcessTerminated, "The engine process has ended"));
    }
}

// Blocks the calling thread until the call is answered. It must not run on the reader thread, that
// is from an event handler or a reply called there: the wait would stop the thread that has to
// deliver the answer.
Result<Json> DevToolsConnection::sendSync(const std::string& method, Json params, const std::string& sessionID,
                                          std::optional<Deadline> deadline) {
    struct Slot {
        std::mutex mutex;
        std::condition_variable cv;
        std::optional<Result<Json>> result;
    };
    // Shared with the reply, so the mutex and condition variable outlive this function while the
    // reader is still leaving notify_all().
    auto slot = std::make_shared<Slot>();
    send(
        method, std::move(params), sessionID,
        [slot](Result<Json> r) {
            std::lock_guard lock(slot->mutex);
            slot->result = std::move(r);
            slot->cv.notify_all();
        },
        std::move(deadline));
    // The reader answers it: with the reply, at its deadline, or when the pipe closes.
    std::unique_lock lock(slot->mutex);
    // The predicate covers an answer that arrived before the wait began, such as the one send()
    // gives itself on a closed connection.
    slot->cv.wait(lock, [&] { return slot->result.has_value(); });
    return std::move(*slot->result);
}

// Answers the calls whose time is up and returns how long the reader may sleep, or nothing when no
// remaining call has a deadline. Overdue entries are moved out under the lock and answered after
// it is released, so their replies may call send() again.
std::optional<std::chrono::milliseconds> DevToolsConnection::expireOverdue() {
    std::vector<std::pair<Reply, Error>> overdue;
    std::optional<std::chrono::steady_clock::time_point> next;
    {
        std::lock_guard lock(pendingMutex_);
        auto now = std::chrono::steady_clock::now();
        for (auto it = pending_.begin(); it != pending_.end();) {
            auto& entry = it->second;
            if (entry.due && *entry.due <= now) {
                overdue.emplace_back(std::move(entry.reply), makeWebEngineError(WebEngineError::TimedOut, "The engine did not answer " + entry.method +
                                                                                                          " within " + entry.seconds + " seconds"));
                it = pending_.erase(it);
                continue;
            }
            if (entry.due && (!next || *entry.due < *next)) next = entry.due;
            ++it;
        }
        // Published before the replies run: if one of them sends a call due sooner, send()
        // compares with this time and signals wake_, so the poll that follows returns at once
        // although the wait computed here is longer.
        readerWakesAt_ = next;
    }
    for (auto& [reply, error] : overdue)
        if (reply) reply(std::move(error));
    if (!next) return std::nullopt;
    // Rounded up, so the wait never ends just before the deadline.
    return std::chrono::ceil<std::chrono::milliseconds>(*next - std::chrono::steady_clock::now());
}

void DevToolsConnection::readLoop() {
    std::string buffer;
    char chunk[65536];
    for (;;) {
        auto untilDue = expireOverdue();
        pollfd fds[2] = {{fromBrowser_.get(), POLLIN, 0}, {wake_.get(), POLLIN, 0}};
        // The wait is negative if a deadline passed while replies ran, and becomes 0. With 90
        // seconds left the poll ends after 60 and the next round waits the remaining 30. -1 waits
        // without limit.
        int timeout = untilDue ? static_cast<int>(std::clamp<std::int64_t>(untilDue->count(), 0, 60'000)) : -1;
        // Without an eventfd only the pipe is polled, and fds[1].revents stays 0.
        int ready = ::poll(fds, wake_ ? 2 : 1, timeout);
        if (ready < 0 && errno == EINTR) continue;
        if (ready < 0) break;
        if (fds[1].revents & POLLIN) {
            std::uint64_t count;
            // Resets the counter; otherwise every later poll would return immediately.
            [[maybe_unused]] auto drained = ::read(wake_.get(), &count, sizeof count);
        }
        // After a timeout or a bare wake the pipe has nothing to read, and a read could block past
        // the next deadline. A hang-up goes on to the read, which reports the end once the
        // remaining bytes are taken.
        if (!(fds[0].revents & (POLLIN | POLLHUP | POLLERR))) continue;
        ssize_t n = ::read(fromBrowser_.get(), chunk, sizeof chunk);
        if (n < 0 && errno == EINTR) continue;
        if (n <= 0) break;
        buffer.append(chunk, static_cast<std::size_t>(n));
        std::size_t start = 0;
        // One read may hold several messages and part of another: from "A\0B\0C" this dispatches A
        // and B, and C stays in the buffer until its zero byte arrives.
        for (auto end = buffer.find('\0', start); end != std::string::npos; end = buffer.find('\0', start)) {
            dispatch(buffer.substr(start, end - start));
            start = end + 1;
        }
        buffer.erase(0, start);
    }
    // Waiting callers get their error before the owner hears of the close.
    failAll();
    if (onClosed_) onClosed_();
}

void DevToolsConnection::failAll() {
    std::map<std::int64_t, Pending> pending;
    {
        std::lock_guard lock(pendingMutex_);
        // Set under the same lock as the swap, so no call can be added after it and wait for an
        // answer that never comes.
        closed_ = true;
        pending.swap(pending_);
    }
    for (auto& [id, entry] : pending)
        if (entry.reply) entry.reply(makeWebEngineError(WebEngineError::ProcessTerminated, "The engine process has ended"));
}

// Handles one message on the reader thread: an integer id marks a reply, otherwise a method name
// marks an event. Handlers run inline, so a slow one delays later messages and the expiry of
// deadlines.
void DevToolsConnection::dispatch(const std::string& text) {
    // A debug switch: protocol traffic can hold page content and cookies.
    if (tracing()) std::fprintf(stderr, "<- %.400s\n", text.c_str());
    Json message = Json::parse(text, nullptr, false);
    // Text that is not a JSON object is dropped and the connection goes on.
    if (message.is_discarded() || !message.is_object()) return;
    std::string sessionID = message.value("sessionId", std::string());
    if (auto id = message.find("id"); id != message.end() && id->is_number_integer()) {
        Reply reply;
        {
            std::lock_guard lock(pendingMutex_);
            auto it = pending_.find(id->get<std::int64_t>());
            if (it == pending_.end()) return;  // none, or answered at its deadline already
            reply = std::move(it->second.reply);
            pending_.erase(it);
        }
        if (!reply) return;
        if (auto error = message.find("error"); error != message.end()) {
            std::string text = error->is_object() ? error->value("message", std::string("engine error")) : "engine error";
            reply(makeWebEngineError(WebEngineError::Unknown, text));
        } else {
            reply(message.value("result", Json::object()));
        }
        return;
    }
    if (auto method = message.find("method"); method != message.end() && method->is_string() && events_) {
        events_(method->get<std::string>(), message.value("params", Json::object()), sessionID);
    }
}

}  // namespace outside::webengine::detail
