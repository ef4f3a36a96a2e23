/*
 * Turns a textual profile into a Landlock ruleset and enforces it on the caller, and passes single
 * files across that boundary as open descriptors. Parsing yields read and write path lists;
 * applying them adds one rule per existing path, sets no_new_privs and only then restricts.
 * Success is recorded in a process-wide flag and in an environment variable that child programs
 * inherit. The extension functions work apart from the profile: one side opens a file, the other
 * reads it through the descriptor.
 */
#include "Outside/IPC/Sandbox.h"

#include <atomic>
#include <cstdlib>

#include <fcntl.h>
#include <linux/landlock.h>
#include <sys/prctl.h>
#include <sys/stat.h>
#include <sys/syscall.h>
#include <unistd.h>

#include <cerrno>

#include "Outside/IPC/IPCError.h"

namespace outside::ipc {

namespace {

// Called by system call number, so no C library wrapper is needed. The result is a new descriptor,
// a version number or -1 with errno set, depending on the flags.
int createRuleset(const landlock_ruleset_attr* attr, std::size_t size, std::uint32_t flags) {
    return static_cast<int>(::syscall(SYS_landlock_create_ruleset, attr, size, flags));
}

// Rights of each ABI version, so that a newer header never asks an older kernel for rights it
// does not know.
std::uint64_t handledRights(int abi) {
    // These rights exist since ABI 1. Later ones are added only when both the build header defines
    // them and the running kernel reports the version, since the kernel rejects a ruleset with
    // unknown rights.
    std::uint64_t rights = LANDLOCK_ACCESS_FS_EXECUTE | LANDLOCK_ACCESS_FS_WRITE_FILE | LANDLOCK_ACCESS_FS_READ_FILE |
                           LANDLOCK_ACCESS_FS_READ_DIR | LANDLOCK_ACCESS_FS_REMOVE_DIR | LANDLOCK_ACCESS_FS_REMOVE_FILE |
                           LANDLOCK_ACCESS_FS_MAKE_CHAR | LANDLOCK_ACCESS_FS_MAKE_DIR | LANDLOCK_ACCESS_FS_MAKE_REG |
                           LANDLOCK_ACCESS_FS_MAKE_SOCK | LANDLOCK_ACCESS_FS_MAKE_FIFO | LANDLOCK_ACCESS_FS_MAKE_BLOCK |
                           LANDLOCK_ACCESS_FS_MAKE_SYM;
#ifdef LANDLOCK_ACCESS_FS_REFER
    if (abi >= 2) rights |= LANDLOCK_ACCESS_FS_REFER;
#endif
#ifdef LANDLOCK_ACCESS_FS_TRUNCATE
    if (abi >= 3) rights |= LANDLOCK_ACCESS_FS_TRUNCATE;
#endif
    (void)abi;
    return rights;
}

constexpr std::uint64_t kReadRights =
    LANDLOCK_ACCESS_FS_EXECUTE | LANDLOCK_ACCESS_FS_READ_FILE | LANDLOCK_ACCESS_FS_READ_DIR;

// Allows `rights` on `path` and everything beneath it. A missing path is skipped, so a profile may
// name places that do not exist on every machine; any other open failure aborts the sandbox setup.
Status addRule(int ruleset, const std::filesystem::path& path, std::uint64_t rights) {
    OwnedFd fd(::open(path.c_str(), O_PATH | O_CLOEXEC));
    if (!fd) {
        if (errno == ENOENT) return {};  // nothing there to allow
        return makeSystemError("open " + path.string(), errno);
    }
    // The kernel refuses directory rights on a rule for a non-directory, so they are masked out:
    // kReadRights for /dev/null loses READ_DIR and keeps EXECUTE and READ_FILE.
    struct stat st {};
    if (::fstat(fd.get(), &st) == 0 && !S_ISDIR(st.st_mode))
        rights &= LANDLOCK_ACCESS_FS_EXECUTE | LANDLOCK_ACCESS_FS_READ_FILE | LANDLOCK_ACCESS_FS_WRITE_FILE
#ifdef LANDLOCK_ACCESS_FS_TRUNCATE
                  | LANDLOCK_ACCESS_FS_TRUNCATE
#endif
            ;
    landlock_path_beneath_attr rule{};
    rule.allowed_access = rights;
    rule.parent_fd = fd.get();
    if (::syscall(SYS_landlock_add_rule, ruleset, LANDLOCK_RULE_PATH_BENEATH, &rule, 0) != 0)
        return makeSystemError("landlock_add_rule " + path.string(), errno);
    return {};
}

std::vector<std::filesystem::path> systemPaths() {
    std::vector<std::filesystem::path> paths = {"/usr", "/lib", "/lib64", "/etc", "/proc", "/dev", "/sys/devices/system/cpu"};
    std::error_code ec;
    auto exe = std::filesystem::read_symlink("/proc/self/exe", ec);
    if (!ec) {
        paths.push_back(exe.parent_path());
        // For a program in /opt/app/bin this gives /opt/app/lib. The ".." is resolved on the text
        // alone, without following symbolic links.
        paths.push_back((exe.parent_path() / ".." / "lib").lexically_normal());
    }
    return paths;
}

}  // namespace

// Works line by line: cut the comment, trim, substitute parameters, then split verb from path. The
// first bad line ends parsing with an error, so no partly read profile is returned.
Result<SandboxProfile> SandboxProfile::parse(std::string_view text, const std::map<std::string, std::string>& parameters) {
    SandboxProfile profile;
    bool any = false;
    std::size_t lineNumber = 0;
    while (!text.empty()) {
        auto nl = text.find('\n');
        std::string line(text.substr(0, nl));
        text.remove_prefix(nl == std::string_view::npos ? text.size() : nl + 1);
        ++lineNumber;
        // Comments go before substitution, so a '#' inside a parameter's value survives as part of
        // the path.
        if (auto hash = line.find('#'); hash != std::string::npos) line.erase(hash);
        auto first = line.find_first_not_of(" \t\r");
        if (first == std::string::npos) continue;
        line = line.substr(first, line.find_last_not_of(" \t\r") - first + 1);
        // Parameters.
        for (std::size_t at; (at = line.find("${")) != std::string::npos;) {
            // In "read ${HOME}/docs", `at` is 5 and `end` is 11, so the name is the 4 characters
            // from 7, and the 7 characters from 5 are replaced by its value.
            auto end = line.find('}', at);
            if (end == std::string::npos) return makeError(ErrorCode::Unsupported, "Unterminated parameter on line " + std::to_string(lineNumber));
            auto name = line.substr(at + 2, end - at - 2);
            auto it = parameters.find(name);
            if (it == parameters.end()) return makeError(ErrorCode::Unsupported, "Unknown sandbox parameter " + name);
            line.replace(at, end - at + 1, it->second);
        }
        // Only the first run of blanks separates, so a path may contain spaces: "read /srv/My
        // Files" gives the verb "read" and the path "/srv/My Files".
        auto space = line.find_first_of(" \t");
        std::string verb = line.substr(0, space);
        std::string arg = space == std::string::npos ? "" : line.substr(line.find_first_not_of(" \t", space));
        if (verb == "no-defaults" && arg.empty()) {
            profile.systemDefaults = false;
        } else if ((verb == "read" || verb == "write") && !arg.empty() && arg.front() == '/') {
            (verb == "read" ? profile.readOnly : profile.readWrite).emplace_back(arg);
        } else {
            return makeError(ErrorCode::Unsupported, "Bad sandbox rule on line " + std::to_string(lineNumber));
        }
        any = true;
    }
    // A text of blank lines and comments fails here, while a lone "no-defaults" passes and allows
    // no path at all.
    if (!any) return makeError(ErrorCode::Unsupported, "Empty sandbox profile");
    return profile;
}

int Sandbox::landlockVersion() {
    // With this flag the kernel returns its ABI version instead of creating a ruleset; it requires
    // the null attribute and zero size.
    int v = createRuleset(nullptr, 0, LANDLOCK_CREATE_RULESET_VERSION);
    return v < 0 ? 0 : v;
}

namespace {
std::atomic<bool> gConfined{false};
}  // namespace

// Rules must all be in the ruleset before it is enforced, as the restriction uses what it holds at
// that moment. An error on the way returns with file access still unrestricted, though
// no_new_privs may already be set.
Status Sandbox::apply(const SandboxProfile& profile) {
    int abi = landlockVersion();
    if (abi < 1) return makeError(ErrorCode::Unsupported, "Landlock is not available");
    landlock_ruleset_attr attr{};
    // A handled right is denied wherever no rule grants it; a right left out here would stay
    // unrestricted.
    attr.handled_access_fs = handledRights(abi);
    OwnedFd ruleset(createRuleset(&attr, sizeof(attr), 0));
    if (!ruleset) return makeSystemError("landlock_create_ruleset", errno);
    auto all = handledRights(abi);
    if (profile.systemDefaults)
        for (const auto& p : systemPaths())
            if (auto s = addRule(ruleset.get(), p, kReadRights); !s) return s;
    // Character devices such as /dev/null must stay writable for ordinary programs.
    if (profile.systemDefaults)
        for (const char* dev : {"/dev/null", "/dev/tty"})
            if (auto s = addRule(ruleset.get(), dev, kReadRights | LANDLOCK_ACCESS_FS_WRITE_FILE); !s) return s;
    // Rules add up and never subtract: a path listed both as read and as write ends with full
    // rights, whatever the order.
    for (const auto& p : profile.readOnly)
        if (auto s = addRule(ruleset.get(), p, kReadRights); !s) return s;
    for (const auto& p : profile.readWrite)
        if (auto s = addRule(ruleset.get(), p, all); !s) return s;
    // Without no_new_privs the kernel refuses landlock_restrict_self to a process lacking
    // CAP_SYS_ADMIN, so this has to come first.
    if (::prctl(PR_SET_NO_NEW_PRIVS, 1, 0, 0, 0) != 0) return makeSystemError("PR_SET_NO_NEW_PRIVS", errno);
    if (::syscall(SYS_landlock_restrict_self, ruleset.get(), 0) != 0) return makeSystemError("landlock_restrict_self", errno);
    gConfined = true;
    // Programs this one runs inherit the sandbox; the variable tells them so.
    ::setenv(kConfinedVariable, "1", 1);
    return {};
}

bool Sandbox::isConfined() {
    if (gConfined) return true;
    const char* inherited = std::getenv(kConfinedVariable);
    return inherited != nullptr && *inherited != '\0';
}

Status Sandbox::initialize(std::string_view profileText, const std::map<std::string, std::string>& parameters) {
    auto profile = SandboxProfile::parse(profileText, parameters);
    if (!profile) return profile.error();
    return apply(*profile);
}

Result<Value> SandboxExtension::issueForReading(const std::filesystem::path& path) {
    // Landlock checks access when a file is opened, so a confined receiver can read through this
    // descriptor. O_NOCTTY keeps a terminal path from becoming the controlling terminal.
    OwnedFd fd(::open(path.c_str(), O_RDONLY | O_CLOEXEC | O_NOCTTY));
    if (!fd) return makeSystemError("open " + path.string(), errno);
    return Value(std::make_shared<const OwnedFd>(std::move(fd)));
}

Result<Data> SandboxExtension::readAll(const Value& extension, std::size_t maxBytes) {
    const Value::Descriptor* d = extension.asDescriptor();
    if (!d || !*d || !(*d)->valid()) return makeError(ErrorCode::ReplyInvalid, "Not a sandbox extension");
    int fd = (*d)->get();
    // A failing fcntl returns -1, whose access bits differ from O_RDONLY, so it is refused here as
    // well.
    if ((::fcntl(fd, F_GETFL) & O_ACCMODE) != O_RDONLY)
        return makeError(ErrorCode::ReplyInvalid, "A sandbox extension must be read-only");
    Data out;
    std::uint8_t buffer[65536];
    off_t offset = 0;
    while (true) {
        // A passed descriptor shares its file offset with the sender's. Reading at an explicit
        // offset starts at byte 0 whatever was read before, and leaves the shared offset alone.
        ssize_t n = ::pread(fd, buffer, sizeof(buffer), offset);
        if (n < 0) {
            if (errno == EINTR) continue;
            return makeSystemError("read", errno);
        }
        if (n == 0) break;
        // Checked before appending, so `out` never exceeds the limit. A file of exactly `maxBytes`
        // passes; one byte more fails.
        if (out.size() + static_cast<std::size_t>(n) > maxBytes) return makeError(ErrorCode::TooLarge, "File too large");
        out.insert(out.end(), buffer, buffer + n);
        offset += n;
    }
    return out;
}

}  // namespace outside::ipc
