// Helpers for offscreen rendering tests: a QApplication on the offscreen platform (or the one
// LUMORA_UI_TEST_PLATFORM names, as under-xvfb.sh does), and checks that a grabbed window is
// not blank and that a text is drawn where its widget is.
#pragma once

#include <QApplication>
#include <QImage>
#include <QLabel>
#include <QMenu>
#include <QTimer>
#include <QAbstractButton>
#include <QWidget>
#include <QScreen>

#include <chrono>
#include <functional>
#include <memory>
#include <string>
#include <thread>
#include <vector>

namespace outside::ui::qt::testing {

inline QApplication& application() {
    static int argc = 1;
    static char name[] = "OutsideUIQtTests";
    static char* argv[] = {name, nullptr};
    const QByteArray platform = qgetenv("LUMORA_UI_TEST_PLATFORM");
    qputenv("QT_QPA_PLATFORM", platform.isEmpty() ? QByteArray("offscreen") : platform);
    static QApplication* app = new QApplication(argc, argv);
    return *app;
}

// Lets queued renders and layout requests run.
inline void settle() {
    for (int i = 0; i < 5; ++i) QApplication::processEvents();
}

// Lets Qt run, windows deleted later included, until `done` holds or five seconds have
// passed (what the window system does, activation for one, may take a while); whether it holds.
inline bool settleUntil(const std::function<bool()>& done) {
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(5);
    while (!done() && std::chrono::steady_clock::now() < deadline) {
        settle();
        QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
        std::this_thread::sleep_for(std::chrono::milliseconds(5));
    }
    return done();
}

// The number of pixels in `area` that differ clearly from the colour at its top-left corner.
inline int inkIn(const QImage& image, QRect area) {
    area = area.intersected(image.rect());
    if (area.isEmpty()) return 0;
    const QColor background = image.pixelColor(area.topLeft());
    int ink = 0;
    for (int y = area.top(); y <= area.bottom(); ++y)
        for (int x = area.left(); x <= area.right(); ++x) {
            const QColor c = image.pixelColor(x, y);
            if (std::abs(c.red() - background.red()) + std::abs(c.green() - background.green()) +
                    std::abs(c.blue() - background.blue()) > 90)
                ++ink;
        }
    return ink;
}

// The smallest rectangle holding every pixel of `area` that differs clearly from the colour at
// its top-left corner (empty when none does).
inline QRect inkBounds(const QImage& image, QRect area) {
    area = area.intersected(image.rect());
    QRect ink;
    if (area.isEmpty()) return ink;
    const QColor background = image.pixelColor(area.topLeft());
    for (int y = area.top(); y <= area.bottom(); ++y)
        for (int x = area.left(); x <= area.right(); ++x) {
            const QColor c = image.pixelColor(x, y);
            if (std::abs(c.red() - background.red()) + std::abs(c.green() - background.green()) + std::abs(c.blue() - background.blue()) > 90)
                ink |= QRect(x, y, 1, 1);
        }
    return ink;
}

// The visible widget (label or button) in `window` that shows exactly `text`.
inline QWidget* widgetShowing(QWidget* window, const std::string& text) {
    const QString wanted = QString::fromStdString(text);
    for (QLabel* l : window->findChildren<QLabel*>())
        if (l->text() == wanted && l->isVisibleTo(window)) return l;
    for (QAbstractButton* b : window->findChildren<QAbstractButton*>())
        if (b->text() == wanted && b->isVisibleTo(window)) return b;
    return nullptr;
}

// The widget's rectangle in window coordinates.
inline QRect placeOf(QWidget* window, QWidget* w) {
    return QRect(w->mapTo(window, QPoint(0, 0)), w->size());
}

// The share (0 to 1) of `w`'s window, as the screen shows it (other clients' windows in it
// included), that is of the colour `matches` accepts.
template <typename Matches>
double shareOnScreen(QWidget* w, Matches matches) {
    const QImage shot = w->screen()->grabWindow(w->window()->winId()).toImage();
    if (shot.isNull() || shot.width() * shot.height() == 0) return 0;
    int count = 0;
    for (int y = 0; y < shot.height(); ++y)
        for (int x = 0; x < shot.width(); ++x)
            if (matches(shot.pixelColor(x, y))) ++count;
    return double(count) / (shot.width() * shot.height());
}

// Saves the shot as <dir>/<name>.png when LUMORA_UI_SCREENSHOT_DIR names a directory, so a
// run can be looked at by a person.
inline void keepShot(const QImage& image, const char* name) {
    const QByteArray dir = qgetenv("LUMORA_UI_SCREENSHOT_DIR");
    if (!dir.isEmpty()) image.save(QString::fromLocal8Bit(dir) + "/" + name + ".png");
}

// Opens `w`'s context menu, reads its items ("-" for a divider), chooses the one titled `choice`
// (if any) and closes it; the picture of the menu is kept as NAME.png where
// LUMORA_UI_SCREENSHOT_DIR says. The menu runs a loop of its own, so this is done once it shows,
// within five seconds.
inline std::vector<std::string> openContextMenu(QWidget* w, const QString& choice, const char* name = nullptr) {
    auto shown = std::make_shared<std::vector<std::string>>();
    std::function<void(int)> choose = [&choose, shown, choice, name](int tries) {
        auto* menu = qobject_cast<QMenu*>(QApplication::activePopupWidget());
        if (!menu) {
            if (tries > 0) QTimer::singleShot(10, [&choose, tries] { choose(tries - 1); });
            return;
        }
        if (name) keepShot(menu->grab().toImage(), name);
        QAction* chosen = nullptr;
        for (QAction* a : menu->actions()) {
            shown->push_back(a->isSeparator() ? "-" : a->text().toStdString());
            if (a->text() == choice) chosen = a;
        }
        if (chosen) chosen->trigger();
        menu->close();
    };
    QTimer::singleShot(0, [&choose] { choose(500); });
    Q_EMIT w->customContextMenuRequested(QPoint(10, w->height() / 2));
    settle();
    return *shown;
}

}  // namespace outside::ui::qt::testing
