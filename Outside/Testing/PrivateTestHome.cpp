// Linked into every test program: before anything else runs, HOME, the XDG base directories
// and the runtime directory point into a fresh directory of this process, so no test, and no
// service or helper a test starts (they inherit the environment), reads or writes the real
// user's files. A fixture that sets its own directories, or unsets them when it is done, still
// lands in here rather than in the real home. Everything is removed when the program ends.
//
// Built without GoogleTest or any of our libraries so that every test program, the lowest
// area's included, can take it. Single-threaded: it runs during static initialisation.
#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <string>
#include <sys/stat.h>
#include <unistd.h>
#include <utility>

namespace outside::testing {
namespace {

class PrivateTestHome {
public:
    PrivateTestHome() : owner_(::getpid()) {
        // A test program started by one of these (a death test runs the program again) stays
        // in its parent's home, which the parent removes; what the parent's test set is kept,
        // and only what it unset comes back into the private home.
        if (const char* inherited = std::getenv(kMarker); inherited && *inherited == '/') {
            struct stat st {};
            if (::stat(inherited, &st) == 0 && S_ISDIR(st.st_mode) && st.st_uid == ::getuid()) {
                owner_ = 0;
                root_ = inherited;
                for (const auto& [variable, leaf] : kDirectories) {
                    const char* value = std::getenv(variable);
                    if (value && *value == '/') continue;
                    if (::setenv(variable, (root_ / leaf).c_str(), 1) != 0) fail("cannot set", variable);
                }
                return;
            }
        }
        const char* tmp = std::getenv("TMPDIR");
        // Named after the program, so that one which never reaches its end can be told by what it leaves.
        std::error_code ec;
        std::string program = std::filesystem::read_symlink("/proc/self/exe", ec).filename().string();
        if (program.empty()) program = "tests";
        std::string pattern = std::string(tmp && *tmp == '/' ? tmp : "/tmp") + "/lumora-test-home-" + program + "-XXXXXX";
        // Carrying on in the real home is exactly what this guards against: stop instead.
        if (!::mkdtemp(pattern.data())) fail("cannot make a private home", pattern);
        root_ = pattern;
        for (const auto& [variable, leaf] : kDirectories) {
            const std::string path = (root_ / leaf).string();
            if (::mkdir(path.c_str(), 0700) != 0) fail("cannot make a private home", path);
            if (::setenv(variable, path.c_str(), 1) != 0) fail("cannot set", variable);
        }
        if (::setenv(kMarker, root_.c_str(), 1) != 0) fail("cannot set", kMarker);
    }

    ~PrivateTestHome() {
        // A forked child that leaves through exit() runs this too, and a program started in an
        // inherited home owns nothing: only the maker removes it.
        if (owner_ == 0 || ::getpid() != owner_) return;
        std::error_code ignored;
        std::filesystem::remove_all(root_, ignored);
    }

    PrivateTestHome(const PrivateTestHome&) = delete;
    PrivateTestHome& operator=(const PrivateTestHome&) = delete;

private:
    static constexpr const char* kMarker = "LUMORA_PRIVATE_TEST_HOME";
    static constexpr std::pair<const char*, const char*> kDirectories[] = {
        {"HOME", "home"},            {"XDG_CONFIG_HOME", "config"}, {"XDG_DATA_HOME", "data"},
        {"XDG_CACHE_HOME", "cache"}, {"XDG_STATE_HOME", "state"},   {"XDG_RUNTIME_DIR", "runtime"},
    };

    [[noreturn]] static void fail(const char* what, const std::string& subject) {
        std::fprintf(stderr, "test home: %s %s: %s\n", what, subject.c_str(), std::strerror(errno));
        std::abort();
    }

    pid_t owner_;
    std::filesystem::path root_;
};

// Before main, so that even objects made during static initialisation see the private home.
const PrivateTestHome privateTestHome;

// With LUMORA_TEST_REPORTS naming a folder (scripts/test.sh sets it), each test process writes
// its report of cases there under a name of its own (program and process), which GoogleTest
// reads from GTEST_OUTPUT when main starts: shards of one program started at once would
// otherwise pick the same name and overwrite each other's report.
[[maybe_unused]] const bool reportNamed = [] {
    const char* folder = std::getenv("LUMORA_TEST_REPORTS");
    if (!folder || *folder != '/') return false;
    std::error_code ec;
    std::string program = std::filesystem::read_symlink("/proc/self/exe", ec).filename().string();
    if (program.empty()) program = "tests";
    const std::string output = "xml:" + std::string(folder) + "/" + program + "-" + std::to_string(::getpid()) + ".xml";
    return ::setenv("GTEST_OUTPUT", output.c_str(), 1) == 0;
}();

}  // namespace
}  // namespace outside::testing
