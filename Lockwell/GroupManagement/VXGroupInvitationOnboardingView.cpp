/*
 * Builds the welcome page and joins two independent events, the press on "OK" and the end of the
 * device query, into one hand-over. Each event raises its own state flag, and the page's action
 * runs when both are up, whichever came first. The query's result travels through a third state
 * value, which stays null after a failure. All three values are written on the main queue: the
 * button writes the first flag, and the query's answer hops there before it writes the others.
 */
#include "Lockwell/GroupManagement/VXGroupInvitationOnboardingView.h"

#include "Keystile/PasswordManagerSupport/HZAccountSharingGroupContent.h"
#include "Lockwell/GroupManagement/VXDeviceProvider.h"
#include "Lockwell/SettingsAndOnboarding/VXOnboardingContents.h"
#include "Outside/Dispatch/Queue.h"
#include "Outside/Marrowin/Support/ErrorExtras.h"
#include "Outside/Marrowin/Support/KRTLog.h"
#include "Outside/Marrowin/Support/KRTLookUpLocalizedString.h"

using namespace outside::ui;
using Content = _HZAccountSharingGroupOnBoardingInvitationAcceptanceFlowContent;

VXOnboardingView::Content VXGroupInvitationOnboardingView::content(const VXSharingGroup& group) {
    VXOnboardingView::Content page;
    page.image = Content::headerImageNameForWelcomeView();
    page.title = Content::headerTitleForWelcomeViewWithGroupName(group.name);
    // Choosing what to share is for members who may change the group's items; the user not
    // listed counts as read only.
    const auto* me = group.currentUserMember();
    auto points = groupInvitationWelcomeBulletPoints(me ? me->permissionLevel : VXGroupMember::PermissionLevel::readOnly);
    page.contentType = VXOnboardingView::Content::BulletPoints{std::move(points)};
    page.usesContentDrivenToolbar = true;
    return page;
}

Element VXGroupInvitationOnboardingView::body(Context& cx) const {
    auto didPressContinue = cx.state<bool>("didPressContinue", false);
    auto didCompleteFetching = cx.state<bool>("didCompleteFetchingSharingAvailability", false);
    auto availability = cx.state<std::shared_ptr<VXDeviceSharingAvailability>>("deviceSharingAvailability", nullptr);

    // The button only records the press. Calling the action from here would lose the answer
    // whenever the user is quicker than the query.
    VXOnboardingView page{content(group), VXOnboardingView::ButtonModel{KRTLookUpLocalizedString("OK"), [didPressContinue] { didPressContinue.set(true); }},
                          std::nullopt};
    std::vector<Element> toolbar;
    if (didPressContinue.get() && !didCompleteFetching.get())
        toolbar.push_back(ProgressView()
                              .style("controlSize", std::string("small"))
                              .style("sharedBackgroundVisibility", std::string("hidden"))
                              .accessibilityIdentifier("DeviceQuestionProgress"));
    // With "OK" pressed first, the flags read true and false: the indicator shows and this stays
    // false until the answer comes. With the answer first, they read false and true, no indicator
    // shows, and the press itself completes the pair.
    const bool handOver = didPressContinue.get() && didCompleteFetching.get();
    auto action = actionPerformed;
    return Element(page)
        .toolbar(std::move(toolbar))
        .onChange<bool>(handOver,
                        [action, availability](const bool&, const bool& both) {
                            // Both flags are only ever set to true, so the pair rises once and the
                            // action runs once. After a failed query it receives a null pointer,
                            // which the receiver has to accept.
                            if (both && action) action(availability.get());
                        })
        .task([availability, didCompleteFetching](TaskHandle task) {
            VXDeviceProvider::fetchListsOfSharingDevicesSeparatedByAvailability().start(
                [availability, didCompleteFetching, task](VXDeviceProvider::Availability answer) {
                    outside::dispatch::Queue::main()->async([availability, didCompleteFetching, task, answer = std::move(answer)] {
                        // Tested after the hop to the main queue, because the task may be
                        // cancelled while this block waits there. A cancelled task writes no
                        // state, so it cannot cause a hand-over.
                        if (task.isCancelled()) return;
                        if (!answer) {
                            KRTLog::vorerodid().error("Failed to get device list with error: {}",
                                                      {outside::log::Priv(lumora_privacyPreservingDescription(answer.error()))});
                        } else {
                            availability.set(answer.value());
                        }
                        // Raised after the result is stored, so that whoever sees this flag finds
                        // the answer in place. It is raised on failure as well; otherwise "OK"
                        // would leave the user waiting behind the indicator for good.
                        didCompleteFetching.set(true);
                    });
                });
        }, {}, TaskPriority::userInitiated)
        .accessibilityIdentifier("GroupInvitationOnboardingView");
}
