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

struct Record {
    std::string subsystem;
    std::string category;
    Level level;
    // The message as written: "{}" placeholders replaced by the rendered arguments.
    std::string message;
};

class Handle {
public:
    Handle(std::string subsystem, std::string category);

    const std::string& subsystem() const { return subsystem_; }
    const std::string& category() const { return category_; }

    void log(Level level, std::string_view format, std::initializer_list<Arg> args = {}) const;
    void notice(std::string_view format, std::initializer_list<Arg> args = {}) const { log(Level::Default, format, args); }
    void info(std::string_view format, std::initializer_list<Arg> args = {}) const { log(Level::Info, format, args); }
    void debug(std::string_view format, std::initializer_list<Arg> args = {}) const { log(Level::Debug, format, args); }
    void error(std::string_view format, std::initializer_list<Arg> args = {}) const { log(Level::Error, format, args); }
    void fault(std::string_view format, std::initializer_list<Arg> args = {}) const { log(Level::Fault, format, args); }

private:
    std::string subsystem_;
    std::string category_;
};

// Renders `format` with its arguments as the log would write them.
std::string render(std::string_view format, std::initializer_list<Arg> args);

// Debug switch: write private arguments in clear. Off by default; on when the environment
// variable LUMORA_LOG_PRIVATE=1 is set at start.
void setPrivateLoggingEnabled(bool enabled);
bool privateLoggingEnabled();
// Debug-level records are dropped unless enabled (LUMORA_LOG_DEBUG=1).
void setDebugLoggingEnabled(bool enabled);

// Tests capture records (already redacted) with a sink; pass nullptr to restore the default.
using Sink = std::function<void(const Record&)>;
void setSinkForTesting(Sink sink);

}  // namespace outside::log
