#include "Lockwell/AccountDetailsWindows/VXChangeAccountPasswordView.h"

#include "Lockwell/AccountDetailViews/VXAccountFieldRow.h"
#include "Lockwell/AccountDetailViews/VXDetailViewLayout.h"
#include "Lockwell/AccountDetailViews/VXAccountDetailsView.h"
#include "Lockwell/AccountDetailsWindows/VXChangeAccountPasswordModel.h"
#include "Lockwell/AccountDetailsWindows/VXChangePasswordMenuContent.h"
#include "Lockwell/AccountsList/VXAccountRow.h"
#include "Lockwell/SharedComponents/VXDetailButtonLink.h"
#include "Lockwell/SharedComponents/VXKeyboardShortcutActionViewModifier.h"
#include "Lockwell/SharedComponents/VXPasswordField.h"
#include "Lockwell/SharedComponents/VXPlatformRoleButton.h"
#include "Outside/Marrowin/Support/KRTLookUpLocalizedString.h"
#include "Outside/UI/Observe.h"

using namespace outside::ui;

namespace {

std::string localized(std::string_view english, std::optional<std::string_view> key = std::nullopt) {
    return KRTLookUpLocalizedString(english, key);
}

// The new-password row: the password manager's password field, filled with a strong password
// when it appears empty and offering generated ones while it has the focus. The sheet sets no
// focus of its own.
Element newPasswordRow(const Binding<std::string>& password) {
    return Element(VXPasswordField{.passwordInputBinding = password,
                                   .showPasswordGeneratorButton = true,
                                   .shouldFillPasswordOnAppear = true,
                                   .shouldHaveDimmedLabel = false,
                                   .label = localized("New Password", "New Password (Change Account Password)"),
                                   .labelCanBeMultiline = true,
                                   .hideUnlessFocused = false})
        .accessibilityIdentifier("NewPasswordField");
}

Element existingPasswordSection(const std::string& password) {
    auto row = VXAccountFieldRow::make(localized("Existing Password"), localized("Copy Password", "Copy Password (from field)"), password);
    row.valueFont = Font{Font::Style::body}.monospacedFont();
    row.valueAccessory = {};  // none
    row.isSensitive = true;
    // Safe form for a secret on screen: the existing password stays masked until the person
    // reveals it with the row's own control (the pointer over it), as in the account's details,
    // instead of being shown in clear on its own. The sheet opens over a web page, from its
    // picker, where anyone looking at the screen could read a password shown in clear.
    row.isRevealedOverride = false;
    row.copyValue = std::nullopt;  // the row copies the password it shows
    row.oneClickCopyIsEnabled = true;
    row.contextMenuIsEnabled = true;
    row.speechSpellsOutValue = false;
    row.animateValueChanges = false;
    row.shouldHaveDimmedLabel = false;
    row.shouldHaveDimmedValue = false;
    row.allowValueToLayOutOnMultipleLines = false;
    return Section({Element(row).accessibilityIdentifier("ExistingPasswordField")}, {},
                   Text(localized("Once changed, this password can be viewed in the history for this account.")))
        .accessibilityIdentifier("ExistingPasswordSection");
}

}  // namespace

Element VXChangeAccountPasswordView::body(Context& cx) const {
    if (!model) return EmptyView();
    const DismissAction dismiss = cx.environment(env::dismiss);
    const VXAccount account = observe(cx, model->account);
    const auto suggested = observe(cx, model->suggestedAccounts);
    auto detailsPresented = binding(cx, model, &VXChangeAccountPasswordModel::accountDetailsIsPresented);
    auto password = binding(cx, model, &VXChangeAccountPasswordModel::newPassword);

    std::vector<Element> content;
    VXAccountRow row{account, VXAccountRow::TitleLayout::of(VXAccountRow::TitleLayout::Kind::title),
                     VXAccountRow::SubtitleLayout::of(VXAccountRow::SubtitleLayout::Kind::username), Color::hierarchicalSecondary(), ""};
    content.push_back(Element(VXDetailButtonLink{Element(row), [model = model] { model->accountDetailsIsPresented.set(true); }})
                          .accessibilityIdentifier("ChangePasswordAccount"));
    content.push_back(Section({newPasswordRow(password)}));
    if (auto existing = account.password()) content.push_back(existingPasswordSection(*existing));

    auto save = [model = model] { model->savePassword(); };
    // Return presses Update; Command-S runs the same save through the shortcut modifier.
    Element update = VXPlatformRoleButton{localized("Update", "Update (Change Account Password)"), ButtonRole::confirm, save}
                         .body(cx)
                         .keyboardShortcut(KeyboardShortcut::defaultAction())
                         .accessibilityIdentifier("UpdateButton");
    std::vector<Element> toolbar{
        VXPlatformRoleButton{localized("Cancel"), ButtonRole::cancel, [dismiss] { dismiss(); }}
            .body(cx)
            .accessibilityIdentifier("CancelButton")
            .style("toolbarPlacement", std::string("cancellationAction")),
        Element(VXKeyboardShortcutActionViewModifier{{"S", EventModifiers::command}, save, std::move(update)})
            .style("toolbarPlacement", std::string("confirmationAction")),
    };
    Element form = Element(VXDetailViewForm{std::move(content)})
                       .sheet(detailsPresented,
                              [account] {
                                  return Element(VXAccountDetailsView{account})
                                      .accessibilityIdentifier("ChangePasswordAccountDetails");
                              })
                       .toolbar(std::move(toolbar));
    if (suggested.size() >= 2) {
        // The navigation title becomes the menu of the suggested accounts; picking one makes it
        // the account shown and changed (an equal one changes nothing).
        VXChangePasswordMenuContent menu{suggested, [model = model](const VXAccount& chosen) { model->account.set(chosen); }};
        form = form.toolbarTitleMenu({Element(menu).accessibilityIdentifier("ChangePasswordTitleMenu")});
    }
    Binding<std::vector<VXAccount>> path([model = model] { return model->navigationPath(); },
                                         [model = model](std::vector<VXAccount> v) { model->setNavigationPath(v); });
    return NavigationStack(path, std::move(form), [](const VXAccount&) { return Element(); }).accessibilityIdentifier("ChangeAccountPasswordView");
}
