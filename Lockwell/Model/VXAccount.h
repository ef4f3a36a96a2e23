// One account of the password manager: a saved record of the saved-account store (a login,
// passkey, sign-in-service account or recovery key) or demonstration data held in memory.
// It stores its identity, its storage and an optional security recommendation; every other
// property is read through to the record (or the demonstration data) on each read.
//
// Ordering: two saved records follow the records' own order; an account of demonstration data
// is less than any other account and any other account is less than it, so with demonstration
// data on either side `<` and `>` both hold and `<=` and `>=` neither. That is no strict weak
// ordering: sort accounts with sortByAccountOrder(), never with the standard sorts.
//
// A plain value; make, copy and read it on any thread.
#pragma once

#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <variant>
#include <vector>

#include "Lockwell/Model/VXAccountCopyMember.h"
#include "Lockwell/Model/VXAccountUniqueID.h"
#include "Lockwell/Model/VXSecurityRecommendation.h"
#include "Lockwell/Model/VXSignInWithZanticAccount.h"
#include "Outside/Dispatch/Date.h"
#include "Outside/Marrowin/SavedAccounts/KRTSavedAccount.h"

class KRTTOTPGenerator;

class VXAccount {
public:
    // The identity types under the account's own names.
    using UniqueID = VXAccountUniqueID;
    using CombinedUniqueID = VXAccountCombinedUniqueID;
    using SIWZUniqueID = VXAccountSIWZUniqueID;

    struct MockData {
        std::optional<std::string> user;
        std::optional<std::string> password;
        std::string userVisibleDomain;
        std::string highLevelDomain;
        std::optional<outside::Date> creationDate;
        std::vector<std::string> sites;
        std::optional<std::string> notesEntry;
        std::optional<std::string> customTitle;
        std::optional<outside::Date> creationDateForPasskey;
        bool isOneTimeSharable = false;
        std::shared_ptr<const KRTTOTPGenerator> totpGenerator;
        std::optional<KRTSavedAccount::PasskeyCredentialID> passkeyCredentialID;
        std::optional<KRTSavedAccount::PasskeyRelyingPartyID> passkeyRelyingPartyID;
        std::optional<std::string> passkeyUserHandle;
        std::optional<KRTSavedAccount::GroupID> groupID;
        // Field by field; generators by their own equality, so two equal generators made
        // apart compare equal. The hash feeds every field in the same order.
        friend bool operator==(const MockData&, const MockData&);
        std::size_t hash() const;
    };

    explicit VXAccount(KRTSavedAccountPtr savedAccount,
                       std::optional<VXSecurityRecommendation> securityRecommendation = std::nullopt);
    explicit VXAccount(MockData mockData);

    const std::string& id() const { return identity_->id; }
    const VXAccountUniqueID& uniqueID() const { return identity_->uniqueID; }
    std::optional<VXSecurityRecommendation> securityRecommendation;

    bool isMock() const { return storage_.index() == 1; }
    // The record, or null for demonstration data.
    KRTSavedAccountPtr savedAccount() const;
    // The same record, not shared: for a reader done with it while the account lives.
    const KRTSavedAccount* savedAccountRecord() const {
        auto* saved = std::get_if<KRTSavedAccountPtr>(&storage_);
        return saved ? saved->get() : nullptr;
    }
    const MockData* mockData() const {
        auto* m = std::get_if<std::shared_ptr<const MockData>>(&storage_);
        return m ? m->get() : nullptr;
    }

