/*
 * Draws one shared group's row: an icon and a title laid out by the label style that suits the
 * surrounding list, with the group's account count as the badge. The count is read from the
 * account store's index by group.
 */
#include "Lockwell/Sidebar/VXGroupRow.h"

#include "Lockwell/Model/VXAccountStore.h"
#include "Lockwell/SharedComponents/VXObserveSnapshot.h"
#include "Lockwell/Sidebar/VXAccountsListNavigationCellLabelStyle.h"
#include "Lockwell/Sidebar/VXAppSourceListRowLabelStyle.h"
#include "Lockwell/Sidebar/VXSourceBadgeProminence.h"
#include "Lockwell/Sidebar/VXSourceRowStyle.h"
#include "Outside/UI/Observe.h"

using namespace outside::ui;

Element VXGroupRow::body(Context& cx) const {
    const auto style = cx.environment(sourceRowStyle);
    std::string badge;
    // The badge stays empty until loading is done, which keeps "not known yet" apart from a real
    // count of 0. The index is observed only after that; the change of the flag itself brings the
    // row back here.
    if (accountStore && observe(cx, accountStore->hasLoadedAccounts)) {
        const auto byGroup = observeSnapshot(cx, accountStore->accountsByGroupID);
        // A group missing from the index holds no accounts and shows "0".
        const auto it = byGroup->find(group.id);
        badge = std::to_string(it == byGroup->end() ? 0 : it->second.size());
    }
    Element icon = Image(group.members.size() < 2 ? "folder" : "folder.and.person");
    Element title = Text(std::string(group.name));
    Element label = style == VXSourceRowStyle::sourceList
                        ? VXAppSourceListRowLabelStyle{true}.makeBody(cx, {std::move(icon), std::move(title)})
                        : VXAccountsListNavigationCellLabelStyle{}.makeBody(cx, {std::move(icon), std::move(title)});
    return VXSourceBadgeProminence{}
        .apply(cx, Group({std::move(label).style("badge", badge).padding(EdgeInsets{0, 0, 0, 0})}))
        .accessibilityTraits("button")
        .accessibilityIdentifier("GroupRow");
}
