/*
 * Matches the codes still to import with saved accounts and passes the chosen ones to the account
 * store. make() constructs the model and then starts it, which computes the suggestions at once
 * and again whenever the store publishes its accounts. A code leaves the list in the store's
 * callback, not when the save is asked for. Its removal does not recompute the suggestions; that
 * waits for the next publication.
 */
#include "Lockwell/SetupFlows/VXTOTPMigrationModel.h"

#include <algorithm>
#include <unordered_set>

#include "Lockwell/Model/VXAccountStore.h"
#include "Lockwell/SharedComponents/VXLowercased.h"

namespace {

bool alreadyHasVerificationCode(const VXAccount& account) {
    // When there is a saved record, it alone decides; the account's own generator counts only
    // without one.
    if (auto saved = account.savedAccount()) return saved->hasTOTPGenerators();
    return account.totpGenerator() != nullptr;
}

}  // namespace

std::shared_ptr<VXTOTPMigrationModel> VXTOTPMigrationModel::make(std::vector<TOTPCode> codesToMigrate) {
    std::shared_ptr<VXTOTPMigrationModel> model(new VXTOTPMigrationModel(std::move(codesToMigrate)));
    // Kept out of the constructor because weak_from_this() is empty until a shared_ptr owns the
    // object, and the subscription would then hold a dead pointer.
    model->start();
    return model;
}

VXTOTPMigrationModel::VXTOTPMigrationModel(std::vector<TOTPCode> codes) : codesToMigrate(std::move(codes)) {}

void VXTOTPMigrationModel::start() {
    auto store = accountStore_.get();
    // Without a store the model still lists its codes, but it makes no suggestions.
    if (!store) return;
    updateSuggestions(store->accounts.get());
    std::weak_ptr<VXTOTPMigrationModel> weak = weak_from_this();
    accountsSubscription_ = store->accounts.observe([weak](const std::vector<VXAccount>&, const std::vector<VXAccount>& accounts) {
        if (auto self = weak.lock()) self->updateSuggestions(accounts);
    });
}

bool VXTOTPMigrationModel::hasImportableCodes() const {
    const auto codes = codesToMigrate.get();
    return std::any_of(codes.begin(), codes.end(), [](const TOTPCode& c) { return c.generator.has_value(); });
}

// Not the opposite of hasImportableCodes(): a mixed list makes both true, an empty list makes both
// false.
bool VXTOTPMigrationModel::hasUnsupportedCodes() const {
    const auto codes = codesToMigrate.get();
    return std::any_of(codes.begin(), codes.end(), [](const TOTPCode& c) { return !c.generator; });
}

std::optional<VXAccount> VXTOTPMigrationModel::suggestedAccount(const TOTPCode& code) const {
    const auto suggestions = suggestedAccounts.get();
    auto found = suggestions.find(code);
    if (found == suggestions.end()) return std::nullopt;
    return found->second;
}

void VXTOTPMigrationModel::updateSuggestions(const std::vector<VXAccount>& accounts) {
    std::unordered_map<TOTPCode, VXAccount> suggestions;
    const auto codes = codesToMigrate.get();
    std::unordered_set<TOTPCode> remaining(codes.begin(), codes.end());
    std::unordered_set<TOTPCode> exactlyMatched;
    for (const auto& account : accounts) {
        if (alreadyHasVerificationCode(account)) continue;
        const KRTSavedAccountPtr saved = account.savedAccount();
        const auto userName = account.userName();
        std::vector<TOTPCode> exact;
        std::vector<TOTPCode> byHint;
        for (const auto& code : remaining) {
            // Hints are matched against the saved record, so an account without one is not
            // suggested for any code.
            if (exactlyMatched.contains(code) || !code.generator || !saved) continue;
            const auto hints = code.generator->heuristicallyDeterminedServiceNameHints();
            if (!hints) continue;
            const bool matched =
                std::any_of(hints->begin(), hints->end(), [&](const std::string& hint) { return saved->matchesServiceNameHintString(hint); });
            if (!matched) continue;
            const std::string& name = code.otpParameters.name;
            // An empty name does not count as exact, even against an empty user name; such a code
            // can match by hint only.
            if (!name.empty() && userName && VXLowercased(*userName) == VXLowercased(name)) {
                exact.push_back(code);
                exactlyMatched.insert(code);
            } else {
                byHint.push_back(code);
            }
        }
        if (!exact.empty()) {
            // Erased here and not in the loop above, where removing an element of `remaining`
            // would invalidate the iterator in use.
            for (const auto& code : exact) {
                remaining.erase(code);
                // Replaces an earlier match by hint. For a code named “joe”, if ann's account
                // comes first and matches by hint, joe's account then overwrites it; in the other
                // order ann's account no longer sees the code.
                suggestions.insert_or_assign(code, account);
            }
            // An account with an exact match is not offered for the codes it matched by hint
            // alone.
            continue;
        }
        for (const auto& code : byHint) {
            // Two accounts matched by service alone: neither is a safe suggestion.
            if (!suggestions.erase(code)) suggestions.emplace(code, account);
        }
    }
    // Published once, after the whole pass, so observers do not see a half-built map.
    suggestedAccounts.set(std::move(suggestions));
}

void VXTOTPMigrationModel::presentAddToSuggestedAccountAlert(const TOTPCode& code, const VXAccount& account) {
    // Set before the flag, so that the dialog finds its account and code when it appears.
    addToSuggestedAccountAlertAccountAndCode.set(AccountAndCode{account, code});
    isAddToSuggestedAccountAlertPresented.set(true);
}

void VXTOTPMigrationModel::add(const TOTPCode& code, const VXAccount& account, Done completion) {
    auto saved = account.savedAccount();
    if (!saved || !code.generator) {
        isFailedToAddAlertPresented.set(true);
        if (completion) completion();
        return;
    }
    add(*code.generator, saved, std::move(completion));
}

void VXTOTPMigrationModel::add(const KRTTOTPGenerator& generator, const KRTSavedAccountPtr& savedAccount, Done completion) {
    const auto codes = codesToMigrate.get();
    // An empty optional does not equal any generator, so a code found here has one and can be
    // dereferenced below.
    auto found = std::find_if(codes.begin(), codes.end(), [&](const TOTPCode& c) { return c.generator == generator; });
    auto store = accountStore_.get();
    if (found == codes.end() || !savedAccount || !store) {
        if (completion) completion();
        return;
    }
    if (savedAccount->hasTOTPGenerators()) {
        isDuplicateGeneratorAlertPresented.set(true);
        if (completion) completion();
        return;
    }
    const TOTPCode code = *found;
    std::weak_ptr<VXTOTPMigrationModel> weak = weak_from_this();
    store->saveTOTPGenerator(*code.generator, savedAccount, [weak, code, completion = std::move(completion)] {
        if (auto self = weak.lock()) {
            self->isAddToSuggestedAccountAlertPresented.set(false);
            // The list is read afresh, since other codes may have left it during the save; writing
            // back the earlier copy would restore them.
            auto left = self->codesToMigrate.get();
            std::erase(left, code);
            self->codesToMigrate.set(std::move(left));
        }
        // Runs even when the model is gone by now.
        if (completion) completion();
    });
}
