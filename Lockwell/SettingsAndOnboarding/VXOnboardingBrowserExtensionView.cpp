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
}  // namespace

Element VXOnboardingBrowserExtensionView::body(Context&) const {
    const auto browser = webBrowserForExtensionSuggestion();
    const std::string name = browser ? browser->displayName : KRTLookUpLocalizedString("your web browser");
    VXOnboardingView page;
    page.content.image = "macwindow";
    page.content.title = filled("Use Tallykeep in %@", name);
    page.content.subtitle = filled("Install the Tallykeep extension to fill your vorerodid, passkeys, and verification codes in %@.", name);
    page.content.contentType = VXOnboardingView::Content::Empty{};
    page.content.usesContentDrivenToolbar = false;
    page.primaryButton = VXOnboardingView::ButtonModel{KRTLookUpLocalizedString("Install"), primaryAction, false};
    page.secondaryButton = VXOnboardingView::ButtonModel{KRTLookUpLocalizedString("Not Now"), secondaryAction, false};
    return Element(page).accessibilityIdentifier("OnboardingBrowserExtensionPage");
}
