#include "Hosts/Browser/BrowserExtensionWindow.h"

#include <QEvent>
#include <QPoint>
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

// Keeps a window in the middle of its screen while it settles its size (its menu bar, its
// view's text), for the first seconds after it is shown: each resize while it stands where it
// was put centres it again. Once the window is elsewhere (the person moved it), or the seconds
// have passed (a person's resize is not fought), the filter goes.
class KeepCentred : public QObject {
public:
    static constexpr int kSettlingMilliseconds = 2000;
    explicit KeepCentred(QWidget* window) : QObject(window), window_(window) {
        QTimer::singleShot(kSettlingMilliseconds, this, [this] { stop(); });
    }
    void stop() {
        window_->removeEventFilter(this);
        deleteLater();
    }
    void centre() {
        centreOnItsScreen(window_);
        placed_ = window_->pos();
    }

protected:
    bool eventFilter(QObject* watched, QEvent* event) override {
        if (watched == window_ && event->type() == QEvent::Resize) {
            if (window_->pos() != placed_) {
                stop();
            } else {
                QTimer::singleShot(0, this, [this] { centre(); });
            }
        }
        return false;
    }

private:
    QWidget* window_;
    QPoint placed_;
};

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
    // Shown again, the window settles its menu bar's height in events still to come (later
    // under load): it is centred again at each size it takes while it stands where it was put.
    static const QString kKeeperName = QStringLiteral("lumora-keeps-the-window-centred");
    auto* keeper = static_cast<KeepCentred*>(window->findChild<QObject*>(kKeeperName, Qt::FindDirectChildrenOnly));
    if (!keeper) {
        keeper = new KeepCentred(window);
        keeper->setObjectName(kKeeperName);
        window->installEventFilter(keeper);
    }
    keeper->centre();
    window->raise();
    window->activateWindow();
}

}  // namespace lumora::browser
