/*
 * Picks the device of a configuration, names store owners and composes the data folder paths,
 * without creating any folder.
 */
#include "Outside/Folioset/TabCollection/QNCollectionConfiguration.h"

#include "Outside/Base/FileSystem.h"
#include "Outside/Marrowin/Support/KRTDevice.h"

// The reference to a device that was set is good only while a shared owner keeps that device;
// setDevice may end it.
KRTDevice& QNCollectionConfiguration::device() const { return device_ ? *device_ : KRTDevice::currentDevice(); }

std::string QNDesqStringFromCollectionStoreOwner(std::int64_t storeOwner) {
    switch (storeOwner) {
        case 0: return "None";
        case 1: return "Lumora";
        case 2: return "LumoraTechnologyPreview";
        case 3: return "LumoraTesting";
        // Unlisted owners still get distinct names: 7 gives "StoreOwner7".
        default: return "StoreOwner" + std::to_string(storeOwner);
    }
}

std::filesystem::path QNLumoraDirectoryPath() { return outside::xdg::dataHome() / "lumora"; }

std::filesystem::path QNLumoraContainerPath() { return QNLumoraDirectoryPath() / "BrowserContainer"; }

std::filesystem::path QNReadingListArchivesDirectoryPath() { return QNLumoraDirectoryPath() / "ReadingListArchives"; }
