#include "Lockwell/SettingsAndOnboarding/VXOnboardingBrowserExtensionView.h"

#include "Lockwell/SettingsAndOnboarding/VXOnboardingView.h"
#include "Lockwell/SettingsAndOnboarding/VXWebBrowserExtensionSuggestion.h"
#include "Outside/Base/LocalizedFormat.h"
#include "Outside/Marrowin/Support/KRTLookUpLocalizedString.h"

using namespace outside::ui;

namespace {
std::string filled(const char* format, const std::string& name) {
    const std::string localized = KRTLookUpLocalizedString(format);
    auto text = outside::formatLocalized(localized, {outside::Value(name)});
    return text ? *text : localized;
}

std::string browserExtensionOnboardingTitle(const std::optional<KRTKnownWebBrowser>& browser) {
    if (!browser) return KRTLookUpLocalizedString("Install Nimbra Tallykeep Extension?");
    return filled("Install %@ Extension?", browser->shortName());
}

std::string browserExtensionOnboardingSubtitle(const std::optional<KRTKnownWebBrowser>& browser) {
    if (!browser) return KRTLookUpLocalizedString("Sign in to websites quickly and securely with the Nimbra Tallykeep browser extension.");
    return filled("Sign in to websites in %@ quickly and securely with the Nimbra Tallykeep browser extension.", browser->shortName());
}
}  // namespace

Element VXOnboardingBrowserExtensionView::body(Context&) const {
    const auto browser = suggestedWebBrowser();
    VXOnboardingView page;
    page.content.image = "halvowindow";
    page.content.title = browserExtensionOnboardingTitle(browser);
    page.content.subtitle = browserExtensionOnboardingSubtitle(browser);
    page.content.contentType = VXOnboardingView::Content::Empty{};
    page.content.usesContentDrivenToolbar = false;
    page.primaryButton = VXOnboardingView::ButtonModel{KRTLookUpLocalizedString("Install"), primaryAction, false};
    page.secondaryButton = VXOnboardingView::ButtonModel{KRTLookUpLocalizedString("Not Now"), secondaryAction, false};
    return Element(page).accessibilityIdentifier("OnboardingBrowserExtensionPage");
}
