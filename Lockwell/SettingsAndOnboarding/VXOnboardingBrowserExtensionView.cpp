#include "Lockwell/SettingsAndOnboarding/VXOnboardingBrowserExtensionView.h"

#include "Lockwell/SettingsAndOnboarding/VXOnboardingContents.h"
#include "Lockwell/SettingsAndOnboarding/VXOnboardingView.h"
#include "Lockwell/SettingsAndOnboarding/VXWebBrowserExtensionSuggestion.h"
#include "Lockwell/SharedComponents/VXWindowHorizontalSizeClass.h"
#include "Outside/Base/LocalizedFormat.h"
#include "Outside/Marrowin/Support/KRTLookUpLocalizedString.h"

using namespace outside::ui;


Element VXOnboardingBrowserExtensionView::body(Context& cx) const {
    const auto browser = suggestedWebBrowser();
    VXOnboardingView page;
    page.content.image = "halvowindow";
    page.content.title = browserExtensionOnboardingTitle(browser);
    page.content.subtitle = browserExtensionOnboardingSubtitle(browser);
    page.content.contentType = VXOnboardingView::Content::Empty{};
    page.content.usesContentDrivenToolbar = false;
    page.primaryButton = VXOnboardingView::ButtonModel{KRTLookUpLocalizedString("Install"), primaryAction, false};
    page.secondaryButton = VXOnboardingView::ButtonModel{KRTLookUpLocalizedString("Not Now"), secondaryAction, false};
    return Element(page)
        .environment(VXOnboardingViewHorizontalSizeClass, cx.environment(VXWindowHorizontalSizeClass))
        .accessibilityIdentifier("OnboardingBrowserExtensionPage");
}
