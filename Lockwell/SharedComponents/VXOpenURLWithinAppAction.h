// How a view opens one of the app's own links inside the app: the root view hands the action
// down through the environment; outside a root view it does nothing.
//
// A plain value; read it on the main queue like every environment value.
#pragma once

#include <functional>
#include <string>

#include "Outside/UI/Environment.h"

// Opens one of the app's own links inside the app; outside a root view it does nothing.
struct VXOpenURLWithinAppAction {
    std::function<void(const std::string& url)> handler;
    void operator()(const std::string& url) const {
        if (handler) handler(url);
    }
};
extern const outside::ui::EnvironmentKey<VXOpenURLWithinAppAction> VXOpenURLWithinAppEnvironmentKey;
