/*
 * Sends a model request as a chat completions POST and turns the JSON answer into a ModelTurn or a
 * typed error. make checks the configuration, fixes the URL and builds the session; complete then
 * starts one Exchange per request. Its send encodes the transcript and starts a task, and answered
 * either sends again (without a refused field, or after a Retry-After) or decodes and finishes.
 * Exchanges share one Impl, whose set of refused fields is guarded by a mutex, so what one turn
 * learns shapes later ones. Each Exchange has its own mutex, which lets its completion run once
 * even when an answer and a cancel meet.
 */
#include "Outside/LanguageModel/ChatCompletionsBackend.h"

#include <arpa/inet.h>
#include <array>
#include <cctype>
#include <cstdlib>
#include <ctime>
#include <mutex>
#include <netdb.h>
#include <netinet/in.h>
#include <nlohmann/json.hpp>
#include <set>
#include <sys/socket.h>

#include "Outside/Base/Coding.h"
#include "Outside/Base/DataEncoding.h"
#include "Outside/Base/JSONWriter.h"
#include "Outside/LanguageModel/LanguageModelError.h"
#include "Outside/LanguageModel/_SchemaJSON.h"
#include "Outside/Log/Log.h"

namespace outside::lm {

namespace {

using ordered = nlohmann::ordered_json;

// Nesting limit for decoding both answers and error bodies. When decoding fails, an answer becomes
// a malformed-response error, while an error body is still searched as plain text.
constexpr std::size_t kMaximumJSONDepth = 64;

// Counted apart from the single resend without refused fields, so one exchange sends at most five
// requests: the first, three after waiting and one without fields.
constexpr int kMostRetriesAfterWaiting = 3;
// A Retry-After longer than this is not waited for, whatever the deadline.
constexpr dispatch::Duration kLongestRetryWait = std::chrono::seconds(10);

// Writes `value` as compact JSON text with the project's writer, which gives nlohmann's compact
// text byte for byte in a fraction of its time. A string that is not valid UTF-8 is written by
// nlohmann, with replacement characters where its bytes are not. False (the text unfinished)
// where a key is not valid UTF-8.
bool writeCompact(const ordered& value, json::Writer& out) {
    switch (value.type()) {
        case ordered::value_t::object:
            out.beginObject();
            // ordered_json iterates in insertion order, so the text keeps the order in which
            // encodeRequestBody set its fields.
            for (auto member = value.begin(); member != value.end(); ++member)
                if (!out.key(member.key()) || !writeCompact(member.value(), out)) return false;
            out.endObject();
            return true;
        case ordered::value_t::array:
            out.beginArray();
            for (const auto& element : value)
                if (!writeCompact(element, out)) return false;
            out.endArray();
            return true;
        case ordered::value_t::string:
            // The dumped replacement already has its quotes and escapes, so it goes in raw;
            // passing it through string() would quote it twice.
            if (!out.string(value.get_ref<const std::string&>())) out.raw(value.dump(-1, ' ', false, ordered::error_handler_t::replace));
            return true;
        case ordered::value_t::boolean: out.boolean(value.get<bool>()); return true;
        case ordered::value_t::number_integer: out.integer(value.get<std::int64_t>()); return true;
        case ordered::value_t::number_unsigned: out.unsignedInteger(value.get<std::uint64_t>()); return true;
        case ordered::value_t::number_float: out.real(value.get<double>()); return true;
        case ordered::value_t::null: out.null(); return true;
        // Binary and discarded values have no JSON text; false sends the caller to its fallback.
        default: return false;
    }
}

// The handle is built on first use, and C++ makes that initialization thread-safe, so callbacks on
// different queues can log without further locking.
const log::Handle& backendLog() {
    static const log::Handle handle("com.zantic.outside.LanguageModel", "ChatCompletions");
    return handle;
}

bool isLoopbackAddress(const sockaddr* address) {
    if (address->sa_family == AF_INET) {
        const auto* v4 = reinterpret_cast<const sockaddr_in*>(address);
        return (ntohl(v4->sin_addr.s_addr) >> 24) == 127;
    }
    if (address->sa_family == AF_INET6) {
        const auto& v6 = reinterpret_cast<const sockaddr_in6*>(address)->sin6_addr;
        if (IN6_IS_ADDR_LOOPBACK(&v6)) return true;
        // A mapped address carries its IPv4 part in bytes 12 to 15, so byte 12 is the first octet.
        return IN6_IS_ADDR_V4MAPPED(&v6) && v6.s6_addr[12] == 127;
    }
    return false;
}

// Gives the address as a URL host, hence the brackets that keep the colons of IPv6 apart from a
// port. Whatever is not AF_INET is read as IPv6, so callers pass addresses that isLoopbackAddress
// has accepted.
std::string addressLiteral(const sockaddr* address) {
    char text[INET6_ADDRSTRLEN] = {};
    if (address->sa_family == AF_INET) {
        inet_ntop(AF_INET, &reinterpret_cast<const sockaddr_in*>(address)->sin_addr, text, sizeof text);
        return text;
    }
    inet_ntop(AF_INET6, &reinterpret_cast<const sockaddr_in6*>(address)->sin6_addr, text, sizeof text);
    return "[" + std::string(text) + "]";
}

// The proxy the transport would send a plain http request through, named in the environment.
std::optional<std::string> environmentProxy() {
    // An empty variable counts as unset. What comes back is the variable's name and not its value,
    // so the refusal text built from it does not show the proxy's URL.
    for (const char* name : {"http_proxy", "HTTP_PROXY", "all_proxy", "ALL_PROXY"}) {
        if (const char* value = std::getenv(name); value && *value) return std::string(name);
    }
    return std::nullopt;
}

// Whether a plain http request to `url` stays on this machine, decided by what its host
// resolves to (every address a loopback one) and not by how the name reads; and the address to
// connect to, so that the name is not resolved again (to another answer) when the request goes.
// The transport sends requests to 127.0.0.1 and ::1 past any proxy; to another loopback address
// only when no proxy is set.
Result<std::string> loopbackAddressFor(const URL& url) {
    auto refuse = [](std::string why) {
        return makeError(LanguageModelErrorCode::Unavailable, "an API key is sent only over https, or over plain http to this machine (" + why + ")");
    };
    // The URL must have a host; make ensures this by running checkEndpoint first.
    std::string host = *url.host();
    // getaddrinfo wants an IPv6 literal without the URL's brackets: [::1] is looked up as ::1.
    if (host.size() > 2 && host.front() == '[' && host.back() == ']') host = host.substr(1, host.size() - 2);
    addrinfo hints{};
    hints.ai_family = AF_UNSPEC;
    // Naming one socket type keeps getaddrinfo from listing each address once per type.
    hints.ai_socktype = SOCK_STREAM;
    addrinfo* found = nullptr;
    if (getaddrinfo(host.c_str(), nullptr, &hints, &found) != 0 || !found) return refuse("the host " + host + " does not resolve");
    std::string chosen;
    bool elsewhere = false;
    for (const addrinfo* a = found; a; a = a->ai_next) {
        if (!isLoopbackAddress(a->ai_addr)) {
            // One outside address is enough to refuse, even beside loopback ones. The loop breaks
            // instead of returning so that the list is still freed below.
            elsewhere = true;
            break;
        }
        std::string literal = addressLiteral(a->ai_addr);
        if (chosen.empty() || literal == "127.0.0.1" || (literal == "[::1]" && chosen != "127.0.0.1")) chosen = literal;
    }
    freeaddrinfo(found);
    if (elsewhere) return refuse("the host " + host + " resolves to an address of another machine");
    if (chosen != "127.0.0.1" && chosen != "[::1]") {
        if (auto proxy = environmentProxy()) return refuse(*proxy + " names a proxy that would carry the request");
    }
    return chosen;
}

// Optional request fields that a server may refuse; a refused one is left out from then on.
constexpr std::array<std::string_view, 4> kOptionalFields = {"reasoning_effort", "top_k", "top_p", "parallel_tool_calls"};

// Maps a schema name to letters, digits, underscore and hyphen, at most 64 characters. It works
// byte by byte, so in the default C locale a two-byte UTF-8 letter becomes two underscores: "Café
// menu" gives "Caf___menu".
std::string schemaName(const std::string& name) {
    std::string out;
    for (char c : name) {
        bool ok = std::isalnum(static_cast<unsigned char>(c)) || c == '_' || c == '-';
        out += ok ? c : '_';
        // Tested after the append, so the result stops at exactly 64 characters.
        if (out.size() == 64) break;
    }
    return out.empty() ? std::string("response") : out;
}

// Without images the content is a plain string; with them it is an array of parts in the prompt's
// own segment order, so the text around an image stays next to it.
ordered userContent(const Prompt& prompt) {
    if (prompt.imageCount() == 0) return prompt.text();
    ordered parts = ordered::array();
    for (const auto& segment : prompt.segments()) {
        if (const auto* text = std::get_if<std::string>(&segment)) {
            // nlohmann reads nested braces as an object when every inner list is a pair that
            // starts with a string. A pair with another kind of first element would turn the whole
            // thing into an array.
            parts.push_back({{"type", "text"}, {"text", *text}});
        } else {
            // An image part of this wire form has no name: an image's identifier stays on this
            // side (the transcript keeps it), and the texts around the image say which it is.
            const auto& image = std::get<PromptImage>(segment);
            std::string url = "data:image/png;base64,";
            if (image.png) url += base64Encode(*image.png);
            parts.push_back({{"type", "image_url"}, {"image_url", {{"url", std::move(url)}}}});
        }
    }
    return parts;
}

// Visitor over the transcript's entries that appends one message for each. It holds a reference,
// so the array must outlive it. A new entry type needs an overload here, or the std::visit in
// encodeRequestBody does not compile.
struct MessageEncoder {
    ordered& messages;
    void operator()(const InstructionsEntry& e) const { messages.push_back({{"role", "system"}, {"content", e.text}}); }
    void operator()(const PromptEntry& e) const { messages.push_back({{"role", "user"}, {"content", userContent(e.prompt)}}); }
    void operator()(const ToolCallsEntry& e) const {
        ordered message = ordered::object();
        message["role"] = "assistant";
        // A turn that made calls without saying anything gets an explicit null content, not an
        // empty string.
        message["content"] = e.text.empty() ? ordered(nullptr) : ordered(e.text);
        ordered calls = ordered::array();
        for (const auto& c : e.calls) {
            // The arguments travel as a string that holds JSON text, the same form decodeResponse
            // stores, and not as a nested object.
            calls.push_back({{"id", c.id}, {"type", "function"}, {"function", {{"name", c.toolName}, {"arguments", c.arguments}}}});
        }
        message["tool_calls"] = std::move(calls);
        messages.push_back(std::move(message));
    }
    void operator()(const ToolOutputEntry& e) const {
        // tool_call_id repeats the id of the call being answered, which is how the output is
        // matched to its entry in tool_calls.
        messages.push_back({{"role", "tool"}, {"tool_call_id", e.callID}, {"content", e.text}});
    }
    void operator()(const ResponseEntry& e) const { messages.push_back({{"role", "assistant"}, {"content", e.text}}); }
};

std::string_view toolChoiceWire(ToolChoice choice) {
    switch (choice) {
        case ToolChoice::Automatic: return "auto";
        case ToolChoice::Required: return "required";
        case ToolChoice::None: return "none";
    }
    // Reached only for a value outside the enumerators.
    return "auto";
}

// Retry-After: delta seconds, or an HTTP date ("Sun, 06 Nov 1994 08:49:37 GMT").
std::optional<Date> parseRetryAfter(std::string_view text, Date now) {
    while (!text.empty() && text.front() == ' ') text.remove_prefix(1);
    while (!text.empty() && text.back() == ' ') text.remove_suffix(1);
    // A header that is empty or all spaces counts as absent.
    if (text.empty()) return std::nullopt;
    if (std::all_of(text.begin(), text.end(), [](char c) { return c >= '0' && c <= '9'; })) {
        // At most nine digits, so the longest accepted delay is 999999999 seconds, about 31 years;
        // longer numbers are treated as unreadable.
        if (text.size() > 9) return std::nullopt;
        return now.addingSeconds(std::stod(std::string(text)));
    }
    static constexpr std::array<std::string_view, 12> kMonths = {"Jan", "Feb", "Mar", "Apr", "May", "Jun",
                                                                 "Jul", "Aug", "Sep", "Oct", "Nov", "Dec"};
    // "<day-name>, DD Mon YYYY HH:MM:SS GMT"
    auto comma = text.find(", ");
    // The day name before the comma is skipped without being checked against the date.
    if (comma == std::string_view::npos) return std::nullopt;
    // sscanf needs a terminated string, which a string_view does not promise, hence the copy.
    std::string rest(text.substr(comma + 2));
    int day = 0, year = 0, hour = 0, minute = 0, second = 0;
    char month[4] = {};
    char zone[4] = {};
    // The widths bound what is read: %3s fills three characters and the terminator of a four-byte
    // array. All seven fields must be present.
    if (std::sscanf(rest.c_str(), "%2d %3s %4d %2d:%2d:%2d %3s", &day, month, &year, &hour, &minute, &second, zone) != 7) return std::nullopt;
    if (std::string_view(zone) != "GMT") return std::nullopt;
    int monthIndex = -1;
    for (int i = 0; i < 12; ++i) {
        if (kMonths[static_cast<std::size_t>(i)] == month) monthIndex = i;
    }
    // Second 60 admits a leap second. Day 31 passes for every month and timegm carries the excess
    // over, so 31 Feb 2023 becomes 3 Mar 2023.
    if (monthIndex < 0 || day < 1 || day > 31 || hour > 23 || minute > 59 || second > 60 || year < 1970) return std::nullopt;
    std::tm tm{};
    // std::tm counts years from 1900 and months from 0, so Nov 1994 is stored as 94 and 10.
    tm.tm_year = year - 1900;
    tm.tm_mon = monthIndex;
    tm.tm_mday = day;
    tm.tm_hour = hour;
    tm.tm_min = minute;
    tm.tm_sec = second;
    // timegm reads the fields as UTC, which GMT calls for; mktime would shift the result by the
    // machine's time zone.
    return Date::fromUnixSeconds(static_cast<double>(timegm(&tm)));
}

std::string lowerCased(std::string_view s) {
    std::string out(s);
    // The cast to unsigned char is needed because tolower is undefined for negative values, which
    // bytes above 0x7F become where char is signed.
    for (auto& c : out) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    return out;
}

// The error object of a failed answer: {"error": {"message", "type", "code"}}, {"error": "..."}
// or {"message": "..."}; the texts lower-cased, for telling kinds apart.
struct ServerErrorWords {
    std::string code;
    std::string type;
    std::string message;
    std::string param;
};

// Never fails: whatever the body holds, the caller gets words to search, empty ones at worst.
ServerErrorWords serverErrorWords(const Data& body) {
    ServerErrorWords out;
    DecodeLimits limits;
    limits.maxDepth = kMaximumJSONDepth;
    auto decoded = json::decode(std::string_view(reinterpret_cast<const char*>(body.data()), body.size()), limits);
    if (!decoded) {
        // A body that is not JSON, such as a proxy's HTML page, becomes the message itself, cut to
        // 2000 bytes, so the marker searches still work on it.
        out.message = lowerCased(std::string_view(reinterpret_cast<const char*>(body.data()), std::min<std::size_t>(body.size(), 2000)));
        return out;
    }
    const Value* error = decoded->find("error");
    // Fields are read from the error object when there is one, otherwise from the top level, which
    // covers {"message": "..."}.
    const Value& holder = (error && error->isDictionary()) ? *error : *decoded;
    auto text = [&](std::string_view key) -> std::string {
        const Value* v = holder.find(key);
        if (v && v->isString()) return lowerCased(*v->asString());
        // Some servers send a numeric code: 400 becomes "400", so it can be compared and shown
        // like a text one.
        if (v && v->isInteger()) return std::to_string(*v->asInt64());
        return {};
    };
    out.code = text("code");
    out.type = text("type");
    out.message = text("message");
    out.param = text("param");
    // Covers {"error": "..."}: error is no dictionary there, so the lookups above ran on the top
    // level and found no message.
    if (out.message.empty() && error && error->isString()) out.message = lowerCased(*error->asString());
    return out;
}

// Known codes and types are tried first, then phrases in the message for servers that send no such
// code. The words arrive lower-cased, so every literal here has to be lower case or it cannot
// match.
bool saysContextOverflow(const ServerErrorWords& w) {
    if (w.code == "context_length_exceeded" || w.type == "exceed_context_size_error" || w.code == "string_above_max_length") return true;
    for (std::string_view marker : {"context length", "context window", "maximum context", "context size", "too many tokens",
                                    "prompt is too long", "exceeds the context"}) {
        if (w.message.find(marker) != std::string::npos) return true;
    }
    return false;
}

bool saysContentFilter(const ServerErrorWords& w) {
    return w.code == "content_filter" || w.code == "content_policy_violation" || w.type == "content_filter" ||
           w.message.find("content management policy") != std::string::npos;
}

// Attaches the HTTP status under kHTTPStatusKey, so a caller can read the number without parsing
// the description.
Error statusError(LanguageModelErrorCode code, int status, std::string description) {
    Error error = makeError(code, std::move(description));
    error.set(kHTTPStatusKey, Value(static_cast<std::int64_t>(status)));
    return error;
}

// The argument continues a sentence and so begins with a verb: "has no choices" gives "the model
// server's answer has no choices".
Error malformed(std::string what) { return makeError(LanguageModelErrorCode::MalformedResponse, "the model server's answer " + what); }

// Shows the server's code, or its type when there is no code, as a short suffix. It takes at most
// 60 characters and replaces unusual ones: "bad request" becomes " (bad_request)". The server's
// free-form message stays out of the description.
std::string describeKind(const ServerErrorWords& w) {
    std::string kind = !w.code.empty() ? w.code : w.type;
    std::string out;
    for (char c : kind.substr(0, 60)) out += (std::isalnum(static_cast<unsigned char>(c)) || c == '_' || c == '-') ? c : '_';
    return out.empty() ? std::string() : " (" + out + ")";
}

std::string transportDetail(const Error& error) {
    auto it = error.userInfo.find(std::string(ErrorKey::debugDescription));
    // Yields an empty string when the entry is absent or is not text, so the caller can search the
    // result directly.
    if (it == error.userInfo.end() || !it->second.asString()) return {};
    return *it->second.asString();
}

// What went wrong on the way, in words that say which failure it was.
Error transportError(const Error& error) {
    using Code = URLSessionErrorCode;
    auto is = [&](Code code) { return error.is(kURLSessionErrorDomain, std::int64_t(code)); };
    auto network = [](std::string words) { return makeError(LanguageModelErrorCode::NetworkError, std::move(words)); };
    Error out;
    if (is(Code::TimedOut)) {
        out = makeError(LanguageModelErrorCode::TimedOut, "the model server did not answer in time");
    } else if (is(Code::Cancelled)) {
        out = makeError(LanguageModelErrorCode::Cancelled, "the request was cancelled");
    } else if (is(Code::ResponseTooLarge)) {
        // The one transport failure reported as a malformed answer instead of a network error: the
        // server did answer, but with too much.
        out = malformed("is larger than the runtime accepts");
    } else if (is(Code::CannotFindHost)) {
        out = network("the model server's host name does not resolve");
    } else if (is(Code::CannotConnect)) {
        out = network("the model server could not be reached: nothing accepts connections at its address");
    } else if (is(Code::SecureConnectionFailed)) {
        out = network("the secure connection to the model server failed: its certificate is not trusted or TLS could not be agreed");
    } else if (is(Code::NetworkConnectionLost)) {
        // Shares its error code with the other network failures, so the wording alone sets them
        // apart here; the transport's own error is attached below for finer checks.
        out = network("the connection to the model server broke before its answer was complete");
    } else if (is(Code::BadServerResponse) && lowerCased(transportDetail(error)).find("redirect") != std::string::npos) {
        // A redirect and an answer that is not HTTP share one transport code, and the word in the
        // debug text tells them apart. This branch has to stay ahead of the general
        // BadServerResponse one, which would otherwise take both.
        out = network("the model server answered with a redirect, which requests to it never follow (set the endpoint it points to)");
    } else if (is(Code::BadServerResponse)) {
        out = network("the model server's answer is not HTTP");
    } else {
        out = network("the model server could not be reached (" + error.localizedDescription() + ")");
    }
    out.setUnderlyingError(error);
    return out;
}

// The optional field a 400 answer says the server does not take, or "*" when it refuses an
// unnamed one; nothing when the answer is about something else.
std::optional<std::string> refusedOptionalField(const URLResponse& response, const Data& body, const std::set<std::string>& sent) {
    // With no optional field in the request there is nothing to leave out, and a resend would be
    // the same request.
    if (response.statusCode != 400 || sent.empty()) return std::nullopt;
    const auto words = serverErrorWords(body);
    const bool refusal = words.code == "unsupported_parameter" || words.code == "unknown_parameter" ||
                         words.message.find("unsupported parameter") != std::string::npos ||
                         words.message.find("unrecognized request argument") != std::string::npos ||
                         words.message.find("unknown parameter") != std::string::npos ||
                         words.message.find("not supported") != std::string::npos;
    if (!refusal) return std::nullopt;
    for (const auto& field : sent) {
        // Matches the error's param or a mention in its message: "Unsupported parameter: 'top_k'"
        // yields top_k if it was sent. When several fields are mentioned, the first in
        // alphabetical order wins, since the set is sorted.
        if (words.param == field || words.message.find(field) != std::string::npos) return field;
    }
    // Without a field name, only the explicit code justifies dropping every optional field; a
    // loose phrase such as "not supported" may be about something else in the request.
    return words.code == "unsupported_parameter" ? std::optional<std::string>("*") : std::nullopt;
}

}  // namespace

// State shared by the backend and its running exchanges, which keep it alive through shared
// pointers. make fills in the configuration, URL, Host field and session before anyone else sees
// it, and they are only read afterwards; refusedFields is the part that changes.
struct ChatCompletionsBackend::Impl {
    Impl(ChatCompletionsConfiguration c, URL u) : configuration(std::move(c)), url(std::move(u)) {}

