// The overlay windows of this renderer: a frameless top-level widget that stays on top, takes
// no focus and lets input through to the windows under it, drawing its views' layers (each at
// its frame, stepping their animations) on a transparent background. It is the maker of every
// process that loads this library and has a widget application.
//
// Without a compositing manager an X server shows a window's pixels as they are, its alpha
// ignored, and the window under it need not draw what it covers. There the window draws its
// whole room opaque: the screen's pixels under it, taken just before it is shown, with its
// views painted over them at their own alpha, so what lies under it keeps showing through
// whatever that window does while covered.
#include <memory>

#include <QApplication>
#include <QGuiApplication>
#include <QImage>
#include <QPainter>
#include <QScreen>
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

    // Without a compositing manager: takes what the screen shows in `room` (in screen
    // coordinates, where the window is about to stand), which is then drawn under its views. A
    // window moved while shown keeps what it took before where its old and new rooms overlap,
    // since the screen there shows the window itself.
    void takeBackdrop(const QRect& room) {
        if (composited_) return;
        QScreen* screen = QGuiApplication::screenAt(room.center());
        if (!screen) screen = QGuiApplication::primaryScreen();
        QImage backdrop(room.size(), QImage::Format_ARGB32_Premultiplied);
        backdrop.fill(Qt::black);
        QPainter p(&backdrop);
        if (screen) {
            const QPoint at = room.topLeft() - screen->geometry().topLeft();
            p.drawPixmap(QRect(QPoint(0, 0), room.size()), screen->grabWindow(0, at.x(), at.y(), room.width(), room.height()));
        }
        if (isVisible() && !backdrop_.isNull()) p.drawImage(backdropRoom_.topLeft() - room.topLeft(), backdrop_);
        p.end();
        backdrop_ = backdrop;
        backdropRoom_ = room;
    }

protected:
    void paintEvent(QPaintEvent*) override {
        QPainter p(this);
        p.setCompositionMode(QPainter::CompositionMode_Source);
        if (!composited_) {
            p.drawImage(0, 0, backdrop_);
            p.setCompositionMode(QPainter::CompositionMode_SourceOver);
        }
        p.drawImage(0, 0, picture(LayerClock::now()));
    }

private:
    bool composited_;
    QImage backdrop_;
    QRect backdropRoom_;
};

class QtOverlayWindow final : public OverlayWindow {
public:
    explicit QtOverlayWindow(ScreenRect frame) : OverlayWindow(frame), widget_(std::make_unique<OverlayWidget>(windowsAreComposited())) {
        tick_.setInterval(16);
        QObject::connect(&tick_, &QTimer::timeout, widget_.get(), [this] {
            bool running = false;
            for (const auto& view : widget_->views) running = stepLayerAnimations(*view, LayerClock::now()) || running;
            if (!running) tick_.stop();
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
                widget_->update();
                if (!tick_.isActive()) tick_.start();
            });
        }
        if (widget_->views.empty()) return widget_->hide();
        placeOverViews();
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
    // centre, and its strokes, still fit). Without a compositing manager what lies under that
    // room is shown as it stood when the window was shown, so the room is kept no larger.
    void placeOverViews() {
        QRect room;
        for (const auto& view : widget_->views) {
            const auto& f = view->frame();
            const double dx = f.width / 2 + 8, dy = f.height / 2 + 8;
            room |= QRectF(f.x - dx, f.y - dy, f.width + 2 * dx, f.height + 2 * dy).toAlignedRect();
        }
        widget_->origin = room.topLeft();
        const QRect onScreen(int(frame().x) + room.x(), int(frame().y) + room.y(), std::max(room.width(), 1), std::max(room.height(), 1));
        widget_->takeBackdrop(onScreen);
        widget_->setGeometry(onScreen);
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
