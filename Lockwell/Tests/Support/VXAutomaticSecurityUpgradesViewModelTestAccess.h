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
    // A model as a plain value: its stored state only, following nothing.
    static Model value(std::shared_ptr<VXAccountStore> accountStore, std::shared_ptr<VXAutomaticPasswordChangeManaging> manager) {
        return Model(std::move(accountStore), std::move(manager), std::nullopt, {}, nullptr, nullptr);
    }
    // Made as the initialiser makes it: following the manager, the accounts and the network path.
    static std::shared_ptr<Model> make(std::shared_ptr<VXAccountStore> accountStore, std::shared_ptr<VXAutomaticPasswordChangeManaging> manager,
                                       std::optional<Model::Recommendations> scopedRecommendations = std::nullopt,
                                       std::function<void()> onScopedFixDidBegin = {},
                                       std::shared_ptr<outside::Defaults> passwordManagerDefaults = nullptr,
                                       outside::desktop::NetworkPathEvaluator* networkPathEvaluator = nullptr) {
        std::shared_ptr<Model> model(new Model(std::move(accountStore), std::move(manager), std::move(scopedRecommendations),
                                               std::move(onScopedFixDidBegin), std::move(passwordManagerDefaults), networkPathEvaluator));
        model->install();
        return model;
    }
};
