// A window that stands over a rectangle of the screen, above the other windows, to show views
// of the app's own over what lies there (another window's content, such as a web engine's
// page): it has no frame or title bar of its own, never takes the keyboard focus, lets every
// click and key through to what lies under it, and is transparent wherever its views draw
// nothing. Its views (`LayerHostingView`s) stand at frames in its coordinates, from its top
// left; a view removed from it is out of sight, and a window whose last view went closes.
//
// The process's renderer makes them (the Qt renderer registers its maker as its library loads,
// and makes them only on a window system); where none can be made, `make` answers none.
//
// Main queue only.
#pragma once

#include <functional>
#include <memory>
#include <vector>

#include "Outside/UI/LayerView.h"

namespace outside::ui {

class OverlayWindow {
public:
    // In the screen's pixels from its top left, as windows are placed on it.
    struct ScreenRect {
        double x = 0, y = 0, width = 0, height = 0;
        bool operator==(const ScreenRect&) const = default;
    };
    using Maker = std::function<std::shared_ptr<OverlayWindow>(ScreenRect)>;

    // A new window over `frame`, shown once it holds a view; none without a renderer that makes them.
    static std::shared_ptr<OverlayWindow> make(ScreenRect frame);
    // The process's maker (an empty one removes it); returns the previous one.
    static Maker setMaker(Maker maker);

    explicit OverlayWindow(ScreenRect frame) : frame_(frame) {}
    virtual ~OverlayWindow();
    OverlayWindow(const OverlayWindow&) = delete;
    OverlayWindow& operator=(const OverlayWindow&) = delete;

    const ScreenRect& frame() const { return frame_; }
    // Puts `view` in front of the views there, out of any window it stood in before.
    void addSubview(std::shared_ptr<LayerHostingView> view);
    void removeSubview(LayerHostingView& view);
    const std::vector<std::shared_ptr<LayerHostingView>>& subviews() const { return subviews_; }
    bool isClosed() const { return closed_; }
    // Takes the window away with its views.
    void close();

protected:
    // Told when the views changed (the renderer shows, redraws or hides the window).
    virtual void subviewsDidChange() {}
    virtual void windowWillClose() {}

private:
    ScreenRect frame_;
    std::vector<std::shared_ptr<LayerHostingView>> subviews_;
    bool closed_ = false;
};

}  // namespace outside::ui
