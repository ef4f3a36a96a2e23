#include "Hosts/Browser/BrowserExtensionWindow.h"

#include <QCoreApplication>
#include <QEvent>
#include <QScreen>
#include <QTimer>
#include <QWidget>

#include <algorithm>

#include "Outside/UI/Qt/WindowStyle.h"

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

void showAsExtensionWindow(QWidget* window, const outside::ui::WindowStyle& style) {
    if (!window) return;
    // Made with the group's style (its flags shown again once changed), the window then takes
    // its view's own size, as a window hosting a view does.
    outside::ui::qt::applyWindowStyle(window, style);
    // The layouts still waiting (its menu bar's, filled as the window opened) settle first, so
    // the size it takes is the one it ends with.
    QCoreApplication::sendPostedEvents(nullptr, QEvent::LayoutRequest);
    window->resize(window->minimumSizeHint());
    centreOnItsScreen(window);
    // Shown again, the window settles its menu bar's height in the events already queued: it is
    // centred once more at the size it ends with.
    QTimer::singleShot(0, window, [window] { centreOnItsScreen(window); });
    window->raise();
    window->activateWindow();
}

}  // namespace lumora::browser
