#include "Lockwell/SecurityRecommendations/VXSecurityAccountStatusRow.h"

#include "Lockwell/GroupManagement/VXGroupsStore.h"
#include "Lockwell/Model/VXDependency.h"
#include "Lockwell/SharedComponents/VXAccountsNavigationStyle.h"

using namespace outside::ui;
using TitleKind = VXAccountRow::TitleLayout::Kind;

VXAccountRow::TitleLayout VXSecurityAccountStatusRow::titleLayout(const VXAccount& account, bool preferShowingUserName) {
    if (account.customTitle()) return VXAccountRow::TitleLayout::of(TitleKind::title);
    // An account with a service name is named by its service; an empty name is a name too.
    if (const auto& saved = account.savedAccount(); saved && saved->serviceName()) {
        return VXAccountRow::TitleLayout::of(preferShowingUserName ? TitleKind::titleAndUsername : TitleKind::title);
    }
    if (preferShowingUserName) return VXAccountRow::TitleLayout::of(TitleKind::domainAndUsername);
    return VXAccountRow::TitleLayout::of(account.userVisibleDomain() ? TitleKind::domain : TitleKind::domainAndUsername);
}

Element VXSecurityAccountStatusRow::body(Context& cx) const {
    const bool inApp = cx.environment(accountsNavigationStyle) == VXAccountsNavigationStyle::app;
    Element row(VXAccountRow{account, titleLayout(account, preferShowingUserName),
                             VXAccountRow::SubtitleLayout::customText(status.value_or(""), statusImageName), statusColor, searchPattern,
                             VXDependency<std::shared_ptr<VXGroupsStore>>{VXDependencyKeyPaths::groupsStore}.get()});
    // In the app the separator starts under the title (the guide the title line states).
    if (inApp) return std::move(row).style("listRowSeparatorLeading", VXAccountRowTitleAlignmentGuide::horizontalAlignment());
    return std::move(row).style("listRowSeparatorLeading", std::string("rowLeading"));
}
