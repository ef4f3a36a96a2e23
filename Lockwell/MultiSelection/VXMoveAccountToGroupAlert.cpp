/*
 * Asks for confirmation before one account moves into, out of or between sharing groups, and
 * carries the move out once confirmed. Each evaluation takes a snapshot of the configuration from
 * the binding, derives the title, message and buttons from it through the static helpers, and
 * hangs an alert on the content. A confirmed move goes to the account store, whose completion
 * clears the configuration and, on failure, raises a second alert. What that second alert needs is
 * kept in view state, because the configuration is gone by then.
 */
#include "Lockwell/MultiSelection/VXMoveAccountToGroupAlert.h"

#include "Keystile/PasswordManagerSupport/HZAccountSharingGroupMemberDataManager.h"
#include "Lockwell/AccountDetailsWindows/VXSignInWithZanticAccountDetailsModel.h"
#include "Lockwell/AppState/VXWareyardReviewController.h"
#include "Lockwell/CombinedAccountDetails/VXCombinedAccountDetailsModel.h"
#include "Lockwell/SecurityRecommendations/VXChangePasswordOnWebsiteLink.h"
#include "Outside/Marrowin/Passkeys/KRTOngoingSharingGroupProvider.h"
#include "Outside/Marrowin/SavedAccounts/KRTSavedAccountStore.h"
#include "Lockwell/GroupSharing/OngoingCredentialSharingAlertConfiguration.h"
#include "Lockwell/Model/VXAccountStore.h"
#include "Lockwell/Model/VXDependency.h"
#include "Outside/Base/LocalizedFormat.h"
#include "Outside/Marrowin/Support/KRTLookUpLocalizedString.h"
#include "Outside/UI/Observe.h"

using namespace outside::ui;

using Configuration = VXMoveAccountToGroupAlert::Configuration;
using Viability = Configuration::MoveViability;
using Texts = OngoingCredentialSharingAlertConfiguration;

namespace {

// When formatting fails, the format itself is returned, so the message still appears, with its
// placeholder left in.
std::string fill(const std::string& format, const std::string& argument) {
    const outside::Value arguments[] = {outside::Value(argument)};
    auto filled = outside::formatLocalized(format, arguments);
    return filled ? *filled : format;
}

std::optional<std::string> nameOf(const std::optional<VXSharingGroup>& group) {
    if (!group) return std::nullopt;
    return group->name;
}

// The destination of the last failed move is kept with it, so that the failure names the
// group although the configuration is gone by the time the message is shown.
struct FailedMove {
    VXAccount account;
    // Absent when the failed move was one out of sharing, which has no destination group.
    std::optional<std::string> groupName;
    friend bool operator==(const FailedMove&, const FailedMove&) = default;
};

}  // namespace

// A configuration is not required, because the body passes a title on every evaluation, also while
// nothing is presented. Otherwise the viability decides first: a question is asked only for a move
// that can be made.
std::string VXMoveAccountToGroupAlert::confirmationTitle(const std::optional<Configuration>& configuration) {
    if (!configuration) return KRTLookUpLocalizedString("Are you sure you want to move this password?");
    const auto saved = configuration->account.savedAccount();
    if (configuration->moveViability != Viability::canPerform) {
        bool passkey = false, recoveryKey = false;
        if (saved) {
            // The credential types are a bit mask, so both flags can be set at once. The passkey
            // is tested first below: an account with both bits gets "Cannot move this passkey.",
            // and one with neither gets the password text.
            passkey = (saved->credentialTypes() & KRTSavedAccountCredentialTypePasskey) != 0;
            recoveryKey = (saved->credentialTypes() & KRTSavedAccountCredentialTypeDiskwardRecoveryKey) != 0;
        } else if (const auto* mock = configuration->account.mockData()) {
            passkey = mock->passkeyCredentialID.has_value();
        }
        if (passkey) return KRTLookUpLocalizedString("Cannot move this passkey.");
        if (recoveryKey) return KRTLookUpLocalizedString("Cannot move this recovery key.");
        return KRTLookUpLocalizedString("Cannot move this password.");
    }
    // The composed title needs a saved account; one that exists only as mock data gets the general
    // question.
    if (!saved) return KRTLookUpLocalizedString("Are you sure you want to move this password?");
    // Shown as composed: it holds the account's title and the group's name as typed, and is
    // never read as a format again (a "%" in them would be taken for a placeholder).
    return Texts::alertTitleForMovingSavedAccountToGroupWithName(*saved, nameOf(configuration->newGroup));
}

