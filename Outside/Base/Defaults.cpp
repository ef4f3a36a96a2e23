/*
 * Stores settings per domain in one property list file each, shared between processes, and layers
 * them over defaults registered in memory. A read first reloads the file if its identity has
 * changed, then looks in pending changes, file content and registered values, in that order. A
 * write goes into the pending changes and is merged into a fresh copy of the file under a lock
 * file. Each object's mutex guards its layers, while the lock file orders writers across
 * processes. Changes are collected while the mutex is held and sent to observers after it is
 * released.
 */
#include "Outside/Base/Defaults.h"

#include <cerrno>
#include <cstdlib>
#include <fcntl.h>
#include <map>
#include <mutex>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>
#include <utility>
#include <vector>

#include "Outside/Base/Coding.h"
#include "Outside/Base/FileSystem.h"
#include "Outside/Base/OwnedFd.h"
#include "Outside/Base/POSIXError.h"
#include "Outside/Dispatch/Queue.h"
#include "Outside/Dispatch/Subject.h"
#include "Outside/Log/Log.h"

namespace outside {

namespace fs = std::filesystem;
using log::Priv;
using log::Pub;

namespace {

// Made on first use, so it is ready even for a caller that runs during static initialisation.
const log::Handle& defaultsLog() {
    static const log::Handle handle("com.zantic.outside", "Defaults");
    return handle;
}

// Defaults files are small; anything near this is not one of ours.
constexpr std::size_t kMaxFileBytes = 16u << 20;
// Leaves room for the suffixes added to the name: 200 plus ".plist", ".corrupt-", a ten-digit time
// and "-999" is 229 bytes, below the usual 255-byte limit for a file name.
constexpr std::size_t kMaxDomainLength = 200;

using Change = std::pair<std::string, std::optional<Value>>;

Error defaultsError(DefaultsErrorCode code, std::string description) {
    return Error::withDescription(std::string(kDefaultsErrorDomain), static_cast<std::int64_t>(code),
                                  std::move(description));
}

}  // namespace

// Everything behind one Defaults object. Methods whose names end in "Locked" expect the caller to
// hold `mutex`; the file lock is separate and, where both are needed, is taken second.
struct Defaults::State {
    std::string domain;
    fs::path directory;
    fs::path file;
    fs::path lockFile;

    mutable std::mutex mutex;
    // Everything below is guarded by `mutex`.
    Value::Dictionary registered;
    // The file's content as last read or written by this object.
    Value::Dictionary persisted;
    // This process's changes not yet in the file (nothing = removed). Normally empty: every
    // change is written at once; a failed write leaves it here for the next write.
    std::map<std::string, std::optional<Value>, std::less<>> pending;
    // The version of the file `persisted` came from; nothing when there was no file.
    std::optional<FileIdentity> identity;
    // Tells "never read" from "read, and there was no file", since `identity` is empty in both
    // cases.
    bool loaded = false;
    // The most recent failure; a later successful load does not clear it.
    std::optional<Error> lastLoadError;

    Subject<Change> changed;

    // A pending removal hides the file's value but not the registered one. With 1 registered and 5
    // in the file, removing the key makes reads give 1 at once, before the file is rewritten.
    std::optional<Value> effectiveLocked(std::string_view key) const {
        if (auto it = pending.find(key); it != pending.end()) {
            if (it->second) return it->second;
        } else if (auto p = persisted.find(key); p != persisted.end()) {
            return p->second;
        }
        if (auto r = registered.find(key); r != registered.end()) return r->second;
        return std::nullopt;
    }

