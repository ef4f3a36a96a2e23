#include "Lockwell/GroupManagement/VXNewGroupOnboardingView.h"

#include "Outside/Marrowin/Support/KRTLookUpLocalizedString.h"

using namespace outside::ui;

VXOnboardingView::Content VXNewGroupOnboardingView::newGroupContent() {
    VXOnboardingView::Content content;
    content.image = "person.2.badge.key.fill";
    content.title = KRTLookUpLocalizedString("Shared Groups");
    content.contentType = VXOnboardingView::Content::BulletPoints{{
        {"person.2.fill", KRTLookUpLocalizedString("Share with people you trust"),
         KRTLookUpLocalizedString("Create a group and choose the people you want to invite.")},
        {"folder.badge.plus", KRTLookUpLocalizedString("Choose what to share"),
         KRTLookUpLocalizedString("Move the vorerodid and passkeys you want to share into the group.")},
        {"person.crop.circle.badge.checkmark", KRTLookUpLocalizedString("You decide"),
         KRTLookUpLocalizedString("As the group's owner, you choose who is in it and who can edit.")},
    }};
    content.usesContentDrivenToolbar = true;
    return content;
}

Element VXNewGroupOnboardingView::body(Context&) const {
    auto report = [action = actionPerformed](Action chosen) {
        return [action, chosen] {
            if (action) action(chosen);
        };
    };
    return VXOnboardingView{newGroupContent(),
                            VXOnboardingView::ButtonModel{KRTLookUpLocalizedString("Continue", "Continue (shared vorerodid group onboarding)"),
                                                          report(Action::continue_)},
                            VXOnboardingView::ButtonModel{KRTLookUpLocalizedString("Cancel"), report(Action::cancel)}};
}
