// Application: shows an AppHost's windows as real Qt windows, each with the app's menu bar
// built from its commands (rebuilt whenever a menu opens, so titles and enabled states
// follow the focused window), the settings window, and mirrors the pasteboard into the
// desktop clipboard (a sensitive item leaves the clipboard when it expires).
//
// Qt's GUI thread only.
#pragma once

#include <memory>

#include "Outside/UI/AppHost.h"

class QWidget;

namespace outside::ui::qt {

class Application {
public:
    // The host must outlive the application.
    explicit Application(AppHost& host);
    ~Application();
    Application(const Application&) = delete;
    Application& operator=(const Application&) = delete;

    // Opens and closes Qt windows to match the host's.
    void sync();
    std::size_t windowCount() const;
    QWidget* window(std::size_t index) const;
    QWidget* settingsWindow() const;

private:
    struct Impl;
    std::unique_ptr<Impl> impl_;
};

}  // namespace outside::ui::qt
