// A window style given to a real (offscreen) Qt window: its size, the window manager's hints of
// its style mask and level, and whether it is deleted when closed.
#include <gtest/gtest.h>

#include <QWidget>
#include <QWindow>

#include "Outside/UI/Qt/Tests/ScreenCheck.h"
#include "Outside/UI/Qt/WindowStyle.h"

using namespace outside::ui;
using namespace outside::ui::qt;
using namespace outside::ui::qt::testing;

namespace {

// Runs the style against a window that is already on screen, since Qt hides a visible widget when
// its window flags change and the style has to show it again.
TEST(WindowStyleTest, AFloatingTitledClosableWindowOfItsSizeKeptWhenClosed) {
    application();
    QWidget window;
    // Set to true first, so that the check at the end proves the style cleared it.
    window.setAttribute(Qt::WA_DeleteOnClose, true);
    window.show();
    settle();
    WindowStyle style;
    style.contentSize = std::pair{440, 440};
    style.styleMask = WindowStyle::titled | WindowStyle::closable | WindowStyle::fullSizeContentView;
    style.level = WindowStyle::Level::floating;
    applyWindowStyle(&window, style);
    settle();
    EXPECT_TRUE(window.isVisible()) << "not hidden by its new hints";
    EXPECT_EQ(window.size(), QSize(440, 440));
    // The native window exists only once the widget has been created on the platform; the flags
    // below are read from it, so a null handle must end the test here.
    ASSERT_TRUE(window.windowHandle());
    const Qt::WindowFlags flags = window.windowHandle()->flags();
    EXPECT_TRUE(flags & Qt::WindowStaysOnTopHint);
    EXPECT_TRUE(flags & Qt::WindowTitleHint);
    EXPECT_TRUE(flags & Qt::WindowCloseButtonHint);
    EXPECT_FALSE(flags & Qt::WindowMinimizeButtonHint) << "not miniaturizable";
    EXPECT_FALSE(flags & Qt::WindowMaximizeButtonHint) << "not resizable";
    EXPECT_FALSE(flags & Qt::FramelessWindowHint);
    EXPECT_FALSE(window.testAttribute(Qt::WA_DeleteOnClose));
}

// The window is never shown, so the flags are read from the widget itself, not from a native
// window handle.
TEST(WindowStyleTest, TheDocumentStyleKeepsEveryButtonAndAnUntitledWindowHasNoFrame) {
    application();
    QWidget window;
    applyWindowStyle(&window, WindowStyle{});
    EXPECT_FALSE(window.windowFlags() & Qt::WindowStaysOnTopHint);
    EXPECT_TRUE(window.windowFlags() & Qt::WindowMinimizeButtonHint);
    EXPECT_TRUE(window.windowFlags() & Qt::WindowMaximizeButtonHint);
    EXPECT_FALSE(window.isVisible()) << "a hidden window stays hidden";
    WindowStyle untitled;
    // Closable without titled: leaving out the title bit alone is enough to make the window
    // frameless.
    untitled.styleMask = WindowStyle::closable;
    applyWindowStyle(&window, untitled);
    EXPECT_TRUE(window.windowFlags() & Qt::FramelessWindowHint);
}

}  // namespace
