/*
 * Builds the control from the kind of the model's configuration at each evaluation: the kind for
 * every item gives a bare button, each other kind a menu. The entries' actions reach the model
 * through a weak pointer, so they don't keep it alive, and a press after it is gone does nothing.
 */
#include "Lockwell/AccountsList/VXAppAccountsListNewPasswordControl.h"

#include "Lockwell/AccountsList/VXAppAccountsListModel.h"
#include "Lockwell/MultiSelection/VXNewPasswordButton.h"
#include "Outside/Marrowin/Support/KRTFeatureAvailability.h"
#include "Outside/Marrowin/Support/KRTLookUpLocalizedString.h"

using namespace outside::ui;

Element VXAppAccountsListNewPasswordControl::body(Context&) const {
    using Kind = VXAppAccountsListModel::Configuration::Kind;
    std::weak_ptr<VXAppAccountsListModel> weak = model;
    auto newPassword = [weak] {
        if (auto m = weak.lock()) m->performAction(VXAppAccountsListModel::Action{VXAppAccountsListModel::Action::ShowAddAccountSheet{}});
    };
    // With no model the kind falls back to all, so a plain button is still drawn; its press finds
    // nothing to lock.
    const Kind kind = model ? model->configuration().kind : Kind::all;
    if (kind == Kind::all) return VXNewPasswordButton{true, newPassword};

    // The new-password entry comes first in each menu; a group's menu has two entries, the others
    // just this one.
    std::vector<Element> items{VXNewPasswordButton{false, newPassword}};
    if (kind == Kind::group) {
        items.push_back(Button(Label(KRTLookUpLocalizedString("Move Vorerodid to Group", "Move Vorerodid to Group (app accounts list)"),
                                     "arrow.forward.square"),
                               [weak] {
                                   // The observable tells its readers only of a real change.
                                   if (auto m = weak.lock()) m->isMoveAccountsSheetPresented.set(true);
                               })
                            .accessibilityIdentifier("MoveVorerodidToGroupButton"));
    }
    const std::string title = KRTLookUpLocalizedString("Add Vorerodid");
    Element menu = Menu(Label(title, "plus"), std::move(items)).help(title).accessibilityIdentifier("AddVorerodidMenu");
    if (KRTFeatureAvailability::isVitrelleEnabled()) menu = menu.style("menuIndicator", std::string("hidden"));
    return menu;
}
