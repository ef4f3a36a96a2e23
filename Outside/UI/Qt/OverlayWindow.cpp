// The overlay windows of this renderer: a frameless top-level widget that stays on top, takes
// no focus and lets input through to the windows under it, drawing its views' layers (each at
// its frame, stepping their animations) on a transparent background. It is the maker of every
// process that loads this library and has a widget application.
//
// Without a compositing manager an X server shows a window's pixels as they are, its alpha
// ignored, so a transparent window would hide what lies under it. There the window is shaped to
// what its views draw clearly (the pixels of at least a quarter of full alpha) and those pixels
// are shown in their own colour, full; fainter ones (a light tint) are left out.
#include <memory>

#include <QApplication>
#include <QGuiApplication>
#include <QImage>
#include <QPainter>
#include <QRegion>
#include <QTimer>
#include <QWidget>
#include <xcb/xcb.h>

#include "Outside/UI/OverlayWindow.h"
#include "Outside/UI/Qt/_LayerPainting.h"

namespace outside::ui::qt {

namespace {

// Whether the X server's screen has a compositing manager (the owner of its _NET_WM_CM_S<n>);
// true off an X server, where the platform composes windows itself.
bool windowsAreComposited() {
    if (QGuiApplication::platformName() != "xcb") return true;
    auto* x11 = qApp->nativeInterface<QNativeInterface::QX11Application>();
    xcb_connection_t* connection = x11 ? x11->connection() : nullptr;
    if (!connection) return true;
    const std::string name = "_NET_WM_CM_S0";
    auto* atom = xcb_intern_atom_reply(connection, xcb_intern_atom(connection, 0, name.size(), name.data()), nullptr);
    if (!atom) return false;
    auto* owner = xcb_get_selection_owner_reply(connection, xcb_get_selection_owner(connection, atom->atom), nullptr);
    const bool composited = owner && owner->owner != XCB_NONE;
    std::free(owner);
    std::free(atom);
    return composited;
}

class OverlayWidget final : public QWidget {
public:
    explicit OverlayWidget(bool composited)
        : QWidget(nullptr, Qt::Tool | Qt::FramelessWindowHint | Qt::WindowStaysOnTopHint | Qt::WindowTransparentForInput |
                               Qt::WindowDoesNotAcceptFocus | Qt::X11BypassWindowManagerHint),
          composited_(composited) {
        setObjectName("OverlayWindow");
        if (composited_) setAttribute(Qt::WA_TranslucentBackground);
        setAttribute(Qt::WA_ShowWithoutActivating);
        setAttribute(Qt::WA_TransparentForMouseEvents);
    }
    std::vector<std::shared_ptr<LayerHostingView>> views;
    // Where the native window's top left lies in the overlay's coordinates.
    QPoint origin;

    // The views' layers as they stand at `now`, in the window's size.
    QImage picture(LayerClock::time_point now) const {
        QImage image(size(), QImage::Format_ARGB32_Premultiplied);
        image.fill(Qt::transparent);
        QPainter p(&image);
        for (const auto& view : views) {
            p.save();
            p.translate(view->frame().x - origin.x(), view->frame().y - origin.y());
            paintLayers(p, *view, now, palette());
            p.restore();
        }
        return image;
    }

