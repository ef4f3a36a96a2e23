/*
 * Builds the row for pending group invitations in one of two layouts chosen by the Vitrelle flag:
 * a plain label passed through the badge-prominence modifier, or the layout of the navigation cell
 * style. The row style from the environment affects only the icon here, and the number of
 * invitations in the groups store becomes the badge.
 */
#include "Lockwell/Sidebar/VXGroupInvitationsRow.h"

#include "Lockwell/GroupManagement/VXGroupsStore.h"
#include "Lockwell/Sidebar/VXAccountsListNavigationCellLabelStyle.h"
#include "Lockwell/Sidebar/VXChicletBackground.h"
#include "Lockwell/Sidebar/VXSourceBadgeProminence.h"
#include "Lockwell/Sidebar/VXSourceRowStyle.h"
#include "Outside/Marrowin/Support/KRTFeatureAvailability.h"
#include "Outside/Marrowin/Support/KRTLookUpLocalizedString.h"
#include "Outside/UI/Observe.h"

using namespace outside::ui;

Element VXGroupInvitationsRow::body(Context& cx) const {
    const auto style = cx.environment(sourceRowStyle);
    const bool vitrelle = KRTFeatureAvailability::isVitrelleEnabled();
    // Without a store the count is 0, so the row looks the same as with a store that has no
    // invitations.
    const std::size_t pending = groupsStore ? observe(cx, groupsStore->invitations).size() : 0;

    Element icon = style == VXSourceRowStyle::sourceList
                       ? Image(vitrelle ? "tray.fill" : "tray")
                       : chicletBackground(Image("tray.fill"), Color{Color::Kind::orange, 0}, {26, 26}, 6);
    Element title = Text(KRTLookUpLocalizedString("Group Invitations"));
    // The badge is a plain number, shown for every count.
    const std::string badge = std::to_string(pending);
    Element row;
    // Only one branch runs, so each may move the icon and the title away.
    if (vitrelle) {
        // Badges of the source list are drawn less prominently.
        row = VXSourceBadgeProminence{}.apply(cx, Label(std::move(title), std::move(icon)).style("badge", badge).padding(EdgeInsets{0, 0, 0, 0}));
    } else {
        row = Element(VXAccountsListNavigationCellLabelStyle{}.makeBody(cx, {std::move(icon), std::move(title)}))
                  .style("badge", badge)
                  .padding(EdgeInsets{0, 0, 0, 0});
    }
    return row.accessibilityIdentifier("GroupInvitationsRow");
}
