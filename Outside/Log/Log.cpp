#include "Outside/Log/Log.h"
#include "Outside/Log/Enabled.h"
#include "Outside/Log/Unconditional.h"

#include <atomic>
#include <charconv>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <ctime>
#include <iostream>
#include <memory>
#include <mutex>
#include <set>
#include <streambuf>
#include <string>
#include <thread>
#include <utility>

#include <dlfcn.h>
#include <errno.h>
#include <openssl/evp.h>
#include <openssl/rand.h>
#include <sys/stat.h>
#include <syslog.h>
#include <unistd.h>
#include <systemd/sd-journal.h>

namespace outside::log {

namespace {

bool envFlag(const char* name) {
    const char* value = std::getenv(name);
    return value && std::string_view(value) == "1";
}

// Process-wide switches, read from the environment once, changeable by the setters.
struct Settings {
    std::atomic<bool> privateLogging{envFlag("LUMORA_LOG_PRIVATE")};
    std::atomic<bool> debugLogging{envFlag("LUMORA_LOG_DEBUG")};
    std::atomic<bool> signposts{[] {
        const char* value = std::getenv("LUMORA_LOG_SIGNPOSTS");
        return !(value && std::string_view(value) == "0");
    }()};
    std::atomic<unsigned> levelsOff{0};  // one bit per level other than debug
    // Checked once: a process that starts without journald keeps writing to standard error.
    const bool journal = ::access("/run/systemd/journal/socket", F_OK) == 0;
    // The null device's number, to know standard error pointed there (0: no such device).
    const dev_t nullDevice = [] {
        struct stat null {};
        return ::stat("/dev/null", &null) == 0 && S_ISCHR(null.st_mode) ? null.st_rdev : dev_t{0};
    }();

    std::mutex sinkMutex;
    std::shared_ptr<const Sink> sink;  // null: journald or standard error
    std::atomic<bool> hasSink{false};  // whether `sink` is set, read without the lock

