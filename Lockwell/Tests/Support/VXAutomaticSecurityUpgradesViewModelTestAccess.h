// How the library's tests make the automatic fix model over a store, manager, defaults and
// network path evaluator of their own; the app's models read theirs through the dependency store.
#pragma once

#include <functional>
#include <memory>
#include <optional>

#include "Lockwell/SecurityRecommendations/VXAutomaticSecurityUpgradesViewModel.h"

class VXAutomaticSecurityUpgradesViewModelTestAccess {
public:
    using Model = VXAutomaticSecurityUpgradesViewModel;
    static Model value(std::shared_ptr<VXAccountStore> accountStore, std::shared_ptr<VXAutomaticPasswordChangeManaging> manager) {
        return Model(std::move(accountStore), std::move(manager), std::nullopt, {}, nullptr, nullptr);
    }
    static std::shared_ptr<Model> make(std::shared_ptr<VXAccountStore> accountStore, std::shared_ptr<VXAutomaticPasswordChangeManaging> manager,
                                       std::optional<Model::Recommendations> scopedRecommendations = std::nullopt,
                                       std::function<void()> onScopedFixDidBegin = {},
                                       std::shared_ptr<outside::Defaults> passwordManagerDefaults = nullptr,
                                       outside::desktop::NetworkPathEvaluator* networkPathEvaluator = nullptr) {
        return std::shared_ptr<Model>(new Model(std::move(accountStore), std::move(manager), std::move(scopedRecommendations),
                                                std::move(onScopedFixDidBegin), std::move(passwordManagerDefaults), networkPathEvaluator));
    }
};
