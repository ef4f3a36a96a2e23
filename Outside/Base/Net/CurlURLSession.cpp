// The libcurl side of URLSession. It is a library of its own, loaded by URLSession on first
// use, so that programs which never make a request don't load libcurl and the dozens of
// libraries it brings. Its references to OutsideBase resolve against the copy already loaded.
#include "Outside/Base/URLSession.h"
#include "Outside/Base/_URLSessionTransport.h"

#include <curl/curl.h>

#include <algorithm>
#include <atomic>
#include <cstdlib>
#include <cstring>
#include <map>
#include <mutex>
#include <thread>
#include <type_traits>

namespace outside {

namespace {

using Clock = std::chrono::steady_clock;

// The end is trimmed of more than the front is, because libcurl hands over header lines with their
// closing "\r\n" still on.
std::string_view trimmed(std::string_view s) {
    while (!s.empty() && (s.front() == ' ' || s.front() == '\t')) s.remove_prefix(1);
    while (!s.empty() && (s.back() == ' ' || s.back() == '\t' || s.back() == '\r' || s.back() == '\n'))
        s.remove_suffix(1);
    return s;
}

// The description is the general text for the error code; detail, when given, is kept apart as the
// debug description. The failing URL is recorded every time.
Error sessionError(URLSessionErrorCode code, const URL& url, std::string description, std::string detail = {}) {
    Error e = Error::withDescription(std::string(kURLSessionErrorDomain), std::int64_t(code), std::move(description));
    e.set(kURLErrorFailingURLStringKey, url.absoluteString());
    if (!detail.empty()) e.set(ErrorKey::debugDescription, std::move(detail));
    return e;
}

// Folds libcurl's many codes into the few the session reports. A body stopped by writeBody() does
// not depend on this table: outcome() checks tooLarge first.
std::pair<URLSessionErrorCode, const char*> classify(CURLcode code) {
    switch (code) {
    case CURLE_UNSUPPORTED_PROTOCOL:
    case CURLE_URL_MALFORMAT: return {URLSessionErrorCode::BadURL, "unsupported URL"};
    case CURLE_OPERATION_TIMEDOUT: return {URLSessionErrorCode::TimedOut, "The request timed out."};
    case CURLE_COULDNT_RESOLVE_HOST:
    case CURLE_COULDNT_RESOLVE_PROXY: return {URLSessionErrorCode::CannotFindHost, "A server with the specified hostname could not be found."};
    case CURLE_COULDNT_CONNECT: return {URLSessionErrorCode::CannotConnect, "Could not connect to the server."};
    case CURLE_FILESIZE_EXCEEDED: return {URLSessionErrorCode::ResponseTooLarge, "The response is larger than allowed."};
    case CURLE_SSL_CONNECT_ERROR:
    case CURLE_PEER_FAILED_VERIFICATION:
    case CURLE_SSL_CERTPROBLEM:
    case CURLE_SSL_CIPHER:
    case CURLE_SSL_CACERT_BADFILE:
    case CURLE_SSL_ISSUER_ERROR:
    case CURLE_SSL_PINNEDPUBKEYNOTMATCH:
    case CURLE_SSL_INVALIDCERTSTATUS:
    case CURLE_SSL_CRL_BADFILE:
    case CURLE_SSL_ENGINE_INITFAILED:
    case CURLE_USE_SSL_FAILED: return {URLSessionErrorCode::SecureConnectionFailed, "A TLS error has occurred and a secure connection to the server cannot be made."};
    case CURLE_RECV_ERROR:
    case CURLE_SEND_ERROR:
    case CURLE_GOT_NOTHING:
    case CURLE_PARTIAL_FILE:
    case CURLE_HTTP2:
    case CURLE_HTTP2_STREAM: return {URLSessionErrorCode::NetworkConnectionLost, "The network connection was lost."};
    case CURLE_WEIRD_SERVER_REPLY:
    case CURLE_BAD_CONTENT_ENCODING:
    case CURLE_TOO_MANY_REDIRECTS: return {URLSessionErrorCode::BadServerResponse, "The server returned a bad response."};
    default: return {URLSessionErrorCode::Unknown, "An unknown network error occurred."};
    }
}

// libcurl's global setup has to come before any other use of the library, so SessionCore's
// constructor calls this before it makes its multi handle. call_once lets several sessions be made
// at the same time.
void initialiseCurlOnce() {
    static std::once_flag once;
    std::call_once(once, [] { curl_global_init(CURL_GLOBAL_DEFAULT); });
}

struct TaskState;
class SessionCore;

// One task's state. `done` guards the single completion; everything else after resume() is
// touched by the session's I/O thread only.
struct TaskState {
    TaskState(URLRequest r, DataTaskCompletion c, dispatch::QueuePtr q, std::uint64_t id)
        : request(std::move(r)), completion(std::move(c)), queue(std::move(q)), identifier(id) {}

