// A window as the toolkit sees it: the screen it is on, its content view and the view
// hierarchy under it, with the frames the views have at the moment it is taken. The desktop's
// coordinates have their origin at the bottom left of the screen and y growing upwards, as the
// views' frames do; a window's coordinates are those its content view's frame is given in,
// from the bottom left of its content area.
//
// `env::currentToolkitWindow` hands a body the window showing the view (none outside a
// window, or with no host behind it); the host of real windows takes it from the window as it
// is drawn then.
//
// Main queue only.
#pragma once

#include <functional>
#include <memory>
#include <optional>

#include "Outside/UI/Environment.h"
#include "Outside/UI/View.h"

namespace outside::ui {

// A display: its frame in the desktop's coordinates.
struct Screen {
    ViewRect frame;
    bool operator==(const Screen&) const = default;
};

// A view that scrolls another, its document view, inside its frame.
struct ToolkitScrollView : View {
    // What it scrolls; none while it scrolls nothing.
    std::shared_ptr<View> documentView;
};

struct ToolkitWindow {
    // A window can be more than what the toolkit sees of it (a window that holds child windows,
    // say), so it is a base of such windows.
    virtual ~ToolkitWindow() = default;

    // The window's content area in the desktop's coordinates.
    ViewRect frame;
    // The screen the window is on; none while it is on none (off every screen, or not shown).
    std::optional<Screen> screen;
    // None for a window that shows nothing yet.
    std::shared_ptr<View> contentView;

    // `rect`, given in the window's coordinates, in the desktop's.
    ViewRect convertRectToScreen(const ViewRect& rect) const { return {rect.x + frame.x, rect.y + frame.y, rect.width, rect.height}; }
};

// Calls its body with the window showing the view, as it is at the moment of the call; with
// none when there is no window, or no host behind the action.
struct CurrentToolkitWindowAction {
    using Body = std::function<void(const std::shared_ptr<const ToolkitWindow>& window)>;
    std::function<void(const Body& body)> handler;
    void operator()(const Body& body) const {
        if (handler) handler(body);
        else body(nullptr);
    }
};

namespace env {
inline const EnvironmentKey<CurrentToolkitWindowAction> currentToolkitWindow{"currentToolkitWindow", {}};
}  // namespace env

}  // namespace outside::ui