    std::mutex stderrMutex;  // one record per line, never interleaved
};

Settings& settings() {
    static Settings* s = new Settings;  // used by logging from static destructors too
    return *s;
}

// A random salt per process: hashes correlate within one run's log but cannot be looked up
// in a table built elsewhere.
const unsigned char* salt() {
    static unsigned char bytes[16];
    static std::once_flag once;
    std::call_once(once, [] {
        if (RAND_bytes(bytes, sizeof bytes) != 1) {
            // Falls back to something unpredictable enough to keep values from being guessed
            // by a precomputed table; correlation within the process still works.
            auto seed = std::chrono::steady_clock::now().time_since_epoch().count() ^ ::getpid();
            for (std::size_t i = 0; i < sizeof bytes; ++i) bytes[i] = static_cast<unsigned char>(seed >> (8 * (i % 8)));
        }
    });
    return bytes;
}

std::string hashed(const std::string& text) {
    unsigned char digest[EVP_MAX_MD_SIZE];
    unsigned int length = 0;
    EVP_MD_CTX* ctx = EVP_MD_CTX_new();
    bool ok = ctx && EVP_DigestInit_ex(ctx, EVP_sha256(), nullptr) == 1 &&
              EVP_DigestUpdate(ctx, salt(), 16) == 1 && EVP_DigestUpdate(ctx, text.data(), text.size()) == 1 &&
              EVP_DigestFinal_ex(ctx, digest, &length) == 1;
    EVP_MD_CTX_free(ctx);
    if (!ok || length < 4) return "<hash:?>";
    static const char kHex[] = "0123456789abcdef";
    std::string out = "<hash:";
    for (unsigned int i = 0; i < 4; ++i) {
        out += kHex[digest[i] >> 4];
        out += kHex[digest[i] & 0xf];
    }
    out += '>';
    return out;
}

void appendRedacted(std::string& out, const Arg& arg) {
    switch (arg.privacy) {
    case Privacy::Public:
        out += arg.text;
        return;
    case Privacy::Private:
        out += privateLoggingEnabled() ? std::string_view(arg.text) : std::string_view("<private>");
        return;
    case Privacy::SensitiveHash:
        // Always a hash, even with private logging on: these values are only ever correlated.
        out += hashed(arg.text);
        return;
    }
    out += "<private>";
}

const char* levelName(Level level) {
    switch (level) {
    case Level::Default: return "default";
    case Level::Info: return "info";
    case Level::Debug: return "debug";
    case Level::Error: return "error";
    case Level::Fault: return "fault";
    }
    return "default";
}

int syslogPriority(Level level) {
    switch (level) {
    case Level::Default: return LOG_NOTICE;
    case Level::Info: return LOG_INFO;
    case Level::Debug: return LOG_DEBUG;
    case Level::Error: return LOG_ERR;
    case Level::Fault: return LOG_CRIT;
    }
    return LOG_NOTICE;
}

// The record's time as the line starts with it, appended to `out`. The text up to the seconds
// is made once per second (per thread) and kept; only the milliseconds are written each time.
void appendTimestamp(std::string& out) {
    using namespace std::chrono;
    auto since = system_clock::now().time_since_epoch();
    auto secs = static_cast<std::time_t>(duration_cast<seconds>(since).count());
    auto millis = static_cast<int>(duration_cast<milliseconds>(since).count() % 1000);
    thread_local std::time_t keptSecond = -1;
    thread_local char kept[80];
    thread_local int keptLength = 0;
    if (secs != keptSecond || keptLength <= 0) {
        std::tm tm{};
        gmtime_r(&secs, &tm);
        keptLength = std::snprintf(kept, sizeof kept, "%04d-%02d-%02dT%02d:%02d:%02d.", tm.tm_year + 1900, tm.tm_mon + 1, tm.tm_mday,
                                   tm.tm_hour, tm.tm_min, tm.tm_sec);
        keptSecond = keptLength > 0 && keptLength < static_cast<int>(sizeof kept) ? secs : -1;
        if (keptSecond == -1) keptLength = 0;
    }
    out.append(kept, static_cast<std::size_t>(keptLength));
    out += static_cast<char>('0' + millis / 100);
    out += static_cast<char>('0' + millis / 10 % 10);
    out += static_cast<char>('0' + millis % 10);
    out += 'Z';
}

// A record is one line on standard error: line breaks inside it are escaped so that a value
// cannot forge a record of its own.
void appendEscaped(std::string& out, std::string_view text) {
    // One pass over the characters (find_first_of asks memchr about each one).
    std::size_t from = 0;
    for (std::size_t at = 0; at < text.size(); ++at) {
        const char c = text[at];
        if (c != '\n' && c != '\r') continue;
        out.append(text.substr(from, at - from));
        out += c == '\n' ? "\\n" : "\\r";
        from = at + 1;
    }
    out.append(text.substr(from));
}

// A signpost as the writers take it.
struct SignpostParts {
    SignpostType type;
    std::uint64_t identifier;
    std::string_view name;
};

const char* signpostTypeName(SignpostType type) {
    switch (type) {
    case SignpostType::event: return "event";
    case SignpostType::intervalBegin: return "begin";
    case SignpostType::intervalEnd: return "end";
    case SignpostType::none: break;
    }
    return "";
}

std::string hexIdentifier(std::uint64_t identifier) {
    char text[24];
    std::snprintf(text, sizeof text, "0x%llx", static_cast<unsigned long long>(identifier));
    return text;
}

void writeToStderr(std::string_view subsystem, std::string_view category, Level level, std::string_view message, const Activity* activity,
                   const SignpostParts* signpost = nullptr) {
    std::string line;
    line.reserve(40 + subsystem.size() + category.size() + message.size() + (activity ? 32 + activity->name().size() : 0));
    appendTimestamp(line);
    line += ' ';
    appendEscaped(line, subsystem);
    line += '[';
    appendEscaped(line, category);
    line += "] ";
    line += levelName(level);
    if (activity) {
        line += " (activity ";
        line += std::to_string(activity->identifier());
        line += ' ';
        appendEscaped(line, activity->name());
        line += ')';
    }
    if (signpost) {
        line += " (signpost ";
        line += signpostTypeName(signpost->type);
        line += ' ';
        appendEscaped(line, signpost->name);
        line += ' ';
        line += hexIdentifier(signpost->identifier);
        line += ')';
    }
    line += ": ";
    appendEscaped(line, message);
    line += '\n';
    std::lock_guard lock(settings().stderrMutex);
    std::fwrite(line.data(), 1, line.size(), stderr);
    std::fflush(stderr);
}

namespace {

// std::cerr's buffer once lines are kept whole: a line is written when it ends, or when the
// stream is flushed.
class WholeLineBuffer final : public std::streambuf {
protected:
    int_type overflow(int_type ch) override {
        if (traits_type::eq_int_type(ch, traits_type::eof())) return traits_type::not_eof(ch);
        const char c = traits_type::to_char_type(ch);
        xsputn(&c, 1);
        return ch;
    }
    std::streamsize xsputn(const char* text, std::streamsize count) override {
        std::lock_guard lock(mutex_);
        pending_.append(text, static_cast<std::size_t>(count));
        if (const auto end = pending_.rfind('\n'); end != std::string::npos) {
            write(std::string_view(pending_).substr(0, end + 1));
            pending_.erase(0, end + 1);
        }
        return count;
    }
    int sync() override {
        std::lock_guard lock(mutex_);
        write(pending_);
        pending_.clear();
        return 0;
    }

private:
    static void write(std::string_view text) {
        if (text.empty()) return;
        std::lock_guard lock(settings().stderrMutex);
        std::fwrite(text.data(), 1, text.size(), stderr);
        std::fflush(stderr);
    }

