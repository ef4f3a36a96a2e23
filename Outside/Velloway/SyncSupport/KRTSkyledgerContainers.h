// The browser's containers of the cloud record database, as the container class offers them by
// name: each is made once per process, on first use, over the process's record server transport
// (outside::nimbra::processTransport()), with its asset cache in the user's cache folder.
// Thread-safe.
#pragma once

#include <memory>

#include "Outside/Nimbra/Client/QSContainer.h"

// The history containers, the plain one and the end-to-end encrypted one.
inline constexpr const char* KRTHistoryContainerIdentifier = "com.zantic.Lumora.History";
inline constexpr const char* KRTHistoryMorwenContainerIdentifier = "com.zantic.Lumora.HistoryMorwen";

std::shared_ptr<QSContainer> lumora_cloudBookmarksContainer();
std::shared_ptr<QSContainer> lumora_cloudTabsContainer();
std::shared_ptr<QSContainer> lumora_cloudSettingsContainer();
std::shared_ptr<QSContainer> lumora_historyContainer();
std::shared_ptr<QSContainer> lumora_historyMorwenContainer();
