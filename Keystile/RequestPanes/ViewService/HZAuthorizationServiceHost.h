// The authorization view service of the app that asks. This desktop has no view-service
// process that draws into another program's window, so a modal request's sheet is shown by
// the app that makes it: once installed (the process's authorization host of
// JWXAuthorizationRemotePresenter), every modal request runs an authorization service view
// controller with this process as its host. The controller hands the agent a listener of its
// own, the agent drives the sheet through it, and the agent's credential or error is the
// request's outcome. The controller whose sheet is up is `current()`: an app with a window
// shows its presented sheets over the request's window.
//
// Main queue, except install() and remove(), which may be called from any queue.
#pragma once

#include <memory>

#include "Keystile/RequestPanes/ViewService/HZAuthorizationServiceViewController.h"
#include "Outside/Dispatch/Observable.h"

class HZAuthorizationServiceHost {
public:
    // Every modal request of this process from now on shows its sheet through the view
    // service; remove() takes the host away again (the agent's own sheet shows then).
    static void install();
    static void remove();

    // The controller of the request whose sheet is up; none once the sheet is dismissed.
    static outside::Observable<std::shared_ptr<HZAuthorizationServiceViewController>>& current();
};
