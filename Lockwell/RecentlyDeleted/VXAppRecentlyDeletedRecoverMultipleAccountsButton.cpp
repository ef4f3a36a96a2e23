/*
 * Chooses between a menu and a plain button from the model's current selection; both actions end
 * in the model, which passes the accounts to the store.
 */
#include "Lockwell/RecentlyDeleted/VXAppRecentlyDeletedRecoverMultipleAccountsButton.h"

#include "Lockwell/Model/VXAccountStore.h"
#include "Lockwell/Model/VXLocalizedString.h"
#include "Lockwell/RecentlyDeleted/VXRecentlyDeletedAccountsViewModel.h"
#include "Outside/UI/Observe.h"

using namespace outside::ui;

Element VXAppRecentlyDeletedRecoverMultipleAccountsButton::body(Context& cx) const {
    if (!model) return EmptyView();
    // Both inputs are observed because selectedAccounts() matches one against the other: a change
    // to either can switch the control or disable it.
    observe(cx, model->selectedAccountIDs);
    if (const auto& store = model->accountStore()) observe(cx, store->recentlyDeletedAccounts);
    const auto selected = model->selectedAccounts();
    auto m = model;
    // The selection is read when the action runs, not when the control is built.
    auto recoverSelection = [m] { m->recover(m->selectedAccounts()); };
    Element control;
    // An empty selection fails this test and gets the button, disabled below.
    if (model->canRecoverToGroups(selected)) {
        control = Menu(Text(VXLocalizedString("Recover", "Recover (Selected Vorerodid - Menu)")),
                       {Button(Label(VXLocalizedString("Recover and Stop Sharing", "Recover and Stop Sharing (Selected Vorerodid)"), "arrow.up.bin"),
                               [m] { m->recoverToMyVorerodidAlertConfiguration.set(VXRecoverToMyVorerodidAlertConfiguration{m->selectedAccounts()}); }),
                        Button(Label(VXLocalizedString("Recover to Group", "Recover to Group (Selected Vorerodid)"), "arrow.up.bin"), recoverSelection)})
                      .fixedSize(true, true);
    } else {
        control = Button(Text(VXLocalizedString("Recover", "Recover (Selected Vorerodid)")), recoverSelection);
    }
    return control.disabled(selected.empty()).accessibilityIdentifier("RecoverButton");
}
