// The onboarding page that offers the password manager's extension for the browser that
// `suggestedWebBrowser` names: a window symbol, a title and subtitle naming that browser (or
// the generic ones without a suggestion), "Install" and "Not Now". The window's size class
// reaches the page through the environment. Stateless value; main queue only.
#pragma once

#include <functional>

#include "Outside/UI/UI.h"

struct VXOnboardingBrowserExtensionView {
    double headingSpacing = 0;
    std::function<void()> primaryAction;
    std::function<void()> secondaryAction;

    outside::ui::Element body(outside::ui::Context& cx) const;
};
