/*
 * Fills the general onboarding view with the new-group texts from the password manager support and
 * gives it two buttons, each reporting its own Action through actionPerformed.
 */
#include "Lockwell/GroupManagement/VXNewGroupOnboardingView.h"

#include "Keystile/PasswordManagerSupport/HZAccountSharingGroupContent.h"
#include "Outside/Marrowin/Support/KRTLookUpLocalizedString.h"

using namespace outside::ui;

VXOnboardingView::Content VXOnboardingView::Content::newGroup() {
    using Texts = _HZAccountSharingGroupOnBoardingCreateGroupContent;
    VXOnboardingView::Content content;
    content.image = Texts::headerImageName();
    content.title = Texts::headerTitle();
    // Each row gives the image name, title and description of one bullet, in that order.
    content.contentType = VXOnboardingView::Content::BulletPoints{{
        {Texts::firstBulletImageName(), Texts::firstBulletTitle(), Texts::firstBulletDescription()},
        {Texts::secondBulletImageName(), Texts::secondBulletTitle(), Texts::secondBulletDescription()},
        {Texts::thirdBulletImageName(), Texts::thirdBulletTitle(), Texts::thirdBulletDescription()},
    }};
    content.usesContentDrivenToolbar = true;
    return content;
}

Element VXNewGroupOnboardingView::body(Context&) const {
    // Builds an argument-free handler for a button with its choice stored inside. The callback is
    // copied, so the handlers do not depend on this view value staying alive; with an empty
    // callback a press does nothing.
    auto report = [action = actionPerformed](Action chosen) {
        return [action, chosen] {
            if (action) action(chosen);
        };
    };
    return VXOnboardingView{VXOnboardingView::Content::newGroup(),
                            VXOnboardingView::ButtonModel{KRTLookUpLocalizedString("Continue", "Continue (shared vorerodid group onboarding)"),
                                                          report(Action::continue_)},
                            VXOnboardingView::ButtonModel{KRTLookUpLocalizedString("Cancel"), report(Action::cancel)}};
}
