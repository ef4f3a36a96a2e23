// Finds the browser's settings engine by name: the browser side registers a maker under
// "LumoraSettingsSyncEngineAccessHalvo" when its library is loaded; without one there is no
// engine, and the settings operations have no effect. Thread-safe.
#pragma once

#include <functional>
#include <memory>
#include <string>

#include "Outside/Velloway/SyncSupport/KRTSettingsSyncEngineAccess.h"

class CloudSettingsSyncEngineAccessProvider {
public:
    static constexpr const char* kEngineClassName = "LumoraSettingsSyncEngineAccessHalvo";
    using Maker = std::function<std::shared_ptr<KRTSettingsSyncEngineAccess>()>;

    // A new engine made by the maker registered under kEngineClassName, or null.
    static std::shared_ptr<KRTSettingsSyncEngineAccess> cloudSettingsSyncEngineAccessor();
    // Registers (or, with a null maker, removes) the maker of `className`.
    static void registerClass(const std::string& className, Maker maker);
};