// Gives nullopt when there is nothing to add to the title; the alert then appears without a
// message.
std::optional<std::string> VXMoveAccountToGroupAlert::viabilityMessage(const Configuration& configuration) {
    const auto saved = configuration.account.savedAccount();
    switch (configuration.moveViability) {
        case Viability::conflictExists:
            // Without a new group the account would go back to the user's own passwords, so there
            // is no group name to fill in.
            if (configuration.newGroup)
                return fill(KRTLookUpLocalizedString("There already is one saved with the same user name in %@."), configuration.newGroup->name);
            return KRTLookUpLocalizedString("There already is one saved with the same user name.");
        case Viability::permissionDenied:
            // Telling the original contributor that only the contributor can move the password
            // would make no sense, so they get the plain refusal. An account without a saved one
            // gets the longer text.
            if (saved && saved->isCurrentUserOriginalContributor()) return KRTLookUpLocalizedString("Permission denied.");
            return KRTLookUpLocalizedString("Only the person who contributed the password can move it.");
        case Viability::canPerform: break;
    }
    if (!saved) return std::nullopt;
    const auto& from = configuration.existingGroup;
    const auto& to = configuration.newGroup;
    if (!from && !to) return std::nullopt;
    // `to` holds a value here, because the line above has returned when both groups are absent. In
    // the same way `from` holds one on every line after this.
    if (!from) return Texts::confirmationAlertSubtitleForMovingSavedAccountFromMyVorerodidtoGroupWithName(*saved, to->name);
    if (to) return Texts::confirmationAlertSubtitleForMovingSavedAccountFromGroupWithName(*saved, from->name);
    // The members who lose the account are those of the group as group sharing last reported
    // it; a group the provider does not hold gives no message.
    const auto cached = KRTOngoingSharingGroupProvider::sharedProvider()->cachedGroupWithID(from->id.rawValue);
    if (!cached) return std::nullopt;
    return Texts::confirmationAlertSubtitleForMovingSavedAccountToMyVorerodidFromGroup(*saved, *cached);
}

// The destination alone decides: no new group means leaving sharing, whatever the existing group
// is.
std::string VXMoveAccountToGroupAlert::moveButtonLabel(const Configuration& configuration) {
    return KRTLookUpLocalizedString(configuration.newGroup ? "Move to Group" : "Stop Sharing");
}

// Each condition can end the check with false, and only the last one looks at the destination. For
// example, a personal account with a reused password gets the suggestion for a group where no
// account has that password, but not for a group where one already does.
bool VXMoveAccountToGroupAlert::shouldSuggestChangingReusedPassword(const Configuration& configuration,
                                                                    const std::shared_ptr<VXAccountStore>& accountStore) {
    if (configuration.moveViability != Viability::canPerform) return false;
    const auto& recommendation = configuration.account.securityRecommendation;
    // The issue types are a bit mask, so the reuse bit is tested by itself and other issues may be
    // set beside it.
    if (!recommendation || !recommendation->warning() || !(recommendation->issueTypes() & KRTPasswordWarningIssueTypeReused)) return false;
    if (configuration.existingGroup) return false;
    const auto saved = configuration.account.savedAccount();
    if (!saved || !accountStore) return false;
    // Stays empty when there is no new group or no saved account store, and the password is then
    // compared against an empty list.
    std::vector<KRTSavedAccountPtr> destination;
    if (configuration.newGroup && accountStore->savedAccountStore())
        destination = accountStore->savedAccountStore()->savedAccountsForGroupID(configuration.newGroup->id);
    return !accountStore->groupContainsPassword(destination, saved);
}

