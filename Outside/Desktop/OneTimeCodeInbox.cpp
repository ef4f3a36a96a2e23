#include "Outside/Desktop/OneTimeCodeInbox.h"

#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <mutex>

#include "Outside/Base/Coding.h"
#include "Outside/Base/CodingSupport.h"
#include "Outside/Base/FileSystem.h"
#include "Outside/Base/OwnedFd.h"
#include "Outside/Base/POSIXError.h"
#include "Outside/Base/URL.h"
#include "Outside/Base/UUID.h"
#include "Outside/Dispatch/Subject.h"
#include "Outside/Dispatch/Timer.h"
#include "Outside/Log/Log.h"

namespace outside::desktop {

namespace {

const log::Handle& inboxLog() {
    static const log::Handle handle("com.zantic.Outside", "OneTimeCodeInbox");
    return handle;
}

constexpr std::size_t kMaximumFileSize = 4u << 20;
constexpr std::size_t kMaximumCodeLength = 32;

// ASCII only, whatever the locale: a code is never anything else (no control character, no
// byte of a longer character).
bool isDigit(char c) { return c >= '0' && c <= '9'; }
bool isLetterOrDigit(char c) { return isDigit(c) || (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z'); }
bool isCodeCharacter(char c) { return isLetterOrDigit(c) || c == '-'; }

// A whole code: 1 to kMaximumCodeLength code characters.
bool isCode(std::string_view code) {
    return !code.empty() && code.size() <= kMaximumCodeLength && std::all_of(code.begin(), code.end(), isCodeCharacter);
}

// Why `text` from outside cannot be taken as text, or nothing when it can.
std::optional<std::string_view> notText(std::string_view text) {
    if (text.find('\0') != std::string_view::npos) return "holds a NUL byte";
    if (!coding::isValidUTF8(text)) return "is not UTF-8 text";
    return std::nullopt;
}

Error inboxError(std::int64_t code, std::string description) {
    return Error::withDescription("com.zantic.outside.OneTimeCodeInbox", code, std::move(description));
}

std::vector<std::string_view> words(std::string_view line) {
    std::vector<std::string_view> out;
    std::size_t i = 0;
    while (i < line.size()) {
        while (i < line.size() && (line[i] == ' ' || line[i] == '\t' || line[i] == '\r')) ++i;
        std::size_t start = i;
        while (i < line.size() && line[i] != ' ' && line[i] != '\t' && line[i] != '\r') ++i;
        if (i > start) out.push_back(line.substr(start, i - start));
    }
    return out;
}

std::optional<std::string> boundHost(std::string_view word) {
    if (word.size() < 2 || word[0] != '@') return std::nullopt;
    std::string_view host = word.substr(1);
    // A bound domain is a bare host name: nothing that could carry a path, port or user.
    for (char c : host) {
        if (!(isLetterOrDigit(c) || c == '.' || c == '-')) return std::nullopt;
    }
    auto normalised = normalisedHost(host);
    if (!normalised || normalised->empty() || isIPAddress(*normalised)) return std::nullopt;
    return normalised;
}

std::optional<std::string> boundCode(std::string_view word) {
    if (word.empty() || word[0] != '#' || !isCode(word.substr(1))) return std::nullopt;
    return std::string(word.substr(1));
}

// The first run of 4 to 10 digits standing alone (not part of a longer word or number).
std::optional<std::string> looseCode(std::string_view text) {
    std::size_t i = 0;
    while (i < text.size()) {
        if (!isDigit(text[i])) {
            ++i;
            continue;
        }
        std::size_t start = i;
        while (i < text.size() && isDigit(text[i])) ++i;
        auto digitAt = [&](std::size_t k) { return k < text.size() && isDigit(text[k]); };
        // Part of a longer word, or a piece of a hyphenated number such as a phone number.
        const bool joinedBefore =
            start > 0 && (isLetterOrDigit(text[start - 1]) || (text[start - 1] == '-' && start > 1 && digitAt(start - 2)));
        const bool joinedAfter = i < text.size() && (isLetterOrDigit(text[i]) || (text[i] == '-' && digitAt(i + 1)));
        const bool standsAlone = !joinedBefore && !joinedAfter;
        if (standsAlone && i - start >= 4 && i - start <= 10) return std::string(text.substr(start, i - start));
    }
    return std::nullopt;
}

Value::Array arrayAt(const Value& state, std::string_view key) {
    const Value* v = state.find(key);
    return v && v->asArray() ? *v->asArray() : Value::Array{};
}

}  // namespace

std::optional<DetectedMessageCode> detectOneTimeCodeInMessage(std::string_view text) {
    if (text.size() > OneTimeCodeInbox::kMaximumMessageLength) return std::nullopt;
    // The origin-bound form is the message's last non-empty line.
    std::string_view rest = text;
    while (!rest.empty() && (rest.back() == '\n' || rest.back() == '\r' || rest.back() == ' ')) rest.remove_suffix(1);
    const auto lineStart = rest.rfind('\n');
    const std::string_view lastLine = lineStart == std::string_view::npos ? rest : rest.substr(lineStart + 1);
    const auto parts = words(lastLine);
    if (parts.size() == 2 || parts.size() == 3) {
        auto domain = boundHost(parts[0]);
        auto code = boundCode(parts[1]);
        std::optional<std::string> embedded;
        if (parts.size() == 3) embedded = boundHost(parts[2]);
        if (domain && code && (parts.size() == 2 || embedded)) {
            return DetectedMessageCode{std::move(*code), std::move(domain), std::move(embedded)};
        }
    }
    if (auto code = looseCode(text)) return DetectedMessageCode{std::move(*code), std::nullopt, std::nullopt};
    return std::nullopt;
}

struct OneTimeCodeInbox::Impl {
    std::filesystem::path directory;
    std::filesystem::path file;
    std::filesystem::path lockFile;
    dispatch::QueuePtr queue;
    Subject<void> changed;
    std::shared_ptr<dispatch::Timer> pollTimer;
    std::mutex mutex;  // guards lastSeen
    // Change time and size of the file as this inbox last saw it.
    std::pair<std::int64_t, std::int64_t> lastSeen{-1, -1};

    std::pair<std::int64_t, std::int64_t> fileStamp() const {
        struct stat st {};
        if (::stat(file.c_str(), &st) != 0) return {0, 0};
        return {static_cast<std::int64_t>(st.st_mtim.tv_sec) * 1000000000 + st.st_mtim.tv_nsec,
                static_cast<std::int64_t>(st.st_size) ^ static_cast<std::int64_t>(st.st_ino)};
    }

    Value read() const {
        auto bytes = readFile(file, kMaximumFileSize);
        if (!bytes) return Value(Value::Dictionary{});
        auto value = plist::decode(*bytes);
        if (!value || !value->isDictionary()) {
            inboxLog().error("The one-time-code inbox {} is damaged; reading it as empty", {log::Pub(file.string())});
            return Value(Value::Dictionary{});
        }
        return std::move(*value);
    }

    // Read-modify-write under the inbox lock, so deliveries from several processes never
    // lose each other.
    Status change(const std::function<void(Value&)>& mutate) {
        OwnedFd lock(::open(lockFile.c_str(), O_RDWR | O_CREAT | O_CLOEXEC | O_NOFOLLOW, 0600));
        if (!lock.valid()) return posixError(errno, "open one-time-code inbox lock");
        if (::flock(lock.get(), LOCK_EX) != 0) return posixError(errno, "lock one-time-code inbox");
        Value state = read();
        mutate(state);
        const double cutoff = dispatch::wallNow().secondsSinceReferenceDate - static_cast<double>(kRetention.count());
        for (const char* key : {"messages", "mail"}) {
            Value::Array kept;
            for (auto& entry : arrayAt(state, key)) {
                auto ts = entry.find("timestamp") ? entry.find("timestamp")->asDate() : std::nullopt;
                if (ts && ts->secondsSinceReferenceDate >= cutoff) kept.push_back(entry);
            }
            state[key] = Value(std::move(kept));
        }
        auto bytes = plist::encode(state, plist::Format::Binary);
        if (!bytes) return bytes.error();
        auto written = writeFileAtomically(file, *bytes);
        if (!written) return written;
        {
            std::lock_guard guard(mutex);
            lastSeen = fileStamp();
        }
        changed.send();
        return {};
    }

    void poll() {
        auto stamp = fileStamp();
        bool differs = false;
        {
            std::lock_guard guard(mutex);
            differs = stamp != lastSeen;
            lastSeen = stamp;
        }
        if (differs) changed.send();
    }
};

OneTimeCodeInbox::OneTimeCodeInbox(std::unique_ptr<Impl> impl) : impl_(std::move(impl)) {}

OneTimeCodeInbox::~OneTimeCodeInbox() {
    if (impl_->pollTimer) impl_->pollTimer->cancel();
}

std::shared_ptr<OneTimeCodeInbox> OneTimeCodeInbox::shared() {
    static std::mutex mutex;
    static std::weak_ptr<OneTimeCodeInbox> current;
    std::lock_guard guard(mutex);
    if (auto inbox = current.lock()) return inbox;
    auto opened = open(Options{});
    if (!opened) {
        inboxLog().error("Could not open the one-time-code inbox: {}", {log::Pub(opened.error().debugDescription())});
        return nullptr;
    }
    current = *opened;
    return *opened;
}

Result<std::shared_ptr<OneTimeCodeInbox>> OneTimeCodeInbox::open(Options options) {
    auto impl = std::make_unique<Impl>();
    impl->directory = options.directory.empty() ? xdg::dataHome() / "lumora" / "OneTimeCodes" : options.directory;
    if (auto made = createDirectories(impl->directory); !made) return made.error();
    impl->file = impl->directory / "inbox.plist";
    impl->lockFile = impl->directory / "inbox.lock";
    impl->queue = dispatch::Queue::makeSerial("com.zantic.Outside.OneTimeCodeInbox");
    impl->lastSeen = impl->fileStamp();
    std::shared_ptr<OneTimeCodeInbox> inbox(new OneTimeCodeInbox(std::move(impl)));
    if (options.pollInterval.count() > 0) {
        std::weak_ptr<OneTimeCodeInbox> weak = inbox;
        inbox->impl_->pollTimer = dispatch::Timer::make(inbox->impl_->queue, options.pollInterval, true, [weak] {
            if (auto strong = weak.lock()) strong->impl_->poll();
        });
    }
    return inbox;
}

Result<std::string> OneTimeCodeInbox::deliverMessage(std::string_view text, std::string_view handle, Date received) {
    if (auto why = notText(text)) return inboxError(3, "The message " + std::string(*why));
    if (text.size() > kMaximumMessageLength)
        return inboxError(4, "The message is longer than " + std::to_string(kMaximumMessageLength) + " bytes");
    auto detected = detectOneTimeCodeInMessage(text);
    if (!detected) return inboxError(1, "The message holds no verification code");
    std::string guid = UUID::random().uuidString();
    Value::Dictionary entry{{"GUID", Value(guid)},
                            {"code", Value(detected->code)},
                            {"handle", Value(std::string(handle))},
                            {"timestamp", Value(received)},
                            {"consumed", Value(false)}};
    if (detected->boundDomain) entry["domain"] = Value(*detected->boundDomain);
    if (detected->embeddedDomain) entry["embeddedDomain"] = Value(*detected->embeddedDomain);
    auto status = impl_->change([&](Value& state) {
        auto list = arrayAt(state, "messages");
        list.push_back(Value(entry));
        state["messages"] = Value(std::move(list));
    });
    if (!status) return status.error();
    return guid;
}

Result<std::int64_t> OneTimeCodeInbox::deliverMail(std::string_view code, Date received) {
    if (auto why = notText(code)) return inboxError(3, "The mail code " + std::string(*why));
    if (!isCode(code)) return inboxError(2, "A mail code is 1 to 32 letters, digits or hyphens");
    std::int64_t id = 0;
    auto status = impl_->change([&](Value& state) {
        const Value* next = state.find("nextMailID");
        id = next && next->asInt64() ? *next->asInt64() : 1;
        state["nextMailID"] = Value(id + 1);
        auto list = arrayAt(state, "mail");
        list.push_back(Value(Value::Dictionary{{"messageID", Value(id)},
                                               {"code", Value(std::string(code))},
                                               {"timestamp", Value(received)},
                                               {"filled", Value(false)}}));
        state["mail"] = Value(std::move(list));
    });
    if (!status) return status.error();
    return id;
}

std::vector<Value::Dictionary> OneTimeCodeInbox::currentMessageCodes() const {
    namespace k = messages_code_key;
    std::vector<std::pair<Date, Value::Dictionary>> found;
    for (auto& entry : arrayAt(impl_->read(), "messages")) {
        auto consumed = entry.find("consumed") ? entry.find("consumed")->asBool() : std::nullopt;
        const std::string* code = entry.find("code") ? entry.find("code")->asString() : nullptr;
        auto ts = entry.find("timestamp") ? entry.find("timestamp")->asDate() : std::nullopt;
        // What the file holds is checked as a delivery is: it may predate these checks.
        if (consumed.value_or(true) || !code || !isCode(*code) || !ts) continue;
        Value::Dictionary d{{std::string(k::code), Value(*code)},
                            {std::string(k::displayCode), Value(*code)},
                            {std::string(k::timestamp), Value(*ts)}};
        for (auto [from, to] : {std::pair{"GUID", k::GUID}, std::pair{"handle", k::handle},
                                std::pair{"domain", k::domain}, std::pair{"embeddedDomain", k::embeddedDomain}}) {
            if (const Value* v = entry.find(from); v && v->asString()) d[std::string(to)] = *v;
        }
        if (d.count(std::string(k::domain))) {
            d[std::string(k::machineReadableCode)] = Value(*code);
            d[std::string(k::domainStrictMatch)] = Value(false);
        }
        found.emplace_back(*ts, std::move(d));
    }
    std::stable_sort(found.begin(), found.end(), [](auto& a, auto& b) { return a.first > b.first; });
    std::vector<Value::Dictionary> out;
    for (auto& [ts, d] : found) out.push_back(std::move(d));
    return out;
}

std::optional<OneTimeCodeInbox::MailCode> OneTimeCodeInbox::newestUnfilledMailCode() const {
    std::optional<MailCode> newest;
    for (auto& entry : arrayAt(impl_->read(), "mail")) {
        auto filled = entry.find("filled") ? entry.find("filled")->asBool() : std::nullopt;
        const std::string* code = entry.find("code") ? entry.find("code")->asString() : nullptr;
        auto ts = entry.find("timestamp") ? entry.find("timestamp")->asDate() : std::nullopt;
        auto id = entry.find("messageID") ? entry.find("messageID")->asInt64() : std::nullopt;
        if (filled.value_or(true) || !code || !isCode(*code) || !ts || !id) continue;
        if (!newest || *ts >= newest->timestamp) newest = MailCode{*code, *ts, *id};
    }
    return newest;
}

void OneTimeCodeInbox::consumeMessageCode(std::string_view GUID) {
    auto status = impl_->change([&](Value& state) {
        auto list = arrayAt(state, "messages");
        for (auto& entry : list) {
            const Value* g = entry.find("GUID");
            if (g && g->asString() && *g->asString() == GUID) entry["consumed"] = Value(true);
        }
        state["messages"] = Value(std::move(list));
    });
    if (!status) inboxLog().error("Could not record a consumed code: {}", {log::Pub(status.error().debugDescription())});
}

void OneTimeCodeInbox::markMailCodeFilled(std::int64_t messageID) {
    auto status = impl_->change([&](Value& state) {
        auto list = arrayAt(state, "mail");
        for (auto& entry : list) {
            const Value* id = entry.find("messageID");
            if (id && id->asInt64() == messageID) entry["filled"] = Value(true);
        }
        state["mail"] = Value(std::move(list));
    });
    if (!status) inboxLog().error("Could not record a filled code: {}", {log::Pub(status.error().debugDescription())});
}

bool OneTimeCodeInbox::autoDeletionEnabled() const {
    const Value state = impl_->read();
    const Value* v = state.find("autoDeletion");
    return v && v->asBool().value_or(false);
}

void OneTimeCodeInbox::setAutoDeletionEnabled(bool enabled) {
    auto status = impl_->change([&](Value& state) { state["autoDeletion"] = Value(enabled); });
    if (!status) inboxLog().error("Could not store the auto-deletion preference: {}", {log::Pub(status.error().debugDescription())});
}

Subscription OneTimeCodeInbox::observe(std::function<void()> observer) {
    return impl_->changed.subscribe(std::move(observer), impl_->queue);
}

const dispatch::QueuePtr& OneTimeCodeInbox::queue() const { return impl_->queue; }

}  // namespace outside::desktop
