#include "Lockwell/AccountDetailsWindows/VXItemsDeleteConfirmationDialog.h"

#include "Keystile/PasswordManagerSupport/HZPasswordManagerDeleteAlertConfiguration.h"
#include "Lockwell/SharedComponents/VXConfirmationDialogOrAlert.h"
#include "Outside/Marrowin/Support/KRTLookUpLocalizedString.h"
#include "Outside/Dispatch/Queue.h"

using namespace outside::ui;

namespace {
// Kept out of line: an empty optional built in place trips a false uninitialised-use warning.
const std::optional<VXDeleteItemsAlertConfiguration>& noConfiguration() {
    static const std::optional<VXDeleteItemsAlertConfiguration> none;
    return none;
}
}  // namespace

std::vector<VXItem> VXItemsDeleteConfirmationDialog::itemsToDelete(const VXDeleteItemsAlertConfiguration& configuration) {
    if (configuration.managedWiFiNetworks.empty()) return configuration.items;
    std::vector<VXItem> kept;
    for (const auto& item : configuration.items) {
        if (const auto* network = item.wifi(); network && network->isManagedByProfile) continue;
        kept.push_back(item);
    }
    return kept;
}

Element VXItemsDeleteConfirmationDialog::apply(Element content) const {
    const auto current = deleteItemsAlertConfiguration.get();
    const auto* texts = current ? current->deleteAlertConfiguration.get() : nullptr;
    auto binding = deleteItemsAlertConfiguration;
    Binding<bool> isPresented([binding] { return binding.get().has_value(); },
                              [binding](bool on) {
                                  if (!on) binding.set(noConfiguration());
                              });
    auto deleteItemsAction = deleteItems;
    auto actions = [deleteItemsAction](const VXDeleteItemsAlertConfiguration& presented) {
        const auto* alert = presented.deleteAlertConfiguration.get();
        std::vector<Element> buttons;
        buttons.push_back(Button(alert ? alert->cancelButtonTitle() : std::string("Cancel"), [] {}, ButtonRole::cancel));
        if (alert && alert->buttonTitle()) {
            auto items = itemsToDelete(presented);
            buttons.push_back(Button(*alert->buttonTitle(),
                                     [deleteItemsAction, items] {
                                         // Runs after the dialog has closed, as the next main-queue work.
                                         outside::dispatch::Queue::main()->async([deleteItemsAction, items] {
                                             if (deleteItemsAction) deleteItemsAction(items);
                                         });
                                     },
                                     alert->hasIrreversibleConsequences() ? ButtonRole::destructive : ButtonRole::none)
                                  .accessibilityIdentifier("ConfirmationDialogDeleteButton"));
        } else {
            // Nothing of this selection can be deleted here: the dialog only informs.
            buttons.push_back(Button(KRTLookUpLocalizedString("OK"), [] {}, ButtonRole::cancel));
        }
        return buttons;
    };
    auto message = [](const VXDeleteItemsAlertConfiguration& presented) -> Element {
        const auto* alert = presented.deleteAlertConfiguration.get();
        return alert && !alert->subtitle().empty() ? Text(alert->subtitle()) : Element();
    };
    return VXConfirmationDialogOrAlertViewModifier<VXDeleteItemsAlertConfiguration>{
        texts ? texts->title() : std::string("?"),
        isPresented,
        VXTitleVisibility::automatic,
        current,
        std::nullopt,
        actions,
        message,
        texts && texts->hasConsequencesWithCriticalSeverity() ? VXDialogSeverity::critical : VXDialogSeverity::standard}
        .apply(std::move(content));
}
