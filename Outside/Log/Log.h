// The system log: one handle per subsystem and category, five levels, and a privacy mark on
// every argument. Private arguments are written as "<private>" unless private logging is on
// (a debug switch); sensitive-hash arguments are written as a salted hash so that equal
// values can be correlated without being revealed.
//
//   static const outside::log::Handle log("com.zantic.Listkeeper", "Server");
//   log.error("Could not open {} for {}", {Pub(path), Priv(user)});
//
// Goes to journald when the process can reach it, else to standard error. Thread-safe.
#pragma once

#include <cstdint>
#include <functional>
#include <initializer_list>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <type_traits>

namespace outside::log {

enum class Level { Default, Info, Debug, Error, Fault };
enum class Privacy { Public, Private, SensitiveHash };

// One argument with its privacy mark. There is no implicit conversion from a bare value:
// every argument states its privacy.
struct Arg {
    Privacy privacy;
    std::string text;
};

std::string toLogText(std::string_view s);
std::string toLogText(const char* s);
std::string toLogText(const std::string& s);
std::string toLogText(bool b);
std::string toLogText(double d);
template <typename I>
    requires std::is_integral_v<I>
std::string toLogText(I i) { return std::to_string(i); }

template <typename T>
Arg Pub(const T& v) { return Arg{Privacy::Public, toLogText(v)}; }
template <typename T>
Arg Priv(const T& v) { return Arg{Privacy::Private, toLogText(v)}; }
template <typename T>
Arg Hashed(const T& v) { return Arg{Privacy::SensitiveHash, toLogText(v)}; }
// A text made for the record is taken, not copied.
inline Arg Pub(std::string&& v) { return Arg{Privacy::Public, std::move(v)}; }
inline Arg Priv(std::string&& v) { return Arg{Privacy::Private, std::move(v)}; }
inline Arg Hashed(std::string&& v) { return Arg{Privacy::SensitiveHash, std::move(v)}; }

// A signpost marks a point in time (an event) or the start and end of an interval on a log
// handle, so that a performance tool reading the log can measure the interval: a begin and an
// end of the same name and identifier on the same handle are one interval. Identifiers tell
// concurrent intervals of one name apart: one made from an object's address names that
// object's interval; the exclusive identifier says only one such interval runs at a time.
enum class SignpostType { none, event, intervalBegin, intervalEnd };
inline constexpr std::uint64_t kSignpostIDNull = 0;
inline constexpr std::uint64_t kSignpostIDInvalid = ~std::uint64_t{0};
inline constexpr std::uint64_t kSignpostIDExclusive = 0xEEEEB0B5B2B2EEEEull;
// The identifier of `pointer`'s intervals; invalid for a null pointer.
std::uint64_t signpostIDMakeWithPointer(const void* pointer);
// A new identifier, unique in the process, never null, invalid or exclusive.
std::uint64_t signpostIDGenerate();
// Signposts are on unless turned off (LUMORA_LOG_SIGNPOSTS=0 at start, or the setter).
void setSignpostsEnabled(bool enabled);

struct Record {
    std::string subsystem;
    std::string category;
    Level level;
    // The message as written: "{}" placeholders replaced by the rendered arguments.
    std::string message;
    // The tracing activity current on the logging thread (below): 0 and "" outside one.
    std::uint64_t activityID = 0;
    std::string activityName;
    // The activity the current one was made under: 0 for a top-level one or outside any.
    std::uint64_t parentActivityID = 0;
    // A signpost's kind, identifier and name; none for a plain record.
    SignpostType signpostType = SignpostType::none;
    std::uint64_t signpostID = kSignpostIDNull;
    std::string signpostName;
};

// A tracing activity: a named stretch of work, such as the handling of one request. Records
// logged on a thread while an activity is current there carry its identifier and name, so
// that what one request did can be read together even when other work interleaves. An
// activity is current only inside run(), which nests (the outer one is current again after);
// work handed to another thread or queue is inside it only when it is run there again.
//
// Copies name the same activity. Thread-safe.
class Activity {
public:
    // A new top-level activity; identifiers are unique in the process and never 0.
    explicit Activity(std::string name);
    // A new activity made as a child of `parent` (a stretch of the parent's work); a top-level
    // one when there is no parent.
    Activity(std::string name, const std::optional<Activity>& parent);

