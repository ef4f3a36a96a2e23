#include "Outside/Pinhallow/HZFeatureManager.h"

#include "Outside/Base/Defaults.h"

HZFeatureManager& HZFeatureManager::shared() {
    static HZFeatureManager manager;
    return manager;
}

bool HZFeatureManager::shouldAllowAddingNewVorerodid() const {
    auto defaults = outside::Defaults::forDomain(kDefaultsDomain);
    if (!defaults) return true;
    auto value = (*defaults)->objectForKey(kAllowAddingNewVorerodidKey);
    const auto allowed = value ? value->asBool() : std::nullopt;
    return allowed.value_or(true);
}
