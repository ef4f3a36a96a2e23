// How the library's tests and benchmarks make the security recommendations model over stores
// of their own; the app's model reads its stores through the dependency store.
#pragma once

#include <memory>

#include "Lockwell/SecurityRecommendations/VXAppSecurityRecommendationsModel.h"

class VXAppSecurityRecommendationsModelTestAccess {
public:
    static std::shared_ptr<VXAppSecurityRecommendationsModel> make(std::shared_ptr<VXAccountStore> accountStore,
                                                                   std::shared_ptr<outside::Defaults> appDefaults,
                                                                   std::shared_ptr<VXAutomaticPasswordChangeManaging> manager = nullptr,
                                                                   std::shared_ptr<KRTAutoFillQuirksManager> autoFillQuirksManager = nullptr) {
        return VXAppSecurityRecommendationsModel::make(std::move(accountStore), std::move(appDefaults), std::move(manager),
                                                       std::move(autoFillQuirksManager));
    }
};
