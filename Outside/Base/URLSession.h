// HTTP(S) requests: a session runs data tasks and hands each one's response and body, or an
// error, to a completion called once on the session's delegate queue.
//
// Every session is ephemeral: it keeps no cookies, no cache and no credentials between tasks.
// Certificate verification is always on (a configuration may add a CA file, for tests); only
// http and https are spoken, redirects included. A response larger than the configured cap
// fails the task (code ResponseTooLarge) rather than arriving truncated. Each session drives
// its transfers from one I/O thread of its own; destroying the session cancels what is still
// running (their completions receive Cancelled).
//
// URLSession, URLSessionDataTask: thread-safe. URLRequest, URLResponse: plain values.
#pragma once

#include <chrono>
#include <cstdint>
#include <filesystem>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "Outside/Base/Result.h"
#include "Outside/Base/URL.h"
#include "Outside/Base/Value.h"
#include "Outside/Dispatch/Queue.h"

namespace outside {

inline constexpr std::string_view kURLSessionErrorDomain = "com.zantic.outside.URLSessionError";
enum class URLSessionErrorCode : std::int64_t {
    BadURL = 1,               // not an http or https URL, or one the transport refuses
    TimedOut = 2,             // nothing moved for the request's time-out
    Cancelled = 3,            // cancelled, or its session went away
    CannotFindHost = 4,       // the host name does not resolve
    CannotConnect = 5,        // nobody accepted the connection
    ResponseTooLarge = 6,     // the body exceeded the session's cap
    SecureConnectionFailed = 7,  // TLS handshake or certificate verification failed
    NetworkConnectionLost = 8,   // the connection broke mid-exchange
    BadServerResponse = 9,    // not an HTTP response
    Unknown = 10,
};
// Key of the error details holding the URL of the failed request (a string).
inline constexpr std::string_view kURLErrorFailingURLStringKey = "failingURLString";

// An ordered list of header fields; names compare without regard to case.
using HTTPHeaderFields = std::vector<std::pair<std::string, std::string>>;
std::optional<std::string> headerValue(const HTTPHeaderFields& fields, std::string_view name);
// Overwrites every field's value with zero bytes where it lives (in a way the compiler may not
// elide), keeping the list as it is: what holders of a request do before they let it go, since
// a field may carry a credential.
void wipeHeaderFieldValues(HTTPHeaderFields& fields);

struct URLRequest {
    explicit URLRequest(URL url) : url(std::move(url)) {}

    URL url;
    std::string httpMethod = "GET";
    HTTPHeaderFields allHTTPHeaderFields;
    Data httpBody;
    // The longest the task may go without any byte moving (connecting included); nothing
    // takes the session's timeoutIntervalForRequest.
    std::optional<std::chrono::milliseconds> timeoutInterval;
    // On whose behalf the request is made: the app's own (developer), or the person's (user:
    // a page they asked for, a load no code of the app chose). Sessions send either alike; a
    // web view's load hands it to the engine, whose accounting of loads it is.
    enum class Attribution : int { Developer = 0, User = 1 };
    Attribution attribution = Attribution::Developer;

    // Replaces every field of that name (none removes them); addValue appends another.
    void setValue(std::optional<std::string_view> value, std::string_view field);
    void addValue(std::string_view value, std::string_view field);
    std::optional<std::string> value(std::string_view field) const { return headerValue(allHTTPHeaderFields, field); }

    // Sets the body to `json` (UTF-8 text) and the content type to application/json.
    void setJSONBody(std::string_view json);
    // Sets the body to `value` encoded as JSON; the coding's error (and no change) when the
    // value has no JSON form.
    Status setJSONBody(const Value& value);
};

struct URLResponse {
    URL url;  // after redirects
    int statusCode = 0;
    HTTPHeaderFields allHeaderFields;
    // The protocol version of the status line ("HTTP/1.1"); empty when not known.
    std::string httpVersion = {};

