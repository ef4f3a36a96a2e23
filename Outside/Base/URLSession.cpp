#include "Outside/Base/URLSession.h"

#include "Outside/Base/AsciiCase.h"
#include "Outside/Base/Coding.h"

#include "Outside/Base/_URLSessionTransport.h"

#include <dlfcn.h>

#include <algorithm>
#include <atomic>
#include <cctype>
#include <cstring>

namespace outside {

namespace {

// Sessions when the transport library cannot be loaded: every task ends with an error that
// says why, instead of the program failing to start or a task never finishing.
class URLSessionUnavailableTask final : public URLSessionDataTask {
public:
    URLSessionUnavailableTask(URLRequest request, DataTaskCompletion completion, dispatch::QueuePtr queue,
                              std::uint64_t identifier, std::string reason)
        : request_(std::move(request)), completion_(std::move(completion)), queue_(std::move(queue)),
          identifier_(identifier), reason_(std::move(reason)) {}

    // The task owns this copy of the request, and originalRequest() hands out a reference to it,
    // so the values can be wiped only once the task itself goes away.
    ~URLSessionUnavailableTask() override { wipeHeaderFieldValues(request_.allHTTPHeaderFields); }

    void resume() override { finish(URLSessionErrorCode::Unknown, "An unknown network error occurred."); }
    void cancel() override { finish(URLSessionErrorCode::Cancelled, "cancelled"); }
    std::uint64_t taskIdentifier() const override { return identifier_; }
    const URLRequest& originalRequest() const override { return request_; }

private:
    void finish(URLSessionErrorCode code, std::string description) {
        // resume() and cancel() may race from different threads. The exchange lets the first one
        // through and turns later calls into no-ops, which also ensures completion_ is moved out
        // just once.
        if (done_.exchange(true)) return;
        Error e = Error::withDescription(std::string(kURLSessionErrorDomain), std::int64_t(code), std::move(description));
        e.set(kURLErrorFailingURLStringKey, request_.url.absoluteString());
        e.set(ErrorKey::debugDescription, reason_);
        // The block captures the completion and the result but not the task, so the task may be
        // released before the queue runs it.
        queue_->async([c = std::move(completion_), r = std::make_shared<DataTaskResult>(std::move(e))]() mutable {
            if (c) c(std::move(*r));
        });
    }

    URLRequest request_;
    DataTaskCompletion completion_;
    dispatch::QueuePtr queue_;
    const std::uint64_t identifier_;
    const std::string reason_;
    std::atomic<bool> done_{false};
};

// Tasks get their own copies of the queue pointer and the reason, so a task can outlive the
// session that made it.
class URLSessionUnavailable final : public URLSession {
public:
    URLSessionUnavailable(URLSessionConfiguration configuration, dispatch::QueuePtr queue, std::string reason)
        : configuration_(std::move(configuration)), queue_(std::move(queue)), reason_(std::move(reason)) {}

