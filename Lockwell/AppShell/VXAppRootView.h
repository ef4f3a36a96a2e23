// The root view of the password manager app's main window: the root navigation view with
// what belongs to the app as a whole around it (the cloud terms alert, the browser extensions
// page, the progress of the account store's bulk operations, the group alerts, the import of
// an account sent from a nearby device), all behind the lock screen, at least 308
// points high. It follows the notifications the user opens, and hands down
// `openURLWithinApp`, through which any view below opens one of the app's own links.
//
// A view value; build and evaluate it on the main queue.
#pragma once

#include <functional>
#include <memory>
#include <string>

#include "Lockwell/SharedComponents/VXOpenURLWithinAppAction.h"
#include "Outside/UI/UI.h"

class VXAppRootModel;

struct VXAppRootView {
    std::shared_ptr<VXAppRootModel> model;

    outside::ui::Element body(outside::ui::Context& cx) const;
    friend bool operator==(const VXAppRootView&, const VXAppRootView&) = default;
};
