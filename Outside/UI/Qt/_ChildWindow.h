// The window a view's `childWindow` presentation shows: attached to the window it is presented
// from and standing over its content at a frame given in screen points (the vertical axis
// pointing up), without a frame of its own, and never taking the keyboard focus from that
// window, like a completion list under a field. Qt's GUI thread only.
#pragma once

#include <optional>

#include <QDialog>
#include <QRect>

#include "Outside/UI/Element.h"

namespace outside::ui::qt {

class ChildWindow final : public QDialog {
public:
    explicit ChildWindow(QWidget* parentWindow);
    // The widget whose layout holds the presented content.
    QWidget* content() const { return content_; }
    // Stands at `frame` on the screen of the window it belongs to, and moves with that window.
    void placeAt(const ChildWindowFrame& frame);
    // Shows it in front of the window it belongs to; the keyboard focus stays there.
    void showInFront();

    bool eventFilter(QObject* watched, QEvent* event) override;

protected:
    // A list's background with a thin border, so that it stands out over the window it hangs over.
    void paintEvent(QPaintEvent* event) override;

private:
    QWidget* content_;
    std::optional<QRect> placed_;  // the frame last given, on the screen
    QPoint ownerAt_;               // where the window it belongs to stood then
};

}  // namespace outside::ui::qt
