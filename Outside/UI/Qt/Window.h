// Window: a top-level Qt window showing one view, with its own ViewGraph and Renderer. The
// environment's window, URL and dismiss actions reach the handlers given here.
//
// Qt's GUI thread only.
#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <string>

#include "Outside/UI/ViewGraph.h"

class QWidget;

namespace outside::ui::qt {

class Renderer;

class Window {
public:
    struct Handlers {
        std::function<void(const std::string& id, const std::string& value)> openWindow;
        std::function<void(const std::string& url)> openURL;
        std::function<void()> dismiss;
    };

    Window(Element root, std::string title, EnvironmentValues environment = {}, Handlers handlers = {});
    ~Window();

    QWidget* widget() const;
    ViewGraph& graph();
    Renderer& renderer();
    void show();
    // Shows the window as the content of another client's window `parentWindow` (an X11
    // window identifier, a slot that client keeps for it), without a frame; that client sizes
    // it. For 0, and on a platform without such windows, it shows on its own.
    void showInside(std::uint64_t parentWindow);
    void resize(int width, int height);

private:
    struct Impl;
    std::unique_ptr<Impl> impl_;
};

}  // namespace outside::ui::qt
