/*
 * Finds panel windows by walking the host's window list and comparing scene identifiers, so no
 * window pointer is kept between calls. The host's list says what is open; the Qt application,
 * when there is one, is synced to it and supplies the widget to size, raise, name or hide. The one
 * piece of state held here is the process-wide set of identifiers passed to `open`, which
 * `anyOpen` checks the list against.
 */
#include "Hosts/Browser/BrowserPanelWindows.h"

#include <QWidget>

#include <set>

#include "Outside/UI/AppHost.h"
#include "Outside/UI/Qt/Application.h"

namespace lumora::browser {
namespace {

// The groups ever opened as panels (main queue only).
std::set<std::string>& panelScenes() {
    static std::set<std::string> scenes;
    return scenes;
}

}  // namespace

void BrowserPanelWindows::open(const std::string& sceneID, int width, int height, bool resizable) const {
    if (!host) return;
    // Identifiers are not taken out again on close: `anyOpen` counts one only while the host lists
    // a window with it.
    panelScenes().insert(sceneID);
    host->openWindow(sceneID);
    if (!windows) return;
    windows->sync();
    for (std::size_t i = 0; i < host->windowCount(); ++i) {
        if (host->windowSceneID(i) != sceneID) continue;
        if (auto* window = windows->windowShowing(host->window(i))) {
            if (resizable) window->resize(width, height);
            else window->setFixedSize(width, height);
            window->raise();
            window->activateWindow();
        }
    }
}

void BrowserPanelWindows::name(const std::string& sceneID, const std::string& identifier) const {
    if (!host || !windows) return;
    for (std::size_t i = 0; i < host->windowCount(); ++i)
        if (host->windowSceneID(i) == sceneID)
            if (auto* window = windows->windowShowing(host->window(i))) window->setObjectName(QString::fromStdString(identifier));
}

void BrowserPanelWindows::close(const std::string& sceneID) const {
    if (!host) return;
    // Counts down so that taking entry i out of the list leaves the entries still to be visited at
    // their indexes: with matches at 1 and 2, closing 2 first leaves 1 where it was.
    for (std::size_t i = host->windowCount(); i-- > 0;) {
        if (host->windowSceneID(i) != sceneID) continue;
        // The Qt window is deleted later, from an event loop this host may not run: it goes
        // out of sight now.
        if (auto* window = windows ? windows->windowShowing(host->window(i)) : nullptr) window->hide();
        host->closeWindow(i);
    }
    if (windows) windows->sync();
}

bool BrowserPanelWindows::isOpen(const std::string& sceneID) const {
    if (!host) return true;
    for (std::size_t i = 0; i < host->windowCount(); ++i)
        if (host->windowSceneID(i) == sceneID) return true;
    return false;
}

bool BrowserPanelWindows::anyOpen() const {
    if (!host) return false;
    for (std::size_t i = 0; i < host->windowCount(); ++i)
        if (panelScenes().count(host->windowSceneID(i))) return true;
    return false;
}

}  // namespace lumora::browser