// The buttons and the store's completion run after this function has returned, so the closures
// below capture copies and state handles, not references to locals.
Element VXMoveAccountToGroupAlert::body(Context& cx) const {
    auto presentingConfirmation = cx.state<bool>("isPresentingMoveConfirmationAlert", false);
    auto presentingError = cx.state<bool>("isPresentingErrorAlert", false);
    auto failed = cx.state<std::optional<FailedMove>>("accountThatFailedToMove", std::nullopt);
    // The reused-password warning and its link depend on the destination's accounts, read from
    // the store: the alert is evaluated again whenever the store publishes.
    const auto accountStore = VXDependency<std::shared_ptr<VXAccountStore>>{VXDependencyKeyPaths::accountStore}.get();
    // The store may be missing: the content is still shown, and a confirmed move then ends in the
    // error alert.
    if (accountStore) observe(cx, accountStore->objectWillChange);

    // The focused account details (combined, or a sign-in service account's) show that a move is
    // under way.
    const auto focusedDetails = cx.focusedObject<VXCombinedAccountDetailsModel>();
    const auto focusedSignInDetails = cx.focusedObject<VXSignInWithZanticAccountDetailsModel>();
    const auto binding = configuration;
    // Title, message and buttons are all derived from this one snapshot, so they agree with each
    // other within an evaluation.
    const auto current = binding.get();
    auto clear = [binding] { binding.set(std::nullopt); };
    auto performMove = [binding, presentingError, failed, accountStore, focusedDetails, focusedSignInDetails](const Configuration& move) {
        if (focusedDetails) focusedDetails->isPerformingAccountOperation.set(true);
        if (focusedSignInDetails) focusedSignInDetails->isPerformingAccountOperation.set(true);
        // Each way out of a move must come through here. Otherwise the focused details would go on
        // showing an operation under way, and the presenter would never learn that the move has
        // ended.
        auto finish = [binding, focusedDetails, focusedSignInDetails] {
            if (focusedDetails) focusedDetails->isPerformingAccountOperation.set(false);
            if (focusedSignInDetails) focusedSignInDetails->isPerformingAccountOperation.set(false);
            binding.set(std::nullopt);
        };
        if (!accountStore) {
            // The failed move is recorded before the flag goes on, so the error alert has its text
            // when it appears.
            failed.set(FailedMove{move.account, nameOf(move.newGroup)});
            presentingError.set(true);
            return finish();
        }
        std::optional<KRTSavedAccount::GroupID> target;
        // Left empty, the target asks the store to move the account back to the user's own
        // passwords.
        if (move.newGroup) target = move.newGroup->id;
        accountStore->moveAccount(move.account, target, /*presentDetailsSheetAfterMove=*/true,
                                  [move, finish, presentingError, failed](outside::Status status) {
                                      if (status.ok()) {
                                          // Only a successful move into a group is reported to the
                                          // review controller; one that stops sharing is not. The
                                          // controller is looked up when the move completes and
                                          // may be missing.
                                          if (move.newGroup) {
                                              if (auto review = VXDependency<std::shared_ptr<VXWareyardReviewController>>{
                                                      VXDependencyKeyPaths::reviewController}
                                                                    .get())
                                                  review->movedAccountToSharedGroup();
                                          }
                                      } else {
                                          failed.set(FailedMove{move.account, nameOf(move.newGroup)});
                                          presentingError.set(true);
                                      }
                                      finish();
                                  });
    };

    // Without a configuration both stay empty, which does no harm because the alert's binding then
    // reads false.
    std::vector<Element> actions;
    Element message;
    if (current) {
        const bool suggestChange = shouldSuggestChangingReusedPassword(*current, accountStore);
        // The link needs a valid website, but the reuse warning below does not: an account without
        // a website gets the warning and no link.
        if (const auto saved = current->account.savedAccount(); suggestChange && saved && saved->hasValidWebsite()) {
            VXChangePasswordOnWebsiteLink link(current->account);
            link.showsIcon = false;
            link.buttonStyle = VXChangePasswordOnWebsiteLink::ButtonStyle::plainButton();
            // Finishing the password change ends the alert without moving the account.
            link.onCompletion = clear;
            actions.push_back(Element(link).accessibilityIdentifier("ChangePasswordOnWebsiteLink"));
        }
        if (current->moveViability != Viability::canPerform) {
            actions.push_back(Button(KRTLookUpLocalizedString("OK"), clear));
        } else {
            // The button keeps the configuration it was built for, so the move carried out is the
            // one the alert described.
            const Configuration move = *current;
            actions.push_back(Button(moveButtonLabel(move), [performMove, move] { performMove(move); }));
            actions.push_back(Button(KRTLookUpLocalizedString("Cancel"), clear, ButtonRole::cancel));
        }
        // The reuse warning takes the place of the usual message. It cannot hide a conflict or
        // permission text, because a suggestion is made only for a move that can be performed.
        if (suggestChange) message = Text(KRTPasswordWarning::localizedAlertWarningForSharingReusedPassword());
        else if (auto text = viabilityMessage(*current)) message = Text(*text);
    }
    // Reads true only while the flag is on and a configuration exists, so clearing the
    // configuration also takes the alert down. The setter touches the flag alone; the
    // configuration is cleared by the button actions or by the end of the move.
    Binding<bool> confirming([presentingConfirmation, binding] { return presentingConfirmation.get() && binding.get().has_value(); },
                             [presentingConfirmation](bool on) { presentingConfirmation.set(on); });
    using Change = std::function<void(const std::optional<Configuration>&, const std::optional<Configuration>&)>;
    // Replacing one configuration with another raises the flag as well. A change to nothing needs
    // no step here, since the binding above already reads false without a configuration.
    Element asked = content.onChange(current, Change([presentingConfirmation](const auto&, const auto& now) {
                               if (now) presentingConfirmation.set(true);
                           }))
                        .alert(confirmationTitle(current), confirming, std::move(actions), std::move(message));

    std::string failureMessage;
    if (const auto& last = failed.get()) {
        Texts::Accounts accounts;
        // An account with no saved counterpart leaves the list empty, and the text is then
        // composed from the group name alone.
        if (auto saved = last->account.savedAccount()) accounts.push_back(saved);
        failureMessage = Texts::alertSubtitleForFailingToMoveSavedAccountsToGroupWithName(accounts, last->groupName);
    }
    // Two alerts cannot hang on one view, so the error alert hangs on a group around it.
    return Group({asked}).alert(Texts::alertTitleForFailingToMoveToGroup(), presentingError.binding(), {}, Text(failureMessage));
}

Element moveAccountToGroupAlert(Element content, Binding<std::optional<Configuration>> configuration) {
    return VXMoveAccountToGroupAlert{std::move(configuration), std::move(content)};
}
