// The answer to a web extension's request to move tabs to a position in a window: the engine's
// tabs and window mapped to the browser's own, pinned tabs of the window kept inside its pinned
// section and every other tab outside it, and the tabs moved one by one through the window.
//
// The work runs in one task on the main queue; the request returns at once. The completion is
// called exactly once: with no error when every tab moved, else with the first failure (tabs
// moved before it stay moved).
#pragma once

#include <cstdint>
#include <functional>
#include <optional>
#include <vector>

#include "Outside/Base/Error.h"
#include "Outside/WebEngine/WebExtensionController.h"

// The error of an object that is not of the kind the browser made ("an internal error occurred").
outside::Error lumora_runtimeMismatchError(const std::string& description);

void KRTWebExtensionsMoveTabs(std::vector<outside::webengine::WebExtensionTabPtr> tabs, std::int64_t toIndex,
                              outside::webengine::WebExtensionWindowPtr window, std::function<void(std::optional<outside::Error>)> completion);
