/*
 * Ties a top-level widget, a ViewGraph and a Renderer into one window. The constructor first
 * completes the environment with actions and display scale, because the graph takes it over, then
 * builds the graph, the renderer on top of it and a layout without margins that lets the
 * renderer's widget fill the window. Teardown runs the other way, and showInside() can hang the
 * native window under another client's.
 */
#include "Outside/UI/Qt/Window.h"

#include <QGuiApplication>
#include <QPointer>
#include <QVBoxLayout>
#include <QWidget>
#include <QWindow>

#include "Outside/UI/Qt/Renderer.h"

namespace outside::ui::qt {

struct Window::Impl {
    std::shared_ptr<Renderer*> scrollTarget;  // cleared before the renderer goes
    std::unique_ptr<QWidget> window;
    std::unique_ptr<ViewGraph> graph;
    std::unique_ptr<Renderer> renderer;
    // The other client's window this one shows inside; a wrapper that never destroys it.
    QPointer<QWindow> parent;
};

Window::Window(Element root, std::string title, EnvironmentValues environment, Handlers handlers)
    : impl_(std::make_unique<Impl>()) {
    if (handlers.openWindow) environment = environment.with(env::openWindow, OpenWindowAction{handlers.openWindow});
    if (handlers.openURL) environment = environment.with(env::openURL, OpenURLAction{handlers.openURL});
    QWidget* window = new QWidget;
    impl_->window.reset(window);
    if (!handlers.dismiss) handlers.dismiss = [window] { window->close(); };
    environment = environment.with(env::dismiss, DismissAction{handlers.dismiss});
    // Scroll requests reach the renderer once it exists.
    auto renderer = std::make_shared<Renderer*>(nullptr);
    // The closure goes into the graph before there is a renderer, so it holds a shared slot that
    // is filled in below. While the slot is null, a scroll request does nothing.
    environment = environment.with(env::scrollTo, std::function<void(const AnyTag&, std::optional<Alignment>)>(
                                                      [renderer](const AnyTag& id, std::optional<Alignment>) {
                                                          if (*renderer) (*renderer)->scrollTo(id);
                                                      }));
    // Views that draw bitmaps pick them for the display's pixel density.
    if (!environment.rawValue(env::displayScale.name)) environment = environment.with(env::displayScale, double(window->devicePixelRatioF()));
    impl_->window->setWindowTitle(QString::fromStdString(title));
    impl_->graph = std::make_unique<ViewGraph>(std::move(root), std::move(environment));
    impl_->renderer = std::make_unique<Renderer>(*impl_->graph, impl_->window.get());
    *renderer = impl_->renderer.get();
    impl_->scrollTarget = renderer;
    auto* layout = new QVBoxLayout(impl_->window.get());
    layout->setContentsMargins(0, 0, 0, 0);
    layout->addWidget(impl_->renderer->widget());
}

Window::~Window() {
    // The renderer's widgets belong to the window: drop the renderer first.
    *impl_->scrollTarget = nullptr;
    impl_->renderer.reset();
    impl_->window.reset();
    // A QWindow deletes its children, so the wrapper goes only after the window that may hang
    // under it.
    delete impl_->parent.data();
}

QWidget* Window::widget() const { return impl_->window.get(); }
ViewGraph& Window::graph() { return *impl_->graph; }
Renderer& Window::renderer() { return *impl_->renderer; }
void Window::show() { impl_->window->show(); }

void Window::showInside(std::uint64_t parentWindow) {
    QWidget* window = impl_->window.get();
    if (parentWindow && QGuiApplication::platformName() == "xcb") {
        window->setWindowFlag(Qt::FramelessWindowHint);
        // winId() forces the native window into being; before that windowHandle() can be null. The
        // frameless flag is set first so that the window is created with it.
        window->winId();
        if (QWindow* parent = QWindow::fromWinId(WId(parentWindow))) {
            // The window is taken out from under the old wrapper before that is deleted, or it
            // would be deleted along with it.
            if (impl_->parent) {
                window->windowHandle()->setParent(nullptr);
                delete impl_->parent.data();
            }
            impl_->parent = parent;
            window->windowHandle()->setParent(parent);
        }
    }
    window->show();
}
void Window::resize(int width, int height) { impl_->window->resize(width, height); }

}  // namespace outside::ui::qt
