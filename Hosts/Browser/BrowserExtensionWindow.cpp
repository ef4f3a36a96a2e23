#include "Hosts/Browser/BrowserExtensionWindow.h"

#include <QScreen>
#include <QTimer>
#include <QWidget>

#include <algorithm>

namespace lumora::browser {

namespace {

// Puts the window in the middle of its screen's free area; a window larger than that keeps its
// top left corner on it.
void centreOnItsScreen(QWidget* window) {
    QScreen* screen = window->screen();
    if (!screen) return;
    const QRect room = screen->availableGeometry();
    QRect frame = window->frameGeometry();
    frame.moveCenter(room.center());
    window->move(std::max(frame.left(), room.left()), std::max(frame.top(), room.top()));
}

}  // namespace

void showAsExtensionWindow(QWidget* window) {
    if (!window) return;
    window->setAttribute(Qt::WA_DeleteOnClose, false);
    // Opened at the group's size, the window takes its view's own.
    window->resize(window->minimumSizeHint());
    if (!(window->windowFlags() & Qt::WindowStaysOnTopHint)) {
        // Changing the flags hides the window: it is shown again with them.
        window->setWindowFlag(Qt::WindowStaysOnTopHint, true);
        window->show();
    }
    centreOnItsScreen(window);
    // Shown again, the window settles its menu bar's height in the events already queued: it is
    // centred once more at the size it ends with.
    QTimer::singleShot(0, window, [window] { centreOnItsScreen(window); });
    window->raise();
    window->activateWindow();
}

}  // namespace lumora::browser