    URLRequest request;
    DataTaskCompletion completion;
    dispatch::QueuePtr queue;
    std::uint64_t identifier;
    // Set by the first resume(), or by a cancel() that comes before it, so the task is handed to
    // the I/O thread at most once.
    std::atomic<bool> resumed{false};
    std::atomic<bool> done{false};

    CURL* easy = nullptr;
    curl_slist* headerList = nullptr;
    Data body;
    int statusCode = 0;
    HTTPHeaderFields responseHeaders;
    // Tells a body stopped at the limit from other write failures, since libcurl reports both with
    // the same code.
    bool tooLarge = false;
    std::size_t maximumBytes = 0;
    std::chrono::milliseconds idleTimeout{};
    // Time of the last sign of life, renewed by the body, header and progress callbacks. run()
    // adds idleTimeout to it to get the moment the task is given up.
    Clock::time_point lastActivity;
    curl_off_t lastDownloaded = 0, lastUploaded = 0;
    // libcurl writes into this array while the transfer runs, so it has to live as long as the
    // easy handle. The destructor's body cleans the handle up before the members go.
    char errorBuffer[CURL_ERROR_SIZE] = {};

    // Runs only once no transfer uses the handle, because running_ holds a reference for as long
    // as the handle is in the multi handle. That is why the header list can be freed here.
    ~TaskState() {
        // The header fields may carry a credential: wiped in the request and in the list the
        // transport sent them from.
        wipeHeaderFieldValues(request.allHTTPHeaderFields);
        for (curl_slist* line = headerList; line; line = line->next) ::explicit_bzero(line->data, std::strlen(line->data));
        if (headerList) curl_slist_free_all(headerList);
        if (easy) curl_easy_cleanup(easy);
    }

    // Delivers the one result, on the delegate queue and not on the calling thread. A 401 or 407
    // goes to the delegate first, if there is one, and its answer decides between the response and
    // a cancelled error. Any other result goes straight to the completion.
    void finish(DataTaskResult result) {
        // A cancel on the caller's thread can race with the I/O thread; the exchange lets the
        // first one through and makes later calls do nothing.
        if (done.exchange(true)) return;
        auto c = std::move(completion);
        completion = nullptr;
        auto r = std::make_shared<DataTaskResult>(std::move(result));
        // The delegate is held only on the delegate queue: were the I/O thread to hold its last
        // reference, letting it go there could end the very session that thread runs.
        auto challenge = !taskDelegate.expired() && *r ? challengeOf((*r)->first) : std::nullopt;
        if (!challenge) {
            queue->async([c = std::move(c), r]() mutable {
                if (c) c(std::move(*r));
            });
            return;
        }
        queue->async([c = std::move(c), r, weakDelegate = taskDelegate, challenge = std::move(*challenge), id = identifier,
                      url = request.url]() mutable {
            auto delegate = weakDelegate.lock();
            // The delegate may have gone since the block was queued. The response is then
            // delivered as it came, so the completion still runs.
            if (!delegate) {
                if (c) c(std::move(*r));
                return;
            }
            // Shared by all copies of the answer's block, so a delegate that answers twice has
            // only its first answer counted.
            auto answered = std::make_shared<std::atomic<bool>>(false);
            delegate->didReceiveChallenge(id, challenge, url_transport::challengeCompletion([c, r, answered, url](bool cancelled) mutable {
                if (answered->exchange(true) || !c) return;
                if (cancelled) return c(sessionError(URLSessionErrorCode::Cancelled, url, "cancelled"));
                c(std::move(*r));
            }));
        });
    }

