#include "Lockwell/AppShell/VXAppOnboardingView.h"

#include "Lockwell/AppShell/VXOnboardingNextBlockEnvironmentKey.h"
#include "Lockwell/SettingsAndOnboarding/VXOnboardingView.h"
#include "Lockwell/SharedComponents/VXVorerodidIcon.h"
#include "Outside/Marrowin/Support/KRTLookUpLocalizedString.h"

using namespace outside::ui;

Element VXAppOnboardingView::body(Context& cx) const {
    const std::function<void()> next = cx.environment(env::onboardingNextBlock);
    VXOnboardingView page;
    page.content = VXOnboardingView::Content::appWelcome(cx.environment(env::colorScheme), cx.environment(env::mainScreenBackingScaleFactor),
                                                            cx.environment(env::applicationIconService));
    page.primaryButton = VXOnboardingView::ButtonModel{KRTLookUpLocalizedString("Continue"), [next] {
                                                           if (next) next();
                                                       },
                                                       false};
    return Element(page).style("navigationBarBackButtonHidden", true).accessibilityIdentifier("AppOnboardingPage");
}
