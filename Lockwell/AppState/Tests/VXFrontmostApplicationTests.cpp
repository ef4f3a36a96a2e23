// Which application is in front: ordinary windows only, system overlays passed over, and the
// current browser when it may answer for itself.
#include <gtest/gtest.h>

#include <map>

#include "Lockwell/AppState/VXFrontmostApplication.h"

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
        const auto found = frontmostApplication(false, desktop.platform());
        if (!c.expected) {
            EXPECT_FALSE(found) << c.name;
            continue;
        }
        ASSERT_TRUE(found) << c.name;
        if (*c.expected == "-") EXPECT_FALSE(found->bundleIdentifier) << c.name;
        else EXPECT_EQ(found->bundleIdentifier, c.expected) << c.name;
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

}  // namespace frontmost_application_tests
