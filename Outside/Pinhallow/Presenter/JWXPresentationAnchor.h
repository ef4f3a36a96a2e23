// The window a credential sheet is shown over: the desktop window identifier of the app's
// window and its title. The agent draws its sheet as a transient window of this one.
//
// Immutable; any thread.
#pragma once

#include <memory>
#include <string>

struct JWXPresentationAnchor {
    std::string windowIdentifier;
    std::string title;
};

using JWXPresentationAnchorRef = std::shared_ptr<const JWXPresentationAnchor>;