    // The challenge a response makes: a 401 naming how to authenticate, or a proxy's 407.
    std::optional<URLAuthenticationChallenge> challengeOf(const URLResponse& response) const {
        if (response.statusCode != 401 && response.statusCode != 407) return std::nullopt;
        const bool proxy = response.statusCode == 407;
        auto header = response.value(proxy ? "Proxy-Authenticate" : "WWW-Authenticate");
        if (!header) return std::nullopt;
        URLAuthenticationChallenge challenge;
        challenge.isProxy = proxy;
        challenge.host = request.url.host().value_or("");
        challenge.port = request.url.port().value_or(request.url.scheme() == "https" ? 443 : 80);
        std::string_view text(*header);
        // For the header value Basic realm="files" the space is at 5, so the method is "Basic";
        // realm starts at 6, its text at 6 + 7 = 13 and the closing quote is at 18, which gives
        // "files". With no space the whole value is the method.
        auto space = text.find(' ');
        challenge.authenticationMethod = std::string(text.substr(0, space));
        if (auto realm = text.find("realm=\""); realm != std::string_view::npos) {
            auto start = realm + 7;
            auto end = text.find('"', start);
            if (end != std::string_view::npos) challenge.realm = std::string(text.substr(start, end - start));
        }
        return challenge;
    }

    // Set by Session::dataTask() before the task is handed out. It is weak, so a task does not
    // keep the delegate alive.
    std::weak_ptr<URLSessionTaskDelegate> taskDelegate;
};

std::size_t writeBody(char* data, std::size_t size, std::size_t count, void* user) {
    auto* t = static_cast<TaskState*>(user);
    std::size_t n = size * count;
    t->lastActivity = Clock::now();
    // Tested before the bytes are added, so the body never grows past the limit: with 900 bytes
    // held and a limit of 1000, a chunk of 100 fits and one of 101 stops the transfer. This also
    // covers a response that does not announce its size.
    if (t->body.size() + n > t->maximumBytes) {
        t->tooLarge = true;
        return CURL_WRITEFUNC_ERROR;
    }
    t->body.insert(t->body.end(), data, data + n);
    return n;
}

// libcurl calls this with one complete header line at a time. "Content-Type: text/html" is cut at
// the first colon into name and value; repeated fields are kept as separate entries, and the blank
// line that ends the headers has no colon and is passed over. Returning anything but n would abort
// the transfer.
std::size_t readHeader(char* data, std::size_t size, std::size_t count, void* user) {
    auto* t = static_cast<TaskState*>(user);
    std::size_t n = size * count;
    t->lastActivity = Clock::now();
    std::string_view line(data, n);
    if (line.starts_with("HTTP/")) {
        // A new response (after a redirect or a 100 Continue): forget the previous one's fields.
        t->responseHeaders.clear();
        return n;
    }
    auto colon = line.find(':');
    if (colon != std::string_view::npos && colon > 0) {
        t->responseHeaders.emplace_back(std::string(trimmed(line.substr(0, colon))),
                                        std::string(trimmed(line.substr(colon + 1))));
    }
    return n;
}

int progress(void* user, curl_off_t, curl_off_t downloaded, curl_off_t, curl_off_t uploaded) {
    auto* t = static_cast<TaskState*>(user);
    // libcurl calls this even when nothing moves, so only a change in the counters counts as
    // activity; otherwise the idle timeout would never be reached. It also covers uploads, which
    // the body callback does not see.
    if (downloaded != t->lastDownloaded || uploaded != t->lastUploaded) {
        t->lastDownloaded = downloaded;
        t->lastUploaded = uploaded;
        t->lastActivity = Clock::now();
    }
    // Any other value would make libcurl abort the transfer.
    return 0;
}

// The multi handle and its I/O thread. Kept apart from the session object so that tasks can
// reach it weakly: a task outliving its session finds nothing to cancel.
class SessionCore {
public:
    // The thread starts last, in the body, because run() uses the multi handle as well as the
    // mutex and lists that are declared after thread_.
    SessionCore(URLSessionConfiguration configuration) : configuration_(std::move(configuration)) {
        initialiseCurlOnce();
        multi_ = curl_multi_init();
        thread_ = std::thread([this] { run(); });
    }

