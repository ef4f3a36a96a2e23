// The desktop's list of on-screen windows, read from the X server that shows this program's
// windows: front to back, each with its layer and owning process.
#include <gtest/gtest.h>

#include <QWidget>

#include <unistd.h>

#include <cstdint>

#include "Outside/Desktop/OnScreenWindows.h"
#include "Outside/UI/Qt/Tests/ScreenCheck.h"

using namespace outside::ui::qt::testing;

namespace {

// A missing key and a value that is not an integer both give nullopt, which equals no number, so
// the comparisons below fail on a malformed entry instead of reading a wrong one.
std::optional<std::int64_t> integer(const outside::Value::Dictionary& window, const char* key) {
    const auto it = window.find(key);
    return it != window.end() && it->second.isInteger() ? std::optional(it->second.asInt64()) : std::nullopt;
}

}  // namespace

TEST(OnScreenWindowsTest, TheFrontWindowComesFirstAsAnOrdinaryWindowOfItsProcess) {
    application();
    EXPECT_FALSE(outside::desktop::onScreenWindows(":4095")) << "no list without a display";
    // The check above needs no shown window, so it runs on every platform; the rest compares X
    // window ids and stops here elsewhere.
    if (QGuiApplication::platformName() != "xcb") return;  // the offscreen platform shows no window to an X server

    QWidget back, front;
    back.resize(200, 100);
    front.resize(200, 100);
    back.show();
    front.show();
    ASSERT_TRUE(settleUntil([&] { return back.isVisible() && front.isVisible(); }));
    // Reads the list anew on each call, and gives nullopt when it is absent or empty, so the
    // polling below goes on until a real front window matches.
    auto frontNumber = [] {
        const auto windows = outside::desktop::onScreenWindows();
        return windows && !windows->empty() ? integer(windows->front(), "windowNumber") : std::nullopt;
    };
    // The X server handles a raise asynchronously, so the new order is polled for rather than read
    // once.
    front.raise();
    EXPECT_TRUE(settleUntil([&] { return frontNumber() == std::int64_t(front.winId()); })) << "the raised window is first";
    back.raise();
    EXPECT_TRUE(settleUntil([&] { return frontNumber() == std::int64_t(back.winId()); })) << "and the other once it is raised";
    const auto windows = outside::desktop::onScreenWindows();
    ASSERT_TRUE(windows && !windows->empty());
    EXPECT_EQ(integer(windows->front(), "layer"), 0);
    EXPECT_EQ(integer(windows->front(), "ownerProcessIdentifier"), std::int64_t(getpid()));
    // Counted by process id, since other programs may have windows on the same display.
    int ours = 0;
    for (const auto& window : *windows)
        if (integer(window, "ownerProcessIdentifier") == std::int64_t(getpid())) ++ours;
    EXPECT_EQ(ours, 2) << "both shown windows, and no hidden one";

    back.hide();
    // An absent list counts as 0 windows, not 1, so a failed read cannot pass for the drop from 2
    // to 1.
    ASSERT_TRUE(settleUntil([&] {
        const auto now = outside::desktop::onScreenWindows();
        int left = 0;
        for (const auto& window : now.value_or(std::vector<outside::Value::Dictionary>{}))
            if (integer(window, "ownerProcessIdentifier") == std::int64_t(getpid())) ++left;
        return left == 1;
    })) << "a hidden window is no longer on screen";
}
