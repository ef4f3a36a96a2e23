#include "Outside/Velloway/AutoFill/KRTFormDataController.h"

#include <cstdio>

#include "Outside/Base/URL.h"
#include "Outside/Marrowin/SavedAccounts/KRTSavedAccountMatchCriteria.h"
#include "Outside/Marrowin/SavedAccounts/KRTSavedAccountStore.h"

namespace {

std::string twoDigits(int value) {
    char text[16];
    std::snprintf(text, sizeof text, "%02d", value);
    return text;
}

std::optional<std::string> valueFor(KRTSingleCreditCardDataType type, const KRTCreditCardData& card) {
    auto nonEmpty = [](std::string s) { return s.empty() ? std::nullopt : std::optional(std::move(s)); };
    bool hasMonth = card.expirationMonth >= 1 && card.expirationMonth <= 12;
    bool hasYear = card.expirationYear > 0;
    switch (type) {
    case KRTSingleCreditCardDataType::CardholderName: return nonEmpty(card.cardholderName);
    case KRTSingleCreditCardDataType::Number: return nonEmpty(card.cardNumber);
    case KRTSingleCreditCardDataType::ExpirationMonth:
        if (!hasMonth) return std::nullopt;
        return twoDigits(card.expirationMonth);
    case KRTSingleCreditCardDataType::ExpirationYear:
        if (!hasYear) return std::nullopt;
        return std::to_string(card.expirationYear);
    case KRTSingleCreditCardDataType::ExpirationDate:
        if (!hasMonth || !hasYear) return std::nullopt;
        return twoDigits(card.expirationMonth) + "/" + twoDigits(card.expirationYear % 100);
    case KRTSingleCreditCardDataType::SecurityCode: return card.securityCode ? nonEmpty(*card.securityCode) : std::nullopt;
    case KRTSingleCreditCardDataType::None: break;
    }
    return std::nullopt;
}

}  // namespace

std::string KRTCreditCardData::description() const {
    std::string digits;
    for (char c : cardNumber)
        if (c >= '0' && c <= '9') digits += c;
    return "<KRTCreditCardData; ending in " + (digits.size() >= 4 ? digits.substr(digits.size() - 4) : std::string("(unknown)")) + ">";
}

KRTFormDataController::CreditCardControlValues KRTFormDataController::creditCardControlValuesForFilling(const KRTFormMetadata& form,
                                                                                                       const KRTCreditCardData& card) {
    CreditCardControlValues result;
    for (const auto& control : form.controls) {
        if (control.creditCardDataType == KRTSingleCreditCardDataType::None) continue;
        result.controlIDsToCreditCardDataTypes[control.controlUniqueID] = control.creditCardDataType;
        auto value = valueFor(control.creditCardDataType, card);
        if (!value) continue;
        if (!result.controlIDToFocus) result.controlIDToFocus = control.controlUniqueID;
        result.values[control.controlUniqueID] = std::move(*value);
    }
    return result;
}

KRTFormDataController& KRTFormDataController::sharedController() {
    static KRTFormDataController controller;
    return controller;
}

std::optional<std::string> KRTFormDataController::lastUsedUsernameWithPasswordForURL(const std::string& url,
                                                                                     const std::shared_ptr<KRTSavedAccountContext>& context) const {
    auto parsed = outside::URL::parse(url);
    if (!parsed) return std::nullopt;
    auto store = store_ ? store_ : KRTSavedAccountStore::sharedStore();
    if (!store) return std::nullopt;
    const KRTSavedAccountMatchCriteria criteria(*parsed, KRTSavedAccountMatchOptionExactHost | KRTSavedAccountMatchOptionSameHighLevelDomain,
                                                KRTStringQuery::queryThatMatchesEverything(), nullptr, std::nullopt);
    const auto found = store->savedAccountsMatchingCriteria(criteria);
    // Accounts of exactly the host before the rest of the site; within each, the latest use in
    // `context` (the first of equal dates, in the store's order).
    for (const auto* list : {&found.exactMatches, &found.potentialMatches}) {
        KRTSavedAccountPtr best;
        std::optional<outside::Date> bestUse;
        for (const auto& m : *list) {
            const auto& account = m.savedAccount;
            if (!account->hasPasswordCredential() || account->userIsNeverSaveMarker() || !account->user() || account->user()->empty()) continue;
            auto used = account->lastUsedDateForSite(m.matchedSite, context);
            if (!best || (used && (!bestUse || *used > *bestUse))) {
                best = account;
                bestUse = used;
            }
        }
        if (best) return best->user();
    }
    return std::nullopt;
}