    // Without a compositing manager: shapes the window to what its views draw clearly now,
    // before it is shown and whenever they change, so nothing of it hides what lies under it.
    void shapeToViews() {
        if (composited_) return;
        shown_ = opaque(picture(LayerClock::now()));
        QRegion shape;
        for (int y = 0; y < shown_.height(); ++y) {
            const auto* row = reinterpret_cast<const QRgb*>(shown_.constScanLine(y));
            for (int x = 0; x < shown_.width();) {
                if (qAlpha(row[x]) == 0) {
                    ++x;
                    continue;
                }
                const int from = x;
                while (x < shown_.width() && qAlpha(row[x]) != 0) ++x;
                shape += QRect(from, y, x - from, 1);
            }
        }
        // An empty mask would show the whole window: a pixel out of sight stands for nothing.
        setMask(shape.isEmpty() ? QRegion(-1, -1, 1, 1) : shape);
    }

protected:
    void paintEvent(QPaintEvent*) override {
        QPainter p(this);
        if (!composited_) return p.drawImage(0, 0, shown_);
        p.setCompositionMode(QPainter::CompositionMode_Source);
        p.drawImage(0, 0, picture(LayerClock::now()));
    }

private:
    // The pixels of at least a quarter of full alpha in their own colour, full; the rest none.
    static QImage opaque(QImage image) {
        image = image.convertToFormat(QImage::Format_ARGB32);
        for (int y = 0; y < image.height(); ++y) {
            auto* row = reinterpret_cast<QRgb*>(image.scanLine(y));
            for (int x = 0; x < image.width(); ++x) row[x] = qAlpha(row[x]) >= 64 ? (row[x] | 0xff000000u) : 0;
        }
        return image;
    }

    bool composited_;
    QImage shown_;
};

class QtOverlayWindow final : public OverlayWindow {
public:
    explicit QtOverlayWindow(ScreenRect frame) : OverlayWindow(frame), widget_(std::make_unique<OverlayWidget>(windowsAreComposited())) {
        tick_.setInterval(16);
        QObject::connect(&tick_, &QTimer::timeout, widget_.get(), [this] {
            bool running = false;
            for (const auto& view : widget_->views) running = stepLayerAnimations(*view, LayerClock::now()) || running;
            if (!running) tick_.stop();
            widget_->shapeToViews();
            widget_->update();
        });
    }
    ~QtOverlayWindow() override { forget(); }

protected:
    void subviewsDidChange() override {
        forget();
        widget_->views = subviews();
        for (const auto& view : widget_->views) {
            view->layoutSubtreeIfNeeded();
            view->setDisplayHandler([this] {
                widget_->shapeToViews();
                widget_->update();
                if (!tick_.isActive()) tick_.start();
            });
        }
        if (widget_->views.empty()) return widget_->hide();
        placeOverViews();
        // Shaped before it is first mapped: a window mapped whole and shaped afterwards would
        // have covered what lies under it, which its owner may not draw again at once.
        widget_->winId();
        widget_->shapeToViews();
        widget_->show();
        widget_->raise();
        widget_->update();
        tick_.start();
    }
    void windowWillClose() override {
        forget();
        tick_.stop();
        widget_->hide();
    }

private:
    // The native window covers only the room the views may draw in: each view's frame grown by
    // half its size and 8 points on every side (a view scaled up to twice its size about its
    // centre, and its strokes, still fit). On an X server without a compositing manager the
    // window under it is not drawn within that room, shaped or not, while the overlay stands
    // there, so the room is kept no larger than that.
    void placeOverViews() {
        QRect room;
        for (const auto& view : widget_->views) {
            const auto& f = view->frame();
            const double dx = f.width / 2 + 8, dy = f.height / 2 + 8;
            room |= QRectF(f.x - dx, f.y - dy, f.width + 2 * dx, f.height + 2 * dy).toAlignedRect();
        }
        widget_->origin = room.topLeft();
        widget_->setGeometry(int(frame().x) + room.x(), int(frame().y) + room.y(), std::max(room.width(), 1), std::max(room.height(), 1));
    }
    void forget() {
        for (const auto& view : widget_->views) view->setDisplayHandler({});
        widget_->views.clear();
    }

    std::unique_ptr<OverlayWidget> widget_;
    QTimer tick_;
};

[[maybe_unused]] const bool overlayMakerInstalled = [] {
    OverlayWindow::setMaker([](OverlayWindow::ScreenRect frame) -> std::shared_ptr<OverlayWindow> {
        if (!qobject_cast<QApplication*>(QCoreApplication::instance())) return nullptr;
        return std::make_shared<QtOverlayWindow>(frame);
    });
    return true;
}();

}  // namespace

}  // namespace outside::ui::qt
