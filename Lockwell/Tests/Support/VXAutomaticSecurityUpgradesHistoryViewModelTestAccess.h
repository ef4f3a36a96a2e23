// How the library's tests make the history of automatic fixes over an account store and a
// manager of their own; the app's history reads them through the dependency store.
#pragma once

#include <memory>

#include "Lockwell/SecurityRecommendations/VXAutomaticSecurityUpgradesHistoryViewModel.h"

class VXAutomaticSecurityUpgradesHistoryViewModelTestAccess {
public:
    using History = VXAutomaticSecurityUpgradesHistoryViewModel;
    static History value(std::shared_ptr<VXAccountStore> accountStore, std::shared_ptr<VXAutomaticPasswordChangeManaging> manager) {
        return History(std::move(accountStore), std::move(manager));
    }
    static std::shared_ptr<History> make(std::shared_ptr<VXAccountStore> accountStore,
                                         std::shared_ptr<VXAutomaticPasswordChangeManaging> manager) {
        return std::shared_ptr<History>(new History(std::move(accountStore), std::move(manager)));
    }
};