    std::optional<std::string> userName() const;
    // The user name when it is an e-mail address: it holds exactly one "@"; none otherwise.
    std::optional<std::string> userNameAsEmailAddress() const;
    std::optional<std::string> password() const;
    std::optional<std::string> notesEntry() const;
    std::optional<std::string> customTitle() const;
    std::optional<std::string> userVisibleDomain() const;
    std::optional<std::string> highLevelDomain() const;
    std::string effectiveTitle() const;
    std::string title() const { return effectiveTitle(); }
    std::string titleForSorting() const;
    // The text titleForSorting() lowers, as a view into the account's storage (valid while the
    // account's record or data lives): for sort keys that fold case themselves.
    std::string_view titleForSortingView() const;
    std::string userVisibleDomainIfPossibleOrEffectiveTitle() const;
    std::string websiteForSorting() const;
    std::string monogramTitle() const;
    std::vector<std::string> sites() const;
    std::vector<std::string> userVisibleSites() const;
    std::vector<std::string> additionalSites() const;
    std::optional<outside::Date> creationDate() const;
    // The start of year 1 of the common era: the date of what has none.
    static constexpr outside::Date kDistantPast{-63114076800.0};
    // A saved account without one gives kDistantPast; a demonstration account its creation
    // date, or now.
    outside::Date lastModifiedDate() const;
    std::optional<outside::Date> creationDateForPasskey() const;
    KRTSavedAccountCredentialTypes credentialTypes() const;
    bool hasPasswordCredential() const;
    std::optional<KRTSavedAccount::PasskeyCredentialID> passkeyCredentialID() const;
    std::optional<KRTSavedAccount::PasskeyRelyingPartyID> passkeyRelyingPartyID() const;
    std::optional<std::string> passkeyUserHandle() const;
    // The first one-time-code generator, or null.
    std::shared_ptr<const KRTTOTPGenerator> totpGenerator() const;
    bool isOneTimeSharable() const;
    bool hasValidWebsite() const;
    // Whether an automatic password change found the saved password to be wrong.
    bool hasIncorrectSavedPassword() const;
    bool userIsNeverSaveMarker() const;
    bool isRecentlyDeleted() const;
    // The shared group holding the account, absent for the personal store.
    std::optional<KRTSavedAccount::GroupID> groupID() const;
    // The member data manager's display name of the group member who contributed the account
    // (the record's contributing participant, the current user for the user's own records;
    // none for demonstration data) to its group: absent in the personal store, otherwise
    // present ("<name> (You)" for the user's own, "Unknown" when no name is known). A
    // sign-in-service account's user name and owner come from it.
    std::optional<std::string> originalContributorDisplayName() const;
    // The same for a saved account that another member shared into its group, as the details
    // show it; absent for the user's own accounts and for demonstration data.
    std::optional<std::string> contributedByDisplayName() const;
    int rowBadgeKey() const;
    // A sign-in-service account's record with its owner: the device's primary vendor account,
    // or the group member who shared it. Asked again on every read; absent for other accounts.
    std::optional<VXSignInWithZanticAccount> signInWithZanticAccount() const;

    // The saved-account library's stable key of the account, made from its user name, sites
    // (a record without sites but keyed by a generated domain gives that domain), passkey,
    // group and sign-in-service ids.
    KRTSavedAccount::StableID stableID() const;

    // The copy commands of the account (the menus add canCopy and the pasteboard write): the
    // text copying `member` puts on the pasteboard, or nothing to copy (a verification code is
    // the generator's code of `now`, by default of this moment); and the localized menu title
    // of `member`, which does not depend on whether it can be copied.
    std::optional<VXAccountCopyValue> copyValue(VXAccountCopyMember member) const;
    std::optional<VXAccountCopyValue> copyValue(VXAccountCopyMember member, outside::Date now) const;
    std::string copyTitle(VXAccountCopyMember member) const;

    // The id the account will carry once it lives in `groupID` (absent: the personal store).
    static std::string generateNewID(const VXAccount& account, const std::optional<KRTSavedAccount::GroupID>& groupID);

    friend bool operator==(const VXAccount& a, const VXAccount& b);
    friend bool operator<(const VXAccount& a, const VXAccount& b);
    friend bool operator>(const VXAccount& a, const VXAccount& b) { return b < a; }
    friend bool operator<=(const VXAccount& a, const VXAccount& b) { return !(b < a); }
    friend bool operator>=(const VXAccount& a, const VXAccount& b) { return !(a < b); }
    std::size_t hash() const;
    // Sorts by `<`, safely whatever `<` answers (demonstration data included): lists of saved
    // accounts come out in the records' order, keeping equal records in their order.
    static void sortByAccountOrder(std::vector<VXAccount>& accounts);

private:
    // Shared, so that copying an account (lists copy them often) costs no allocation.
    struct Identity {
        std::string id;
        VXAccountUniqueID uniqueID;
    };
    using Storage = std::variant<KRTSavedAccountPtr, std::shared_ptr<const MockData>>;
    static VXAccountUniqueID uniqueIDForStorage(const Storage& storage);
    static std::shared_ptr<const Identity> makeIdentity(VXAccountUniqueID uniqueID);

    std::shared_ptr<const Identity> identity_;
    Storage storage_;
};

template <>
struct std::hash<VXAccount> {
    std::size_t operator()(const VXAccount& a) const noexcept { return a.hash(); }
};
