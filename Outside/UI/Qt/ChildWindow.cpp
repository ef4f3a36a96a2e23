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
    // The frame is in the desktop's coordinates, whose vertical axis points up from the primary
    // screen's bottom edge (as the toolkit window's frame is given); Qt's points down.
    QScreen* primary = QGuiApplication::primaryScreen();
    const double desktopHeight = primary ? primary->geometry().height() : 0;
    const QRect wanted(int(std::lround(frame.x)), int(std::lround(desktopHeight - frame.y - frame.height)), int(std::lround(frame.width)),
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
