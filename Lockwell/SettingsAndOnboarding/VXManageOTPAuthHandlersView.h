// The control of the AutoFill options with which the user chooses the application that opens
// verification-code set-up links and QR codes: a picker of the candidate applications, with
// a subtitle that names the chosen one. It shows the manager's published state and forwards
// the user's pick; the manager comes from the environment (the handlers section supplies it),
// and without one the control shows nothing.
//
// Main queue only.
#pragma once

#include <optional>

#include <memory>
#include <string>

#include "Outside/Desktop/ApplicationIconService.h"
#include "Outside/UI/UI.h"

class VXOTPAuthHandlerManager;

inline const outside::ui::EnvironmentKey<std::shared_ptr<VXOTPAuthHandlerManager>> otpAuthHandlerManager{"otpAuthHandlerManager", nullptr};

struct VXManageOTPAuthHandlersView {
    // The icon of a handler through the icon service: the application's own, or the password
    // settings icon for the system settings application; at the settings form's medium size and
    // the main screen's backing scale (2 without a screen or a factor above 0). `service` finds
    // applications' icons (the desktop's icon themes when none).
    static outside::ui::Element handlerIcon(const std::string& bundleIdentifier, double trailingPadding,
                                            std::optional<double> backingScaleFactor = std::nullopt,
                                            std::shared_ptr<const outside::desktop::ApplicationIconService> service = nullptr);

    outside::ui::Element body(outside::ui::Context& cx) const;
};
