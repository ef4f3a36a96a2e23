// The windows of the panels the browser host shows over its page (the account picker, the
// save-password dialog): each panel is a window group of the host's AppHost, opened in front
// at a fixed size and closed by its scene identifier. Without an AppHost a panel exists only
// as its model, and these do nothing.
//
// Main queue only.
#pragma once

#include <string>

namespace outside::ui {
class AppHost;
namespace qt {
class Application;
}
}  // namespace outside::ui

namespace lumora::browser {

struct BrowserPanelWindows {
    outside::ui::AppHost* host = nullptr;
    // May be null (windows without a screen).
    outside::ui::qt::Application* windows = nullptr;

    // Opens a window of the group and brings it to the front at width by height points; a
    // window that is not resizable keeps that size.
    void open(const std::string& sceneID, int width, int height, bool resizable = true) const;
    // Gives every window of the group the accessibility identifier (its object's name).
    void name(const std::string& sceneID, const std::string& identifier) const;
    // Closes every window of the group.
    void close(const std::string& sceneID) const;
    // True while a window of the group is open; always true without an AppHost.
    bool isOpen(const std::string& sceneID) const;
    // True while a window of any panel group opened through these is open (the page's window
    // has then given its focus to a panel); false without an AppHost.
    bool anyOpen() const;
};

}  // namespace lumora::browser
