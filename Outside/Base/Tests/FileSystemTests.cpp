/*
 * Checks directory lookup, directory creation, atomic file replacement and capped reading against
 * the real file system. Tests work under a temporary root, and guards put back process-wide state
 * such as environment variables and the umask, which would otherwise leak from one test into the
 * next. Failures are compared by POSIX code, and directory listings taken after a write prove that
 * no temporary file is left behind. A limit that cannot be undone is set in a forked child.
 */
#include "Outside/Base/FileSystem.h"

#include <csignal>
#include <cstdlib>
#include <algorithm>
#include <fcntl.h>
#include <fstream>
#include <gtest/gtest.h>

#include <limits>
#include <string>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include "Outside/Base/POSIXError.h"
#include "Outside/Testing/TemporaryDirectory.h"

namespace outside {
namespace {

namespace fs = std::filesystem;

// Sets or unsets an environment variable for the life of the guard.
class EnvironmentGuard {
public:
    EnvironmentGuard(const char* name, const char* value) : name_(name) {
        // The old value is copied, because the pointer from getenv may no longer be valid after
        // setenv.
        if (const char* old = std::getenv(name)) old_ = old;
        if (value) ::setenv(name, value, 1);
        else ::unsetenv(name);
    }
    // Guards for the same variable can be nested: they are destroyed in reverse order, so each
    // puts back what it found.
    ~EnvironmentGuard() {
        if (old_) ::setenv(name_.c_str(), old_->c_str(), 1);
        else ::unsetenv(name_.c_str());
    }

private:
    std::string name_;
    // Empty means the variable was not set, which is different from set to an empty string, and is
    // restored by unsetting it.
    std::optional<std::string> old_;
};

// Sets the process-wide file creation mask for the life of the guard, so that mode checks do not
// depend on the mask the tests were started with.
class UmaskGuard {
public:
    // umask returns the previous mask, so one call both sets the new one and saves the old.
    explicit UmaskGuard(mode_t mask) : old_(::umask(mask)) {}
    ~UmaskGuard() { ::umask(old_); }

private:
    mode_t old_;
};

mode_t modeOf(const fs::path& p) {
    // lstat describes a link itself, not its target. The mask 07777 keeps the set-id and sticky
    // bits, so an unexpected one fails the comparison.
    struct stat st {};
    EXPECT_EQ(::lstat(p.c_str(), &st), 0) << p;
    return st.st_mode & 07777;
}

Data bytes(std::string_view s) { return Data(s.begin(), s.end()); }

std::string contents(const fs::path& p) {
    // Capped at 1 MiB. A failed read is recorded as a test failure and gives an empty string, so
    // the caller's comparison can still run.
    auto data = readFile(p, 1 << 20);
    EXPECT_TRUE(data.ok()) << (data.ok() ? "" : data.error().debugDescription());
    return data.ok() ? std::string(data->begin(), data->end()) : std::string();
}

// Sorted names of what is in the directory. Comparing the whole list also catches files that
// should not be there.
std::vector<std::string> entries(const fs::path& dir) {
    std::vector<std::string> names;
    for (const auto& e : fs::directory_iterator(dir)) names.push_back(e.path().filename().string());
    std::sort(names.begin(), names.end());
    return names;
}

// The ok() test comes first so that error() is asked for only when there is one.
bool isPOSIX(const Status& s, int code) { return !s.ok() && s.error().is(kPOSIXErrorDomain, code); }

TEST(XDGTest, VariablesAndFallbacks) {
    testing::TemporaryDirectory root;
    EnvironmentGuard home("HOME", root.path().c_str());
    struct Directory {
        fs::path (*accessor)();
        const char* variable;
        const char* fallback;
    };
    const Directory directories[] = {
        {xdg::configHome, "XDG_CONFIG_HOME", ".config"},
        {xdg::dataHome, "XDG_DATA_HOME", ".local/share"},
        {xdg::cacheHome, "XDG_CACHE_HOME", ".cache"},
        {xdg::stateHome, "XDG_STATE_HOME", ".local/state"},
    };
    struct Setting {
        const char* value;  // null: unset
        bool used;          // else the fallback under $HOME
    };
    // Only an absolute path counts. With XDG_DATA_HOME set to "relative/dir" the answer is
    // .local/share under HOME, the same as when it is unset or empty.
    const Setting settings[] = {{nullptr, false}, {"", false}, {"relative/dir", false}, {"/somewhere/else", true}};
    for (const auto& d : directories) {
        for (const auto& s : settings) {
            // Lives for one round of the loop, so each setting starts from the original
            // environment.
            EnvironmentGuard variable(d.variable, s.value);
            fs::path expected = s.used ? fs::path(s.value) : root.path() / d.fallback;
            EXPECT_EQ(d.accessor(), expected) << d.variable << "=" << (s.value ? s.value : "(unset)");
        }
    }
    EnvironmentGuard tmp("TMPDIR", nullptr);
    EXPECT_EQ(xdg::tempDir(), fs::path("/tmp"));
}

TEST(XDGTest, RuntimeDirFallbackIsPrivate) {
    testing::TemporaryDirectory root;
    EnvironmentGuard home("HOME", root.path().c_str());
    // Unset so that the last resort below is .cache under the temporary HOME.
    EnvironmentGuard cache("XDG_CACHE_HOME", nullptr);
    EnvironmentGuard tmp("TMPDIR", root.path().c_str());
    {
        EnvironmentGuard runtime("XDG_RUNTIME_DIR", "/run/user/4242");
        EXPECT_EQ(xdg::runtimeDir(), fs::path("/run/user/4242"));
    }
    EnvironmentGuard runtime("XDG_RUNTIME_DIR", nullptr);
    // The temporary directory may be shared between users, so the name carries the user id.
    const fs::path privateDir = root / ("lumora-runtime-" + std::to_string(::getuid()));
    // The call also creates the directory; the mode check that follows relies on it.
    EXPECT_EQ(xdg::runtimeDir(), privateDir);
    EXPECT_EQ(modeOf(privateDir), 0700u);

    // Someone else's choice of mode (or a link) under the shared name is not trusted.
    ::chmod(privateDir.c_str(), 0755);
    EXPECT_EQ(xdg::runtimeDir(), root / ".cache/runtime");
    fs::remove(privateDir);
    // The link leads to a real directory, so a check that followed links could accept it.
    fs::create_directory_symlink(root.path(), privateDir);
    EXPECT_EQ(xdg::runtimeDir(), root / ".cache/runtime");
}

TEST(XDGTest, OverridePutsEverythingUnderOneRoot) {
    // Set to show that the override wins over the environment, and that the variable counts again
    // once the override is cleared.
    EnvironmentGuard config("XDG_CONFIG_HOME", "/elsewhere/config");
    testing::TemporaryDirectory root;
    xdg::setHomeOverrideForTesting(root.path());
    EXPECT_EQ(xdg::configHome(), root / "config");
    EXPECT_EQ(xdg::dataHome(), root / "data");
    EXPECT_EQ(xdg::cacheHome(), root / "cache");
    EXPECT_EQ(xdg::stateHome(), root / "state");
    EXPECT_EQ(xdg::runtimeDir(), root / "runtime");
    EXPECT_EQ(xdg::tempDir(), root / "tmp");
    EXPECT_EQ(xdg::home(), root / "home");
    xdg::setHomeOverrideForTesting(std::nullopt);
    EXPECT_EQ(xdg::configHome(), fs::path("/elsewhere/config"));
}

TEST(CreateDirectoriesTest, CreatesMissingComponentsOwnerOnly) {
    testing::TemporaryDirectory root;
    // A mask of 022 takes away only write permission for group and others, so the 0700 seen below
    // comes from the function and not from the mask.
    UmaskGuard umask(022);
    // The trailing slash leaves an empty last component, which must not be treated as a directory
    // to create.
    ASSERT_TRUE(createDirectories(root / "a/b/c/"));
    for (const char* p : {"a", "a/b", "a/b/c"}) EXPECT_EQ(modeOf(root / p), 0700u) << p;

    // Existing directories are fine and keep their mode; a new leaf gets the asked mode.
    ::chmod((root / "a").c_str(), 0755);
    ASSERT_TRUE(createDirectories(root / "a/b/d", 0750));
    EXPECT_EQ(modeOf(root / "a"), 0755u);
    EXPECT_EQ(modeOf(root / "a/b/d"), 0750u);
    // The default mode differs from the 0750 already there. The mode applies to what is created
    // and is no condition on what exists.
    EXPECT_TRUE(createDirectories(root / "a/b/d"));
}

TEST(CreateDirectoriesTest, RefusesWhatIsInTheWay) {
    testing::TemporaryDirectory root;
    fs::create_directory(root / "real");
    fs::create_directory_symlink(root / "real", root / "link");
    { std::ofstream(root / "file") << "x"; }

    // Refused although the link leads to a directory: the last component must be a directory
    // itself.
    EXPECT_TRUE(isPOSIX(createDirectories(root / "link"), ELOOP));
    // A link higher up is the user's own arrangement and is followed.
    EXPECT_TRUE(createDirectories(root / "link/sub"));
    EXPECT_TRUE(fs::is_directory(root / "real/sub"));
    // ENOTDIR both when the file is the last component and when it stands in the middle of the
    // path.
    EXPECT_TRUE(isPOSIX(createDirectories(root / "file"), ENOTDIR));
    EXPECT_TRUE(isPOSIX(createDirectories(root / "file/sub"), ENOTDIR));
    EXPECT_FALSE(createDirectories(""));
}

TEST(WriteFileAtomicallyTest, WritesReplacesAndSetsMode) {
    testing::TemporaryDirectory root;
    // Under this mask a file created with mode 0644 would end up as 0600, so the asked mode has to
    // be set in a way the mask does not touch.
    UmaskGuard umask(077);
    const fs::path file = root / "settings";
    ASSERT_TRUE(writeFileAtomically(file, bytes("first")));
    EXPECT_EQ(contents(file), "first");
    EXPECT_EQ(modeOf(file), 0600u);

    ASSERT_TRUE(writeFileAtomically(file, bytes("second, longer"), 0644));
    EXPECT_EQ(contents(file), "second, longer");
    EXPECT_EQ(modeOf(file), 0644u);  // exactly the asked mode, whatever the umask
    ASSERT_TRUE(writeFileAtomically(file, {}));
    EXPECT_EQ(contents(file), "");
    // One name after three writes: the temporary files are gone.
    EXPECT_EQ(entries(root.path()), std::vector<std::string>{"settings"});
}

TEST(WriteFileAtomicallyTest, ReplacesALinkInsteadOfWritingThroughIt) {
    testing::TemporaryDirectory root;
    { std::ofstream(root / "target") << "untouched"; }
    fs::create_symlink(root / "target", root / "settings");
    ASSERT_TRUE(writeFileAtomically(root / "settings", bytes("new")));
    // The new file takes over the name "settings", so the link is what disappears and its target
    // keeps its text.
    EXPECT_EQ(contents(root / "target"), "untouched");
    EXPECT_FALSE(fs::is_symlink(root / "settings"));
    EXPECT_EQ(contents(root / "settings"), "new");
}

// A write that fails part way (here: the file size limit stops it, as a full disk would)
// leaves the old content and no temporary file. Run in a child so the limit stays there.
TEST(WriteFileAtomicallyTest, FailedWriteLeavesOldContent) {
    testing::TemporaryDirectory root;
    const fs::path file = root / "settings";
    ASSERT_TRUE(writeFileAtomically(file, bytes("old content")));

    pid_t child = ::fork();
    ASSERT_GE(child, 0);
    // SIGXFSZ normally kills the process. Ignored, it lets the write return EFBIG, which is the
    // path under test. The child reports through its exit status, since a failure recorded in its
    // memory would not reach the parent.
    if (child == 0) {
        ::signal(SIGXFSZ, SIG_IGN);
        // Soft and hard limit are both 4 bytes, so a 29-byte text gets started but cannot be
        // finished. An unprivileged process cannot raise a hard limit again.
        struct rlimit limit {4, 4};
        ::setrlimit(RLIMIT_FSIZE, &limit);
        Status s = writeFileAtomically(file, bytes("new content that does not fit"));
        ::_exit(isPOSIX(s, EFBIG) ? 0 : 1);
    }
    int status = 0;
    ASSERT_EQ(::waitpid(child, &status, 0), child);
    EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << "the write did not report EFBIG";
    EXPECT_EQ(contents(file), "old content");
    EXPECT_EQ(entries(root.path()), std::vector<std::string>{"settings"});
}

TEST(WriteFileAtomicallyTest, ReportsFailures) {
    testing::TemporaryDirectory root;
    fs::create_directory(root / "dir");
    { std::ofstream(root / "dir/inside") << "kept"; }
    struct Case {
        fs::path path;
        int code;
    };
    // Three different stages: the target is a directory, its parent does not exist, and its parent
    // is a plain file.
    const Case cases[] = {
        {root / "dir", EISDIR},             // rename cannot replace a directory with a file
        {root / "missing/settings", ENOENT},
        {root / "dir/inside/x", ENOTDIR},
    };
    for (const auto& c : cases) {
        Status s = writeFileAtomically(c.path, bytes("x"));
        EXPECT_TRUE(isPOSIX(s, c.code)) << c.path << ": " << (s.ok() ? "ok" : s.error().debugDescription());
    }
    EXPECT_EQ(contents(root / "dir/inside"), "kept");
    EXPECT_EQ(entries(root / "dir"), std::vector<std::string>{"inside"});

    if (::geteuid() != 0) {  // the superuser writes into read-only directories
        ::chmod((root / "dir").c_str(), 0500);
        // The file itself is writable, but replacing it means creating a new one beside it, so the
        // directory's permission decides. The mode is put back afterwards so the tree can be
        // removed.
        EXPECT_TRUE(isPOSIX(writeFileAtomically(root / "dir/inside", bytes("new")), EACCES));
        ::chmod((root / "dir").c_str(), 0700);
        EXPECT_EQ(contents(root / "dir/inside"), "kept");
    }
}

TEST(ReadFileTest, ReadsWithinTheCapAndReportsTheRest) {
    testing::TemporaryDirectory root;
    ASSERT_TRUE(writeFileAtomically(root / "ten", bytes("0123456789")));
    ASSERT_EQ(::mkfifo((root / "fifo").c_str(), 0600), 0);
    fs::create_directory(root / "dir");

    // The cap is inclusive: 10 bytes fit a cap of 10, while a cap of 9 below gives EFBIG and not a
    // shortened result.
    auto exact = readFile(root / "ten", 10);
    ASSERT_TRUE(exact.ok());
    EXPECT_EQ(*exact, bytes("0123456789"));
    // No cap at all: the largest size reads the whole file.
    auto whole = readFile(root / "ten", std::numeric_limits<std::size_t>::max());
    ASSERT_TRUE(whole.ok()) << whole.error().debugDescription();
    EXPECT_EQ(*whole, bytes("0123456789"));

    struct Case {
        const char* name;
        std::size_t cap;
        int code;
    };
    const Case cases[] = {
        {"ten", 9, EFBIG},
        {"missing", 10, ENOENT},
        {"dir", 10, EISDIR},
        {"fifo", 10, EINVAL},  // refused without waiting for a writer
    };
    for (const auto& c : cases) {
        auto r = readFile(root / c.name, c.cap);
        ASSERT_FALSE(r.ok()) << c.name;
        EXPECT_TRUE(r.error().is(kPOSIXErrorDomain, c.code)) << c.name << ": " << r.error().debugDescription();
    }
}

}  // namespace
}  // namespace outside