    std::optional<std::string> value(std::string_view field) const { return headerValue(allHeaderFields, field); }
};

// A server's request for credentials (a 401 answer, or a proxy's 407), as a task's delegate
// hears it: the protection space (the host and port asked, the scheme and realm the server
// named) and how many answers with a credential for it failed before. No session here ever
// supplies a credential, so that count is 0.
struct URLAuthenticationChallenge {
    std::string host;
    int port = 0;
    std::string authenticationMethod;  // "Basic", "Digest", ...; as the server named it
    std::string realm;                 // empty when the server named none
    bool isProxy = false;
    std::int64_t previousFailureCount = 0;
};

// How a delegate answers a challenge. There is no answer with a credential: a session never
// sends one. Default handling and rejecting the protection space both leave the task with
// the server's answer (there is no other protection space to try); cancelling ends the task
// with Cancelled.
enum class URLSessionAuthChallengeDisposition { PerformDefaultHandling, CancelAuthenticationChallenge, RejectProtectionSpace };

class URLSessionTaskDelegate {
public:
    virtual ~URLSessionTaskDelegate() = default;
    // On the session's delegate queue, before the task's completion; `completionHandler` may
    // be called on any thread, once.
    virtual void didReceiveChallenge(std::uint64_t taskIdentifier, const URLAuthenticationChallenge& challenge,
                                     std::function<void(URLSessionAuthChallengeDisposition)> completionHandler) = 0;
};

struct URLSessionConfiguration {
    // A configuration that keeps nothing between tasks; every session here is that way.
    static URLSessionConfiguration ephemeral() { return {}; }

    // Used by requests that leave their own time-out at the default.
    std::chrono::milliseconds timeoutIntervalForRequest = std::chrono::seconds(60);
    // The longest a whole task may take; zero means no limit.
    std::chrono::milliseconds timeoutIntervalForResource = std::chrono::hours(24 * 7);
    // Bodies larger than this fail the task with ResponseTooLarge.
    std::size_t maximumResponseBytes = std::size_t{64} << 20;
    // Redirects followed before a task fails with BadServerResponse.
    long maximumRedirects = 16;
    // Sent with every request unless the request sets the same field.
    HTTPHeaderFields httpAdditionalHeaders;
    // Certificates trusted in addition to the system's (PEM file). Without it the system's are
    // those SSL_CERT_FILE and SSL_CERT_DIR name, when set, else the built-in bundle.
    std::optional<std::filesystem::path> additionalCertificateAuthorityFile;
    // Hears the session's tasks' authentication challenges; none: default handling.
    std::weak_ptr<URLSessionTaskDelegate> taskDelegate;
};

using DataTaskResult = Result<std::pair<URLResponse, Data>>;
using DataTaskCompletion = std::function<void(DataTaskResult)>;

class URLSessionDataTask {
public:
    virtual ~URLSessionDataTask() = default;
    // Starts the task; tasks are created suspended. Later calls do nothing.
    virtual void resume() = 0;
    // Ends the task with Cancelled unless it has finished already. Safe from any thread.
    virtual void cancel() = 0;
    virtual std::uint64_t taskIdentifier() const = 0;
    virtual const URLRequest& originalRequest() const = 0;
};

class URLSession {
public:
    // `delegateQueue` receives the completions; null gives the session a serial queue of its own.
    static std::shared_ptr<URLSession> make(URLSessionConfiguration configuration = {},
                                            dispatch::QueuePtr delegateQueue = nullptr);
    // One process-wide session with the default configuration.
    static std::shared_ptr<URLSession> shared();

    virtual ~URLSession() = default;

    virtual const URLSessionConfiguration& configuration() const = 0;
    virtual const dispatch::QueuePtr& delegateQueue() const = 0;

    // A suspended task for `request`; `completion` runs once on the delegate queue.
    virtual std::shared_ptr<URLSessionDataTask> dataTask(URLRequest request, DataTaskCompletion completion) = 0;
    // Cancels every task; the session takes no more (new tasks end with Cancelled).
    virtual void invalidateAndCancel() = 0;
};

}  // namespace outside
