#include "Outside/UI/Qt/_ChildWindow.h"

#include <cmath>

#include <QEvent>
#include <QGuiApplication>
#include <QPainter>
#include <QScreen>
#include <QVBoxLayout>

namespace outside::ui::qt {

ChildWindow::ChildWindow(QWidget* parentWindow)
    // A tool window stays above the window it belongs to and goes with it; it is never made
    // the active window, so typing goes on in the field it lists results for.
    : QDialog(parentWindow, Qt::Tool | Qt::FramelessWindowHint | Qt::WindowDoesNotAcceptFocus), content_(new QWidget) {
    setObjectName("ChildWindow");
    setAttribute(Qt::WA_ShowWithoutActivating);
    setFocusPolicy(Qt::NoFocus);
    setModal(false);
    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(1, 1, 1, 1);
    auto* inner = new QVBoxLayout(content_);
    inner->setContentsMargins(0, 0, 0, 0);
    layout->addWidget(content_);
    if (parentWindow) parentWindow->installEventFilter(this);
}

// Attached: it goes with the window it belongs to when that window moves.
bool ChildWindow::eventFilter(QObject* watched, QEvent* event) {
    if (event->type() == QEvent::Move && watched == parentWidget() && placed_) setGeometry(placed_->translated(parentWidget()->pos() - ownerAt_));
    return QDialog::eventFilter(watched, event);
}

void ChildWindow::placeAt(const ChildWindowFrame& frame) {
    const QWidget* owner = parentWidget() ? parentWidget()->window() : nullptr;
    QScreen* screen = owner && owner->screen() ? owner->screen() : QGuiApplication::primaryScreen();
    // The frame's vertical axis points up from the screen's bottom edge; Qt's points down.
    const double screenHeight = screen ? screen->geometry().height() : 0;
    const QRect wanted(int(std::lround(frame.x)), int(std::lround(screenHeight - frame.y - frame.height)), int(std::lround(frame.width)),
                       int(std::lround(frame.height)));
    // A frame it already stands at keeps the place the window it belongs to has moved it to.
    if (placed_ == wanted) return;
    placed_ = wanted;
    ownerAt_ = parentWidget() ? parentWidget()->pos() : QPoint();
    setGeometry(wanted);
}

void ChildWindow::showInFront() {
    show();
    raise();
}

void ChildWindow::paintEvent(QPaintEvent*) {
    QPainter painter(this);
    painter.fillRect(rect(), palette().base());
    painter.setPen(palette().color(QPalette::Mid));
    painter.drawRect(rect().adjusted(0, 0, -1, -1));
}

}  // namespace outside::ui::qt
