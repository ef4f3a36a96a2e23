// The kind of list a selection of accounts comes from; the recommendations and recently
// deleted kinds carry their list's model. Compares by case and by the identity of the model.
#pragma once

#include <memory>
#include <variant>

class VXAppSecurityRecommendationsModel;
class VXRecentlyDeletedAccountsViewModel;

struct VXAccountDetailsContext {
    struct Standard { friend bool operator==(Standard, Standard) { return true; } };
    struct Passkeys { friend bool operator==(Passkeys, Passkeys) { return true; } };
    struct VerificationCodes { friend bool operator==(VerificationCodes, VerificationCodes) { return true; } };
    std::variant<std::shared_ptr<VXAppSecurityRecommendationsModel>, std::shared_ptr<VXRecentlyDeletedAccountsViewModel>, Standard,
                 Passkeys, VerificationCodes>
        value;

    static VXAccountDetailsContext securityRecommendations(std::shared_ptr<VXAppSecurityRecommendationsModel> m) { return {std::move(m)}; }
    static VXAccountDetailsContext recentlyDeleted(std::shared_ptr<VXRecentlyDeletedAccountsViewModel> m) { return {std::move(m)}; }
    static VXAccountDetailsContext standard() { return {Standard{}}; }
    static VXAccountDetailsContext passkeys() { return {Passkeys{}}; }
    static VXAccountDetailsContext verificationCodes() { return {VerificationCodes{}}; }
    friend bool operator==(const VXAccountDetailsContext&, const VXAccountDetailsContext&) = default;
};
