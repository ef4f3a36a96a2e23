// Key-value defaults of one domain (a program, or a group of programs sharing settings),
// persisted as an XML property list, <configHome>/lumora/defaults/<domain>.plist.
//
// Reads see, in order: this process's values, then the file's, then the registration layer
// (registerDefaults). Every set or remove is written through at once: under an exclusive
// flock on <domain>.lock the file is re-read, this process's changed keys are applied one by
// one, and the result replaces the file atomically. Other processes' changes to other keys are
// therefore never lost, and the last writer of a key wins. Changes made by another process are
// picked up by synchronize() and, lazily, on the next access after the file changed on disk.
//
// A file that cannot be decoded is set aside as <domain>.plist.corrupt-<unix time>, logged, and
// reported by lastLoadError(); the domain then starts empty. A file that cannot be read (for a
// reason other than being absent) is never overwritten: writes fail until it can be read.
//
// Observers are called synchronously on the thread whose call caused the change, after the
// defaults' lock is released, so they may read and write the defaults (a change made from an
// observer is delivered once the current round of calls ends).
//
// Thread-safe: one Defaults may be used from any thread.
#pragma once

#include <cstdint>
#include <filesystem>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>

#include "Outside/Base/Result.h"
#include "Outside/Base/Value.h"
#include "Outside/Dispatch/Subscription.h"

namespace outside {

inline constexpr std::string_view kDefaultsErrorDomain = "com.zantic.outside.Defaults";
enum class DefaultsErrorCode : std::int64_t {
    InvalidDomain = 1,      // empty, too long, or could leave the defaults directory
    CorruptFile = 2,        // the file was not a property-list dictionary; it has been set aside
    UnsupportedValue = 3,   // the value cannot be stored in a property list
};

class Defaults {
public:
    // Called with the key and its value as reads now see it (nothing once removed and not
    // registered).
    using Observer = std::function<void(const std::string& key, const std::optional<Value>& value)>;

    // The process's domain, set by the program at start (before the first standard()).
    // Without it, the program's short name is used.
    static Status setStandardDomain(std::string_view domain);
    static std::shared_ptr<Defaults> standard();
    // The process's one instance for `domain` (under the current configHome()).
    static Result<std::shared_ptr<Defaults>> forDomain(std::string_view domain);
    // A separate instance on <directory>/<domain>.plist, sharing nothing in memory with any
    // other: two of them behave as two processes would. For tests and tools.
    static Result<std::shared_ptr<Defaults>> makeUnshared(std::string_view domain, std::filesystem::path directory);
    // <configHome>/lumora/defaults.
    static std::filesystem::path defaultsDirectory();
    // Letters, digits, '.', '-' and '_'; no leading dot, no "..", at most 200 characters.
    static Status validateDomain(std::string_view domain);

    ~Defaults();
    Defaults(const Defaults&) = delete;
    Defaults& operator=(const Defaults&) = delete;

    const std::string& domain() const;
    const std::filesystem::path& filePath() const;

    std::optional<Value> objectForKey(std::string_view key) const;
    // false, 0 and 0.0 when absent or of another type. boolForKey also accepts a number
    // (non-zero is true) and the strings "YES"/"true"/"1".
    bool boolForKey(std::string_view key) const;
    std::int64_t integerForKey(std::string_view key) const;
    double doubleForKey(std::string_view key) const;
    std::optional<std::string> stringForKey(std::string_view key) const;
    std::optional<Data> dataForKey(std::string_view key) const;
    std::optional<Date> dateForKey(std::string_view key) const;
    std::optional<Value::Array> arrayForKey(std::string_view key) const;
    std::optional<Value::Dictionary> dictionaryForKey(std::string_view key) const;

    // A null value removes the key. A value a property list cannot hold (a descriptor, an
    // error, a null inside a container) is refused: logged, and nothing changes.
    void setObject(Value value, std::string_view key);
    void setBool(bool value, std::string_view key) { setObject(Value(value), key); }
    void setInteger(std::int64_t value, std::string_view key) { setObject(Value(value), key); }
    void setDouble(double value, std::string_view key) { setObject(Value(value), key); }
    void removeObject(std::string_view key);

    // Values read when neither this process nor the file has the key. Never persisted;
    // later registrations of a key replace earlier ones.
    void registerDefaults(const Value::Dictionary& registrations);
    // Everything reads would see: registrations overlaid by the file and this process.
    Value::Dictionary dictionaryRepresentation() const;

    // Re-reads the file and writes any change a failed write left pending. Returns the
    // failure of either.
    Status synchronize();
    // The most recent failure to load the file (kept until a later failure replaces it).
    std::optional<Error> lastLoadError() const;

    // Observes one key, or every key when `key` is empty, until the subscription ends.
    [[nodiscard]] Subscription addObserver(std::string key, Observer observer);

    struct State;

private:
    explicit Defaults(std::shared_ptr<State> state);
    std::shared_ptr<State> state_;
};

// True in internal builds (the internal-build option of the build; nothing at run time can
// change it). Callers use it to honour debug-only defaults keys and internal-only messages.
bool isInternalBuild();

}  // namespace outside