    ChatCompletionsConfiguration configuration;
    URL url;
    // Set when an API key goes over plain http: the Host field of the name the endpoint was
    // written with, since the request goes to the address that name resolved to.
    std::optional<std::string> hostField;
    std::shared_ptr<URLSession> session;
    // Runs the delayed resends and the deadline of checkServer, on a queue apart from the one
    // given to the session.
    dispatch::QueuePtr queue = dispatch::Queue::makeSerial("com.zantic.outside.ChatCompletionsBackend.retries");

    // Guards refusedFields, which exchanges on different threads read and extend.
    std::mutex mutex;
    // Optional fields the server refused; requests leave them out.
    std::set<std::string> refusedFields;

    // Builds the POST of a turn and the GET of checkServer alike, so both carry the same Host and
    // Authorization fields. An empty body leaves the request without one.
    URLRequest httpRequest(const URL& target, std::string_view body, std::string_view method) const {
        URLRequest http(target);
        http.httpMethod = std::string(method);
        if (!body.empty()) http.setJSONBody(body);
        http.setValue("application/json", "Accept");
        http.timeoutInterval = configuration.requestTimeout;
        if (hostField) http.setValue(*hostField, "Host");
        if (const auto& key = configuration.apiKey; key && !key->empty()) {
            std::string header = "Bearer ";
            header.append(key->begin(), key->end());
            http.setValue(header, "Authorization");
            // Overwrites the local string that held the key before its memory is released.
            crypto::secureWipe(header.data(), header.size());
        }
        return http;
    }
};

namespace {

// One turn's exchange: the request, sent again after a Retry-After that the deadline leaves
// room for, or once more without an optional field the server refused.
struct Exchange : std::enable_shared_from_this<Exchange> {
    // Must be owned by a shared_ptr, because send and retryAfterWaiting call shared_from_this to
    // keep the exchange alive until their callbacks have run.
    std::shared_ptr<ChatCompletionsBackend::Impl> impl;
    ModelRequest request;
    ModelTurnCompletion completion;
    // Set once at creation, so modelDuration also covers waits and earlier attempts.
    dispatch::TimePoint started = dispatch::now();
    // This counter and the flag below are changed without the mutex: a new attempt starts only
    // after the previous answer has been handled, so no two attempts touch them at once.
    int retriesAfterWaiting = 0;
    bool retriedWithoutFields = false;

