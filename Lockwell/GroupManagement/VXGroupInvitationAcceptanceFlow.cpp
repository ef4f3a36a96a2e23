/*
 * Runs the sheet as a small state machine on top of a navigation stack. The body builds closures
 * that each decide the next step, and hands them to the pages as their finishing callbacks; a page
 * itself does not know what follows it. A transition goes through `go`, which writes the path
 * state, and the stack then asks `destination` for the page of the new step. The decisions look at
 * the account stores when they are called, not when the body is built.
 */
#include "Lockwell/GroupManagement/VXGroupInvitationAcceptanceFlow.h"

#include <limits>

#include "Keystile/PasswordManagerSupport/HZAccountSharingGroupContent.h"
#include "Lockwell/GroupManagement/VXDeviceListView.h"
#include "Lockwell/GroupManagement/VXDeviceSharingAvailability.h"
#include "Lockwell/GroupManagement/VXGroupInvitationOnboardingView.h"
#include "Lockwell/GroupSharing/OngoingCredentialSharingStrings.h"
#include "Lockwell/Model/VXAccount.h"
#include "Lockwell/Model/VXAccountStore.h"
#include "Lockwell/Model/VXDependency.h"
#include "Lockwell/RecentlyDeleted/VXRemoveDuplicateAccountsList.h"
#include "Lockwell/SettingsAndOnboarding/VXOnboardingView.h"
#include "Lockwell/SharedComponents/VXObserveSnapshot.h"
#include "Lockwell/Sidebar/VXMoveAccountsList.h"
#include "Outside/Marrowin/SavedAccounts/KRTSavedAccountStore.h"
#include "Outside/Marrowin/Support/KRTLookUpLocalizedString.h"

using namespace outside::ui;
using Step = VXGroupInvitationAcceptanceFlow::Step;
using Content = _HZAccountSharingGroupOnBoardingInvitationAcceptanceFlowContent;

Frame VXGroupInvitationAcceptanceFlow::sheetFrame() {
    Frame frame = Frame::widths(std::nullopt, 506, 800);
    frame.minHeight = 300;
    frame.idealHeight = 500;
    // The largest finite length, not infinity: the sheet may grow but never claims all.
    frame.maxHeight = std::numeric_limits<double>::max();
    return frame;
}