    ~SessionCore() { stop(); }

    void start(std::shared_ptr<TaskState> task) {
        {
            std::lock_guard lock(mutex_);
            // The test and the push share one lock with stop(). A task is thus either in the list
            // before the flag is set, where run() picks it up and cancels it, or it is turned away
            // and finished below.
            if (!stopping_) {
                toStart_.push_back(std::move(task));
                curl_multi_wakeup(multi_);
                return;
            }
        }
        task->finish(sessionError(URLSessionErrorCode::Cancelled, task->request.url, "cancelled"));
    }

    void cancel(std::shared_ptr<TaskState> task) {
        std::lock_guard lock(mutex_);
        // Nothing to do once stopping: the I/O thread ends every task it still has. While the flag
        // is unset under the lock, multi_ has not been cleaned up and can be woken.
        if (stopping_) return;
        toCancel_.push_back(std::move(task));
        curl_multi_wakeup(multi_);
    }

    // Cancels everything and joins the I/O thread; idempotent.
    void stop() {
        {
            std::lock_guard lock(mutex_);
            if (stopping_) return;
            stopping_ = true;
            curl_multi_wakeup(multi_);
        }
        // Joined before the multi handle is cleaned up, since run() uses it until it returns and
        // takes the remaining easy handles out of it first. The I/O thread must not call this
        // itself, as it cannot join itself.
        thread_.join();
        curl_multi_cleanup(multi_);
        multi_ = nullptr;
    }

    const URLSessionConfiguration& configuration() const { return configuration_; }

private:
    // Each pass takes the waiting starts and cancels, lets libcurl move data, reports finished
    // transfers, ends idle ones and then sleeps. After construction, starting, driving and
    // removing transfers all happen on this thread; other threads only fill the two lists and wake
    // it.
    void run() {
        for (;;) {
            std::vector<std::shared_ptr<TaskState>> starting, cancelling;
            bool stopping;
            {
                // The lists are swapped out so that the lock is held only briefly and no task is
                // begun or ended under it.
                std::lock_guard lock(mutex_);
                starting.swap(toStart_);
                cancelling.swap(toCancel_);
                stopping = stopping_;
            }
            // Starts are handled before cancels, so a task resumed and cancelled between two
            // passes is begun and then ended at once.
            for (auto& t : starting) {
                if (stopping) {
                    t->finish(sessionError(URLSessionErrorCode::Cancelled, t->request.url, "cancelled"));
                } else {
                    begin(std::move(t));
                }
            }
            for (auto& t : cancelling) end(*t, sessionError(URLSessionErrorCode::Cancelled, t->request.url, "cancelled"));
            if (stopping) {
                // end() erases the entry, so the loop takes the first one afresh each time instead
                // of iterating. The copy of the pointer keeps the task alive through the erase.
                while (!running_.empty()) {
                    auto t = running_.begin()->second;
                    end(*t, sessionError(URLSessionErrorCode::Cancelled, t->request.url, "cancelled"));
                }
                return;
            }

            int stillRunning = 0;
            curl_multi_perform(multi_, &stillRunning);
            int queued = 0;
            while (CURLMsg* message = curl_multi_info_read(multi_, &queued)) {
                if (message->msg != CURLMSG_DONE) continue;
                auto it = running_.find(message->easy_handle);
                if (it == running_.end()) continue;
                auto t = it->second;
                // outcome() has read the message and the easy handle before end() removes that
                // handle; the message does not outlive the removal.
                end(*t, outcome(*t, message->data.result));
            }

            auto now = Clock::now();
            // The sleep is the shortest of one second, libcurl's own timer and the nearest idle
            // deadline. If libcurl asks for 200 ms and a deadline is 50.4 ms away, the thread
            // waits 51 ms; rounding down would wake it just before the deadline.
            auto wait = std::chrono::milliseconds(1000);
            long curlTimeout = -1;
            curl_multi_timeout(multi_, &curlTimeout);
            if (curlTimeout >= 0) wait = std::min(wait, std::chrono::milliseconds(curlTimeout));
            // Collected first and ended afterwards, because end() erases from running_ and would
            // upset the loop over it.
            std::vector<std::shared_ptr<TaskState>> idle;
            for (auto& [easy, t] : running_) {
                auto deadline = t->lastActivity + t->idleTimeout;
                if (deadline <= now) {
                    idle.push_back(t);
                } else {
                    wait = std::min(wait, std::chrono::ceil<std::chrono::milliseconds>(deadline - now));
                }
            }
            for (auto& t : idle)
                end(*t, sessionError(URLSessionErrorCode::TimedOut, t->request.url, "The request timed out."));
            if (!idle.empty()) continue;
            // Returns early on socket activity or when another thread calls curl_multi_wakeup(),
            // so new starts and cancels do not wait out the timeout.
            curl_multi_poll(multi_, nullptr, 0, int(wait.count()), nullptr);
        }
    }