    // Guards done, task and the completion, which an answer and a cancel may reach from different
    // threads.
    std::mutex mutex;
    bool done = false;
    std::shared_ptr<URLSessionDataTask> task;

    // The single way out of an exchange: the first caller wins and later results are dropped.
    void finish(Result<ModelTurn> turn) {
        ModelTurnCompletion call;
        {
            std::lock_guard lock(mutex);
            if (done) return;
            done = true;
            call = std::move(completion);
            // The exchange holds the task while the task's callback holds the exchange; letting go
            // here breaks that cycle.
            task.reset();
        }
        // Called after the lock is released, so a completion that calls cancel on this exchange
        // does not deadlock.
        call(std::move(turn));
    }

    // Works in any phase. A running task is cancelled, and during a retry wait the done flag set
    // by finish stops the pending resend.
    void cancel() {
        std::shared_ptr<URLSessionDataTask> running;
        {
            std::lock_guard lock(mutex);
            running = task;
        }
        // Cancelled outside the lock, because the task's callback leads to finish, which takes the
        // same mutex.
        if (running) running->cancel();
        finish(makeError(LanguageModelErrorCode::Cancelled, "the request was cancelled"));
    }

    // Encodes the body afresh for each attempt, so fields refused since the last one, by this
    // exchange or another, are already gone.
    void send() {
        std::set<std::string> omitted;
        {
            std::lock_guard lock(impl->mutex);
            omitted = impl->refusedFields;
        }
        auto body = ChatCompletionsBackend::encodeRequestBody(request, impl->configuration.model, omitted);
        if (!body) return finish(std::move(body).error());
        std::set<std::string> sent;
        for (auto field : kOptionalFields) {
            // Finds the fields that really went out by looking for their keys in the finished
            // text. Quotes inside message text are written escaped, so a user who types "top_k":
            // does not produce a match.
            if (body->find("\"" + std::string(field) + "\":") != std::string::npos) sent.insert(std::string(field));
        }
        // The sent set travels with this attempt's callback, so a refusal is judged against what
        // this very request contained.
        auto next = impl->session->dataTask(impl->httpRequest(impl->url, *body, "POST"),
                                            [self = shared_from_this(), sent](DataTaskResult result) { self->answered(std::move(result), sent); });
        {
            std::lock_guard lock(mutex);
            // A cancel may have come while the body was being built; the task is then dropped
            // without being started.
            if (done) return;
            task = next;
        }
        // Started after it is stored, so a cancel that arrives from here on finds the task.
        next->resume();
    }

