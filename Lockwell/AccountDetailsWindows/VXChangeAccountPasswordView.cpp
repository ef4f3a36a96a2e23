#include "Lockwell/AccountDetailsWindows/VXChangeAccountPasswordView.h"

#include "Lockwell/AccountDetailViews/VXAccountFieldRow.h"
#include "Lockwell/AccountDetailViews/VXDetailViewLayout.h"
#include "Lockwell/AccountDetailViews/VXAccountDetailsView.h"
#include "Lockwell/AccountDetailsWindows/VXChangeAccountPasswordModel.h"
#include "Lockwell/AccountDetailsWindows/VXChangePasswordMenuContent.h"
#include "Lockwell/AccountsList/VXAccountRow.h"
#include "Lockwell/SharedComponents/VXDetailButtonLink.h"
#include "Lockwell/SharedComponents/VXPlatformRoleButton.h"
#include "Outside/Marrowin/PasswordRules/KRTPasswordGenerationManager.h"
#include "Outside/Marrowin/Support/KRTLookUpLocalizedString.h"
#include "Outside/UI/Observe.h"

using namespace outside::ui;

namespace {

std::string localized(std::string_view english, std::optional<std::string_view> key = std::nullopt) {
    return KRTLookUpLocalizedString(english, key);
}

std::string newStrongPassword() {
    static const KRTPasswordGenerationManager generator;
    return generator.generatedPasswordMatchingRequirements({});
}

// The new-password row: the field, a button for a freshly generated password, and a strong
// password put into the field when it appears empty.
Element newPasswordRow(const Binding<std::string>& password) {
    return LabeledContent(Text(localized("New Password", "New Password (Change Account Password)")).lineLimit(std::nullopt),
                          HStack({SecureField(localized("New Password", "New Password (Change Account Password)"), password)
                                      .accessibilityIdentifier("NewPasswordField"),
                                  Button(Label(localized("Suggest Strong Password"), "key"), [password] { password.set(newStrongPassword()); })
                                      .help(localized("Suggest Strong Password"))
                                      .accessibilityIdentifier("PasswordGeneratorButton")}))
        .onAppear([password] {
            if (password.get().empty()) password.set(newStrongPassword());
        });
}

Element existingPasswordSection(const std::string& password) {
    auto row = VXAccountFieldRow::make(localized("Existing Password"), localized("Copy Password", "Copy Password (from field)"), password);
    row.valueFont = Font{}.monospacedFont();
    // Masked until the pointer is over it (or it is copied), as in the account's details: the
    // sheet is opened from a page's picker, where anyone looking at the screen could read it.
    row.isSensitive = true;
    row.shouldHaveDimmedValue = false;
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
                     VXAccountRow::SubtitleLayout::of(VXAccountRow::SubtitleLayout::Kind::username), Color::secondary(), ""};
    content.push_back(Element(VXDetailButtonLink{Element(row), [model = model] { model->accountDetailsIsPresented.set(true); }})
                          .accessibilityIdentifier("ChangePasswordAccount"));
    content.push_back(Section({newPasswordRow(password)}));
    if (auto existing = account.password()) content.push_back(existingPasswordSection(*existing));

    auto save = [model = model] { model->savePassword(); };
    std::vector<Element> toolbar{
        VXPlatformRoleButton{localized("Cancel"), ButtonRole::cancel, [dismiss] { dismiss(); }}.body(cx).accessibilityIdentifier("CancelButton"),
        VXPlatformRoleButton{localized("Update", "Update (Change Account Password)"), ButtonRole::confirm, save}
            .body(cx)
            .keyboardShortcut(KeyboardShortcut::defaultAction())
            .accessibilityIdentifier("UpdateButton"),
        // Command-S runs the same action; a control takes one shortcut, so it has a second,
        // invisible one.
        Button(EmptyView(), save).keyboardShortcut({"S", EventModifiers::command}).frame(0, 0).opacity(0),
    };
    if (suggested.size() >= 2) {
        // The toolkit has no title menu: the menu leads the toolbar, labelled with the title.
        VXChangePasswordMenuContent menu{suggested, [model = model](const VXAccount& chosen) { model->account.set(chosen); }};
        toolbar.insert(toolbar.begin(), Menu(Text(account.effectiveTitle()), {Element(menu)}).accessibilityIdentifier("ChangePasswordTitleMenu"));
    }

    Element form = Element(VXDetailViewForm{std::move(content)})
                       .sheet(detailsPresented,
                              [account] {
                                  return Element(VXAccountDetailsView{account})
                                      .accessibilityIdentifier("ChangePasswordAccountDetails");
                              })
                       .toolbar(std::move(toolbar));
    Binding<std::vector<VXAccount>> path([model = model] { return model->navigationPath(); },
                                         [model = model](std::vector<VXAccount> v) { model->setNavigationPath(v); });
    return NavigationStack(path, std::move(form), [](const VXAccount&) { return Element(); }).accessibilityIdentifier("ChangeAccountPasswordView");
}