    // Makes the result of a finished transfer. An HTTP status such as 404 is still a response and
    // not an error. The headers and body are moved out of the task, so this can run only once for
    // each task.
    DataTaskResult outcome(TaskState& t, CURLcode code) {
        if (t.tooLarge || code == CURLE_FILESIZE_EXCEEDED) {
            return sessionError(URLSessionErrorCode::ResponseTooLarge, t.request.url,
                                "The response is larger than allowed.",
                                "limit " + std::to_string(t.maximumBytes) + " bytes");
        }
        if (code != CURLE_OK) {
            auto [kind, text] = classify(code);
            // The general text goes into the error's description; libcurl's own wording, with the
            // error buffer's when it has any, goes into the debug detail.
            std::string detail = curl_easy_strerror(code);
            if (t.errorBuffer[0]) detail += std::string(": ") + t.errorBuffer;
            return sessionError(kind, t.request.url, text, std::move(detail));
        }
        long status = 0;
        curl_easy_getinfo(t.easy, CURLINFO_RESPONSE_CODE, &status);
        char* effective = nullptr;
        curl_easy_getinfo(t.easy, CURLINFO_EFFECTIVE_URL, &effective);
        // The address after redirects. The string belongs to the easy handle, so it is parsed into
        // a URL here while the handle still exists.
        std::optional<URL> finalURL = effective ? URL::parse(effective) : std::nullopt;
        URLResponse response{finalURL.value_or(t.request.url), int(status), std::move(t.responseHeaders)};
        long version = CURL_HTTP_VERSION_NONE;
        curl_easy_getinfo(t.easy, CURLINFO_HTTP_VERSION, &version);
        switch (version) {
        case CURL_HTTP_VERSION_1_0: response.httpVersion = "HTTP/1.0"; break;
        case CURL_HTTP_VERSION_1_1: response.httpVersion = "HTTP/1.1"; break;
        case CURL_HTTP_VERSION_2_0: response.httpVersion = "HTTP/2"; break;
        case CURL_HTTP_VERSION_3: response.httpVersion = "HTTP/3"; break;
        default: break;
        }
        return std::pair<URLResponse, Data>(std::move(response), std::move(t.body));
    }

