#include "Lockwell/SecurityRecommendations/AutomaticSecurityUpgradeEntryAlertModifier.h"

#include "Lockwell/Model/VXLocalizedString.h"
#include "Outside/Marrowin/Support/LumoraURLFromUserTypedString.h"

using namespace outside::ui;

namespace {

using AlertCase = AutomaticSecurityUpgradeEntryAlertModifier::Entry::Status::Case;

bool failedWithIncorrectPassword(const AutomaticSecurityUpgradeEntryAlertModifier::Entry& e) {
    return e.status.statusCase == AlertCase::failed && e.status.code.isInvalidSavedCredentials() && !e.isIncorrectSavedPasswordResolved;
}

bool failedOtherwise(const AutomaticSecurityUpgradeEntryAlertModifier::Entry& e) {
    return e.status.statusCase == AlertCase::failed && !e.status.code.isInvalidSavedCredentials() && !e.isIncorrectSavedPasswordResolved;
}

}  // namespace

Element AutomaticSecurityUpgradeEntryAlertModifier::apply(Element content) const {
    const auto shown = entry.get();
    std::string title;
    std::vector<Element> buttons;
    Element message;
    if (shown) {
        title = shown->account.effectiveTitle();
        if (auto status = shown->statusText(false)) message = Text(*status);
        const auto account = shown->account;
        if (failedWithIncorrectPassword(*shown)) {
            if (auto binding = deleteItemsAlertConfiguration) {
                buttons.push_back(Button(VXLocalizedString("Delete"),
                                         [binding, account] { binding->set(VXDeleteItemsAlertConfiguration::make(std::vector<VXAccount>{account})); },
                                         ButtonRole::destructive));
            }
        } else if (failedOtherwise(*shown)) {
            auto open = openURL;
            buttons.push_back(Button(VXLocalizedString("Change Password Manually"), [open, account] {
                const auto domain = account.highLevelDomain();
                if (!domain) return;
                if (auto url = lumora_bestURLForUserTypedString(*domain)) open(url->absoluteString());
            }));
        } else if (auto binding = accountToPresent) {
            buttons.push_back(Button(VXLocalizedString("Show Account Details"), [binding, id = account.id()] { binding->set(id); }));
        }
        buttons.push_back(Button(VXLocalizedString("Done"), [] {}, ButtonRole::cancel));
    }
    return content.alert(title, isPresent(entry), std::move(buttons), std::move(message));
}
