// A private home for a test whose cloud service account is given as the text of its account
// file (none: nobody is signed in). The environment's home comes back when it goes. Test
// thread only; one at a time.
#pragma once

#include <filesystem>
#include <fstream>
#include <optional>
#include <string>

#include "Outside/Base/FileSystem.h"
#include "Outside/Marrowin/Support/KRTNimbraAccountFile.h"
#include "Outside/Marrowin/Support/KRTFeatureAvailability.h"
#include "Outside/Testing/TemporaryDirectory.h"

namespace lockwell::testing {

class NimbraAccountHome {
public:
    explicit NimbraAccountHome(const std::optional<std::string>& accountFile = std::nullopt) {
        outside::xdg::setHomeOverrideForTesting(root_.path());
        KRTFeatureAvailability::setIsNetworkFetchingForTallykeepEnabled(false);  // monograms, no web engine
        std::filesystem::create_directories(outside::marrowin::nimbraAccountFilePath().parent_path());
        if (accountFile) write(*accountFile);
    }
    ~NimbraAccountHome() { outside::xdg::setHomeOverrideForTesting(std::nullopt); }
    NimbraAccountHome(const NimbraAccountHome&) = delete;
    NimbraAccountHome& operator=(const NimbraAccountHome&) = delete;

    void write(const std::string& accountFile) const { std::ofstream(outside::marrowin::nimbraAccountFilePath()) << accountFile; }

private:
    outside::testing::TemporaryDirectory root_;
};

}  // namespace lockwell::testing