    const URLSessionConfiguration& configuration() const override { return configuration_; }
    const dispatch::QueuePtr& delegateQueue() const override { return queue_; }
    std::shared_ptr<URLSessionDataTask> dataTask(URLRequest request, DataTaskCompletion completion) override {
        // The increment comes first, so identifiers start at 1. The counter is atomic because
        // tasks may be created on several threads.
        return std::make_shared<URLSessionUnavailableTask>(std::move(request), std::move(completion), queue_,
                                                           ++nextIdentifier_, reason_);
    }
    void invalidateAndCancel() override {}

private:
    const URLSessionConfiguration configuration_;
    dispatch::QueuePtr queue_;
    const std::string reason_;
    std::atomic<std::uint64_t> nextIdentifier_{0};
};

// Either `make` is set and `failure` is empty, or `make` is null and `failure` says what went
// wrong.
struct URLSessionTransport {
    url_transport::MakeSession make = nullptr;
    std::string failure;  // why `make` is null
};

// Loads the transport library from the folder this library was loaded from (never from a
// search path the environment could steer), once per process.
URLSessionTransport loadURLSessionTransport() {
    // dladdr() maps the address of a function in this library back to the file it was loaded from.
    Dl_info info{};
    if (dladdr(reinterpret_cast<const void*>(&loadURLSessionTransport), &info) == 0 || !info.dli_fname)
        return {nullptr, "cannot find where the HTTP transport is installed"};
    // The transport resolves its references to this library among the process's global
    // symbols; a process that loaded this library privately would leave them unresolved.
    dlopen(info.dli_fname, RTLD_NOW | RTLD_NOLOAD | RTLD_GLOBAL);
    auto path = std::filesystem::path(info.dli_fname).parent_path() / url_transport::kLibraryFileName;
    // RTLD_NOW makes an unresolved symbol fail here, where it can be reported, instead of at some
    // later call. This is why the promotion to global symbols above has to come first. RTLD_LOCAL
    // keeps the transport's own symbols out of other libraries' lookups.
    void* handle = dlopen(path.c_str(), RTLD_NOW | RTLD_LOCAL);
    if (!handle) {
        // dlerror() clears its message as it returns it, so it is called once and the result kept.
        const char* reason = dlerror();
        return {nullptr, reason ? reason : "cannot load " + path.string()};
    }
    auto make = reinterpret_cast<url_transport::MakeSession>(dlsym(handle, url_transport::kMakeSessionSymbol));
    // The handle is not closed, since the code behind `make` must stay mapped for as long as
    // sessions use it.
    if (!make) return {nullptr, "the HTTP transport " + path.string() + " has no session entry point"};
    return {make, {}};
}

}  // namespace

std::optional<std::string> headerValue(const HTTPHeaderFields& fields, std::string_view name) {
    // The first match in list order wins; later fields of the same name, as addValue() can leave,
    // are not looked at.
    for (const auto& [key, value] : fields) {
        if (outside::equalsIgnoringASCIICase(key, name)) return value;
    }
    return std::nullopt;
}

void wipeHeaderFieldValues(HTTPHeaderFields& fields) {
    for (auto& field : fields) ::explicit_bzero(field.second.data(), field.second.size());
}

void URLRequest::setValue(std::optional<std::string_view> value, std::string_view field) {
    // Drops duplicates too, and the new field goes to the end rather than taking the old one's
    // place. Neither argument may view a string held in this list, because erasing happens before
    // copying.
    std::erase_if(allHTTPHeaderFields, [&](const auto& f) { return outside::equalsIgnoringASCIICase(f.first, field); });
    if (value) allHTTPHeaderFields.emplace_back(std::string(field), std::string(*value));
}

void URLRequest::addValue(std::string_view value, std::string_view field) {
    allHTTPHeaderFields.emplace_back(std::string(field), std::string(value));
}

void URLRequest::setJSONBody(std::string_view json) {
    httpBody.assign(json.begin(), json.end());
    setValue("application/json", "Content-Type");
}

Status URLRequest::setJSONBody(const Value& value) {
    // Encoding comes before any change to the request, so a failure leaves the body and headers as
    // they were.
    auto json = json::encode(value);
    if (!json) return json.error();
    // The explicit string_view picks the text overload; a Value can be built from a string as
    // well.
    setJSONBody(std::string_view(*json));
    return {};
}

// Reduces the three dispositions to one flag: `answered` gets true for cancelling and false for
// both others, which let the task go on with the server's answer.
std::function<void(URLSessionAuthChallengeDisposition)> url_transport::challengeCompletion(std::function<void(bool)> answered) {
    return [answered = std::move(answered)](URLSessionAuthChallengeDisposition disposition) {
        answered(disposition == URLSessionAuthChallengeDisposition::CancelAuthenticationChallenge);
    };
}

std::shared_ptr<URLSession> URLSession::make(URLSessionConfiguration configuration, dispatch::QueuePtr delegateQueue) {
    // Initialised once even when several threads arrive together. A failure is remembered as well,
    // so loading is not tried again.
    static const URLSessionTransport transport = loadURLSessionTransport();
    if (!transport.make) {
        if (!delegateQueue) delegateQueue = dispatch::Queue::makeSerial("com.zantic.outside.URLSession.delegate");
        return std::make_shared<URLSessionUnavailable>(std::move(configuration), std::move(delegateQueue), transport.failure);
    }
    std::shared_ptr<URLSession> session;
    transport.make(configuration, delegateQueue, session);
    return session;
}

std::shared_ptr<URLSession> URLSession::shared() {
    // Never destroyed: its I/O thread must outlive every static that may still use it.
    static auto* session = new std::shared_ptr<URLSession>(make());
    return *session;
}

}  // namespace outside
