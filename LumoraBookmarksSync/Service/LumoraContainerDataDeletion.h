// Deletes the browser's container data: everything inside the browser's own container folder,
// which holds only the browser's databases. The folder itself stays. The password manager's
// data lives beside it in the shared data folder and is never touched: the data folder as a
// whole is not removed.
//
// Links are removed, never followed, at any depth; the folder itself must not be a link. An
// entry the service may not remove (no write permission) is skipped and logged; every other
// failure is logged, the first one reported, and never stops the removal of the other entries.
// Blocking file work; any thread.
#pragma once

#include <filesystem>
#include <optional>

#include "Outside/Base/Error.h"

namespace lumora_container_data {

// Clears `containerFolder`; the first error kept, or nothing.
std::optional<outside::Error> deleteContainerData(const std::filesystem::path& containerFolder);

}  // namespace lumora_container_data