    // Takes `contents` as the file's new content and appends to `changes` every key whose
    // value, as reads see it, is different now.
    void adoptLocked(Value::Dictionary contents, std::optional<FileIdentity> newIdentity, std::vector<Change>& changes) {
        // Keys of both the old and the new content are compared, so that additions and removals
        // are noticed as well as new values. A key in both is listed twice; the `seen` test below
        // keeps it from being reported twice.
        std::vector<std::string> keys;
        for (const auto& [k, v] : persisted) keys.push_back(k);
        for (const auto& [k, v] : contents) keys.push_back(k);
        std::vector<std::pair<std::string, std::optional<Value>>> before;
        // The old values must be taken before `persisted` is replaced. Comparing effective values
        // means that a key with a pending change is not reported, because the pending entry hides
        // the file's value both times.
        for (auto& k : keys) before.emplace_back(k, effectiveLocked(k));
        persisted = std::move(contents);
        identity = newIdentity;
        loaded = true;
        for (auto& [k, old] : before) {
            auto now = effectiveLocked(k);
            if (old != now) {
                bool seen = false;
                for (const auto& c : changes) seen = seen || c.first == k;
                // When a key has left the file, this carries the registered value, or nothing if
                // there is none.
                if (!seen) changes.emplace_back(k, std::move(now));
            }
        }
    }

    void recordLoadError(Error error) {
        // The description names paths under the user's home, so it is private; the domain and
        // the code are enough to tell cases apart.
        defaultsLog().error("Could not load defaults {} ({} {}): {}",
                            {Pub(domain), Pub(error.domain), Pub(error.code), Priv(error.localizedDescription())});
        lastLoadError = std::move(error);
    }

    // Moves a file that does not decode out of the way so that it is kept for examination and
    // the domain can start over. Called with the file lock held.
    void setAsideCorruptFileLocked(const Error& decodeError) {
        const auto unixTime = static_cast<long long>(dispatch::wallNow().unixSeconds());
        const std::string base = file.string() + ".corrupt-" + std::to_string(unixTime);
        fs::path aside = base;
        // access() returns 0 while the name is taken, so an earlier damaged file from the same
        // second is kept and this one gets "-1", "-2" and so on.
        for (int n = 1; ::access(aside.c_str(), F_OK) == 0 && n < 1000; ++n) aside = base + "-" + std::to_string(n);
        Error error = defaultsError(DefaultsErrorCode::CorruptFile,
                                    "The defaults file " + file.string() + " is damaged; it was moved to " +
                                        aside.string());
        error.set("path", Value(file.string())).set("movedTo", Value(aside.string())).setUnderlyingError(decodeError);
        if (::rename(file.c_str(), aside.c_str()) != 0) {
            // errno is read straight after the failed rename, before another call can change it.
            Error renameError = posixError(errno, "set aside", file);
            error = defaultsError(DefaultsErrorCode::CorruptFile,
                                  "The defaults file " + file.string() + " is damaged and could not be moved aside");
            error.set("path", Value(file.string())).setUnderlyingError(renameError);
        }
        recordLoadError(std::move(error));
    }

    // Reads the file. A file that does not decode is set aside (taking the file lock when
    // the caller does not hold it) and reads as empty. Returns an error only when the file
    // exists but cannot be read, so that it must not be replaced.
    using Contents = std::pair<Value::Dictionary, std::optional<FileIdentity>>;
    Result<Contents> readLocked(bool holdingFileLock) {
        // The identity is taken before the content. If the file is replaced in between, new
        // content is stored with the old identity and the next refresh merely reads it again; the
        // other order could pair old content with the new identity and miss the change.
        auto id = fileIdentity(file);
        auto bytes = readFile(file, kMaxFileBytes);
        if (!bytes) {
            // A missing file is a normal empty domain, with no identity, and not an error.
            if (bytes.error().is(kPOSIXErrorDomain, ENOENT)) return Contents{};
            return std::move(bytes).error();
        }
        auto decoded = plist::decode(*bytes);
        if (decoded && decoded->isDictionary()) return Contents{std::move(*decoded->asDictionary()), id};
        if (!holdingFileLock) {
            // Another process may be replacing the file right now; decide under its lock.
            auto lock = acquireFileLock();
            if (!lock) return std::move(lock).error();
            // Reads again, since the file may have been replaced while waiting. `lock` lives until
            // the return, so the file lock covers the second read and any move aside. Passing true
            // ends the recursion after one step.
            return readLocked(true);
        }
        Error decodeError = decoded ? Error::withDescription(std::string(kCodingErrorDomain),
                                                             static_cast<std::int64_t>(CodingErrorCode::TypeMismatch),
                                                             "The top level is not a dictionary")
                                    : decoded.error();
        setAsideCorruptFileLocked(decodeError);
        return Contents{};
    }