    // The order matters: transport failures first, since they carry no response, then a refused
    // field, and only then decoding, which would turn that 400 into a final error.
    void answered(DataTaskResult result, const std::set<std::string>& sent) {
        if (!result) return finish(transportError(result.error()));
        const auto& [response, data] = *result;
        if (!retriedWithoutFields) {
            if (auto field = refusedOptionalField(response, data, sent)) {
                // Set before the resend, so a second refusal in the same exchange goes on to
                // decodeResponse and ends as an error instead of looping.
                retriedWithoutFields = true;
                {
                    std::lock_guard lock(impl->mutex);
                    if (*field == "*") {
                        // The server named no field, so all those sent with this request are left
                        // out.
                        impl->refusedFields.insert(sent.begin(), sent.end());
                    } else {
                        impl->refusedFields.insert(*field);
                    }
                }
                backendLog().notice("The model server does not take {}; requests to it leave it out from now on",
                                  {log::Pub(*field == "*" ? std::string("the optional fields") : *field)});
                return send();
            }
        }
        auto turn = ChatCompletionsBackend::decodeResponse(response, data, dispatch::wallNow(), request.responseSchema.has_value());
        // True means a resend is scheduled and the completion is still owed, so the decoded error
        // is discarded and finish must not run.
        if (!turn && retryAfterWaiting(response)) return;
        if (turn) turn->modelDuration = dispatch::now() - started;
        finish(std::move(turn));
    }

