#include "Outside/Base/FileSystem.h"
#include "Outside/Base/PrivateHome.h"
#include "Outside/Base/ReadInput.h"

#include <algorithm>
#include <limits>
#include <atomic>
#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <fcntl.h>
#include <mutex>
#include <pwd.h>
#include <string>
#include <string.h>
#include <system_error>
#include <sys/random.h>
#include <sys/stat.h>
#include <unistd.h>
#include <utility>
#include <vector>

#include "Outside/Base/OwnedFd.h"
#include "Outside/Base/POSIXError.h"

namespace outside {

namespace fs = std::filesystem;

namespace xdg {
namespace {

std::mutex overrideMutex;
std::optional<fs::path> overrideRoot;  // guarded by overrideMutex

std::optional<fs::path> overridden(const char* leaf) {
    std::lock_guard lock(overrideMutex);
    if (!overrideRoot) return std::nullopt;
    return *overrideRoot / leaf;
}

// The variable's value when it is a usable (non-empty, absolute) path. The base-directory
// rules say a relative value is invalid and must be ignored.
std::optional<fs::path> absoluteFromEnvironment(const char* variable) {
    const char* value = std::getenv(variable);
    if (!value || !*value) return std::nullopt;
    fs::path path(value);
    if (!path.is_absolute()) return std::nullopt;
    return path;
}

fs::path resolve(const char* overrideLeaf, const char* variable, const char* fallbackUnderHome) {
    if (auto p = overridden(overrideLeaf)) return *p;
    if (auto p = absoluteFromEnvironment(variable)) return *p;
    return home() / fallbackUnderHome;
}

}  // namespace

fs::path home() {
    if (auto p = overridden("home")) return *p;
    if (auto p = absoluteFromEnvironment("HOME")) return *p;
    long size = ::sysconf(_SC_GETPW_R_SIZE_MAX);
    std::vector<char> buffer(size > 0 ? static_cast<std::size_t>(size) : 16384);
    struct passwd entry {};
    struct passwd* found = nullptr;
    if (::getpwuid_r(::getuid(), &entry, buffer.data(), buffer.size(), &found) == 0 && found &&
        found->pw_dir && found->pw_dir[0] == '/')
        return fs::path(found->pw_dir);
    return fs::path("/");
}

fs::path configHome() { return resolve("config", "XDG_CONFIG_HOME", ".config"); }
fs::path dataHome() { return resolve("data", "XDG_DATA_HOME", ".local/share"); }
fs::path cacheHome() { return resolve("cache", "XDG_CACHE_HOME", ".cache"); }
fs::path stateHome() { return resolve("state", "XDG_STATE_HOME", ".local/state"); }

fs::path tempDir() {
    if (auto p = overridden("tmp")) return *p;
    if (auto p = absoluteFromEnvironment("TMPDIR")) return *p;
    return fs::path("/tmp");
}

fs::path runtimeDir() {
    if (auto p = overridden("runtime")) return *p;
    if (auto p = absoluteFromEnvironment("XDG_RUNTIME_DIR")) return *p;
    // The temporary directory is shared with other users, who may have created this name
    // first: use it only if it is ours and closed to everyone else.
    const uid_t uid = ::getuid();
    fs::path candidate = tempDir() / ("lumora-runtime-" + std::to_string(uid));
    (void)::mkdir(candidate.c_str(), kOwnerOnlyDirectoryMode);
    struct stat st {};
    if (::lstat(candidate.c_str(), &st) == 0 && S_ISDIR(st.st_mode) && st.st_uid == uid && (st.st_mode & 077) == 0)
        return candidate;
    return cacheHome() / "runtime";
}

void setHomeOverrideForTesting(std::optional<fs::path> root) {
    std::lock_guard lock(overrideMutex);
    overrideRoot = std::move(root);
}

std::optional<fs::path> homeOverrideForTesting() {
    std::lock_guard lock(overrideMutex);
    return overrideRoot;
}

}  // namespace xdg

namespace {

// The private homes alive, oldest first, and the override they replaced.
struct PrivateHomes {
    std::vector<const PrivateHome*> live;
    std::optional<fs::path> before;
};
PrivateHomes& privateHomes() {
    static PrivateHomes state;
    return state;
}

}  // namespace

Result<std::shared_ptr<PrivateHome>> PrivateHome::make() {
    // The environment's temporary directory, whatever home is in force: a home made while
    // another is in force is not made inside it.
    const auto root = xdg::absoluteFromEnvironment("TMPDIR").value_or(fs::path("/tmp"));
    std::string pattern = (root / "lumora-home-XXXXXX").string();
    // mkdtemp makes the directory 0700 under a name nobody else can have taken.
    if (!::mkdtemp(pattern.data())) return posixError(errno, "mkdtemp", pattern);
    std::shared_ptr<PrivateHome> home(new PrivateHome(pattern));
    auto& homes = privateHomes();
    std::lock_guard lock(xdg::overrideMutex);
    if (homes.live.empty()) homes.before = xdg::overrideRoot;
    homes.live.push_back(home.get());
    xdg::overrideRoot = home->path_;
    return home;
}

PrivateHome::~PrivateHome() {
    auto& homes = privateHomes();
    {
        std::lock_guard lock(xdg::overrideMutex);
        std::erase(homes.live, this);
        if (homes.live.empty()) {
            xdg::overrideRoot = std::exchange(homes.before, std::nullopt);
        } else if (xdg::overrideRoot == path_) {
            xdg::overrideRoot = homes.live.back()->path();
        }
    }
    // remove_all removes a symbolic link found inside, never what it points to.
    std::error_code ignored;
    fs::remove_all(path_, ignored);
}

namespace {

bool isDirectory(const fs::path& path, bool followLink, struct stat& st) {
    int rc = followLink ? ::stat(path.c_str(), &st) : ::lstat(path.c_str(), &st);
    return rc == 0 && S_ISDIR(st.st_mode);
}

Status writeAll(int fd, std::span<const std::uint8_t> bytes, const fs::path& path) {
    std::size_t done = 0;
    while (done < bytes.size()) {
        ssize_t n = ::write(fd, bytes.data() + done, bytes.size() - done);
        if (n < 0) {
            if (errno == EINTR) continue;
            return posixError(errno, "write", path);
        }
        done += static_cast<std::size_t>(n);
    }
    return {};
}

std::string temporaryName(const fs::path& filename) {
    static std::atomic<unsigned> counter{0};
    std::uint64_t random = 0;
    if (::getrandom(&random, sizeof random, GRND_NONBLOCK) != static_cast<ssize_t>(sizeof random)) random = 0;
    char suffix[64];
    std::snprintf(suffix, sizeof suffix, ".tmp-%d-%u-%016llx", static_cast<int>(::getpid()), counter.fetch_add(1),
                  static_cast<unsigned long long>(random));
    return "." + filename.string() + suffix;
}

}  // namespace

Status createDirectories(const fs::path& path, mode_t mode) {
    if (path.empty()) return posixError(EINVAL, "create directory", path);
    // The components that name something: "a/b/" iterates a trailing empty element.
    std::vector<fs::path> components;
    for (const auto& part : path)
        if (!part.empty()) components.push_back(part);

    fs::path prefix;
    for (std::size_t i = 0; i < components.size(); ++i) {
        prefix /= components[i];
        const bool last = i + 1 == components.size();
        if (prefix == prefix.root_path()) continue;
        if (::mkdir(prefix.c_str(), mode) == 0) continue;
        const int mkdirError = errno;
        struct stat st {};
        if (last) {
            if (::lstat(prefix.c_str(), &st) != 0) return posixError(mkdirError, "create directory", prefix);
            if (S_ISLNK(st.st_mode)) return posixError(ELOOP, "create directory (symbolic link in the way)", prefix);
            if (!S_ISDIR(st.st_mode)) return posixError(ENOTDIR, "create directory", prefix);
        } else if (!isDirectory(prefix, true, st)) {
            return posixError(mkdirError == EEXIST ? ENOTDIR : mkdirError, "create directory", prefix);
        }
    }
    return {};
}

Status writeFileAtomically(const fs::path& path, std::span<const std::uint8_t> bytes, mode_t mode) {
    const fs::path filename = path.filename();
    if (filename.empty() || filename == "." || filename == "..") return posixError(EISDIR, "write", path);
    fs::path directory = path.parent_path();
    if (directory.empty()) directory = ".";

    OwnedFd dir(::open(directory.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC));
    if (!dir) return posixError(errno, "open directory", directory);

    std::string temporary;
    OwnedFd file;
    for (int attempt = 0; attempt < 16 && !file; ++attempt) {
        temporary = temporaryName(filename);
        file.reset(::openat(dir.get(), temporary.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC | O_NOFOLLOW, mode));
        if (!file && errno != EEXIST) return posixError(errno, "create temporary file in", directory);
    }
    if (!file) return posixError(EEXIST, "create temporary file in", directory);

    auto fail = [&](Error error) -> Status {
        file.reset();
        ::unlinkat(dir.get(), temporary.c_str(), 0);
        return error;
    };
    // The mode given to open() is reduced by the umask; the caller asked for exactly `mode`.
    if (::fchmod(file.get(), mode) != 0) return fail(posixError(errno, "set mode of", directory / temporary));
    if (auto written = writeAll(file.get(), bytes, directory / temporary); !written) return fail(written.error());
    if (::fsync(file.get()) != 0) return fail(posixError(errno, "flush", directory / temporary));
    if (::close(file.release()) != 0) return fail(posixError(errno, "close", directory / temporary));
    if (::renameat(dir.get(), temporary.c_str(), dir.get(), filename.c_str()) != 0)
        return fail(posixError(errno, "replace", path));
    // Without this the rename itself may be lost in a crash, bringing back the old file.
    if (::fsync(dir.get()) != 0) return posixError(errno, "flush directory", directory);
    return {};
}

namespace {

// Reads `fd` to its end, refusing (EFBIG) anything longer than `maxBytes` once one byte past
// the cap has been read: a stream that never ends costs at most that much memory.
Result<Data> readToEnd(int fd, std::size_t expectedSize, std::size_t maxBytes, const fs::path& path) {
    // The file may grow while we read it; one byte past the cap is read to notice (no cap at
    // all, the largest size, has no byte past it).
    const std::size_t room = maxBytes == std::numeric_limits<std::size_t>::max() ? maxBytes : maxBytes + 1;
    Data data(std::min(expectedSize, room));
    std::size_t used = 0;
    for (;;) {
        if (used == data.size()) {
            if (data.size() > maxBytes) return posixError(EFBIG, "read", path);
            data.resize(std::min<std::size_t>(room, std::max<std::size_t>(data.size() * 2, 4096)));
        }
        ssize_t n = ::read(fd, data.data() + used, data.size() - used);
        if (n < 0) {
            if (errno == EINTR) continue;
            return posixError(errno, "read", path);
        }
        if (n == 0) break;
        used += static_cast<std::size_t>(n);
    }
    if (used > maxBytes) return posixError(EFBIG, "read", path);
    data.resize(used);
    return data;
}

}  // namespace

std::optional<FileIdentity> fileIdentity(const fs::path& path) {
    struct stat st {};
    if (::stat(path.c_str(), &st) != 0) return std::nullopt;
    auto nanoseconds = [](const auto& t) { return std::int64_t(t.tv_sec) * 1'000'000'000 + t.tv_nsec; };
    return FileIdentity{st.st_dev, st.st_ino, st.st_size, nanoseconds(st.st_mtim), nanoseconds(st.st_ctim)};
}

Result<Data> readFile(const fs::path& path, std::size_t maxBytes) {
    // O_NONBLOCK so that a FIFO planted under the name cannot block the open.
    OwnedFd fd(::open(path.c_str(), O_RDONLY | O_CLOEXEC | O_NONBLOCK));
    if (!fd) return posixError(errno, "open", path);
    struct stat st {};
    if (::fstat(fd.get(), &st) != 0) return posixError(errno, "stat", path);
    if (S_ISDIR(st.st_mode)) return posixError(EISDIR, "read", path);
    if (!S_ISREG(st.st_mode)) return posixError(EINVAL, "read (not a regular file)", path);
    if (static_cast<std::uint64_t>(st.st_size) > maxBytes) return posixError(EFBIG, "read", path);
    return readToEnd(fd.get(), static_cast<std::size_t>(st.st_size), maxBytes, path);
}

Result<Data> readInput(const fs::path& path, std::size_t maxBytes) {
    OwnedFd fd(::open(path.c_str(), O_RDONLY | O_CLOEXEC));
    if (!fd) return posixError(errno, "open", path);
    struct stat st {};
    if (::fstat(fd.get(), &st) != 0) return posixError(errno, "stat", path);
    if (S_ISDIR(st.st_mode)) return posixError(EISDIR, "read", path);
    if (S_ISREG(st.st_mode) && static_cast<std::uint64_t>(st.st_size) > maxBytes) return posixError(EFBIG, "read", path);
    return readToEnd(fd.get(), S_ISREG(st.st_mode) ? static_cast<std::size_t>(st.st_size) : 0, maxBytes, path);
}

namespace {

// What was read from descriptor 0 and not handed out yet.
struct StandardInputBuffer {
    std::mutex mutex;
    std::string pending;  // guarded by mutex
    bool ended = false;   // guarded by mutex: read() gave 0

    // Hands out and wipes the first `count` pending bytes, dropping `skip` more after them.
    std::string take(std::size_t count, std::size_t skip = 0) {
        std::string out = pending.substr(0, count);
        ::explicit_bzero(pending.data(), count + skip);
        pending.erase(0, count + skip);
        return out;
    }
};

StandardInputBuffer& standardInput() {
    static StandardInputBuffer* buffer = new StandardInputBuffer();  // used until exit
    return *buffer;
}

const fs::path kStandardInputName = "standard input";

Error tooLong(std::string description) {
    return Error::withDescription(std::string(kPOSIXErrorDomain), EFBIG, std::move(description));
}

}  // namespace

Result<Data> readStandardInput(std::size_t maxBytes) {
    auto& in = standardInput();
    std::lock_guard lock(in.mutex);
    const auto refused = [&] { return tooLong("standard input holds more than " + std::to_string(maxBytes) + " bytes"); };
    if (in.pending.size() > maxBytes) return refused();
    Data data(in.pending.begin(), in.pending.end());
    in.take(in.pending.size());
    if (in.ended) return data;
    auto rest = readToEnd(STDIN_FILENO, 0, maxBytes - data.size(), kStandardInputName);
    if (!rest) return rest.error().code == EFBIG ? refused() : rest.error();
    in.ended = true;
    data.insert(data.end(), rest->begin(), rest->end());
    return data;
}

Result<std::optional<std::string>> readStandardInputLine(std::size_t maxBytes) {
    constexpr std::size_t kChunk = 64 * 1024;
    auto& in = standardInput();
    std::lock_guard lock(in.mutex);
    for (std::size_t searched = 0;;) {
        const auto end = in.pending.find('\n', searched);
        if (end != std::string::npos && end <= maxBytes) return std::optional<std::string>(in.take(end, 1));
        if (end != std::string::npos || in.pending.size() > maxBytes)
            return tooLong("a line of standard input is longer than " + std::to_string(maxBytes) + " bytes");
        if (in.ended) {
            if (in.pending.empty()) return std::optional<std::string>();
            return std::optional<std::string>(in.take(in.pending.size()));
        }
        searched = in.pending.size();
        in.pending.resize(searched + kChunk);
        const ssize_t n = ::read(STDIN_FILENO, in.pending.data() + searched, kChunk);
        const int readError = errno;
        in.pending.resize(searched + static_cast<std::size_t>(std::max<ssize_t>(n, 0)));
        if (n < 0 && readError != EINTR) return posixError(readError, "read", kStandardInputName);
        if (n == 0) in.ended = true;
    }
}

}  // namespace outside
