// What presents views on the desktop: a view controller, found up the responder chain of a view
// it holds; the window its view is in, to which sheets and alerts attach; free-standing windows
// and application-modal alerts, which the app's window server makes. The host that shows real
// windows implements them (and installs its window server with WindowServer::setShared);
// without a window server no free-standing window opens and no application-modal alert runs.
//
// Main queue only.
#pragma once

#include <cstddef>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "Outside/Base/Responder.h"
#include "Outside/UI/Element.h"
#include "Outside/UI/WindowStyle.h"

namespace outside::ui {

// An alert's texts: its message, its informative text and its buttons, the default first.
struct AlertMessage {
    std::string messageText;
    std::string informativeText;
    std::vector<std::string> buttons;
    bool operator==(const AlertMessage&) const = default;
};

// A window that sheets attach to.
class PresentationWindow {
public:
    virtual ~PresentationWindow() = default;
    // Attaches `content` as a sheet of the window, after those attached already.
    virtual void beginSheet(Element content) = 0;
    // Runs `alert` as a sheet of the window; `ended` runs once when it ends, answered or ended.
    virtual void beginAlertSheet(AlertMessage alert, std::function<void()> ended) = 0;
    // How many sheets are attached now.
    virtual std::size_t attachedSheetCount() const = 0;
    // Ends the first sheet the window lists; nothing without one.
    virtual void endAttachedSheet() = 0;
    // Ends every sheet attached now, in the order the window lists them.
    void endAllAttachedSheets();
};

// What presents a view: its view sits in a window, or in none yet.
class ViewController : public outside::Responder {
public:
    // The window its view is in; none while it is in none.
    virtual std::shared_ptr<PresentationWindow> viewWindow() const = 0;
};

// The first view controller up the chain from `responder` (the responder itself first).
std::shared_ptr<ViewController> firstViewController(std::shared_ptr<Responder> responder);

// A window of its own. It stays until closed (by close() or by the person); the window server
// keeps it while it is open.
class StandaloneWindow {
public:
    virtual ~StandaloneWindow() = default;
    // What the window shows: `content`, in a view controller that hosts it.
    virtual void setContentViewController(Element content) = 0;
    virtual void center() = 0;
    virtual void makeKeyAndOrderFront() = 0;
    virtual void close() = 0;
};

class WindowServer {
public:
    virtual ~WindowServer() = default;
    // A window of `style` titled `title`, not shown yet; none when no window can be made.
    virtual std::shared_ptr<StandaloneWindow> makeWindow(const WindowStyle& style, std::string title) = 0;
    // Runs `alert` over the whole application; returns once it is shown.
    virtual void runModalAlert(AlertMessage alert) = 0;

    // The process's window server (nullptr removes it); returns the previous one.
    static std::shared_ptr<WindowServer> setShared(std::shared_ptr<WindowServer> server);
    static std::shared_ptr<WindowServer> shared();
};

}  // namespace outside::ui
