/*
 * Runs the confirmation that stands between a delete button and the deletion. A request stores a
 * worded configuration in the model under its kind and makes that kind current; the decorated
 * button presents while the current kind has a configuration. Dismissing erases the configuration,
 * and confirming hands over to VXCombinedAccountDetailsActions, which reads the kind again from
 * the model. The model is thus the only link between asking, presenting and deleting.
 */
#include "Lockwell/CombinedAccountDetails/VXCombinedAccountDetailsDeletion.h"

#include "Keystile/PasswordManagerSupport/HZPasswordManagerDeleteAlertConfiguration.h"
#include "Lockwell/CombinedAccountDetails/VXCombinedAccountDetailsActions.h"
#include "Lockwell/Model/VXLocalizedString.h"
#include "Lockwell/SharedComponents/VXConfirmationDialogOrAlert.h"

using namespace outside::ui;

namespace {

using Model = VXCombinedAccountDetailsModel;

// Null means the current kind has no configuration, which is also what keeps the dialog closed.
// The returned pointer shares ownership, so it outlives the local copy of the map.
std::shared_ptr<const _HZPasswordManagerDeleteAlertConfiguration> currentConfiguration(const Model& model) {
    const auto configurations = model.deleteAlertConfiguration.get();
    const auto found = configurations.find(model.accountDetailDeletionKind.get());
    return found == configurations.end() ? nullptr : found->second;
}

}  // namespace

std::optional<_HZDeleteKind> vxDeleteKindForAccount(const VXAccount& account) {
    // The value is a set of bits matched as a whole: 3 is 1 and 2 together, password and passkey,
    // and 9 is 8 with a password beside the recovery key. A combination not listed, such as 10,
    // gives none, so a new credential type needs its own case.
    switch (account.credentialTypes()) {
    case 1: return _HZDeleteKind::password;
    case 2: return _HZDeleteKind::passkey;
    case 3: return _HZDeleteKind::passwordAndPasskey;
    case 8:
    case 9: return _HZDeleteKind::diskwardRecoveryKey;
    default: return std::nullopt;
    }
}

void vxRequestDeleteConfirmation(const std::shared_ptr<Model>& model, _HZDeleteKind kind) {
    const auto saved = model->account.get().savedAccount();
    // Demonstration data has no record to word a confirmation from: nothing is asked or deleted.
    auto configuration = saved ? _HZPasswordManagerDeleteAlertConfiguration::configurationForDeleting(
                                     static_cast<std::uint64_t>(kind), saved, /*isUndoable=*/kind == _HZDeleteKind::verificationCode)
                               : nullptr;
    auto configurations = model->deleteAlertConfiguration.get();
    if (configuration) {
        configurations[kind] = std::move(configuration);
    } else {
        // Drops a configuration left from an earlier request of this kind; otherwise the old
        // wording would be presented again.
        configurations.erase(kind);
    }
    model->deleteAlertConfiguration.set(std::move(configurations));
    // Set after the map, so that when the kind becomes current its configuration is already in
    // place for the binding to find.
    model->accountDetailDeletionKind.set(kind);
}

Element vxWithDeleteConfirmation(Element button, const std::shared_ptr<Model>& model, _HZDeleteKind kind, bool followsCurrentKind,
                                 OpenURLAction openURL) {
    const auto current = model->accountDetailDeletionKind.get();
    const auto configuration = currentConfiguration(*model);
    // Several buttons can share one model. If the passkey is current, a password button gets a
    // binding fixed at false and no actions, so one request does not open a dialog on each of
    // them.
    const bool mine = followsCurrentKind || kind == current;
    // The getter looks at the model each time it is asked, while the title, message and actions
    // below are taken from the configuration as it was when this element was built.
    Binding<bool> presented = mine ? Binding<bool>([model] { return currentConfiguration(*model) != nullptr; },
                                                   [model](bool on) {
                                                       // Presentation starts only through
                                                       // vxRequestDeleteConfirmation, so a write of true is
                                                       // ignored.
                                                       if (on) return;
                                                       auto configurations = model->deleteAlertConfiguration.get();
                                                       // Only the configuration goes;
                                                       // accountDetailDeletionKind stays.
                                                       // performConfirmedDeletion still needs it if the
                                                       // dialog is dismissed before the delete action runs.
                                                       configurations.erase(model->accountDetailDeletionKind.get());
                                                       model->deleteAlertConfiguration.set(std::move(configurations));
                                                   })
                                   : Binding<bool>::constant(false);
    std::vector<Element> actions;
    actions.push_back(Button(VXLocalizedString("Cancel"), [] {}, ButtonRole::cancel));
    // The destructive role marks a removal from Recently Deleted for good and the deletion of a
    // code. Other kinds keep the plain role.
    const bool destructive = (configuration && configuration->isPermanentlyRemovingFromRecentlyDeleted()) || current == _HZDeleteKind::verificationCode;
    const std::string deleteTitle = configuration && configuration->buttonTitle() ? *configuration->buttonTitle() : VXLocalizedString("Delete");
    // The action captures the model and not the kind, so what is deleted is the kind current at
    // the moment of the press.
    actions.push_back(Button(deleteTitle, [model] { VXCombinedAccountDetailsActions::performConfirmedDeletion(model); }, destructive ? ButtonRole::destructive : ButtonRole::none)
                          .accessibilityIdentifier("ConfirmationDialogDeleteButton"));
    // A code is set up on its website: deleting it may mean turning it off there first.
    const KRTSavedAccount* record = model->account.get().savedAccountRecord();
    if (current == _HZDeleteKind::verificationCode && record && record->hasValidWebsite()) {
        actions.push_back(Button(VXLocalizedString("Visit Website"),
                                 [model, openURL] { VXCombinedAccountDetailsActions::visitWebsite(model->account.get(), openURL); })
                              .accessibilityIdentifier("ConfirmationDialogVisitWebsiteButton"));
    }
    const Element message = configuration && !configuration->subtitle().empty() ? Text(configuration->subtitle()) : Element();
    VXConfirmationDialogOrAlertViewModifier<bool> confirmation{
        .title = configuration ? configuration->title() : "?",
        .isPresented = presented,
        .titleVisibility = VXTitleVisibility::hidden,
        .data = true,
        .actions = [buttons = mine ? std::move(actions) : std::vector<Element>{}](const bool&) { return buttons; },
        .message = [message](const bool&) { return message; },
        .dialogSeverity = configuration && configuration->hasConsequencesWithCriticalSeverity() ? VXDialogSeverity::critical : VXDialogSeverity::standard};
    return confirmation.apply(std::move(button));
}
