#include "Outside/UI/Qt/WindowStyle.h"

#include <QWidget>
#include <QWindow>

namespace outside::ui::qt {

void applyWindowStyle(QWidget* window, const WindowStyle& style) {
    if (!window) return;
    const bool wasVisible = window->isVisible();
    Qt::WindowFlags flags = Qt::Window | Qt::CustomizeWindowHint;
    if (style.styleMask & WindowStyle::titled) {
        flags |= Qt::WindowTitleHint;
        if (style.styleMask & WindowStyle::closable) flags |= Qt::WindowCloseButtonHint;
        if (style.styleMask & WindowStyle::miniaturizable) flags |= Qt::WindowMinimizeButtonHint;
        if (style.styleMask & WindowStyle::resizable) flags |= Qt::WindowMaximizeButtonHint;
    } else {
        flags |= Qt::FramelessWindowHint;
    }
    if (style.level == WindowStyle::Level::floating) flags |= Qt::WindowStaysOnTopHint;
    // A window made already takes its hints on its native window, so it is not made again (the
    // widget's own flags would hide it and build it anew); one not made yet takes them with it.
    if (QWindow* handle = window->windowHandle()) {
        if (handle->flags() != flags) handle->setFlags(flags);
    } else if (window->windowFlags() != flags) {
        window->setWindowFlags(flags);
    }
    window->setAttribute(Qt::WA_DeleteOnClose, style.isReleasedWhenClosed);
    if (style.contentSize) window->resize(style.contentSize->first, style.contentSize->second);
    if (wasVisible && !window->isVisible()) window->show();
}

}  // namespace outside::ui::qt
