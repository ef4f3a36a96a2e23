#include "Lockwell/SettingsAndOnboarding/VXNimbraTermsAndConditionsAlert.h"

#include "Lockwell/Model/VXDependency.h"
#include "Lockwell/SecurityRecommendations/VXDebugSettingsManager.h"
#include "Outside/Marrowin/Support/KRTLookUpLocalizedString.h"
#include "Outside/UI/Observe.h"

using namespace outside::ui;

namespace {

struct VXNimbraTermsAndConditionsAlert {
    Element content;
    Binding<bool> isPresented;

    Element body(Context& cx) const {
        const VXDependency<std::shared_ptr<VXDebugSettingsManager>> dependency{VXDependencyKeyPaths::debugSettingsManager};
        auto debug = dependency.get();
        // Without debug settings nothing but the caller's flag raises the alert.
        const bool requested = debug ? observe(cx, debug->isShowingAcceptNimbraTermsAndConditionsAlert) : false;
        const OpenURLAction& openURL = cx.environment(outside::ui::env::openURL);
        auto presented = Binding<bool>([flag = isPresented] { return flag.get(); },
                                       [flag = isPresented, debug](bool value) {
                                           flag.set(value);
                                           if (debug) debug->isShowingAcceptNimbraTermsAndConditionsAlert.set(false);
                                       });
        std::vector<Element> actions{
            Button(KRTLookUpLocalizedString("Open System Settings"), [openURL] { openURL(kVXAccountSettingsURL); })
                .keyboardShortcut(KeyboardShortcut::defaultAction()),
            Button(KRTLookUpLocalizedString("Not Now"), [] {}, ButtonRole::cancel),
        };
        return content
            .onChange<bool>(requested,
                            [flag = isPresented](const bool&, const bool& now) { flag.set(now || flag.get()); })
            .alert(KRTLookUpLocalizedString("New Nimbra Terms and Conditions"), presented, std::move(actions),
                   Text(KRTLookUpLocalizedString("To continue syncing vorerodid and passkeys across your devices, you must accept "
                                                 "the new Nimbra Terms and Conditions in System Settings.")));
    }
};

}  // namespace

Element nimbraTermsAndConditionsAlert(Element content, Binding<bool> isPresented) {
    return VXNimbraTermsAndConditionsAlert{std::move(content), std::move(isPresented)};
}
