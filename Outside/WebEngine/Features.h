// The engine's feature switches: each feature has a key, a status (how far along it is) and
// whether it is on when no setting says otherwise. The list belongs to the engine and is the
// same for the whole process.
//
// The engine on this system has no feature a setting can switch: Chromium's own feature flags
// are fixed when its browser process starts, for every page at once, and nothing here is built
// behind a switch of ours. So the list is empty, and a key asked about names no feature.
//
// Any thread.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

namespace outside::webengine {

struct Feature {
    std::string key;
    std::int64_t status = 0;
    bool defaultValue = false;
};

struct Preferences {
    static const std::vector<Feature>& features() {
        static const std::vector<Feature> list;
        return list;
    }
    // The features the engine counts as experimental, which an application update resets.
    static const std::vector<Feature>& experimentalFeatures() {
        static const std::vector<Feature> list;
        return list;
    }
};

}  // namespace outside::webengine
