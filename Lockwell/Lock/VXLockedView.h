// The lock screen's content: the local authentication prompt of VXLockedViewController
// (title, subtitle, password field, Cancel and Unlock). A fresh controller is made for each
// identity of the view; each evaluation hands it the current handlers and subscribes it to
// the submit events of the lockable view that owns it, so a toolbar's submit reaches this
// prompt only.
//
// Main queue only.
#pragma once

#include <functional>
#include <memory>
#include <optional>

#include "Lockwell/SharedComponents/VXAccountsNavigationStyle.h"
#include "Outside/Base/Error.h"
#include "Outside/Dispatch/Subject.h"
#include "Outside/UI/UI.h"

struct VXLockedView {
    std::shared_ptr<outside::Subject<void>> submitPasswordPublisher;
    std::function<void(bool success, std::optional<outside::Error> error)> authenticationResultHandler;
    std::function<void()> cancelHandler;
    // The navigation style of the window the lock screen covers.
    VXAccountsNavigationStyle accountsNavigationStyle = VXAccountsNavigationStyle::app;

    outside::ui::Element body(outside::ui::Context& cx) const;
};
