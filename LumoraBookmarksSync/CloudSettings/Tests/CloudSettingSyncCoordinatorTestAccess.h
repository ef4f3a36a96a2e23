// For tests: a settings sync coordinator on defaults, a per-site preferences store and system
// notices of the test's own, so that several devices run in one process.
#pragma once

#include <memory>

#include "LumoraBookmarksSync/CloudSettings/CloudSettingSyncCoordinator.h"

struct CloudSettingSyncCoordinatorTestAccess {
    using Environment = CloudSettingSyncCoordinator::Environment;
    static std::shared_ptr<CloudSettingSyncCoordinator> initWithSettingStore(std::shared_ptr<CloudSettingStore> settingStore,
                                                                             std::shared_ptr<LumoraAccountStore> accountStore,
                                                                             Environment environment) {
        return CloudSettingSyncCoordinator::make(std::move(settingStore), std::move(accountStore), std::move(environment));
    }
};