    std::uint64_t identifier() const { return identifier_; }
    // The parent's identifier; 0 for a top-level activity.
    std::uint64_t parentIdentifier() const { return parentIdentifier_; }
    const std::string& name() const { return *name_; }
    // Runs `work` on this thread with this activity current.
    void run(const std::function<void()>& work) const;
    // The activity current on this thread, if any.
    static std::optional<Activity> current();

    friend bool operator==(const Activity& a, const Activity& b) { return a.identifier_ == b.identifier_; }

private:
    std::uint64_t identifier_;
    std::uint64_t parentIdentifier_ = 0;
    std::shared_ptr<const std::string> name_;
};

// A handle's names live for the whole process, whatever the handle's own life: a handle kept
// in a function's static may be asked to log by a worker thread while the process exits.
class Handle {
public:
    Handle(std::string subsystem, std::string category);

    const std::string& subsystem() const { return *subsystem_; }
    const std::string& category() const { return *category_; }

    void log(Level level, std::string_view format, std::initializer_list<Arg> args = {}) const;
    void notice(std::string_view format, std::initializer_list<Arg> args = {}) const { log(Level::Default, format, args); }
    void info(std::string_view format, std::initializer_list<Arg> args = {}) const { log(Level::Info, format, args); }
    void debug(std::string_view format, std::initializer_list<Arg> args = {}) const { log(Level::Debug, format, args); }
    void error(std::string_view format, std::initializer_list<Arg> args = {}) const { log(Level::Error, format, args); }
    void fault(std::string_view format, std::initializer_list<Arg> args = {}) const { log(Level::Fault, format, args); }

    // Signposts, written at the info level with their kind, name and identifier (journal
    // fields SIGNPOST_TYPE "event", "begin" or "end", SIGNPOST_NAME and SIGNPOST_ID). Nothing
    // is written when signposts are off or the identifier is null or invalid.
    bool signpostsEnabled() const;
    void signpostEvent(std::uint64_t identifier, std::string_view name, std::string_view format = {}, std::initializer_list<Arg> args = {}) const;
    void signpostIntervalBegin(std::uint64_t identifier, std::string_view name, std::string_view format = {},
                               std::initializer_list<Arg> args = {}) const;
    void signpostIntervalEnd(std::uint64_t identifier, std::string_view name, std::string_view format = {},
                             std::initializer_list<Arg> args = {}) const;

private:
    struct Signpost;
    void write(Level level, std::string_view format, std::initializer_list<Arg> args, const Signpost* signpost) const;
    void signpost(SignpostType type, std::uint64_t identifier, std::string_view name, std::string_view format,
                  std::initializer_list<Arg> args) const;
    const std::string* subsystem_;
    const std::string* category_;
};

// Renders `format` with its arguments as the log would write them.
std::string render(std::string_view format, std::initializer_list<Arg> args);

// Debug switch: write private arguments in clear. Off by default; on when the environment
// variable LUMORA_LOG_PRIVATE=1 is set at start.
void setPrivateLoggingEnabled(bool enabled);
bool privateLoggingEnabled();
// Debug-level records are dropped unless enabled (LUMORA_LOG_DEBUG=1).
void setDebugLoggingEnabled(bool enabled);

// Makes each line a program writes to std::cerr reach standard error whole: kept until its end
// and written at once, under the lock the log's own lines take, so a record another thread logs
// meanwhile never lands inside the program's message. Text without a newline is written when
// std::cerr is flushed (std::flush, std::endl, the program's exit).
void keepStandardErrorLinesWhole();

// Tests capture records (already redacted) with a sink; pass nullptr to restore the default.
// The call returns once no other thread is inside the sink it replaced (for two seconds at
// most), so what that sink wrote into may be freed then.
using Sink = std::function<void(const Record&)>;
void setSinkForTesting(Sink sink);

}  // namespace outside::log
