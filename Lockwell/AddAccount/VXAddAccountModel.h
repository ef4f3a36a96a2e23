// The model of the add-account sheet: what the new account starts with (a suggested website,
// a password, the group it goes into) and the completion told once whether an account was
// saved.
//
// Queue contract: main queue only.
#pragma once

#include <functional>
#include <memory>
#include <optional>
#include <string>

#include "Outside/Marrowin/SavedAccounts/KRTSavedAccount.h"

class VXAddAccountModel {
public:
    struct Configuration {
        std::string suggestedDomain;
        std::string password;
        std::optional<KRTSavedAccount::GroupID> groupID;
        std::optional<std::string> bundleIDForFallbackIcon;
        friend bool operator==(const Configuration&, const Configuration&) = default;
    };

    static std::shared_ptr<VXAddAccountModel> make(Configuration configuration, std::function<void(bool saved)> completion) {
        return std::shared_ptr<VXAddAccountModel>(new VXAddAccountModel(std::move(configuration), std::move(completion)));
    }

    const Configuration& configuration() const { return configuration_; }

    // The sheet closes: tells the completion, the first time only.
    void finish(bool saved) {
        if (auto completion = std::exchange(completion_, nullptr)) completion(saved);
    }

private:
    VXAddAccountModel(Configuration configuration, std::function<void(bool)> completion)
        : configuration_(std::move(configuration)), completion_(std::move(completion)) {}

    Configuration configuration_;
    std::function<void(bool)> completion_;
};