    void begin(std::shared_ptr<TaskState> t) {
        // A cancel can overtake the start and finish the task in an earlier pass; such a task must
        // not go on the network.
        if (t->done) return;
        const URL& url = t->request.url;
        if (url.scheme() != "http" && url.scheme() != "https") {
            t->finish(sessionError(URLSessionErrorCode::BadURL, url, "unsupported URL"));
            return;
        }
        CURL* easy = curl_easy_init();
        if (!easy) {
            t->finish(sessionError(URLSessionErrorCode::Unknown, url, "An unknown network error occurred."));
            return;
        }
        // Stored at once, so the task's destructor cleans the handle up even if it never joins the
        // multi handle.
        t->easy = easy;
        t->maximumBytes = configuration_.maximumResponseBytes;
        // The request's own timeout goes before the configuration's. It limits silence, not the
        // whole transfer: each sign of activity starts it anew.
        t->idleTimeout = t->request.timeoutInterval.value_or(configuration_.timeoutIntervalForRequest);
        t->lastActivity = Clock::now();

        // libcurl copies string options, so the temporary string may go after the call.
        curl_easy_setopt(easy, CURLOPT_URL, url.absoluteString().c_str());
        curl_easy_setopt(easy, CURLOPT_PROTOCOLS_STR, "http,https");
        // The scheme test above sees only the first address; this holds redirects to the same two
        // protocols.
        curl_easy_setopt(easy, CURLOPT_REDIR_PROTOCOLS_STR, "http,https");
        curl_easy_setopt(easy, CURLOPT_FOLLOWLOCATION, 1L);
        curl_easy_setopt(easy, CURLOPT_MAXREDIRS, configuration_.maximumRedirects);
        // Keeps libcurl from using signals for its timeouts, which does not work in a process with
        // several threads.
        curl_easy_setopt(easy, CURLOPT_NOSIGNAL, 1L);
        curl_easy_setopt(easy, CURLOPT_SSL_VERIFYPEER, 1L);
        curl_easy_setopt(easy, CURLOPT_SSL_VERIFYHOST, 2L);
        // The system's trust settings: SSL_CERT_FILE and SSL_CERT_DIR name the certificates
        // trusted in place of the built-in bundle and directory, as for every TLS program here.
        const char* certFile = std::getenv("SSL_CERT_FILE");
        const char* certDir = std::getenv("SSL_CERT_DIR");
        if (certFile && *certFile) curl_easy_setopt(easy, CURLOPT_CAINFO, certFile);
        if (certDir && *certDir) curl_easy_setopt(easy, CURLOPT_CAPATH, certDir);
        if (configuration_.additionalCertificateAuthorityFile) {
            // With the CA file set, OpenSSL still reads the directory of certificates, so the
            // file adds to the trusted set instead of replacing it.
            curl_easy_setopt(easy, CURLOPT_CAINFO, configuration_.additionalCertificateAuthorityFile->c_str());
            curl_easy_setopt(easy, CURLOPT_CAPATH, certDir && *certDir ? certDir : "/etc/ssl/certs");
        }
        // Loopback never goes through a proxy named in the environment.
        curl_easy_setopt(easy, CURLOPT_NOPROXY, "localhost,127.0.0.1,::1");
        curl_easy_setopt(easy, CURLOPT_ACCEPT_ENCODING, "");
        curl_easy_setopt(easy, CURLOPT_MAXFILESIZE_LARGE, curl_off_t(t->maximumBytes));
        // Limits the whole transfer, however active it is. Zero or less leaves the option unset,
        // which means no such limit.
        if (configuration_.timeoutIntervalForResource.count() > 0)
            curl_easy_setopt(easy, CURLOPT_TIMEOUT_MS, long(configuration_.timeoutIntervalForResource.count()));
        curl_easy_setopt(easy, CURLOPT_ERRORBUFFER, t->errorBuffer);
        curl_easy_setopt(easy, CURLOPT_WRITEFUNCTION, writeBody);
        // The callbacks get a plain pointer. It stays valid because running_ shares ownership of
        // the task until end() takes the handle out.
        curl_easy_setopt(easy, CURLOPT_WRITEDATA, t.get());
        curl_easy_setopt(easy, CURLOPT_HEADERFUNCTION, readHeader);
        curl_easy_setopt(easy, CURLOPT_HEADERDATA, t.get());
        curl_easy_setopt(easy, CURLOPT_XFERINFOFUNCTION, progress);
        curl_easy_setopt(easy, CURLOPT_XFERINFODATA, t.get());
        // libcurl leaves the progress callback off by default; without this line progress() would
        // not be called.
        curl_easy_setopt(easy, CURLOPT_NOPROGRESS, 0L);

        const auto& method = t->request.httpMethod;
        const auto& body = t->request.httpBody;
        // HEAD asks for headers only, and a body set on the request is not sent. A GET without a
        // body needs no option, as it is libcurl's default.
        if (method == "HEAD") {
            curl_easy_setopt(easy, CURLOPT_NOBODY, 1L);
        } else if (method != "GET" || !body.empty()) {
            // The size is set first because COPYPOSTFIELDS copies that many bytes at once; without
            // it the copy would stop at the first zero byte.
            curl_easy_setopt(easy, CURLOPT_POSTFIELDSIZE_LARGE, curl_off_t(body.size()));
            curl_easy_setopt(easy, CURLOPT_COPYPOSTFIELDS, body.empty() ? "" : reinterpret_cast<const char*>(body.data()));
            // The field options above make the request a POST, so any other method has its name
            // put in here. A PUT of 3 bytes is sent as PUT with those 3 bytes as its body.
            if (method != "POST") curl_easy_setopt(easy, CURLOPT_CUSTOMREQUEST, method.c_str());
        }

        HTTPHeaderFields fields = t->request.allHTTPHeaderFields;
        // The session's additional headers fill gaps only: a field the request already names keeps
        // the request's value.
        for (const auto& [name, value] : configuration_.httpAdditionalHeaders) {
            if (!headerValue(fields, name)) fields.emplace_back(name, value);
        }
        for (const auto& [name, value] : fields) {
            // A line break inside a field would start a field (or a request) of its own.
            if (name.empty() || name.find_first_of("\r\n:; \t") != std::string::npos ||
                value.find_first_of("\r\n") != std::string::npos)
                continue;
            // "Name;" is how the transport sends a field with an empty value. Made in one buffer,
            // wiped once the list has its copy.
            std::string line;
            // The 2 is for ": ". With the full size reserved the appends do not move the buffer,
            // which would leave an unwiped copy behind in freed memory.
            line.reserve(name.size() + 2 + value.size());
            line.append(name).append(value.empty() ? ";" : ": ").append(value);
            t->headerList = curl_slist_append(t->headerList, line.c_str());
            ::explicit_bzero(line.data(), line.size());
        }
        // fields is a second copy of the request's headers, so it is wiped here as well; the
        // request's own are wiped in the destructor.
        wipeHeaderFieldValues(fields);
        // Waiting for "100 Continue" only adds a round trip; servers read the body anyway.
        t->headerList = curl_slist_append(t->headerList, "Expect:");
        // libcurl keeps the pointer and does not copy the list, so the list belongs to the task
        // and is freed with it.
        curl_easy_setopt(easy, CURLOPT_HTTPHEADER, t->headerList);

        if (curl_multi_add_handle(multi_, easy) != CURLM_OK) {
            t->finish(sessionError(URLSessionErrorCode::Unknown, url, "An unknown network error occurred."));
            return;
        }
        // From here the map keeps the task alive while libcurl works on it. The key is the easy
        // handle, since that is what a finished message carries.
        running_.emplace(easy, std::move(t));
    }