    // Blocks until other holders let go, and does so with `mutex` held, so other threads using the
    // same object wait too. Creates the directory first, as a new domain may not have one yet.
    Result<OwnedFd> acquireFileLock() {
        if (auto made = createDirectories(directory); !made) return std::move(made).error();
        // The lock is on its own file because the property list can be renamed aside, which would
        // carry a lock on it away. O_CLOEXEC matters here: a flock lock belongs to the open file,
        // so a started program that inherited the descriptor would keep it held.
        OwnedFd fd(::open(lockFile.c_str(), O_RDWR | O_CREAT | O_CLOEXEC | O_NOFOLLOW, kOwnerOnlyFileMode));
        if (!fd) return posixError(errno, "open", lockFile);
        while (::flock(fd.get(), LOCK_EX) != 0) {
            // A signal can interrupt the wait without anything being wrong, so only other errors
            // give up.
            if (errno != EINTR) return posixError(errno, "lock", lockFile);
        }
        return fd;  // closing it releases the lock
    }

    // Re-reads the file when it changed on disk since this object last saw it.
    Status refreshLocked(std::vector<Change>& changes) {
        // Two empty identities compare equal, so a domain that still has no file is not read again
        // either.
        if (loaded && fileIdentity(file) == identity) return {};
        auto contents = readLocked(false);
        // `persisted` is left alone on failure, so reads go on giving the last content that
        // loaded.
        if (!contents) {
            // Remember the version that failed so that the failure is not logged on every read.
            identity = fileIdentity(file);
            loaded = true;
            recordLoadError(contents.error());
            return std::move(contents).error();
        }
        adoptLocked(std::move(contents->first), contents->second, changes);
        return {};
    }

    // Writes this process's pending changes into the file, key by key, under the file lock.
    Status flushLocked(std::vector<Change>& changes) {
        if (pending.empty()) return {};
        // Held until this function returns, which makes reading, merging and writing one step to
        // other processes that take the same lock.
        auto lock = acquireFileLock();
        if (!lock) return logWriteFailure(std::move(lock).error());
        // The file is read again even after a recent refresh, because another process may have
        // written since. If it added B=2 while A=1 is pending here, the merged file holds both.
        auto contents = readLocked(true);
        if (!contents) {
            // A file that exists but cannot be read stops the write, so its unseen content is not
            // replaced. The pending changes stay for a later attempt.
            recordLoadError(contents.error());  // logged there
            return std::move(contents).error();
        }
        adoptLocked(std::move(contents->first), contents->second, changes);

        // Works on a copy, so that `persisted` and `pending` still describe the real state if
        // encoding or writing fails below.
        Value::Dictionary updated = persisted;
        for (const auto& [key, value] : pending) {
            if (value) updated.insert_or_assign(key, *value);
            else if (auto it = updated.find(key); it != updated.end()) updated.erase(it);
        }
        auto bytes = plist::encode(Value(updated), plist::Format::XML);
        if (!bytes) return logWriteFailure(std::move(bytes).error());
        if (auto written = writeFileAtomically(file, *bytes); !written) return logWriteFailure(std::move(written).error());
        // Still under the lock, so this is the version just written.
        identity = fileIdentity(file);
        persisted = std::move(updated);
        // Only after the write has succeeded. Effective values stay the same, because what was
        // pending is now in `persisted`, so there is nothing to report here.
        pending.clear();
        return {};
    }

