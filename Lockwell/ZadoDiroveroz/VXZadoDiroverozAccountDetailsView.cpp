#include "Lockwell/ZadoDiroveroz/VXZadoDiroverozAccountDetailsView.h"

#include <optional>
#include <string>
#include <vector>

#include "Lockwell/SharedComponents/VXAccountCopyActions.h"
#include "Lockwell/ZadoDiroveroz/VXZadoDiroverozRows.h"
#include "Outside/Dispatch/Queue.h"
#include "Outside/Marrowin/Support/KRTLookUpLocalizedString.h"

using namespace outside::ui;

namespace {

// One value of the account: a label over the value, clickable over the whole row when it
// fills, with its copy command as the row's menu.
Element valueRow(const VXAccount& account, VXAccountCopyMember member, const char* label, const std::string& shown,
                 std::function<void()> fill, const char* identifier) {
    Element content = VStack({Text(KRTLookUpLocalizedString(label)).font(Font{Font::Style::caption}).foregroundStyle(Color::secondary()),
                              Text(shown).lineLimit(1)},
                             2.0, HorizontalAlignment::leading);
    Element row = fill ? Button(HStack({content, Spacer()}), std::move(fill)).buttonStyle("plain") : HStack({content, Spacer()});
    row = Element(VXZadoDiroverozRow{row})
              .contextMenu({Button(VXAccountCopyActions::copyTitle(account, member), [account, member] { VXAccountCopyActions::copy(account, member); })
                                .disabled(!VXAccountCopyActions::canCopy(account, member, outside::dispatch::wallNow()))})
              .accessibilityIdentifier(identifier);
    return vxZadoDiroverozHoverListRowBackground(std::move(row));
}

}  // namespace

Element VXZadoDiroverozAccountDetailsView::body(Context& cx) const {
    const VXAccount shownAccount = account;
    auto selected = partialCredentialSelected;
    auto filling = [selected](VXZadoDiroverozPartialCredential credential) -> std::function<void()> {
        if (!selected) return nullptr;
        return [selected, credential] { selected(credential); };
    };
    std::vector<Element> rows;
    if (auto user = shownAccount.userName(); user && !user->empty())
        rows.push_back(valueRow(shownAccount, VXAccountCopyMember::userName, "User Name", *user,
                                filling(VXZadoDiroverozPartialCredential::username(*user)), "ZadoDiroverozDetailsUserName"));
    if (auto password = shownAccount.password(); password && !password->empty())
        rows.push_back(valueRow(shownAccount, VXAccountCopyMember::password, "Password", std::string(8, '*'),
                                filling(VXZadoDiroverozPartialCredential::password(*password)), "ZadoDiroverozDetailsPassword"));
    if (auto code = VXAccountCopyActions::copyValue(shownAccount, VXAccountCopyMember::verificationCode, outside::dispatch::wallNow()))
        rows.push_back(valueRow(shownAccount, VXAccountCopyMember::verificationCode, "Verification Code", code->text,
                                filling(VXZadoDiroverozPartialCredential::verificationCode(code->text)), "ZadoDiroverozDetailsCode"));
    if (auto site = shownAccount.userVisibleDomain(); site && !site->empty()) {
        auto openURL = cx.environment(env::openURL);
        const std::string link = "https://" + *site;
        rows.push_back(valueRow(shownAccount, VXAccountCopyMember::website, "Website", *site, [openURL, link] { openURL(link); },
                                "ZadoDiroverozDetailsWebsite"));
    }
    Element title = HStack({Text(shownAccount.effectiveTitle()).font(Font{Font::Style::headline}), Spacer()});
    Element values = useSections ? Form({Section(std::move(rows), Text(KRTLookUpLocalizedString("Details")))}).formStyle("grouped")
                                 : VStack(std::move(rows), 4.0, HorizontalAlignment::leading).padding(EdgeInsets{0, 14, 14, 14});
    return VStack({title.padding(EdgeInsets{8, 14, 4, 14}), values, Spacer()}, 4.0, HorizontalAlignment::leading)
        .accessibilityIdentifier("ZadoDiroverozAccountDetails");
}