    // Takes a task out of the transfer, if it is in one, and delivers its result. The erase may
    // drop the map's reference, so callers hold a pointer of their own. A task that never began is
    // just finished, and one already finished is left as it is.
    void end(TaskState& t, DataTaskResult result) {
        if (t.easy && running_.erase(t.easy)) curl_multi_remove_handle(multi_, t.easy);
        t.finish(std::move(result));
    }

    // Const, so callers and the I/O thread can both read it without the lock.
    const URLSessionConfiguration configuration_;
    CURLM* multi_ = nullptr;
    std::thread thread_;

    std::mutex mutex_;
    std::vector<std::shared_ptr<TaskState>> toStart_;   // guarded by mutex_
    std::vector<std::shared_ptr<TaskState>> toCancel_;  // guarded by mutex_
    bool stopping_ = false;                             // guarded by mutex_

    // I/O thread only: the tasks whose easy handles are in the multi handle.
    std::map<CURL*, std::shared_ptr<TaskState>> running_;
};

// The handle a caller holds. It shares the task's state but only points weakly at the core, so
// keeping a task does not keep the session's thread running.
class DataTask final : public URLSessionDataTask {
public:
    DataTask(std::shared_ptr<TaskState> state, std::weak_ptr<SessionCore> core)
        : state_(std::move(state)), core_(std::move(core)) {}

