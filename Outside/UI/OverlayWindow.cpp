/*
 * Keeps an overlay window's list of views in step with each view's pointer back to the window,
 * while a replaceable maker supplies the concrete window. The back pointer is cleared on each path
 * by which a view leaves: removal, closing and destruction.
 */
#include "Outside/UI/OverlayWindow.h"

#include <algorithm>
#include <utility>

namespace outside::ui {

namespace {

OverlayWindow::Maker& installedMaker() {
    static OverlayWindow::Maker maker;
    return maker;
}

}  // namespace

std::shared_ptr<OverlayWindow> OverlayWindow::make(ScreenRect frame) {
    const auto& maker = installedMaker();
    return maker ? maker(frame) : nullptr;
}

OverlayWindow::Maker OverlayWindow::setMaker(Maker maker) { return std::exchange(installedMaker(), std::move(maker)); }

OverlayWindow::~OverlayWindow() {
    for (const auto& view : subviews_) view->superview_ = nullptr;
}

void OverlayWindow::addSubview(std::shared_ptr<LayerHostingView> view) {
    if (!view || closed_) return;
    if (view->superview_ && view->superview_ != this) view->removeFromSuperview();
    // A view already here moves to the front this way; removeSubview would close the window if it
    // were the only one.
    std::erase(subviews_, view);
    view->superview_ = this;
    subviews_.push_back(std::move(view));
    subviewsDidChange();
}

void OverlayWindow::removeSubview(LayerHostingView& view) {
    if (view.superview_ != this) return;
    view.superview_ = nullptr;
    // Kept alive until the window has heard of it: the caller may hold the last other reference.
    auto kept = std::find_if(subviews_.begin(), subviews_.end(), [&](const auto& v) { return v.get() == &view; });
    if (kept == subviews_.end()) return;
    auto removed = *kept;
    subviews_.erase(kept);
    subviewsDidChange();
    // Checked after the hook, so a view added by the hook keeps the window open.
    if (subviews_.empty()) close();
}

void OverlayWindow::close() {
    if (closed_) return;
    // Set before the hook, so a nested close returns at once and addSubview refuses; the views are
    // still listed while the hook runs.
    closed_ = true;
    windowWillClose();
    for (const auto& view : subviews_) view->superview_ = nullptr;
    subviews_.clear();
}

}  // namespace outside::ui