    std::mutex mutex_;
    std::string pending_;
};

}  // namespace


// The journal's entry point, loaded with libsystemd on the first record written there: a short
// run often logs nothing, and libsystemd brings six libraries of its own that every start would
// otherwise load and relocate. Null when libsystemd cannot be loaded.
decltype(&sd_journal_send_with_location) journalSend() {
    static const auto send = [] {
        // Kept loaded for the life of the process.
        void* library = ::dlopen("libsystemd.so.0", RTLD_NOW | RTLD_LOCAL);
        void* entry = library ? ::dlsym(library, "sd_journal_send_with_location") : nullptr;
        return reinterpret_cast<decltype(&sd_journal_send_with_location)>(entry);
    }();
    return send;
}

void writeToJournal(const std::string& subsystem, const std::string& category, Level level, const std::string& message,
                    const Activity* activity, const SignpostParts* signpost = nullptr) {
    const auto send = journalSend();
    if (send == nullptr) return writeToStderr(subsystem, category, level, message, activity, signpost);
    if (signpost) {
        const std::string name(signpost->name), identifier = hexIdentifier(signpost->identifier);
        send("CODE_FILE=" __FILE__, "CODE_LINE=" _SD_STRINGIFY(__LINE__), __func__, "MESSAGE=%s", message.c_str(),
             "PRIORITY=%d", syslogPriority(level), "SYSLOG_IDENTIFIER=%s", program_invocation_short_name,
             "SUBSYSTEM=%s", subsystem.c_str(), "CATEGORY=%s", category.c_str(), "SIGNPOST_TYPE=%s", signpostTypeName(signpost->type),
             "SIGNPOST_NAME=%s", name.c_str(), "SIGNPOST_ID=%s", identifier.c_str(), "ACTIVITY_ID=%llu",
             static_cast<unsigned long long>(activity ? activity->identifier() : 0), nullptr);
        return;
    }
    if (!activity) {
        send("CODE_FILE=" __FILE__, "CODE_LINE=" _SD_STRINGIFY(__LINE__), __func__, "MESSAGE=%s", message.c_str(),
             "PRIORITY=%d", syslogPriority(level), "SYSLOG_IDENTIFIER=%s", program_invocation_short_name,
             "SUBSYSTEM=%s", subsystem.c_str(), "CATEGORY=%s", category.c_str(), nullptr);
        return;
    }
    send("CODE_FILE=" __FILE__, "CODE_LINE=" _SD_STRINGIFY(__LINE__), __func__, "MESSAGE=%s", message.c_str(),
         "PRIORITY=%d", syslogPriority(level), "SYSLOG_IDENTIFIER=%s", program_invocation_short_name,
         "SUBSYSTEM=%s", subsystem.c_str(), "CATEGORY=%s", category.c_str(), "ACTIVITY_ID=%llu",
         static_cast<unsigned long long>(activity->identifier()), "ACTIVITY=%s", activity->name().c_str(), "PARENT_ACTIVITY_ID=%llu",
         static_cast<unsigned long long>(activity->parentIdentifier()), nullptr);
}

// The activity current on this thread (innermost run()).
thread_local const Activity* currentActivity = nullptr;
// Calls of the test sink running on this thread (a sink that logs is inside one).
thread_local int sinkCallsOnThisThread = 0;
// Set while logUnconditionally writes its record on this thread: the level switches and the
// terminal's filter do not hold it back.
thread_local bool unconditionalOnThisThread = false;

}  // namespace

Activity::Activity(std::string name) : name_(std::make_shared<const std::string>(std::move(name))) {
    static std::atomic<std::uint64_t> next{1};
    identifier_ = next.fetch_add(1, std::memory_order_relaxed);
}

Activity::Activity(std::string name, const std::optional<Activity>& parent) : Activity(std::move(name)) {
    if (parent) parentIdentifier_ = parent->identifier();
}

void Activity::run(const std::function<void()>& work) const {
    // A copy of its own: the work may replace or destroy the object it was started from.
    const Activity running = *this;
    struct Restore {
        const Activity* previous;
        ~Restore() { currentActivity = previous; }
    } restore{currentActivity};
    currentActivity = &running;
    work();
}

std::optional<Activity> Activity::current() {
    if (currentActivity == nullptr) return std::nullopt;
    return *currentActivity;
}

std::string toLogText(std::string_view s) { return std::string(s); }
std::string toLogText(const char* s) { return s ? std::string(s) : std::string("(null)"); }
std::string toLogText(const std::string& s) { return s; }
std::string toLogText(bool b) { return b ? "true" : "false"; }

std::string toLogText(double d) {
    char buf[64];
    auto [end, ec] = std::to_chars(buf, buf + sizeof buf, d);
    return ec == std::errc() ? std::string(buf, end) : std::string("nan");
}

std::string render(std::string_view format, std::initializer_list<Arg> args) {
    std::string out;
    out.reserve(format.size() + 16 * args.size());
    auto next = args.begin();
    std::size_t pos = 0;
    while (pos < format.size()) {
        auto found = format.find("{}", pos);
        if (found == std::string_view::npos) {
            out.append(format.substr(pos));
            break;
        }
        out.append(format.substr(pos, found - pos));
        // A placeholder without an argument stays visible as "{}" so the fault shows.
        if (next != args.end()) {
            appendRedacted(out, *next++);
        } else {
            out += "{}";
        }
        pos = found + 2;
    }
    // Arguments without a placeholder are kept (redacted like the rest) rather than lost.
    if (next != args.end()) {
        out += " [";
        for (bool first = true; next != args.end(); ++next, first = false) {
            if (!first) out += ", ";
            appendRedacted(out, *next);
        }
        out += ']';
    }
    return out;
}

namespace {

// Every name a handle was made with, kept until the process ends (never destroyed, so a record
// written during exit still reads its names). A program names a few dozen.
const std::string* internedName(std::string name) {
    static std::mutex mutex;
    static auto* names = new std::set<std::string, std::less<>>();
    std::lock_guard lock(mutex);
    return &*names->insert(std::move(name)).first;
}

}  // namespace

Handle::Handle(std::string subsystem, std::string category)
    : subsystem_(internedName(std::move(subsystem))), category_(internedName(std::move(category))) {}

namespace {

unsigned levelBit(Level level) { return 1u << static_cast<unsigned>(level); }

bool levelEnabled(const Settings& s, Level level) {
    if (level == Level::Debug) return s.debugLogging.load(std::memory_order_relaxed);
    return (s.levelsOff.load(std::memory_order_relaxed) & levelBit(level)) == 0;
}

// Whether a record would reach no one: no test sink, no journal, and standard error the null
// device. Asked of the descriptor for every record, as a program may point it elsewhere at
// any time; a line nobody reads is then neither rendered nor written.
bool nothingTakesRecords(const Settings& s) {
    if (s.hasSink.load(std::memory_order_acquire) || s.journal || s.nullDevice == 0) return false;
    struct stat err {};
    return ::fstat(STDERR_FILENO, &err) == 0 && S_ISCHR(err.st_mode) && err.st_rdev == s.nullDevice;
}

// A terminal is a person reading: it gets errors and faults only (the journal, when there is
// one, takes every record), unless that person asked for debug logging, which shows every
// record there. Asked for each record, as standard error may be pointed elsewhere.
bool reachesTerminal(const Settings& s, Level level) {
    return level == Level::Error || level == Level::Fault || s.debugLogging.load(std::memory_order_relaxed);
}
bool standardErrorIsTerminal() { return ::isatty(STDERR_FILENO) == 1; }

}  // namespace

bool isEnabled(const Handle&, Level level) {
    const auto& s = settings();
    if (!levelEnabled(s, level) || nothingTakesRecords(s)) return false;
    return s.journal || s.hasSink.load(std::memory_order_acquire) || reachesTerminal(s, level) || !standardErrorIsTerminal();
}

void setLevelEnabled(Level level, bool enabled) {
    auto& s = settings();
    if (level == Level::Debug) {
        s.debugLogging = enabled;
    } else if (enabled) {
        s.levelsOff.fetch_and(~levelBit(level));
    } else {
        s.levelsOff.fetch_or(levelBit(level));
    }
}

struct Handle::Signpost {
    SignpostType type;
    std::uint64_t identifier;
    std::string_view name;
};

std::uint64_t signpostIDMakeWithPointer(const void* pointer) {
    return pointer ? static_cast<std::uint64_t>(reinterpret_cast<std::uintptr_t>(pointer)) : kSignpostIDInvalid;
}

std::uint64_t signpostIDGenerate() {
    static std::atomic<std::uint64_t> next{1};
    std::uint64_t identifier;
    do identifier = next.fetch_add(1, std::memory_order_relaxed);
    while (identifier == kSignpostIDNull || identifier == kSignpostIDInvalid || identifier == kSignpostIDExclusive);
    return identifier;
}

void setSignpostsEnabled(bool enabled) { settings().signposts = enabled; }

bool Handle::signpostsEnabled() const { return settings().signposts.load(std::memory_order_relaxed) && isEnabled(*this, Level::Info); }

void Handle::signpost(SignpostType type, std::uint64_t identifier, std::string_view name, std::string_view format,
                      std::initializer_list<Arg> args) const {
    if (identifier == kSignpostIDNull || identifier == kSignpostIDInvalid || !settings().signposts.load(std::memory_order_relaxed)) return;
    const Signpost signpost{type, identifier, name};
    write(Level::Info, format, args, &signpost);
}

void Handle::signpostEvent(std::uint64_t identifier, std::string_view name, std::string_view format, std::initializer_list<Arg> args) const {
    signpost(SignpostType::event, identifier, name, format, args);
}

void Handle::signpostIntervalBegin(std::uint64_t identifier, std::string_view name, std::string_view format, std::initializer_list<Arg> args) const {
    signpost(SignpostType::intervalBegin, identifier, name, format, args);
}

void Handle::signpostIntervalEnd(std::uint64_t identifier, std::string_view name, std::string_view format, std::initializer_list<Arg> args) const {
    signpost(SignpostType::intervalEnd, identifier, name, format, args);
}

void Handle::log(Level level, std::string_view format, std::initializer_list<Arg> args) const { write(level, format, args, nullptr); }

void Handle::write(Level level, std::string_view format, std::initializer_list<Arg> args, const Signpost* signpost) const {
    auto& s = settings();
    const bool unconditional = unconditionalOnThisThread;
    if ((!unconditional && !levelEnabled(s, level)) || nothingTakesRecords(s)) return;
    const bool terminal = standardErrorIsTerminal();
    // A record for the terminal alone that it does not show is not even rendered.
    if (terminal && !unconditional && !reachesTerminal(s, level) && !s.journal && !s.hasSink.load(std::memory_order_acquire)) return;
    const std::string message = render(format, args);
    const Activity* activity = currentActivity;
    const SignpostParts parts = signpost ? SignpostParts{signpost->type, signpost->identifier, signpost->name} : SignpostParts{};
    const SignpostParts* marked = signpost ? &parts : nullptr;
    // A record object is made only for a sink; journald and standard error take its parts.
    if (s.hasSink.load(std::memory_order_acquire)) {
        std::shared_ptr<const Sink> sink;
        {
            std::lock_guard lock(s.sinkMutex);
            sink = s.sink;
        }
        if (sink) {
            struct Inside {
                Inside() { ++sinkCallsOnThisThread; }
                ~Inside() { --sinkCallsOnThisThread; }
            } inside;
            (*sink)(Record{*subsystem_, *category_, level, message, activity ? activity->identifier() : 0, activity ? activity->name() : std::string(),
                            activity ? activity->parentIdentifier() : 0, signpost ? signpost->type : SignpostType::none,
                            signpost ? signpost->identifier : kSignpostIDNull, signpost ? std::string(signpost->name) : std::string()});
            return;
        }
    }
    if (s.journal) {
        writeToJournal(*subsystem_, *category_, level, message, activity, marked);
        if (terminal && (unconditional || reachesTerminal(s, level))) writeToStderr(*subsystem_, *category_, level, message, activity, marked);
    } else if (!terminal || unconditional || reachesTerminal(s, level)) {
        writeToStderr(*subsystem_, *category_, level, message, activity, marked);
    }
}

void logUnconditionally(const Handle& handle, std::string_view format, std::initializer_list<Arg> args) {
    struct Marked {
        Marked() { unconditionalOnThisThread = true; }
        ~Marked() { unconditionalOnThisThread = false; }
    } marked;
    handle.notice(format, args);
}

void setPrivateLoggingEnabled(bool enabled) { settings().privateLogging = enabled; }
bool privateLoggingEnabled() { return settings().privateLogging.load(std::memory_order_relaxed); }
void setDebugLoggingEnabled(bool enabled) { settings().debugLogging = enabled; }

void keepStandardErrorLinesWhole() {
    // Never destroyed: std::cerr is written to until the very end, its last flush included.
    static auto* const buffer = new WholeLineBuffer;
    std::cerr.flush();
    std::cerr.rdbuf(buffer);
    // A flush after every insertion would write a line in pieces again.
    std::cerr.flags(std::cerr.flags() & ~std::ostream::unitbuf);
}

void setSinkForTesting(Sink sink) {
    auto& s = settings();
    auto shared = sink ? std::make_shared<const Sink>(std::move(sink)) : nullptr;
    std::shared_ptr<const Sink> previous;
    {
        std::lock_guard lock(s.sinkMutex);
        s.hasSink.store(shared != nullptr, std::memory_order_release);
        previous = std::exchange(s.sink, std::move(shared));
    }
    // A sink usually writes into its test's own objects: it is not let go while another thread is
    // still inside it, so the test may free them once this returns. No new call can take it now,
    // so its count only falls. A sink that replaces itself is not waited for (that would be for
    // ever), nor one still running after two seconds.
    if (!previous || sinkCallsOnThisThread > 0) return;
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(2);
    while (previous.use_count() > 1 && std::chrono::steady_clock::now() < deadline)
        std::this_thread::sleep_for(std::chrono::microseconds(200));
}

}  // namespace outside::log