    void resume() override {
        if (state_->resumed.exchange(true) || state_->done) return;
        // A session that has gone still gives the completion its cancelled error, so a resumed
        // task is not left without an answer.
        if (auto core = core_.lock()) {
            core->start(state_);
        } else {
            state_->finish(sessionError(URLSessionErrorCode::Cancelled, state_->request.url, "cancelled"));
        }
    }

    void cancel() override {
        if (state_->done) return;
        auto core = core_.lock();
        if (!state_->resumed || !core) {
            // Never handed to the I/O thread (or nobody left to run it): end it here.
            state_->resumed = true;
            state_->finish(sessionError(URLSessionErrorCode::Cancelled, state_->request.url, "cancelled"));
            return;
        }
        // Only asks: the I/O thread ends the task in a later pass, and a result that gets there
        // first is the one delivered.
        core->cancel(state_);
    }

    std::uint64_t taskIdentifier() const override { return state_->identifier; }
    const URLRequest& originalRequest() const override { return state_->request; }

private:
    std::shared_ptr<TaskState> state_;
    std::weak_ptr<SessionCore> core_;
};

// Owns the core and the queue that results are delivered on. After invalidateAndCancel() tasks can
// still be made, but resuming one gives a cancelled error.
class Session final : public URLSession {
public:
    Session(URLSessionConfiguration configuration, dispatch::QueuePtr queue)
        : core_(std::make_shared<SessionCore>(std::move(configuration))),
          queue_(queue ? std::move(queue) : dispatch::Queue::makeSerial("com.zantic.outside.URLSession.delegate")) {}

    // Called outright instead of being left to the core's destructor, because a task that is just
    // being resumed or cancelled may hold the core a moment longer.
    ~Session() override { core_->stop(); }

    const URLSessionConfiguration& configuration() const override { return core_->configuration(); }
    const dispatch::QueuePtr& delegateQueue() const override { return queue_; }

    std::shared_ptr<URLSessionDataTask> dataTask(URLRequest request, DataTaskCompletion completion) override {
        // Identifiers start at 1 and are unique within this session. The counter is atomic, so
        // tasks may be made from several threads.
        auto state = std::make_shared<TaskState>(std::move(request), std::move(completion), queue_, ++nextIdentifier_);
        state->taskDelegate = core_->configuration().taskDelegate;
        return std::make_shared<DataTask>(std::move(state), core_);
    }

    // Waits for the I/O thread to end. The cancelled results have been queued by then but may
    // still be on their way to their completions.
    void invalidateAndCancel() override { core_->stop(); }

private:
    std::shared_ptr<SessionCore> core_;
    dispatch::QueuePtr queue_;
    std::atomic<std::uint64_t> nextIdentifier_{0};
};

}  // namespace

}  // namespace outside

// C linkage gives the function a plain name that a symbol lookup can find, and the visibility
// keeps it exported. Both inputs are moved from, and a null queue makes the session create a
// serial one of its own.
extern "C" __attribute__((visibility("default"))) void outside_net_make_url_session(
    outside::URLSessionConfiguration& configuration, outside::dispatch::QueuePtr& delegateQueue,
    std::shared_ptr<outside::URLSession>& session) {
    session = std::make_shared<outside::Session>(std::move(configuration), std::move(delegateQueue));
}

// A lookup by name does not check types, so this ties the function to the signature its caller
// uses while it is being compiled.
static_assert(std::is_same_v<decltype(&outside_net_make_url_session), outside::url_transport::MakeSession>);
