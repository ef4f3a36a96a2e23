/*
 * Turns requests to open applications, links and folders into child processes. The opening methods
 * look up a record in the application registry by its bundleURL, or hand the target to xdg-open,
 * and end in spawnDetached, which takes an argument vector and an optional environment. Those
 * given a configuration build that environment through environmentWith. The registry is asked
 * afresh on each call, so the shared instance behind workspaceMutex is the one piece of state kept
 * here.
 */
#include "Outside/Desktop/Workspace.h"

#include <spawn.h>
#include <sys/wait.h>

#include <cerrno>
#include <mutex>
#include <string>
#include <thread>

#include "Outside/Base/Coding.h"
#include "Outside/Base/POSIXError.h"
#include "Outside/Base/URL.h"
#include "Outside/Desktop/ApplicationIconService.h"
#include "Outside/Desktop/ApplicationRegistry.h"
#include "Outside/Desktop/_ProcessEnvironment.h"

extern char** environ;

namespace outside::desktop {

namespace {

std::mutex workspaceMutex;
std::shared_ptr<Workspace> sharedWorkspace;

// Starts `argv` without a shell (no argument is ever interpreted) and does not wait for it;
// with `environment` when given, else this process's. Answers the spawn's error number, 0 when
// it started.
int spawnDetached(std::vector<std::string> arguments, bool searchPath, std::vector<std::string>* environment = nullptr) {
    // posix_spawn wants mutable char pointers ended by a null one. They point into the strings of
    // `arguments`, which is taken by value so that they stay alive until the spawn returns.
    std::vector<char*> argv;
    for (auto& a : arguments) argv.push_back(a.data());
    argv.push_back(nullptr);
    std::vector<char*> envp;
    if (environment) {
        for (auto& e : *environment) envp.push_back(e.data());
        envp.push_back(nullptr);
    }
    char** const env = environment ? envp.data() : environ;
    pid_t pid = 0;
    // The PATH search is for bare names such as "xdg-open"; an application's executable is started
    // from the path its record gives.
    const int result = searchPath ? posix_spawnp(&pid, argv[0], nullptr, nullptr, argv.data(), env)
                                  : posix_spawn(&pid, argv[0], nullptr, nullptr, argv.data(), env);
    if (result == 0) {
        // Reaped by a thread of its own so that it neither lingers nor blocks the caller.
        std::thread([pid] { (void)waitpid(pid, nullptr, 0); }).detach();
    }
    return result;
}

bool isWebAddress(const std::string& url) { return url.rfind("https://", 0) == 0 || url.rfind("http://", 0) == 0; }

}  // namespace

// Copies the inherited variables that `overrides` does not name, then appends the non-empty
// overrides, so an inherited value never stands beside its replacement. With A=1 and B=2 inherited
// and overrides of A to "" and C to "3", the result is B=2, C=3.
std::vector<std::string> environmentWith(const std::map<std::string, std::string>& overrides) {
    std::vector<std::string> entries;
    for (char** entry = environ; entry && *entry; ++entry) {
        const std::string_view text(*entry);
        const auto name = text.substr(0, text.find('='));
        if (overrides.find(std::string(name)) == overrides.end()) entries.emplace_back(text);
    }
    for (const auto& [name, value] : overrides) {
        if (!value.empty()) entries.push_back(name + "=" + value);
    }
    return entries;
}


Workspace::~Workspace() = default;

// Created under the lock, so threads that race for the first call get the same instance.
std::shared_ptr<Workspace> Workspace::shared() {
    std::lock_guard lock(workspaceMutex);
    if (!sharedWorkspace) sharedWorkspace = std::make_shared<Workspace>();
    return sharedWorkspace;
}

void Workspace::setShared(std::shared_ptr<Workspace> workspace) {
    std::lock_guard lock(workspaceMutex);
    sharedWorkspace = std::move(workspace);
}

// Gives at most one location; a record without one counts as not installed.
std::vector<std::filesystem::path> Workspace::urlsForApplicationsWithBundleIdentifier(std::string_view bundleIdentifier) {
    auto record = ApplicationRegistry::shared()->recordForBundleIdentifier(bundleIdentifier);
    if (!record || record->bundleURL.empty()) return {};
    return {record->bundleURL};
}

std::vector<RunningApplication> Workspace::runningApplicationsWithBundleIdentifier(std::string_view bundleIdentifier) {
    auto record = ApplicationRegistry::shared()->recordForBundleIdentifier(bundleIdentifier);
    if (!record || record->executable.empty()) return {};
    std::error_code error;
    // /proc/<pid>/exe gives a resolved path, so the manifest's path needs its links resolved too,
    // or an executable reached through a link would never match. One that does not exist ends the
    // search here with an empty answer.
    const auto executable = std::filesystem::canonical(record->executable, error);
    if (error) return {};
    std::vector<RunningApplication> running;
    // Every process whose program can be read (this user's): its program, links resolved, is
    // the application's executable. A process that ends meanwhile is passed over.
    for (std::filesystem::directory_iterator it("/proc", error), end; !error && it != end; it.increment(error)) {
        const auto name = it->path().filename().string();
        // Process directories have all-digit names; "self" would otherwise list this process a
        // second time.
        if (name.empty() || name.find_first_not_of("0123456789") != std::string::npos) continue;
        std::error_code unreadable;
        const auto program = std::filesystem::read_symlink(it->path() / "exe", unreadable);
        if (unreadable || program != executable) continue;
        running.push_back(RunningApplication{record->bundleIdentifier, record->localizedName, record->bundleURL, false});
    }
    return running;
}

// Compares the path as written: a location spelled through a symbolic link or ".." matches no
// record, and nothing starts.
void Workspace::openApplicationAtURL(const std::filesystem::path& url) {
    for (const auto& record : ApplicationRegistry::shared()->applications()) {
        if (record.bundleURL == url && !record.executable.empty()) {
            spawnDetached({record.executable.string()}, false);
            return;
        }
    }
}

void Workspace::openApplicationAtURLWithConfiguration(const std::filesystem::path& url, const OpenConfiguration& configuration) {
    for (const auto& record : ApplicationRegistry::shared()->applications()) {
        if (record.bundleURL == url && !record.executable.empty()) {
            auto environment = environmentWith(configuration.environment);
            spawnDetached({record.executable.string()}, false, &environment);
            return;
        }
    }
}

// Works on a copy of the configuration and writes the two activity variables after the caller's,
// so they win over the same names there.
void Workspace::openUserActivity(const UserActivity& activity, const BundleRecord& application, const OpenConfiguration& configuration) {
    OpenConfiguration handingOver = configuration;
    handingOver.environment[userActivityTypeVariable] = activity.activityType;
    // Without user information the value is an empty string, which makes environmentWith drop the
    // variable; one that this process inherited therefore does not pass on to the new program.
    // Information that cannot be encoded is sent as "{}".
    handingOver.environment[userActivityUserInfoVariable] =
        activity.userInfo ? json::encode(Value(*activity.userInfo)).valueOr("{}") : std::string();
    openApplicationAtURLWithConfiguration(application.bundleURL, handingOver);
}

void Workspace::openURL(std::string_view url) {
    // Parsed and written back normalised: it starts with its scheme, so the opener can never
    // read it as an option.
    auto parsed = URL::parse(url);
    if (!parsed) return;
    spawnDetached({"xdg-open", parsed->absoluteString()}, true);
}

void Workspace::openURLWithConfiguration(std::string_view url, const OpenConfiguration& configuration) {
    auto parsed = URL::parse(url);
    if (!parsed) return;
    auto environment = environmentWith(configuration.environment);
    spawnDetached({"xdg-open", parsed->absoluteString()}, true, &environment);
}

void Workspace::openURLWithApplicationAtURL(const std::string& url, const std::filesystem::path& applicationURL) {
    // Only web addresses, so that the argument can never read as an option of the application.
    if (url.rfind("https://", 0) != 0 && url.rfind("http://", 0) != 0) return;
    for (const auto& record : ApplicationRegistry::shared()->applications()) {
        if (record.bundleURL == applicationURL && !record.executable.empty()) {
            spawnDetached({record.executable.string(), url}, false);
            return;
        }
    }
}

void Workspace::openURLWithApplication(const URL& url, const std::filesystem::path& applicationURL) {
    for (const auto& record : ApplicationRegistry::shared()->applications()) {
        if (record.bundleURL == applicationURL && !record.executable.empty()) {
            spawnDetached({record.executable.string(), url.absoluteString()}, false);
            return;
        }
    }
}

// Checks all addresses before anything starts, so a single bad one refuses the whole batch. The
// error is EINVAL for such an address, ENOENT when no record matches, and otherwise the number the
// spawn gave. `completion` may be null, and with no addresses the application starts without
// arguments.
void Workspace::openURLsWithApplicationAtURL(const std::vector<std::string>& urls, const std::filesystem::path& applicationURL,
                                             const OpenConfiguration& configuration, std::function<void(std::optional<outside::Error>)> completion) {
    auto answer = [&](std::optional<outside::Error> error) {
        if (completion) completion(std::move(error));
    };
    // Only web addresses, so that no argument can read as an option of the application.
    for (const auto& url : urls)
        if (!isWebAddress(url)) return answer(outside::posixError(EINVAL, "open", applicationURL));
    for (const auto& record : ApplicationRegistry::shared()->applications()) {
        if (record.bundleURL != applicationURL || record.executable.empty()) continue;
        std::vector<std::string> arguments{record.executable.string()};
        // One process gets all the addresses, in the order given.
        arguments.insert(arguments.end(), urls.begin(), urls.end());
        auto environment = environmentWith(configuration.environment);
        const int result = spawnDetached(std::move(arguments), false, &environment);
        return answer(result == 0 ? std::nullopt : std::optional(outside::posixError(result, "posix_spawn", record.executable)));
    }
    answer(outside::posixError(ENOENT, "open", applicationURL));
}

std::optional<std::filesystem::path> Workspace::iconForFile(const std::filesystem::path& path) {
    auto registry = ApplicationRegistry::shared();
    for (const auto& record : registry->applications()) {
        if (record.bundleURL != path) continue;
        auto image = ApplicationIconService::desktop(registry)->prepareImage(record.bundleIdentifier, IconImageDescriptor{128, 128});
        // An image without a file cannot be answered as a path, so it counts as no icon.
        if (!image || image->file.empty()) return std::nullopt;
        return image->file;
    }
    return std::nullopt;
}

// Opens the folder that holds the first location: "/home/u/a.txt" opens "/home/u", and a relative
// "a.txt" is first resolved against the working directory. Locations after the first are not used.
void Workspace::activateFileViewerSelectingURLs(const std::vector<std::filesystem::path>& urls) {
    if (urls.empty()) return;
    // Absolute, so that no location can be read as an option of the handler.
    std::error_code error;
    const auto folder = std::filesystem::absolute(urls.front(), error).parent_path();
    if (error || folder.empty()) return;
    spawnDetached({"xdg-open", folder.string()}, true);
}

}  // namespace outside::desktop
