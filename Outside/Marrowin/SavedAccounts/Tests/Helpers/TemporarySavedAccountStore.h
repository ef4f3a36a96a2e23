// A saved-account store of its own for a test: under `home` (which also becomes the process's
// home for the test), in the directory "store", with no polling for outside changes.
#pragma once

#include <chrono>
#include <memory>

#include "Outside/Base/FileSystem.h"
#include "Outside/Marrowin/SavedAccounts/KRTSavedAccountStore.h"
#include "Outside/Testing/TemporaryDirectory.h"

namespace marrowin_test {

inline std::shared_ptr<KRTSavedAccountStore> makeTemporarySavedAccountStore(const outside::testing::TemporaryDirectory& home) {
    outside::xdg::setHomeOverrideForTesting(home.path());
    KRTSavedAccountStore::Options options;
    options.directory = home / "store";
    options.externalChangePollInterval = std::chrono::nanoseconds(0);
    return *KRTSavedAccountStore::makeWithOptions(options);
}

}  // namespace marrowin_test