    // A rate limit (429), or a server briefly unavailable (503), naming when to come back: the
    // request goes again then, when that is soon and before the run's deadline.
    bool retryAfterWaiting(const URLResponse& response) {
        if (response.statusCode != 429 && response.statusCode != 503) return false;
        if (retriesAfterWaiting >= kMostRetriesAfterWaiting) return false;
        auto header = response.value("Retry-After");
        const Date now = dispatch::wallNow();
        auto until = header ? parseRetryAfter(*header, now) : std::nullopt;
        // Without a readable Retry-After there is no resend; the error goes to the caller.
        if (!until) return false;
        // A date already past gives a negative difference, which is raised to zero: the request
        // goes again at once.
        const auto wait = std::chrono::duration_cast<dispatch::Duration>(
            std::chrono::duration<double>(std::max(0.0, until->secondsSince(now))));
        // With a Retry-After of 5 the request goes again in five seconds; with 30 the caller gets
        // the error straight away, and for a 429 that error carries the time to retry at.
        if (wait > kLongestRetryWait) return false;
        // A wait that would end exactly at the deadline is refused too, as no time would be left
        // for the answer.
        if (request.deadline && dispatch::now() + wait >= *request.deadline) return false;
        ++retriesAfterWaiting;
        backendLog().info("The model server answered HTTP {} and asks to wait; the request goes again then",
                          {log::Pub(response.statusCode)});
        impl->queue->after(wait, [self = shared_from_this()] {
            {
                std::lock_guard lock(self->mutex);
                // The exchange may have been cancelled during the wait, and its completion has
                // then already run.
                if (self->done) return;
            }
            self->send();
        });
        return true;
    }
};

// What complete returns to its caller. It shares ownership of the exchange and adds no destructor
// that cancels, so dropping the handle leaves the request running.
class ExchangeHandle : public ModelRequestHandle {
public:
    explicit ExchangeHandle(std::shared_ptr<Exchange> exchange) : exchange_(std::move(exchange)) {}
    void cancel() override { exchange_->cancel(); }

private:
    std::shared_ptr<Exchange> exchange_;
};

}  // namespace

Result<std::shared_ptr<ChatCompletionsBackend>> ChatCompletionsBackend::make(ChatCompletionsConfiguration configuration) {
    auto unusable = [](std::string why) { return makeError(LanguageModelErrorCode::Unavailable, std::move(why)); };
    // Must come first: the later uses of base and its host without a check rely on the endpoint
    // having passed here.
    if (auto usable = checkEndpoint(configuration.endpoint); !usable) return std::move(usable).error();
    auto base = URL::parse(configuration.endpoint);
    if (configuration.model.empty()) return unusable("no model name is configured");
    if (configuration.apiKey) {
        for (auto byte : *configuration.apiKey) {
            // Accepts visible ASCII only. A space, or the line break left at the end of a key read
            // from a file, is refused here; a line break inside a header value would start a new
            // header line.
            if (byte < 0x21 || byte > 0x7e) return unusable("the API key holds characters a header cannot carry");
        }
    }
    // Trailing slashes are dropped so that endpoints ending in /v1 and /v1/ both lead to
    // /v1/chat/completions.
    std::string text = base->absoluteString();
    while (!text.empty() && text.back() == '/') text.pop_back();
    auto url = URL::parse(text + "/chat/completions");
    if (!url) return unusable("the endpoint is not an http or https URL");
    std::optional<std::string> hostField;
    // The loopback rule applies when a key would go over plain http; without a key any http host
    // is accepted, and https goes through as it is.
    if (configuration.apiKey && !configuration.apiKey->empty() && base->scheme() == "http") {
        auto address = loopbackAddressFor(*base);
        if (!address) return std::move(address).error();
        if (*address != *base->host()) {
            hostField = *base->host() + (base->port() ? ":" + std::to_string(*base->port()) : std::string());
            // The path comes from url and not from base, so it keeps the endpoint's own prefix and
            // the appended /chat/completions.
            std::string pinned = "http://" + *address + (base->port() ? ":" + std::to_string(*base->port()) : std::string()) +
                                 url->percentEncodedPath();
            url = URL::parse(pinned);
            if (!url) return unusable("the endpoint is not an http or https URL");
        }
    }

    URLSessionConfiguration sessionConfiguration = URLSessionConfiguration::ephemeral();
    sessionConfiguration.timeoutIntervalForRequest = configuration.requestTimeout;
    // The time-out bounds the whole request too, not only silence: a server that trickles its
    // answer a byte at a time does not hold a run past it.
    sessionConfiguration.timeoutIntervalForResource = configuration.requestTimeout;
    sessionConfiguration.maximumResponseBytes = configuration.maximumResponseBytes;
    sessionConfiguration.additionalCertificateAuthorityFile = configuration.additionalCertificateAuthorityFile;
    // A redirect is reported, never followed: the request carries the key and a body for this server.
    sessionConfiguration.maximumRedirects = 0;
    // The configuration is moved away here, so everything that reads it has to come before this
    // line.
    auto impl = std::make_shared<Impl>(std::move(configuration), std::move(*url));
    impl->hostField = std::move(hostField);
    impl->session = URLSession::make(sessionConfiguration, dispatch::Queue::makeSerial("com.zantic.outside.ChatCompletionsBackend"));
    return std::shared_ptr<ChatCompletionsBackend>(new ChatCompletionsBackend(std::move(impl)));
}

// Judges the endpoint by its text alone and contacts nothing, so it can also check an address
// before a backend is made. The refusals do not repeat the endpoint, which may hold a secret.
Status ChatCompletionsBackend::checkEndpoint(std::string_view endpoint) {
    auto unusable = [](std::string why) { return makeError(LanguageModelErrorCode::Unavailable, std::move(why)); };
    auto base = URL::parse(endpoint);
    if (!base || (base->scheme() != "http" && base->scheme() != "https") || !base->host() || base->host()->empty()) {
        return unusable("the endpoint is not an http or https URL");
    }
    if (!base->percentEncodedUser().empty() || !base->percentEncodedPassword().empty()) {
        return unusable("the endpoint URL holds credentials; the API key belongs in the secure item store");
    }
    // make appends its path to the endpoint's text; after a query or fragment that path would
    // become part of it instead of the URL's path.
    if (base->percentEncodedQuery() || base->percentEncodedFragment()) {
        return unusable("the endpoint URL has a query or fragment; an API key belongs in the secure item store");
    }
    return {};
}

// Asks the server for its model list and reports the HTTP status, whatever it is: a 401 is a
// successful result here and shows that the server is reachable. Errors come from transport
// failures or the deadline. The answer and the timer race, and the completion gets whichever is
// first.
void ChatCompletionsBackend::checkServer(std::chrono::milliseconds deadline, std::function<void(Result<int>)> completion) {
    struct Check {
        std::mutex mutex;
        std::function<void(Result<int>)> completion;
        std::shared_ptr<URLSessionDataTask> task;
        // The first answer goes to the completion; the task that has not answered by then is
        // cancelled.
        void take(Result<int> answer) {
            std::function<void(Result<int>)> call;
            std::shared_ptr<URLSessionDataTask> running;
            {
                std::lock_guard lock(mutex);
                call = std::move(completion);
                // A moved-from std::function is left in an unspecified state, so it is cleared
                // explicitly; the test for a second caller below depends on it being empty.
                completion = nullptr;
                running = std::move(task);
                task = nullptr;
            }
            if (!call) return;
            // Runs outside the lock, so the completion may take its time or re-enter without
            // blocking the other caller of take.
            call(std::move(answer));
            if (running) running->cancel();
        }
    };
    auto check = std::make_shared<Check>();
    check->completion = std::move(completion);
    std::string text = impl_->url.absoluteString();
    // make ends every URL it accepts with this suffix, also when the host was replaced by an
    // address, so cutting it gives the base back.
    text.resize(text.size() - std::string_view("/chat/completions").size());
    auto models = URL::parse(text + "/models");
    URLRequest request = impl_->httpRequest(*models, {}, "GET");
    // The check's own deadline replaces the configured request time-out.
    request.timeoutInterval = deadline;
    auto task = impl_->session->dataTask(std::move(request), [check](DataTaskResult result) {
        if (!result) {
            check->take(transportError(result.error()));
        } else {
            check->take(result->first.statusCode);
        }
    });
    {
        std::lock_guard lock(check->mutex);
        check->task = task;
    }
    // The timer is not withdrawn when an answer comes first; it fires later, finds no completion
    // and does nothing.
    impl_->queue->after(deadline, [check] { check->take(makeError(LanguageModelErrorCode::TimedOut, "the model server did not answer in time")); });
    task->resume();
}

ChatCompletionsBackend::ChatCompletionsBackend(std::shared_ptr<Impl> impl) : impl_(std::move(impl)) {}
// Exchanges can outlive the backend because they share its Impl, so the session is ended here and
// not left to the last reference.
ChatCompletionsBackend::~ChatCompletionsBackend() { impl_->session->invalidateAndCancel(); }

std::string ChatCompletionsBackend::modelName() const { return impl_->configuration.model; }
// Says nothing about whether the server can be reached; checkServer finds that out.
Availability ChatCompletionsBackend::availability() const { return Availability::available(); }
// With an API key over plain http this may show the resolved loopback address in place of the
// configured name.
const URL& ChatCompletionsBackend::chatCompletionsURL() const { return impl_->url; }

Result<std::string> ChatCompletionsBackend::encodeRequestBody(const ModelRequest& request, std::string_view model,
                                                              const std::set<std::string>& leftOut) {
    // An ordered object writes fields in the order they are set here, so equal requests give equal
    // text.
    ordered body = ordered::object();
    body["model"] = std::string(model);
    ordered messages = ordered::array();
    MessageEncoder encoder{messages};
    for (const auto& entry : request.transcript.entries()) std::visit(encoder, entry);
    body["messages"] = std::move(messages);
    // tool_choice and parallel_tool_calls are set only beside a list of tools.
    if (!request.tools.empty()) {
        ordered tools = ordered::array();
        for (const auto& tool : request.tools) {
            tools.push_back({{"type", "function"},
                             {"function", {{"name", tool.name}, {"description", tool.description}, {"parameters", detail::schemaJSON(tool.parameters)}}}});
        }
        body["tools"] = std::move(tools);
        body["tool_choice"] = std::string(toolChoiceWire(request.options.toolChoice));
        if (!leftOut.contains("parallel_tool_calls")) body["parallel_tool_calls"] = request.parallelToolCalls;
    }
    const auto& o = request.options;
    if (o.temperature) body["temperature"] = *o.temperature;
    if (o.samplingStrategy) {
        switch (o.samplingStrategy->kind) {
            // Greedy sampling is expressed as temperature 0 and, coming after the line that copies
            // the option, replaces it: 0.7 with Greedy is sent as 0.
            case SamplingStrategy::Kind::Greedy: body["temperature"] = 0; break;
            case SamplingStrategy::Kind::TopK:
                // Once the server has refused the field, the request goes without it and the
                // server's own sampling applies.
                if (!leftOut.contains("top_k")) body["top_k"] = o.samplingStrategy->topK;
                break;
            case SamplingStrategy::Kind::TopP:
                if (!leftOut.contains("top_p")) body["top_p"] = o.samplingStrategy->topP;
                break;
        }
    }
    if (o.thoughtBudget != ThoughtBudget::None && !leftOut.contains("reasoning_effort")) body["reasoning_effort"] = std::string(thoughtBudgetName(o.thoughtBudget));
    if (o.maximumResponseTokens) body["max_tokens"] = *o.maximumResponseTokens;
    if (request.responseSchema) {
        body["response_format"] = {{"type", "json_schema"},
                                   {"json_schema", {{"name", schemaName(request.responseSchema->name())},
                                                    {"schema", detail::schemaJSON(*request.responseSchema)}}}};
    }
    // Text that is not valid UTF-8 (from a page, say) is sent with replacement characters.
    std::string text;
    json::Writer writer(text);
    // False leaves the text half written, so it is dropped and the whole body is written again by
    // nlohmann, which can also replace bad bytes in keys.
    if (writeCompact(body, writer)) return text;
    return body.dump(-1, ' ', false, ordered::error_handler_t::replace);
}

// Works from its arguments alone, with the current time passed in, so the same input gives the
// same result. Status codes are settled first; the body is read as a completion only for 200 to
// 299.
Result<ModelTurn> ChatCompletionsBackend::decodeResponse(const URLResponse& response, const Data& body, Date now, bool structured) {
    const int status = response.statusCode;
    if (status == 429) {
        std::optional<Date> retry;
        // The date is resolved against now; if the header is missing or unreadable, the rate-limit
        // error is made without a date.
        if (auto header = response.value("Retry-After")) retry = parseRetryAfter(*header, now);
        Error error = makeRateLimitedError(retry, "the model server asks to wait before the next request");
        error.set(kHTTPStatusKey, Value(static_cast<std::int64_t>(status)));
        return error;
    }
    if (status == 401 || status == 403) {
        return statusError(LanguageModelErrorCode::AuthorizationFailed, status,
                           "the model server refused the credentials (HTTP " + std::to_string(status) + ")");
    }
    if (status < 200 || status > 299) {
        const auto words = serverErrorWords(body);
        // 413 counts as an overflow whatever the body says. The phrases are trusted for 4xx alone,
        // so a 500 that mentions a context size stays a server error.
        if (status == 413 || (status >= 400 && status < 500 && saysContextOverflow(words))) {
            return statusError(LanguageModelErrorCode::ContextLengthExceeded, status, "the conversation no longer fits the model's context");
        }
        if (status >= 400 && status < 500 && saysContentFilter(words)) {
            return statusError(LanguageModelErrorCode::SafetyRejected, status, "the model server refused the text as unsafe");
        }
        return statusError(LanguageModelErrorCode::ServerError, status,
                           "the model server answered HTTP " + std::to_string(status) + describeKind(words));
    }

    DecodeLimits limits;
    limits.maxDepth = kMaximumJSONDepth;
    auto decoded = json::decode(std::string_view(reinterpret_cast<const char*>(body.data()), body.size()), limits);
    if (!decoded) return malformed("is not JSON (" + decoded.error().localizedDescription() + ")");
    const Value* choices = decoded->find("choices");
    // The test for an empty list protects the front() call on the next line.
    if (!choices || !choices->isArray() || choices->asArray()->empty()) return malformed("has no choices");
    // Further choices are ignored.
    const Value& choice = choices->asArray()->front();
    const Value* message = choice.find("message");
    if (!message || !message->isDictionary()) return malformed("has no message");
    std::string finish;
    if (const Value* f = choice.find("finish_reason"); f && f->isString()) finish = *f->asString();

    ModelTurn turn;
    if (const Value* usage = decoded->find("usage"); usage && usage->isDictionary()) {
        // A count that is not an integer is taken as 0; usage figures never make an answer fail.
        if (const Value* p = usage->find("prompt_tokens")) turn.usage.promptTokens = p->asInt64().value_or(0);
        if (const Value* c = usage->find("completion_tokens")) turn.usage.completionTokens = c->asInt64().value_or(0);
    }
    // Refusal and filter are tested before the content, so partial text sent along with them is
    // not returned as an answer.
    if (const Value* refusal = message->find("refusal"); refusal && refusal->isString() && !refusal->asString()->empty()) {
        return makeError(LanguageModelErrorCode::SafetyRejected, "the model refused to answer");
    }
    if (finish == "content_filter") return makeError(LanguageModelErrorCode::SafetyRejected, "the model server's content filter stopped the answer");

    if (const Value* content = message->find("content")) {
        if (const auto* s = content->asString()) {
            turn.text = *s;
        } else if (const auto* parts = content->asArray()) {
            // Joins the text parts in order with nothing between them: "Hel" and "lo" give
            // "Hello". Parts without text are skipped.
            for (const auto& part : *parts) {
                const Value* text = part.find("text");
                if (text && text->isString()) turn.text += *text->asString();
            }
        } else if (!content->isNull()) {
            return malformed("has a message content that is not text");
        }
    }
    if (const Value* calls = message->find("tool_calls"); calls && !calls->isNull()) {
        if (!calls->isArray()) return malformed("has tool calls that are not a list");
        std::size_t index = 0;
        for (const auto& call : *calls->asArray()) {
            // Counts from 1, for the error texts and for ids made up below.
            ++index;
            const std::string which = "tool call " + std::to_string(index);
            const Value* function = call.find("function");
            if (!function || !function->isDictionary()) return malformed("has a " + which + " without a function");
            const Value* name = function->find("name");
            if (!name || !name->isString() || name->asString()->empty()) return malformed("has a " + which + " without a function name");
            ToolCall parsed;
            parsed.toolName = *name->asString();
            if (const Value* id = call.find("id"); id && id->isString() && !id->asString()->empty()) {
                parsed.id = *id->asString();
            } else {
                // The tool's output is tied to its call by id, so a call without one gets its
                // position: the second becomes call_2.
                parsed.id = "call_" + std::to_string(index);
            }
            const Value* arguments = function->find("arguments");
            if (!arguments || arguments->isNull()) {
                // A tool without parameters may come with no arguments; an empty object keeps the
                // field valid JSON.
                parsed.arguments = "{}";
            } else if (const auto* text = arguments->asString()) {
                parsed.arguments = *text;  // checked by the session, which tells the model what is wrong
            } else if (auto encoded = json::encode(*arguments)) {
                // Some servers send the arguments as an object rather than as text; it is encoded
                // so that ToolCall holds JSON text either way.
                parsed.arguments = *encoded;
            } else {
                return malformed("has " + which + " with arguments that are not JSON");
            }
            turn.toolCalls.push_back(std::move(parsed));
        }
    }
    // Text that ran into the token limit is an error even though part of it arrived. A turn with
    // tool calls is passed on despite the limit.
    if (turn.toolCalls.empty() && finish == "length") {
        return makeError(LanguageModelErrorCode::MaximumTokensReached, "the answer was cut off at the token limit");
    }
    // A turn that calls tools is not the final answer yet, so its text is not held to the schema's
    // form.
    if (structured && turn.toolCalls.empty()) {
        auto content = GeneratedContent::fromJSON(turn.text);
        if (!content) {
            Error error = malformed("is not the structured answer asked for (" + content.error().localizedDescription() + ")");
            error.setUnderlyingError(content.error());
            return error;
        }
        // The text stays in the turn as well, beside the parsed content.
        turn.content = std::move(*content);
    }
    return turn;
}

std::shared_ptr<ModelRequestHandle> ChatCompletionsBackend::complete(ModelRequest request, ModelTurnCompletion completion) {
    auto exchange = std::make_shared<Exchange>();
    exchange->impl = impl_;
    exchange->request = std::move(request);
    exchange->completion = std::move(completion);
    // The exchange is complete before this call: send reads the request and needs the shared
    // ownership that make_shared set up. The handle below can cancel it from then on.
    exchange->send();
    return std::make_shared<ExchangeHandle>(std::move(exchange));
}

}  // namespace outside::lm
