/*
 * Hands out the browser's cloud containers for bookmarks, tabs, settings and history. Each
 * accessor builds its container on the first call, keeps it in a function-local static and returns
 * that same one from then on, so callers in the process share it. Initialisation of such statics
 * is thread-safe.
 */
#include "Outside/Velloway/SyncSupport/KRTSkyledgerContainers.h"

#include "Outside/Base/FileSystem.h"
#include "Outside/Marrowin/SyncAgent/KRTLumoraBookmarksSyncAgentProtocol.h"
#include "Outside/Nimbra/Client/NimbraTransport.h"

namespace {

// The identifier also names the cache subdirectory, so containers with different identifiers keep
// their assets apart under the nimbra cache directory.
std::shared_ptr<QSContainer> makeContainer(const char* identifier) {
    QSContainerOptions options;
    options.assetCacheDirectory = outside::xdg::cacheHome() / "nimbra" / identifier;
    return QSContainer::make(identifier, outside::nimbra::processTransport(), options);
}

}  // namespace

std::shared_ptr<QSContainer> lumora_cloudBookmarksContainer() {
    static const auto container = makeContainer(KRTCloudBookmarkContainerIdentifier);
    return container;
}

std::shared_ptr<QSContainer> lumora_cloudTabsContainer() {
    static const auto container = makeContainer(KRTCloudTabMorwenContainerIdentifier);
    return container;
}

std::shared_ptr<QSContainer> lumora_cloudSettingsContainer() {
    static const auto container = makeContainer(KRTCloudSettingContainerIdentifier);
    return container;
}

std::shared_ptr<QSContainer> lumora_historyContainer() {
    static const auto container = makeContainer(KRTHistoryContainerIdentifier);
    return container;
}

std::shared_ptr<QSContainer> lumora_historyMorwenContainer() {
    static const auto container = makeContainer(KRTHistoryMorwenContainerIdentifier);
    return container;
}
