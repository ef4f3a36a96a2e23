/*
 * Connects the invitation model to an onboarding page with two answers. The body observes the
 * model's progress and error, and builds the buttons, the toolbar and the alert from them.
 * Accepting waits for the model's result before it touches the app state or closes the sheet,
 * while declining closes first and does not wait. The closures hold the model and the group's id
 * themselves, so they do not depend on this view value.
 */
#include "Lockwell/GroupManagement/VXGroupInvitationDetails.h"

#include "Keystile/PasswordManagerSupport/HZAccountSharingGroupContent.h"
#include "Lockwell/GroupManagement/VXGroupInvitationModel.h"
#include "Lockwell/GroupSharing/OngoingCredentialSharingAlertConfiguration.h"
#include "Lockwell/Links/VXPasswordManagerState.h"
#include "Lockwell/SharedComponents/VXKeyboardShortcutActionViewModifier.h"
#include "Outside/UI/Observe.h"

using namespace outside::ui;
using Invitation = _HZAccountSharingGroupInvitationContent;

VXOnboardingView::Content VXGroupInvitationDetails::content(const VXSharingGroup& group, const std::vector<VXGroupMember>& otherMembers,
                                                            bool fromKnownSender) {
    return VXOnboardingView::Content::groupInvitation(group, otherMembers, fromKnownSender);
}

Element VXGroupInvitationDetails::body(Context& cx) const {
    auto model = this->model;
    const auto appState = cx.environment(passwordManagerState);
    const DismissAction dismiss = cx.environment(env::dismiss);
    const bool processing = observe(cx, model->isProcessingInvitation);
    // The result is not needed here: the call makes the body follow the flag, which the alert
    // reads through its binding.
    observe(cx, model->failedToAcceptAlertPresented);
    const auto acceptError = observe(cx, model->failedToAcceptError);
    const bool known = model->isOwnerKnownUser();
    const KRTSavedAccount::GroupID id = group.id;

    auto accept = [model, appState, dismiss, id] {
        model->acceptInvitation([appState, dismiss, id](const outside::Status& accepted) {
            // A failure is the model's alert, shown by this sheet, which stays open.
            if (!accepted) return;
            // Without an app state nothing is recorded, but the sheet still closes.
            if (appState) {
                // Written before the group to present, so that whatever reacts to the second value
                // already finds the first.
                appState->groupIDForRecentlyAcceptedInvitation.set(id);
                appState->sharingGroupIDToPresent.set(id);
            }
            dismiss();
        });
    };
    auto decline = [model, dismiss] {
        // The sheet does not wait for the answer; the model held by this closure carries it out
        // afterwards.
        dismiss();
        model->declineInvitation();
    };
    VXOnboardingView::ButtonModel acceptButton{Invitation::acceptButtonTitle(), accept};
    VXOnboardingView::ButtonModel declineButton{Invitation::declineButtonTitle(), decline};
    // The swap changes only which button is primary; each keeps its own title and action.
    VXOnboardingView page{content(group, model->membersExcludingCurrentUser(), known), known ? acceptButton : declineButton,
                          known ? declineButton : acceptButton};

    // Cancel only closes the sheet: the model is not called, so the invitation is neither accepted
    // nor declined.
    std::vector<Element> toolbar{Button(Invitation::cancelButtonTitle(), [dismiss] { dismiss(); }, ButtonRole::cancel)
                                     .keyboardShortcut(KeyboardShortcut::cancelAction())
                                     .accessibilityIdentifier("CancelInvitationDetails")};
    if (processing)
        toolbar.push_back(ProgressView()
                              .style("controlSize", std::string("small"))
                              .style("sharedBackgroundVisibility", std::string("hidden"))
                              .accessibilityIdentifier("AnsweringInvitationProgress"));
    // Closing the alert writes false back to the model, so a later failure can raise it again.
    Binding<bool> alertPresented([model] { return model->failedToAcceptAlertPresented.get(); },
                                 [model](bool on) { model->failedToAcceptAlertPresented.set(on); });
    // The toolbar is attached before `disabled` and is held back with the page; the alert is
    // attached after it.
    Element sheet = NavigationStack(Element(page)
                                        .toolbar(std::move(toolbar))
                                        .disabled(processing)
                                        .alert(OngoingCredentialSharingAlertConfiguration::alertTitleForFailingToAcceptInvitationWithError(acceptError),
                                               alertPresented, {}))
                        .accessibilityIdentifier("GroupInvitationDetails");
    // Outside what is disabled: Escape closes the sheet even while an answer runs.
    return onKeyboardShortcut(std::move(sheet), KeyboardShortcut::cancelAction(), [dismiss] { dismiss(); });
}