Element VXGroupInvitationAcceptanceFlow::body(Context& cx) const {
    // Without a given path the flow starts at a default Step, whose kind is the welcome page.
    auto pathState = cx.state<std::vector<Step>>("path", path.value_or(std::vector<Step>{Step{}}));
    const DismissAction dismiss = cx.environment(env::dismiss);
    // May still be null after the fallback, so each later use tests it; without a store the move
    // offer is skipped.
    auto store = accountStore ? accountStore : VXDependency<std::shared_ptr<VXAccountStore>>{VXDependencyKeyPaths::accountStore}.get();
    if (store) observeSnapshot(cx, store->accounts);
    // A local copy for the closures below. Using `group` in them would capture `this`, and this
    // view value may be gone by the time a button is pressed.
    const VXSharingGroup joined = group;

    // Assigns a new one-element path instead of appending, so the step being left does not stay
    // underneath.
    auto go = [pathState](Step step) { pathState.set({std::move(step)}); };
    auto hasDuplicates = [store, joined] {
        // Prefers the saved-account store behind the account store, so a flow given its own store
        // looks for duplicates there; the shared one is the fallback. If neither exists, the
        // answer is no duplicates.
        auto saved = store && store->savedAccountStore() ? store->savedAccountStore() : KRTSavedAccountStore::sharedStore();
        return saved && !saved->duplicateAccountsWithGroupID(joined.id).empty();
    };
    // The way on from the move offer and from the picker. It does not look at accounts outside the
    // group again, so a user who declined, or moved only some, is not asked a second time.
    auto duplicatesCheck = [go, hasDuplicates, dismiss] {
        if (hasDuplicates()) go(Step{Step::Kind::shouldRemoveDuplicateCredentials});
        else dismiss();
    };
    auto afterAccepting = [go, hasDuplicates, dismiss, store, joined] {
        // An account of My Vorerodid has no group and counts, as does one of another group.
        if (store) {
            for (const auto& account : *store->accounts.snapshot()) {
                // One account outside the group is enough. With accounts in the joined group and
                // one with no group, the empty optional differs from the joined id and the offer
                // appears; if all are in the joined group, the loop falls through to the
                // duplicates.
                if (account.groupID() != std::optional(joined.id)) return go(Step{Step::Kind::shouldMoveAccounts});
            }
        }
        if (hasDuplicates()) go(Step{Step::Kind::shouldRemoveDuplicateCredentials});
        else dismiss();
    };
    auto welcomeFinished = [go, afterAccepting](std::shared_ptr<VXDeviceSharingAvailability> availability) {
        // A null availability counts as no device needing an update. Otherwise the same object
        // travels in the step, so the device list shows what was decided on here.
        if (availability && !availability->devicesWithSharingUnavailable().empty()) go(Step{Step::Kind::showDevicesRequiringUpdate, availability});
        else afterAccepting();
    };
    auto offer = [](std::string image, std::string title, std::string subtitle, VXOnboardingView::ButtonModel primary,
                    VXOnboardingView::ButtonModel secondary) {
        VXOnboardingView::Content content;
        content.image = std::move(image);
        content.title = std::move(title);
        content.subtitle = std::move(subtitle);
        content.contentType = VXOnboardingView::Content::Empty{};
        content.usesContentDrivenToolbar = true;
        return Element(VXOnboardingView{std::move(content), std::move(primary), std::move(secondary)});
    };

    // Captures by value, so the page builder owns its copies of the closures and the group after
    // the body has returned.
    auto destination = [=](const Step& step) -> Element {
        Element page;
        switch (step.kind) {
            case Step::Kind::invitationAcceptance:
                page = Element(VXGroupInvitationOnboardingView{joined, welcomeFinished});
                break;
            case Step::Kind::showDevicesRequiringUpdate:
                page = Element(VXDeviceListView{step.availability, afterAccepting});
                break;
            case Step::Kind::shouldMoveAccounts:
                // Declining the move still leads to the duplicates question, since the two offers
                // are independent.
                page = offer(Content::headerImageNameForMovingCredentialsToGroup(), Content::headerTitleForMovingCredentialsToGroup(),
                             Content::descriptionForMovingCredentialsToGroup(joined.name),
                             {OngoingCredentialSharingStrings::chooseVorerodidButtonTitle(), [go] { go(Step{Step::Kind::moveAccounts}); }},
                             {KRTLookUpLocalizedString("Not Now"), duplicatesCheck})
                           .accessibilityIdentifier("MoveAccountsOffer");
                break;
            case Step::Kind::moveAccounts:
                // The duplicates are looked up only once the picker is finished, so accounts just
                // moved are taken into account.
                page = Element(VXMoveAccountsList{joined, VXMoveAccountsList::Context::onboarding, duplicatesCheck});
                break;
            case Step::Kind::shouldRemoveDuplicateCredentials:
                // The last question of the flow: declining closes the sheet, and so does finishing
                // the list.
                page = offer(Content::headerImageNameForRemovingDuplicateCredentialsInGroup(), Content::headerTitleForRemovingDuplicateCredentialsInGroup(),
                             Content::descriptionForRemovingDuplicateCredentialsInGroup(joined.name),
                             {OngoingCredentialSharingStrings::reviewDuplicateButtonTitle(), [go] { go(Step{Step::Kind::removeDuplicateCredentials}); }},
                             {KRTLookUpLocalizedString("Not Now"), [dismiss] { dismiss(); }})
                           .accessibilityIdentifier("RemoveDuplicatesOffer");
                break;
            case Step::Kind::removeDuplicateCredentials:
                page = Element(VXRemoveDuplicateAccountsList{joined, [dismiss] { dismiss(); }});
                break;
        }
        // The stack's root is an EmptyView, so going back from the single step would leave a blank
        // sheet.
        return page.style("navigationBarBackButtonHidden", true);
    };
    // Lets the stack write the path as well as read it; what it writes replaces the state
    // unchanged.
    Binding<std::vector<Step>> pathBinding([pathState] { return pathState.get(); }, [pathState](std::vector<Step> steps) { pathState.set(std::move(steps)); });
    // The frame is the outermost modifier: it decides how large the sheet is laid out.
    return NavigationStack(pathBinding, EmptyView(), destination).accessibilityIdentifier("GroupInvitationAcceptanceFlow").frame(sheetFrame());
}
