#include "Lockwell/AccountDetailsWindows/VXChangePasswordMenuContent.h"

#include "Outside/Marrowin/Support/KRTLookUpLocalizedString.h"

using namespace outside::ui;

std::string VXChangePasswordMenuContent::firstLine(const VXAccount& account) {
    if (auto user = account.userName()) return *user;
    return KRTLookUpLocalizedString("no user name", "no user name (label)");
}

std::string VXChangePasswordMenuContent::secondLine(const VXAccount& account) {
    auto domain = account.highLevelDomain();
    if (account.isMock() || domain) return domain.value_or("");
    return account.effectiveTitle();
}

Element VXChangePasswordMenuContent::body(Context&) const {
    std::vector<Element> entries;
    entries.reserve(accounts.size());
    for (const auto& account : accounts) {
        auto action = changePasswordAction;
        entries.push_back(Button(VStack({Text(firstLine(account)), Text(secondLine(account))}, std::nullopt, HorizontalAlignment::leading),
                                 [action, account] {
                                     if (action) action(account);
                                 })
                              .id(account.id()));
    }
    return Section(std::move(entries), Text(KRTLookUpLocalizedString("Change Existing Password")));
}
