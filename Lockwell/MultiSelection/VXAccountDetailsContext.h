// The kind of list a selection of accounts comes from; the recommendations and recently
// deleted kinds carry their list's model. Compares and hashes by case and by the identity of
// the model, so a new model object of the same kind counts as a change. A context made without
// a case, or from a missing model, is `standard`: no case holds a null model.
#pragma once

#include <cstddef>
#include <functional>
#include <memory>
#include <variant>

class VXAppSecurityRecommendationsModel;
class VXRecentlyDeletedAccountsViewModel;

struct VXAccountDetailsContext {
    struct Standard { friend bool operator==(Standard, Standard) { return true; } };
    struct Passkeys { friend bool operator==(Passkeys, Passkeys) { return true; } };
    struct VerificationCodes { friend bool operator==(VerificationCodes, VerificationCodes) { return true; } };
    std::variant<Standard, std::shared_ptr<VXAppSecurityRecommendationsModel>, std::shared_ptr<VXRecentlyDeletedAccountsViewModel>,
                 Passkeys, VerificationCodes>
        value;

    static VXAccountDetailsContext securityRecommendations(std::shared_ptr<VXAppSecurityRecommendationsModel> m) {
        return m ? VXAccountDetailsContext{std::move(m)} : standard();
    }
    static VXAccountDetailsContext recentlyDeleted(std::shared_ptr<VXRecentlyDeletedAccountsViewModel> m) {
        return m ? VXAccountDetailsContext{std::move(m)} : standard();
    }
    static VXAccountDetailsContext standard() { return {Standard{}}; }
    static VXAccountDetailsContext passkeys() { return {Passkeys{}}; }
    static VXAccountDetailsContext verificationCodes() { return {VerificationCodes{}}; }
    friend bool operator==(const VXAccountDetailsContext&, const VXAccountDetailsContext&) = default;

    // The case's number (standard 0, security recommendations 1, recently deleted 2,
    // passkeys 3, verification codes 4) combined with the model's identity.
    std::size_t hash() const {
        std::size_t caseNumber = 0;
        const void* model = nullptr;
        if (const auto* m = std::get_if<std::shared_ptr<VXAppSecurityRecommendationsModel>>(&value)) caseNumber = 1, model = m->get();
        else if (const auto* m = std::get_if<std::shared_ptr<VXRecentlyDeletedAccountsViewModel>>(&value)) caseNumber = 2, model = m->get();
        else if (std::holds_alternative<Passkeys>(value)) caseNumber = 3;
        else if (std::holds_alternative<VerificationCodes>(value)) caseNumber = 4;
        const std::size_t identity = std::hash<const void*>{}(model);
        return model ? caseNumber ^ (identity + 0x9e3779b97f4a7c15ull + (caseNumber << 6) + (caseNumber >> 2)) : caseNumber;
    }
};

template <>
struct std::hash<VXAccountDetailsContext> {
    std::size_t operator()(const VXAccountDetailsContext& context) const noexcept { return context.hash(); }
};
