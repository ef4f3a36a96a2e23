#include "Lockwell/RecentlyDeleted/VXRecentlyDeletedSourceTile.h"

#include "Lockwell/Model/VXAccountStore.h"
#include "Lockwell/SharedComponents/VXObserveSnapshot.h"
#include "Lockwell/Sidebar/VXSourceTile.h"
#include "Outside/Marrowin/Support/KRTLookUpLocalizedString.h"
#include "Outside/UI/Observe.h"

using namespace outside::ui;

Element VXRecentlyDeletedSourceTile::body(Context& cx) const {
    const bool loaded = accountStore && observe(cx, accountStore->hasLoadedAccounts);
    const int count = accountStore ? static_cast<int>(observeSnapshot(cx, accountStore->recentlyDeletedAccounts)->size()) : 0;
    VXSourceTile tile;
    tile.title = KRTLookUpLocalizedString("Deleted", "Deleted (source tile)");
    tile.count = count;
    tile.color = tileColor();
    tile.showLoadingIndicator = !loaded;
    tile.isDragHovering = dragHoveringOver.get() == VXAppSourceListModel::Source::recentlyDeleted();
    tile.usesFixedSizeCircularIcon = true;
    tile.isSelected = isSelected;
    tile.image = Image("trash.fill");
    return tile;
}
