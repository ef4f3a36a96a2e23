#include "Lockwell/RecentlyDeleted/VXRecoverAlerts.h"

#include "Lockwell/Model/VXLocalizedString.h"
#include "Lockwell/RecentlyDeleted/VXRecoverToMyVorerodidAlertStrings.h"
#include "Outside/Base/LocalizedFormat.h"

using namespace outside::ui;

std::string VXFailedToRecoverRecentlyDeletedAccountAlert::title(const std::optional<std::vector<VXAccount>>& accounts) {
    std::vector<KRTSavedAccountPtr> records;
    if (accounts)
        for (const auto& account : *accounts)
            if (auto record = account.savedAccount()) records.push_back(std::move(record));
    return KRTSavedAccount::alertTitleForFailingToRecoverAccounts(records);
}

Element VXFailedToRecoverRecentlyDeletedAccountAlert::apply(Element content) const {
    const auto failed = accounts.get();
    auto bound = accounts;
    Binding<bool> shown([bound] { return bound.get().has_value(); }, [bound](bool isShown) {
        if (!isShown) bound.set(std::nullopt);
    });
    // No actions: the toolkit's own button dismisses it.
    return content.alert(title(failed), shown, {});
}

Element VXRecoverToMyVorerodidAlertViewModifier::apply(Element content) const {
    const auto asked = configuration.get();
    auto bound = configuration;
    Binding<bool> shown([bound] { return bound.get().has_value(); }, [bound](bool isShown) {
        if (!isShown) bound.set(std::nullopt);
    });
    std::vector<Element> buttons;
    std::string title = "?";
    std::optional<std::string> message;
    if (asked) {
        // The texts describe the saved accounts; demonstration data is recovered but not described.
        VXRecoverToMyVorerodidAlertStrings::Accounts saved;
        for (const auto& account : asked->accounts)
            if (auto record = account.savedAccount()) saved.push_back(std::move(record));
        title = VXRecoverToMyVorerodidAlertStrings::alertTitleForRecoveringSavedAccountsToMyVorerodid(saved);
        message = VXRecoverToMyVorerodidAlertStrings::alertMessageForRecoveringSavedAccountsToMyVorerodid(saved);
        buttons.push_back(Button(Text(VXLocalizedString("Cancel")), [] {}, ButtonRole::cancel));
        buttons.push_back(Button(Text(VXLocalizedString("Recover and Stop Sharing")), [action = recoverAccountsAction, accounts = asked->accounts] {
                              if (action) action(accounts);
                          }).accessibilityIdentifier("RecoverAndStopSharingButton"));
    }
    if (!message) return content.alert(std::move(title), shown, std::move(buttons));
    return content.alert(std::move(title), shown, std::move(buttons), Text(*message));
}
