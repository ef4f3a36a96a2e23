// The import of the verification codes a migration link carries: the codes still to be added,
// the saved account each one most likely belongs to (recomputed at every publication of the
// accounts), and adding a code to an account, through the account store, on the user's
// request. Codes without a generator are listed but can never be added.
//
// Suggestions: an account that already has a verification code is skipped; a code matches an
// account whose saved record answers one of the code's service-name hints. A match is exact
// when the code's account name equals the account's user name (ignoring case): an exact match
// binds the code to the first such account and hides it from later ones; a code matched by
// hint alone by two accounts gets no suggestion.
//
// Queue contract: main queue only; the account subscription holds the model weakly.
#pragma once

#include <functional>
#include <memory>
#include <optional>
#include <unordered_map>
#include <vector>

#include "Lockwell/Links/VXInboundTOTPMigrationCodes.h"
#include "Lockwell/Model/VXAccount.h"
#include "Lockwell/Model/VXDependency.h"
#include "Outside/Dispatch/Observable.h"

class VXTOTPMigrationModel : public std::enable_shared_from_this<VXTOTPMigrationModel> {
public:
    using TOTPCode = VXInboundTOTPMigrationCode;
    using Done = std::function<void()>;
    struct AccountAndCode {
        VXAccount account;
        TOTPCode code;
        friend bool operator==(const AccountAndCode&, const AccountAndCode&) = default;
    };

    // Reads the account store of the calling thread's dependency store.
    static std::shared_ptr<VXTOTPMigrationModel> make(std::vector<TOTPCode> codesToMigrate);
    VXTOTPMigrationModel(const VXTOTPMigrationModel&) = delete;
    VXTOTPMigrationModel& operator=(const VXTOTPMigrationModel&) = delete;

    outside::Observable<std::vector<TOTPCode>> codesToMigrate;
    outside::Observable<std::unordered_map<TOTPCode, VXAccount>> suggestedAccounts;
    outside::Observable<bool> isFailedToAddAlertPresented{false};
    outside::Observable<bool> isDiscardAlertPresented{false};
    outside::Observable<bool> isDuplicateGeneratorAlertPresented{false};
    outside::Observable<bool> isAddToSuggestedAccountAlertPresented{false};
    outside::Observable<std::optional<AccountAndCode>> addToSuggestedAccountAlertAccountAndCode;

    bool hasImportableCodes() const;
    bool hasNoImportableCodes() const { return !hasImportableCodes(); }
    bool hasUnsupportedCodes() const;
    std::optional<VXAccount> suggestedAccount(const TOTPCode& code) const;

    void presentAddToSuggestedAccountAlert(const TOTPCode& code, const VXAccount& account);
    // After the user confirmed: a code without a generator, or an account without a saved
    // record, raises the failure alert; otherwise as add(generator, savedAccount).
    void add(const TOTPCode& code, const VXAccount& account, Done completion = nullptr);
    // Adds the listed code with this generator: refused with the duplicate alert when the
    // account already has a verification code; else saved, and the code leaves the list once
    // the store is done. A generator no listed code has changes nothing. `completion` runs
    // once the outcome is published.
    void add(const KRTTOTPGenerator& generator, const KRTSavedAccountPtr& savedAccount, Done completion = nullptr);

    void updateSuggestions(const std::vector<VXAccount>& accounts);

private:
    explicit VXTOTPMigrationModel(std::vector<TOTPCode> codesToMigrate);
    void start();

    VXDependency<std::shared_ptr<VXAccountStore>> accountStore_{VXDependencyKeyPaths::accountStore};
    std::optional<outside::Subscription> accountsSubscription_;
};
