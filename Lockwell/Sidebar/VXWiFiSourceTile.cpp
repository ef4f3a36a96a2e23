/*
 * Reads the saved networks and the loading flag from the store and fills in a VXSourceTile, which
 * does the drawing.
 */
#include "Lockwell/Sidebar/VXWiFiSourceTile.h"

#include "Lockwell/Model/VXWiFiNetworksStore.h"
#include "Lockwell/Sidebar/VXSourceTile.h"
#include "Outside/Base/DeviceCapabilities.h"
#include "Outside/Marrowin/Support/KRTLookUpLocalizedString.h"
#include "Outside/UI/Observe.h"

using namespace outside::ui;

Element VXWiFiSourceTile::body(Context& cx) const {
    // These values stand when there is no store; the count of 0 is then hidden behind the spinner,
    // since loading takes precedence in the tile.
    int count = 0;
    bool loaded = false;
    if (wifiStore) {
        count = static_cast<int>(observe(cx, wifiStore->savedNetworks).size());
        loaded = observe(cx, wifiStore->loadedNetworks);
    }
    // Fields not set here keep their defaults: no subtitle and no drag hover.
    VXSourceTile tile;
    tile.title = outside::deviceCapability("wapi") ? KRTLookUpLocalizedString("WLAN", "WLAN (source tile)")
                                                   : KRTLookUpLocalizedString("Wi-Fi", "Wi-Fi (source tile)");
    tile.count = count;
    tile.color = tileColor();
    tile.showLoadingIndicator = !loaded;
    tile.usesFixedSizeCircularIcon = true;
    tile.isSelected = isSelected;
    tile.image = Image("wifi");
    return tile;
}
