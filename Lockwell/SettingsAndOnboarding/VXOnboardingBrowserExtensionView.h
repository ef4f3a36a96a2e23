// The onboarding page that offers the password manager's extension for the browser that
// `webBrowserForExtensionSuggestion` names: a desktop-window symbol, a title and subtitle
// naming that browser, "Install" and "Not Now". Stateless value; main queue only.
#pragma once

#include <functional>

#include "Outside/UI/UI.h"

struct VXOnboardingBrowserExtensionView {
    double headingSpacing = 0;
    std::function<void()> primaryAction;
    std::function<void()> secondaryAction;

    outside::ui::Element body(outside::ui::Context& cx) const;
};
