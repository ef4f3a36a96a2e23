/*
 * Picks one of two layouts by the row style found in the environment: its own row for
 * navigationList, and for any other value the label style of the sidebar's source rows.
 */
#include "Lockwell/Sidebar/VXAccountsListNavigationCellLabelStyle.h"

#include "Lockwell/Sidebar/VXAppSourceListRowLabelStyle.h"
#include "Lockwell/Sidebar/VXSourceRowStyle.h"

using namespace outside::ui;

Element VXAccountsListNavigationCellLabelStyle::makeBody(Context& cx, const Configuration& configuration) const {
    if (cx.environment(sourceRowStyle) == VXSourceRowStyle::navigationList) {
        // The fixed width lines titles up whatever the symbol's own width.
        Element icon = configuration.icon.font(Font{Font::Style::title3, Font::Weight::regular, false, 0}).foregroundStyle(Color::accent()).frame(26, 20);
        return HStack({std::move(icon), configuration.title}, std::nullopt, VerticalAlignment::center);
    }
    // The sidebar's row style draws it, with its chiclet icon.
    return VXAppSourceListRowLabelStyle{true}.makeBody(cx, {configuration.icon, configuration.title});
}