    // Hands the error back so that callers can log and return it in one statement.
    Error logWriteFailure(Error error) {
        defaultsLog().error("Could not write defaults {} ({} {}): {}",
                            {Pub(domain), Pub(error.domain), Pub(error.code), Priv(error.localizedDescription())});
        return error;
    }

    // Called without `mutex` held, so that observers may use the defaults.
    void notify(const std::vector<Change>& changes) {
        for (const auto& change : changes) changed.send(change);
    }
};

namespace {

// Guards the two registry variables below, not the contents of the Defaults objects, which have
// their own mutex.
std::mutex registryMutex;
std::string standardDomainName;                                   // guarded by registryMutex
// Keyed by full path, so one domain name under two directories gives two objects. The map owns a
// reference, so a shared object, with its pending changes and observers, outlives its callers.
std::map<fs::path, std::shared_ptr<Defaults>> sharedInstances;   // guarded by registryMutex

// The name may hold characters a domain cannot, such as the space in "my app"; the fallback
// "unknown" is itself a valid domain.
std::string programDomain() {
    std::string name = program_invocation_short_name ? program_invocation_short_name : "";
    if (!Defaults::validateDomain(name)) return "unknown";
    return name;
}

}  // namespace

Defaults::Defaults(std::shared_ptr<State> state) : state_(std::move(state)) {}
Defaults::~Defaults() = default;

// Accepts 1 to 200 ASCII letters, digits, dots, hyphens and underscores, with no leading dot and
// no "..". As '/' is excluded, the file names built from a domain stay inside the defaults
// directory. "com.example.app" passes; "../x" and "a..b" do not.
Status Defaults::validateDomain(std::string_view domain) {
    // The test for empty comes first because front() needs at least one character.
    bool valid = !domain.empty() && domain.size() <= kMaxDomainLength && domain.front() != '.' &&
                 domain.find("..") == std::string_view::npos;
    for (char c : domain) {
        valid = valid && ((c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '.' ||
                          c == '-' || c == '_');
    }
    if (valid) return {};
    Error error = defaultsError(DefaultsErrorCode::InvalidDomain, "Not a valid defaults domain name");
    error.set("domain", Value(std::string(domain)));
    return error;
}

fs::path Defaults::defaultsDirectory() { return xdg::configHome() / "lumora" / "defaults"; }

// Only works out the paths; the disk is first touched by a read or write. Two objects made this
// way for the same domain share nothing in memory and meet only through the file and its lock.
Result<std::shared_ptr<Defaults>> Defaults::makeUnshared(std::string_view domain, fs::path directory) {
    if (auto valid = validateDomain(domain); !valid) return std::move(valid).error();
    auto state = std::make_shared<State>();
    state->domain = std::string(domain);
    state->directory = std::move(directory);
    state->file = state->directory / (state->domain + ".plist");
    state->lockFile = state->directory / (state->domain + ".lock");
    return std::shared_ptr<Defaults>(new Defaults(std::move(state)));
}

Result<std::shared_ptr<Defaults>> Defaults::forDomain(std::string_view domain) {
    if (auto valid = validateDomain(domain); !valid) return std::move(valid).error();
    const fs::path directory = defaultsDirectory();
    const fs::path key = directory / std::string(domain);
    std::lock_guard lock(registryMutex);
    // Creates an empty slot for a new key. If making the object fails the slot stays empty, and
    // the next call tries again.
    auto& slot = sharedInstances[key];
    if (!slot) {
        auto made = makeUnshared(domain, directory);
        if (!made) return std::move(made).error();
        slot = std::move(*made);
    }
    return slot;
}

// Affects later calls of standard() only; an object already handed out keeps its domain.
Status Defaults::setStandardDomain(std::string_view domain) {
    if (auto valid = validateDomain(domain); !valid) return valid;
    std::lock_guard lock(registryMutex);
    standardDomainName = std::string(domain);
    return {};
}

std::shared_ptr<Defaults> Defaults::standard() {
    std::string domain;
    {
        // This scope must end before forDomain() is called, which takes the same non-recursive
        // mutex and would otherwise deadlock. The name is settled on first use and kept from then
        // on.
        std::lock_guard lock(registryMutex);
        if (standardDomainName.empty()) standardDomainName = programDomain();
        domain = standardDomainName;
    }
    return *forDomain(domain);  // the name was validated when it was set
}

const std::string& Defaults::domain() const { return state_->domain; }
const fs::path& Defaults::filePath() const { return state_->file; }

// The typed getters below all go through here. Even a plain read can notify observers, because it
// may be the first to notice that another process changed the file. A failed refresh is not
// reported: the answer then comes from what was last loaded, and lastLoadError() tells why.
std::optional<Value> Defaults::objectForKey(std::string_view key) const {
    std::vector<Change> changes;
    std::optional<Value> value;
    {
        std::lock_guard lock(state_->mutex);
        (void)state_->refreshLocked(changes);
        value = state_->effectiveLocked(key);
    }
    state_->notify(changes);
    return value;
}

// Tries the types in turn, with nonzero numbers counting as true. Strings must match exactly:
// "YES", "true" and "1" are true, while "yes" and "TRUE" are false.
bool Defaults::boolForKey(std::string_view key) const {
    auto value = objectForKey(key);
    if (!value) return false;
    if (auto b = value->asBool()) return *b;
    if (auto d = value->asDouble()) return *d != 0;
    if (auto u = value->asUInt64()) return *u != 0;
    if (auto s = value->asString()) return *s == "YES" || *s == "true" || *s == "1";
    return false;
}

// Gives 0 for a missing key and for a value that is neither an integer nor a boolean, so 0 alone
// does not show that a value is stored; objectForKey() can tell the difference.
std::int64_t Defaults::integerForKey(std::string_view key) const {
    auto value = objectForKey(key);
    if (!value) return 0;
    if (auto i = value->asInt64()) return *i;
    if (auto b = value->asBool()) return *b ? 1 : 0;
    return 0;
}

// Unlike integerForKey(), has no separate step for booleans.
double Defaults::doubleForKey(std::string_view key) const {
    auto value = objectForKey(key);
    if (!value) return 0;
    if (auto d = value->asDouble()) return *d;
    return 0;
}

std::optional<std::string> Defaults::stringForKey(std::string_view key) const {
    auto value = objectForKey(key);
    // Returns a copy, since `value` is local and the string inside it ends with this call. The
    // data, array and dictionary getters do the same.
    if (value && value->asString()) return *value->asString();
    return std::nullopt;
}

std::optional<Data> Defaults::dataForKey(std::string_view key) const {
    auto value = objectForKey(key);
    if (value && value->asData()) return *value->asData();
    return std::nullopt;
}

std::optional<Date> Defaults::dateForKey(std::string_view key) const {
    auto value = objectForKey(key);
    return value ? value->asDate() : std::nullopt;
}

std::optional<Value::Array> Defaults::arrayForKey(std::string_view key) const {
    auto value = objectForKey(key);
    if (value && value->asArray()) return *value->asArray();
    return std::nullopt;
}

std::optional<Value::Dictionary> Defaults::dictionaryForKey(std::string_view key) const {
    auto value = objectForKey(key);
    if (value && value->asDictionary()) return *value->asDictionary();
    return std::nullopt;
}

// The new value is visible to this object's reads even if the write fails. With 5 in the file and
// 7 set, reads here give 7 while the file keeps 5, until a later set, removal or synchronize()
// writes it.
void Defaults::setObject(Value value, std::string_view key) {
    // A property list has no null, so storing null means removing the key.
    if (value.isNull()) return removeObject(key);
    // Exactly what the file will have to hold; refusing here keeps one bad value from
    // blocking every later write.
    if (auto encoded = plist::encode(Value(Value::Dictionary{{std::string(key), value}}), plist::Format::XML); !encoded) {
        defaultsLog().fault("Refusing to store a value of type {} in defaults {}: {}",
                            {Pub(typeName(value.type())), Pub(state_->domain), Pub(encoded.error().localizedDescription())});
        return;
    }
    std::vector<Change> changes;
    {
        std::lock_guard lock(state_->mutex);
        (void)state_->refreshLocked(changes);
        // Taken after the refresh, so that a change made by another process is reported separately
        // from this one. Setting the value that is already in effect reports nothing.
        auto before = state_->effectiveLocked(key);
        state_->pending.insert_or_assign(std::string(key), std::move(value));
        auto after = state_->effectiveLocked(key);
        if (before != after) changes.emplace_back(std::string(key), std::move(after));
        (void)state_->flushLocked(changes);
    }
    state_->notify(changes);
}

// Removes the stored value only; a registered default shows through again, and observers then
// receive that default. Removing a key that is not stored reports no change but still goes through
// a write of the file.
void Defaults::removeObject(std::string_view key) {
    std::vector<Change> changes;
    {
        std::lock_guard lock(state_->mutex);
        (void)state_->refreshLocked(changes);
        auto before = state_->effectiveLocked(key);
        state_->pending.insert_or_assign(std::string(key), std::nullopt);
        auto after = state_->effectiveLocked(key);
        if (before != after) changes.emplace_back(std::string(key), std::move(after));
        (void)state_->flushLocked(changes);
    }
    state_->notify(changes);
}

// Registered values live in memory only and are never written by flushLocked(). Registering again
// replaces the keys given and keeps the rest. Observers are not told, even when the effective
// value changes.
void Defaults::registerDefaults(const Value::Dictionary& registrations) {
    std::lock_guard lock(state_->mutex);
    for (const auto& [key, value] : registrations) state_->registered.insert_or_assign(key, value);
}

Value::Dictionary Defaults::dictionaryRepresentation() const {
    std::vector<Change> changes;
    Value::Dictionary all;
    {
        std::lock_guard lock(state_->mutex);
        (void)state_->refreshLocked(changes);
        // Lays the layers over each other from weakest to strongest, to give for every key what
        // effectiveLocked() would. For a pending removal, the value copied from the file has to be
        // put back to the registered one, or erased when there is none.
        all = state_->registered;
        for (const auto& [key, value] : state_->persisted) all.insert_or_assign(key, value);
        for (const auto& [key, value] : state_->pending) {
            if (value) all.insert_or_assign(key, *value);
            else if (auto r = state_->registered.find(key); r != state_->registered.end()) all.insert_or_assign(key, r->second);
            else all.erase(key);
        }
    }
    state_->notify(changes);
    return all;
}

// Picks up changes from disk, then retries writes that failed earlier. Unlike setObject() and
// removeObject(), it returns the failure to the caller.
Status Defaults::synchronize() {
    std::vector<Change> changes;
    Status status;
    {
        std::lock_guard lock(state_->mutex);
        status = state_->refreshLocked(changes);
        // Skipped when the file could not be read; the refresh error is then the result, and the
        // changes stay pending.
        if (status) status = state_->flushLocked(changes);
    }
    state_->notify(changes);
    return status;
}

// Returns a copy, as the stored error may be replaced by another thread once the mutex is
// released.
std::optional<Error> Defaults::lastLoadError() const {
    std::lock_guard lock(state_->mutex);
    return state_->lastLoadError;
}

// An empty key observes every key of the domain. The observer is given nothing as the value when
// neither a stored nor a registered one remains. It may be called from inside any read or write
// that finds a change, not just from setObject().
Subscription Defaults::addObserver(std::string key, Observer observer) {
    return state_->changed.subscribe([key = std::move(key), observer = std::move(observer)](const Change& change) {
        if (key.empty() || key == change.first) observer(change.first, change.second);
    });
}

// The macro has to be defined as a number when this is compiled, so the answer is fixed for the
// whole build.
bool isInternalBuild() { return LUMORA_INTERNAL_BUILD != 0; }

}  // namespace outside
