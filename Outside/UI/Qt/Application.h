// Application: shows an AppHost's windows as real Qt windows, each with the app's menu bar
// built from its commands (rebuilt whenever a menu opens, so titles and enabled states
// follow the focused window), the settings window, and mirrors the pasteboard into the
// desktop clipboard (a sensitive item leaves the clipboard when it expires). It tells the
// process which of its windows is key (ApplicationNotifications.h): the active one.
//
// Qt's GUI thread only.
#pragma once

#include <functional>
#include <memory>
#include <optional>
#include <utility>
#include <string>

#include "Outside/UI/AppHost.h"

class QWidget;

namespace outside::ui::qt {

class Application {
public:
    struct Options {
        // The title of a window of that group showing that value; empty: the value, or for a
        // window without one the group's declared title, else the group's identifier.
        std::function<std::string(const std::string& sceneID, const std::string& value)> windowTitle;
        int windowWidth = 1000, windowHeight = 600;
        // The size windows of that group open at (width, height), where it is not the above.
        std::function<std::optional<std::pair<int, int>>(const std::string& sceneID)> windowSize;
    };

    // The host must outlive the application.
    explicit Application(AppHost& host);
    Application(AppHost& host, Options options);
    ~Application();
    Application(const Application&) = delete;
    Application& operator=(const Application&) = delete;

    // Opens and closes Qt windows to match the host's.
    void sync();
    std::size_t windowCount() const;
    QWidget* window(std::size_t index) const;
    // The Qt window showing that host window; null when it has none (yet).
    QWidget* windowShowing(const Inspector& hostWindow) const;
    QWidget* settingsWindow() const;

private:
    struct Impl;
    std::unique_ptr<Impl> impl_;
};

}  // namespace outside::ui::qt
