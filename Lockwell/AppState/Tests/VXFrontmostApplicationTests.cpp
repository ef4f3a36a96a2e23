// Which application is in front: ordinary windows only, system overlays passed over, and the
// current browser when it may answer for itself.
#include <gtest/gtest.h>

#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <limits>
#include <map>

#include "Lockwell/AppState/VXFrontmostApplication.h"
#include "Outside/Desktop/ApplicationRegistry.h"
#include "Outside/Testing/TemporaryDirectory.h"

using outside::Value;
using outside::desktop::RunningApplication;

namespace frontmost_application_tests {

RunningApplication app(std::optional<std::string> bundleIdentifier) {
    RunningApplication a;
    a.bundleIdentifier = std::move(bundleIdentifier);
    return a;
}

Value::Dictionary window(Value layer, Value pid) {
    Value::Dictionary w;
    if (!layer.isNull()) w["layer"] = std::move(layer);
    if (!pid.isNull()) w["ownerProcessIdentifier"] = std::move(pid);
    return w;
}

// `expected`: a bundle identifier, "-" for an application without one, none for no application.
void expectApplication(const std::optional<RunningApplication>& found, const std::optional<std::string>& expected, const char* name) {
    if (!expected) {
        EXPECT_FALSE(found) << name;
        return;
    }
    ASSERT_TRUE(found) << name;
    if (*expected == "-") EXPECT_FALSE(found->bundleIdentifier) << name;
    else EXPECT_EQ(found->bundleIdentifier, expected) << name;
}

struct Desktop {
    RunningApplication current = app("org.example.PasswordManager");
    std::optional<std::vector<Value::Dictionary>> windows;
    std::map<std::int32_t, RunningApplication> running = {
        {10, app("com.zantic.Searchlume")}, {11, app("com.zantic.WindowManager")}, {20, app("org.example.TextEditor")},
        {30, app(std::nullopt)},           {40, app("com.zantic.Lumora")},
    };
    int windowListRequests = 0;

