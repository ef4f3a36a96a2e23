// A saved-account store of its own for one test, under a private home: the test points the
// XDG home at `home` and opens the store in "<home>/vaultring" without the cross-process poll,
// so only the test's own writes and reloads move it.
//
// Call from the test's thread before any store work; undo the home with
// `outside::xdg::setHomeOverrideForTesting(std::nullopt)` in the tear-down.
#pragma once

#include <chrono>
#include <filesystem>
#include <memory>

#include "Outside/Base/FileSystem.h"
#include "Outside/Marrowin/SavedAccounts/KRTSavedAccountStore.h"
#include "Outside/Marrowin/Support/KRTFeatureAvailability.h"

namespace lockwell::testing {

inline std::shared_ptr<KRTSavedAccountStore> openPrivateSavedAccountStore(const std::filesystem::path& home) {
    outside::xdg::setHomeOverrideForTesting(home);
    KRTFeatureAvailability::setIsNetworkFetchingForTallykeepEnabled(false);  // monograms, no web engine
    KRTSavedAccountStore::Options options;
    options.directory = home / "vaultring";
    options.externalChangePollInterval = std::chrono::milliseconds(0);
    auto made = KRTSavedAccountStore::makeWithOptions(options);
    return made ? *made : nullptr;
}

}  // namespace lockwell::testing
