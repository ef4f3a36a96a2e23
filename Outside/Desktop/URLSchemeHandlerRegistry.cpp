/*
 * Finds which applications claim a URL scheme, and reads or changes the default one. Claims come
 * from .desktop files, searched in the order applicationDirectories gives and read by
 * parseDesktopEntry; the default is asked of xdg-mime through runner_, which is runCommand unless
 * the caller supplied another. Schemes and identifiers are checked before they become command
 * arguments or file names. Queries do their work on the calling thread, while
 * setDefaultApplication runs its command on the global queue and answers on the caller's. Failures
 * come back as errors in one domain, apart from path errors, which carry the system's code.
 */
#include "Outside/Desktop/URLSchemeHandlerRegistry.h"

#include <fcntl.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cstdlib>
#include <mutex>
#include <set>
#include <sstream>

#include "Outside/Base/Error.h"
#include "Outside/Base/FileSystem.h"

// Handed to posix_spawnp so that the child sees the same HOME and XDG variables as this process.
extern char** environ;

namespace outside::desktop {

namespace {

constexpr const char* kErrorDomain = "com.zantic.outside.URLSchemeHandlerRegistry";
// InvalidArgument is raised before anything runs, NoDefault when xdg-mime prints nothing,
// CommandFailed for a pipe, start or exit failure, and NotFound when the named entry cannot be
// used.
enum ErrorCode : std::int64_t { InvalidArgument = 1, NoDefault = 2, CommandFailed = 3, NotFound = 4 };
constexpr std::size_t kMaximumOutput = 64 * 1024;
constexpr std::size_t kMaximumDesktopEntry = 256 * 1024;
const std::filesystem::path kSystemApplicationsDirectory = "/usr/share/applications";

Error registryError(ErrorCode code, std::string description) { return Error::withDescription(kErrorDomain, code, std::move(description)); }

// Guards sharedRegistry only; the registries themselves are used without it.
std::mutex schemeHandlersMutex;
std::shared_ptr<URLSchemeHandlerRegistry> sharedRegistry;

// Runs argv without a shell, its input and errors on /dev/null, and collects its output.
Result<std::string> runCommand(const std::vector<std::string>& arguments) {
    int pipeFDs[2];
    // Close-on-exec keeps both pipe ends out of other programs started meanwhile. A stray copy of
    // the write end would keep the read loop below from reaching end of file.
    if (pipe2(pipeFDs, O_CLOEXEC) != 0) return registryError(CommandFailed, "pipe failed");
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_addopen(&actions, STDIN_FILENO, "/dev/null", O_RDONLY, 0);
    // The duplicate on standard output does not inherit close-on-exec, so it stays open in the
    // started program.
    posix_spawn_file_actions_adddup2(&actions, pipeFDs[1], STDOUT_FILENO);
    posix_spawn_file_actions_addopen(&actions, STDERR_FILENO, "/dev/null", O_WRONLY, 0);
    // posix_spawnp wants writable, null-terminated strings. The pointers in argv point into this
    // copy, so it must not change until the call is done. The list must hold at least the
    // program's name.
    std::vector<std::string> copy = arguments;
    std::vector<char*> argv;
    for (auto& a : copy) argv.push_back(a.data());
    argv.push_back(nullptr);
    pid_t pid = 0;
    // Searches PATH for the program and returns an error number directly instead of setting errno.
    const int spawned = posix_spawnp(&pid, argv[0], &actions, nullptr, argv.data(), environ);
    posix_spawn_file_actions_destroy(&actions);
    // The parent's write end has to be closed before reading, or read would wait forever for a
    // writer that is this process itself.
    close(pipeFDs[1]);
    if (spawned != 0) {
        close(pipeFDs[0]);
        return registryError(CommandFailed, "could not start " + arguments.front());
    }
    std::string output;
    char buffer[4096];
    for (;;) {
        const ssize_t n = read(pipeFDs[0], buffer, sizeof buffer);
        // A read interrupted by a signal is retried; end of file or another error ends the loop.
        if (n < 0 && errno == EINTR) continue;
        if (n <= 0) break;
        // Output beyond the limit is still read but dropped, so the child does not block on a full
        // pipe. With 65000 bytes held, a read of 4096 adds only the 536 that reach 65536.
        if (output.size() < kMaximumOutput) output.append(buffer, std::min<std::size_t>(static_cast<std::size_t>(n), kMaximumOutput - output.size()));
    }
    close(pipeFDs[0]);
    int status = 0;
    while (waitpid(pid, &status, 0) < 0 && errno == EINTR) {
    }
    // Death by a signal counts as failure just like a nonzero exit code, and the output is then
    // discarded.
    if (!WIFEXITED(status) || WEXITSTATUS(status) != 0) return registryError(CommandFailed, arguments.front() + " failed");
    return output;
}

// Blank text gives an empty string. For " a b " the first and last kept positions are 1 and 3, so
// three characters remain and the inner space is kept.
std::string trimmed(std::string_view text) {
    const auto first = text.find_first_not_of(" \t\r\n");
    if (first == std::string_view::npos) return {};
    return std::string(text.substr(first, text.find_last_not_of(" \t\r\n") - first + 1));
}

// An unreadable file and one without a main group both give nothing, so callers treat them alike.
std::optional<DesktopEntryFields> readDesktopEntry(const std::filesystem::path& path) {
    auto bytes = readFile(path, kMaximumDesktopEntry);
    if (!bytes) return std::nullopt;
    return parseDesktopEntry(std::string_view(reinterpret_cast<const char*>(bytes->data()), bytes->size()));
}

}  // namespace

// Reads only the [Desktop Entry] group. Keys are matched whole, so a translated Name[de] is
// ignored; a repeated Name replaces the earlier one, while repeated MimeType lines add up.
std::optional<DesktopEntryFields> parseDesktopEntry(std::string_view text) {
    std::istringstream lines{std::string(text)};
    DesktopEntryFields entry;
    bool inMainGroup = false;
    bool sawMainGroup = false;
    for (std::string line; std::getline(lines, line);) {
        line = trimmed(line);
        if (line.empty() || line[0] == '#') continue;
        if (line[0] == '[') {
            // Any other header switches reading off until the main group appears again;
            // sawMainGroup stays set once it has been seen.
            inMainGroup = line == "[Desktop Entry]";
            sawMainGroup = sawMainGroup || inMainGroup;
            continue;
        }
        if (!inMainGroup) continue;
        const auto equals = line.find('=');
        if (equals == std::string::npos) continue;
        // The line is split at the first equals sign, so a value may contain more of them.
        const std::string key = trimmed(std::string_view(line).substr(0, equals));
        const std::string value = trimmed(std::string_view(line).substr(equals + 1));
        if (key == "Name") entry.name = value;
        else if (key == "Hidden") entry.hidden = value == "true";
        else if (key == "MimeType") {
            std::istringstream types(value);
            for (std::string type; std::getline(types, type, ';');) {
                // Doubled semicolons produce empty pieces, which are not types.
                if (!type.empty()) entry.mimeTypes.insert(type);
            }
        }
    }
    if (!sawMainGroup) return std::nullopt;
    return entry;
}

URLSchemeHandlerRegistry::URLSchemeHandlerRegistry(CommandRunner runner) : runner_(runner ? std::move(runner) : CommandRunner(runCommand)) {}

URLSchemeHandlerRegistry::~URLSchemeHandlerRegistry() = default;

std::shared_ptr<URLSchemeHandlerRegistry> URLSchemeHandlerRegistry::makeXDG(CommandRunner runner) {
    return std::shared_ptr<URLSchemeHandlerRegistry>(new URLSchemeHandlerRegistry(std::move(runner)));
}

// Created on first use under the lock, so threads arriving together get the same instance. After
// setShared(nullptr) the next call builds a new one.
std::shared_ptr<URLSchemeHandlerRegistry> URLSchemeHandlerRegistry::shared() {
    std::lock_guard lock(schemeHandlersMutex);
    if (!sharedRegistry) sharedRegistry = makeXDG();
    return sharedRegistry;
}

// Callers that already hold the former registry keep it alive through their own pointer.
void URLSchemeHandlerRegistry::setShared(std::shared_ptr<URLSchemeHandlerRegistry> registry) {
    std::lock_guard lock(schemeHandlersMutex);
    sharedRegistry = std::move(registry);
}

// The first character must be a lowercase letter, so a scheme cannot look like an option, and
// slashes, semicolons and spaces are refused, so it stays one mime type. Uppercase is rejected,
// not converted.
bool URLSchemeHandlerRegistry::isValidScheme(std::string_view scheme) {
    if (scheme.empty() || scheme.size() > 64 || scheme[0] < 'a' || scheme[0] > 'z') return false;
    for (char c : scheme) {
        if (!((c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') || c == '+' || c == '-' || c == '.')) return false;
    }
    return true;
}

// Without slashes or a leading dot, the identifier plus .desktop names a file directly inside the
// directory searched; without a leading hyphen it cannot be read as an option.
bool URLSchemeHandlerRegistry::isValidBundleIdentifier(std::string_view identifier) {
    if (identifier.empty() || identifier.size() > 255 || identifier[0] == '.' || identifier[0] == '-') return false;
    for (char c : identifier) {
        if (!((c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '.' || c == '_' || c == '-')) return false;
    }
    return true;
}

// The order is the precedence: the user's directory, then those of XDG_DATA_DIRS. A value of
// "/a:b:/c" adds /a/applications and /c/applications. The environment is read on each call, so a
// change takes effect at the next lookup.
std::vector<std::filesystem::path> URLSchemeHandlerRegistry::applicationDirectories() const {
    std::vector<std::filesystem::path> directories{xdg::dataHome() / "applications"};
    const char* dataDirs = std::getenv("XDG_DATA_DIRS");
    // An empty variable is treated like an unset one.
    std::istringstream list(dataDirs && *dataDirs ? dataDirs : "/usr/local/share:/usr/share");
    for (std::string directory; std::getline(list, directory, ':');) {
        // Relative entries are ignored, as the base directory rules ask.
        if (!directory.empty() && directory[0] == '/') directories.push_back(std::filesystem::path(directory) / "applications");
    }
    return directories;
}

std::optional<SchemeHandlerApplication> URLSchemeHandlerRegistry::applicationForDesktopFileID(std::string_view desktopFileID) const {
    constexpr std::string_view suffix = ".desktop";
    // A name that is nothing but the suffix is refused too, as it would leave an empty identifier.
    if (desktopFileID.size() <= suffix.size() || desktopFileID.substr(desktopFileID.size() - suffix.size()) != suffix) return std::nullopt;
    const std::string_view identifier = desktopFileID.substr(0, desktopFileID.size() - suffix.size());
    if (!isValidBundleIdentifier(identifier)) return std::nullopt;
    for (const auto& directory : applicationDirectories()) {
        const auto path = directory / std::string(desktopFileID);
        auto entry = readDesktopEntry(path);
        // An entry that cannot be read or parsed does not end the search; the next directory may
        // hold a usable one.
        if (!entry) continue;
        // A hidden entry does end it, so a user can hide a system application by placing a hidden
        // entry of the same name in the user directory.
        if (entry->hidden) return std::nullopt;
        return SchemeHandlerApplication{std::string(identifier), entry->name, path};
    }
    return std::nullopt;
}

Result<std::vector<SchemeHandlerApplication>> URLSchemeHandlerRegistry::claimingApplications(std::string_view scheme) const {
    if (!isValidScheme(scheme)) return registryError(InvalidArgument, "invalid scheme");
    const std::string wanted = "x-scheme-handler/" + std::string(scheme);
    std::vector<SchemeHandlerApplication> claiming;
    std::set<std::string> seen;
    for (const auto& directory : applicationDirectories()) {
        // With an error code, a missing or unreadable directory ends its own loop instead of
        // throwing, and the remaining directories are still scanned.
        std::error_code error;
        std::vector<std::filesystem::path> files;
        for (std::filesystem::directory_iterator it(directory, error), end; !error && it != end; it.increment(error)) {
            if (it->path().extension() == ".desktop") files.push_back(it->path());
        }
        // Directory iteration has no defined order, so sorting makes the result repeatable within
        // each directory.
        std::sort(files.begin(), files.end());
        for (const auto& file : files) {
            const std::string id = file.filename().string();
            // An entry of the user's shadows the system's entry of the same id, claim or not.
            if (!seen.insert(id).second) continue;
            auto entry = readDesktopEntry(file);
            if (!entry || entry->hidden || !entry->mimeTypes.contains(wanted)) continue;
            // An application whose file name is not a valid identifier is still listed, but
            // without an identifier, so there is none to hand to setDefaultApplication.
            std::string identifier = file.stem().string();
            claiming.push_back({isValidBundleIdentifier(identifier) ? std::optional<std::string>(identifier) : std::nullopt, entry->name, file});
        }
    }
    return claiming;
}

Result<SchemeHandlerApplication> URLSchemeHandlerRegistry::defaultApplication(std::string_view scheme) const {
    if (!isValidScheme(scheme)) return registryError(InvalidArgument, "invalid scheme");
    auto output = runner_({"xdg-mime", "query", "default", "x-scheme-handler/" + std::string(scheme)});
    if (!output) return output.error();
    // The command's answer ends in a newline, which would otherwise spoil the suffix check in
    // applicationForDesktopFileID.
    const std::string id = trimmed(*output);
    if (id.empty()) return registryError(NoDefault, "no default handler");
    auto application = applicationForDesktopFileID(id);
    if (!application) return registryError(NotFound, "the default handler's entry was not found");
    return *application;
}

void URLSchemeHandlerRegistry::setDefaultApplication(std::string_view scheme, std::string bundleIdentifier,
                                                     std::function<void(Status)> completion, dispatch::QueuePtr queue) const {
    if (!queue) queue = dispatch::Queue::main();
    // Refusals and results both go through the queue, so the completion is never called directly
    // from here. An empty completion is allowed.
    auto finish = [completion = std::move(completion), queue](Status status) {
        queue->async([completion, status] {
            if (completion) completion(status);
        });
    };
    if (!isValidScheme(scheme) || !isValidBundleIdentifier(bundleIdentifier)) {
        finish(registryError(InvalidArgument, "invalid scheme or application"));
        return;
    }
    // The arguments are built before the task is queued, because the text behind scheme may be
    // gone by the time it runs.
    std::vector<std::string> argv{"xdg-mime", "default", bundleIdentifier + ".desktop", "x-scheme-handler/" + std::string(scheme)};
    // The task holds a copy of the runner instead of this, so the registry may be destroyed before
    // it runs.
    auto runner = runner_;
    dispatch::Queue::global()->async([runner, argv = std::move(argv), finish] {
        auto output = runner(argv);
        finish(output ? Status() : Status(output.error()));
    });
}

Result<DirectoryRelationship> URLSchemeHandlerRegistry::relationshipToSystemApplicationsDirectory(const std::filesystem::path& location) const {
    std::error_code error;
    // Resolves links and dots in the part of the path that exists and tidies the rest, so the
    // location itself need not exist.
    const auto resolved = std::filesystem::weakly_canonical(location, error);
    if (error) return Error(std::string("com.zantic.outside.POSIXError"), error.value());
    // The base is resolved the same way, since comparing a resolved path with an unresolved one
    // would fail if the directory were a link.
    const auto base = std::filesystem::weakly_canonical(kSystemApplicationsDirectory, error);
    if (error) return Error(std::string("com.zantic.outside.POSIXError"), error.value());
    // Must come before the relative test: equal paths give ".", which is not ".." and would count
    // as contains.
    if (resolved == base) return DirectoryRelationship::same;
    auto relative = resolved.lexically_relative(base);
    // For applications/settings.desktop the relative path is settings.desktop, so it is inside.
    // For applications-old it is ../applications-old, whose first component leads out.
    if (!relative.empty() && *relative.begin() != "..") return DirectoryRelationship::contains;
    return DirectoryRelationship::other;
}

}  // namespace outside::desktop