    VXFrontmostApplicationPlatform platform() {
        VXFrontmostApplicationPlatform p;
        p.currentApplication = [this] { return current; };
        p.onScreenWindows = [this] {
            ++windowListRequests;
            return windows;
        };
        p.runningApplication = [this](std::int32_t pid) -> std::optional<RunningApplication> {
            auto it = running.find(pid);
            if (it == running.end()) return std::nullopt;
            return it->second;
        };
        p.isLumoraFamilyBundleIdentifier = [](const std::string& id) { return id == "com.zantic.Lumora"; };
        return p;
    }
};

TEST(FrontmostApplicationTest, TheFrontmostOrdinaryWindowThatIsNoSystemOverlayNamesTheApplication) {
    struct Case {
        const char* name;
        std::optional<std::vector<Value::Dictionary>> windows;
        std::optional<std::string> expected;  // bundle identifier; "-" for an application without one
    };
    const Case cases[] = {
        {"the search overlay in front of a text editor", std::vector{window(Value(0), Value(10)), window(Value(0), Value(20))}, "org.example.TextEditor"},
        {"the window manager is passed over too", std::vector{window(Value(0), Value(11)), window(Value(0), Value(40))}, "com.zantic.Lumora"},
        {"windows above layer 0 do not count", std::vector{window(Value(25), Value(20)), window(Value(3), Value(40))}, std::nullopt},
        {"a layer that is missing or not an integer drops the window",
         std::vector{window(Value(), Value(20)), window(Value("0"), Value(20)), window(Value(0.0), Value(20)), window(Value(0), Value(40))},
         "com.zantic.Lumora"},
        {"a process with no running application is passed over", std::vector{window(Value(0), Value(99)), window(Value(0), Value(20))},
         "org.example.TextEditor"},
        {"an owner outside the 32-bit range or missing is skipped",
         std::vector{window(Value(0), Value(std::int64_t{1} << 40)), window(Value(0), Value()), window(Value(0), Value(20))}, "org.example.TextEditor"},
        {"an application without a bundle identifier is given", std::vector{window(Value(0), Value(30)), window(Value(0), Value(20))}, "-"},
        {"no window list", std::nullopt, std::nullopt},
        {"only overlays", std::vector{window(Value(0), Value(10)), window(Value(0), Value(11))}, std::nullopt},
    };
    for (const Case& c : cases) {
        Desktop desktop;
        desktop.current = app("com.zantic.Lumora");
        desktop.windows = c.windows;
        expectApplication(frontmostApplication(false, desktop.platform()), c.expected, c.name);
    }
}

TEST(FrontmostApplicationTest, ABrowserOfTheFamilyMayAnswerForItselfWithoutAskingTheWindowServer) {
    Desktop desktop;
    desktop.current = app("com.zantic.Lumora");
    desktop.windows = std::vector{window(Value(0), Value(20))};
    EXPECT_EQ(frontmostApplication(true, desktop.platform())->bundleIdentifier, "com.zantic.Lumora");
    EXPECT_EQ(desktop.windowListRequests, 0);
    EXPECT_EQ(frontmostApplication(false, desktop.platform())->bundleIdentifier, "org.example.TextEditor");

    Desktop other;
    other.windows = std::vector{window(Value(0), Value(20))};
    EXPECT_EQ(frontmostApplication(true, other.platform())->bundleIdentifier, "org.example.TextEditor")
        << "another application allowed to answer for itself still looks at the windows";
}

// The processes `parent` started, from /proc.
std::vector<std::int32_t> childrenOf(pid_t parent) {
    std::vector<std::int32_t> children;
    for (const auto& entry : std::filesystem::directory_iterator("/proc")) {
        std::ifstream status(entry.path() / "status");
        std::string line;
        while (std::getline(status, line))
            if (line == "PPid:\t" + std::to_string(parent)) children.push_back(std::stoi(entry.path().filename().string()));
    }
    return children;
}

// The desktop's own answer for a process: the registered application that runs it or started
// it (a web engine's process stands for the browser that started it), else an application
// without a bundle identifier; nothing for a process that is not there.
TEST(FrontmostApplicationTest, AProcessBelongsToTheRegisteredApplicationThatStartedIt) {
    outside::testing::TemporaryDirectory home;
    // A shell of its own, so that no process that started this test runs the registered program.
    const auto shellProgram = home.path() / "shell";
    std::filesystem::copy_file(std::filesystem::canonical("/bin/sh"), shellProgram);
    std::filesystem::create_directories(home.path() / "registry");
    std::ofstream(home.path() / "registry" / "shell.json") << R"({"bundleIdentifier": "org.example.Shell", "localizedName": "Shell", "executable": ")"
                                                           << shellProgram.string() << R"("})";
    outside::desktop::ApplicationRegistry::setShared(std::make_shared<outside::desktop::ApplicationRegistry>(
        std::vector<std::filesystem::path>{home.path() / "registry"}, home.path() / "elections.json"));

    // A registered program (the shell) that starts one that is not (sleep).
    pid_t shell = 0;
    std::string program = shellProgram.string();
    char option[] = "-c", script[] = "/bin/sleep 60; :";
    char* arguments[] = {program.data(), option, script, nullptr};
    ASSERT_EQ(posix_spawn(&shell, program.c_str(), nullptr, nullptr, arguments, environ), 0);
    std::vector<std::int32_t> started;
    for (int tries = 0; tries < 1000 && started.empty(); ++tries) {
        started = childrenOf(shell);
        if (started.empty()) usleep(10'000);
    }
    ASSERT_EQ(started.size(), 1u) << "the shell did not start its program";

    struct Case {
        const char* name;
        std::int32_t process;
        std::optional<std::string> expected;  // bundle identifier; "-" for an application without one
    };
    const Case cases[] = {
        {"the registered program itself", shell, "org.example.Shell"},
        {"a program it started", started.front(), "org.example.Shell"},
        {"a program no registered application started", getpid(), "-"},
        {"no such process", std::numeric_limits<std::int32_t>::max(), std::nullopt},
    };
    const auto platform = VXFrontmostApplicationPlatform::system();
    for (const Case& c : cases) {
        expectApplication(platform.runningApplication(c.process), c.expected, c.name);
    }
    kill(started.front(), SIGKILL);
    waitpid(shell, nullptr, 0);
    outside::desktop::ApplicationRegistry::setShared(nullptr);
}

}  // namespace frontmost_application_tests
