/*
 * Keeps the process's one window server, and supplies the sheet and controller lookups that build
 * on the interfaces alone.
 */
#include "Outside/UI/ViewController.h"

#include <utility>

namespace outside::ui {

namespace {
std::shared_ptr<WindowServer>& installedServer() {
    static std::shared_ptr<WindowServer> server;
    return server;
}
}  // namespace

// The starting count bounds the loop: with two sheets, at most two calls are made, and fewer if
// one call removes both.
void PresentationWindow::endAllAttachedSheets() {
    // The sheets attached now, each once, even if ending one attaches another.
    for (auto count = attachedSheetCount(); count > 0 && attachedSheetCount() > 0; --count) endAttachedSheet();
}

std::shared_ptr<ViewController> firstViewController(std::shared_ptr<Responder> responder) {
    while (responder) {
        if (auto controller = std::dynamic_pointer_cast<ViewController>(responder)) return controller;
        responder = responder->nextResponder();
    }
    return nullptr;
}

std::shared_ptr<WindowServer> WindowServer::setShared(std::shared_ptr<WindowServer> server) {
    // The previous server's reference passes to the caller, who can install it again later.
    return std::exchange(installedServer(), std::move(server));
}

std::shared_ptr<WindowServer> WindowServer::shared() { return installedServer(); }

}  // namespace outside::ui
