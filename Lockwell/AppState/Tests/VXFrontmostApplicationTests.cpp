// Which application is in front: ordinary windows only, system overlays passed over, and the
// current browser when it may answer for itself.
#include <gtest/gtest.h>

#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <limits>
#include <map>

#include "Lockwell/AppState/_VXFrontmostApplication.h"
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
        expectApplication(frontmostApplicationOn(desktop.platform(), false), c.expected, c.name);
    }
}

TEST(FrontmostApplicationTest, ABrowserOfTheFamilyMayAnswerForItselfWithoutAskingTheWindowServer) {
    Desktop desktop;
    desktop.current = app("com.zantic.Lumora");
    desktop.windows = std::vector{window(Value(0), Value(20))};
    EXPECT_EQ(frontmostApplicationOn(desktop.platform(), true)->bundleIdentifier, "com.zantic.Lumora");
    EXPECT_EQ(desktop.windowListRequests, 0);
    EXPECT_EQ(frontmostApplicationOn(desktop.platform(), false)->bundleIdentifier, "org.example.TextEditor");

    Desktop other;
    other.windows = std::vector{window(Value(0), Value(20))};
    EXPECT_EQ(frontmostApplicationOn(other.platform(), true)->bundleIdentifier, "org.example.TextEditor")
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

std::filesystem::path executableOf(std::int32_t pid) {
    std::error_code error;
    return std::filesystem::read_symlink("/proc/" + std::to_string(pid) + "/exe", error);
}

// The processes `parent` started, once there are `count` of them and each runs its own program,
// no longer `parentProgram` (fewer when they do not come).
std::vector<std::int32_t> awaitChildren(pid_t parent, const std::filesystem::path& parentProgram, std::size_t count) {
    std::vector<std::int32_t> children;
    for (int tries = 0; tries < 1000; ++tries) {
        children = childrenOf(parent);
        if (children.size() >= count &&
            std::none_of(children.begin(), children.end(), [&](std::int32_t child) { return executableOf(child) == parentProgram; }))
            break;
        usleep(10'000);
    }
    return children;
}

// The desktop's own answer for a process: the registered application that runs it; a web
// engine's process stands for the registered application that started the engine, through the
// engine's own processes; any other program, whoever started it, is an application without a
// bundle identifier; nothing for a process that is not there.
TEST(FrontmostApplicationTest, OnlyTheWebEnginesProcessesBelongToTheApplicationThatStartedThem) {
    outside::testing::TemporaryDirectory home;
    // Programs of their own, so that no process that started this test runs them: the
    // registered application (a shell) and the web engine (another shell).
    const auto shellProgram = home.path() / "shell";
    const auto engineProgram = home.path() / "engine";
    std::filesystem::copy_file(std::filesystem::canonical("/bin/sh"), shellProgram);
    std::filesystem::copy_file(std::filesystem::canonical("/bin/sh"), engineProgram);
    std::filesystem::create_directories(home.path() / "registry");
    std::ofstream(home.path() / "registry" / "shell.json") << R"({"bundleIdentifier": "org.example.Shell", "localizedName": "Shell", "executable": ")"
                                                           << shellProgram.string() << R"("})";
    outside::desktop::ApplicationRegistry::setShared(std::make_shared<outside::desktop::ApplicationRegistry>(
        std::vector<std::filesystem::path>{home.path() / "registry"}, home.path() / "elections.json"));
    const char* previousEngine = std::getenv("LUMORA_CHROMIUM");
    const std::optional<std::string> savedEngine = previousEngine ? std::optional<std::string>(previousEngine) : std::nullopt;
    setenv("LUMORA_CHROMIUM", engineProgram.c_str(), 1);

    // The registered program starts a viewer (sleep) and the engine; the engine starts another
    // of its processes, which starts a program that is not the engine's.
    pid_t shell = 0;
    std::string program = shellProgram.string();
    const std::string engine = engineProgram.string();
    std::string script = "/bin/sleep 60 & " + engine + " -c '" + engine + " -c \"/bin/sleep 60; :\"; :'; :";
    char option[] = "-c";
    char* arguments[] = {program.data(), option, script.data(), nullptr};
    ASSERT_EQ(posix_spawn(&shell, program.c_str(), nullptr, nullptr, arguments, environ), 0);
    const auto started = awaitChildren(shell, shellProgram, 2);
    ASSERT_EQ(started.size(), 2u) << "the shell did not start its programs";
    const bool engineFirst = executableOf(started[0]) == engineProgram;
    const std::int32_t viewer = started[engineFirst ? 1 : 0], engineProcess = started[engineFirst ? 0 : 1];
    // The engine's other process runs the engine's program from its start.
    const auto engineChildren = awaitChildren(engineProcess, {}, 1);
    ASSERT_EQ(engineChildren.size(), 1u) << "the engine did not start its other process";
    const auto programsOfTheEngine = awaitChildren(engineChildren.front(), engineProgram, 1);
    ASSERT_EQ(programsOfTheEngine.size(), 1u) << "the engine's process did not start its program";

    struct Case {
        const char* name;
        std::int32_t process;
        std::optional<std::string> expected;  // bundle identifier; "-" for an application without one
    };
    const Case cases[] = {
        {"the registered program itself", shell, "org.example.Shell"},
        {"a viewer it started", viewer, "-"},
        {"the engine it started", engineProcess, "org.example.Shell"},
        {"a process the engine started", engineChildren.front(), "org.example.Shell"},
        {"a program the engine's process started", programsOfTheEngine.front(), "-"},
        {"a program no registered application started", getpid(), "-"},
        {"no such process", std::numeric_limits<std::int32_t>::max(), std::nullopt},
    };
    const auto platform = VXFrontmostApplicationPlatform::system();
    for (const Case& c : cases) {
        expectApplication(platform.runningApplication(c.process), c.expected, c.name);
    }
    kill(viewer, SIGKILL);
    kill(programsOfTheEngine.front(), SIGKILL);
    waitpid(shell, nullptr, 0);
    if (savedEngine) setenv("LUMORA_CHROMIUM", savedEngine->c_str(), 1);
    else unsetenv("LUMORA_CHROMIUM");
    outside::desktop::ApplicationRegistry::setShared(nullptr);
}

}  // namespace frontmost_application_tests
