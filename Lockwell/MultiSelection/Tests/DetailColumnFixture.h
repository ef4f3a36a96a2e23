// The detail column's test fixture: a private home with a mock environment whose account store
// records what the pane asks of it, installed as the dependency store's account store.
#pragma once

#include <gtest/gtest.h>

#include "Lockwell/Model/VXDependency.h"
#include "Lockwell/Tests/Support/VXSecurityRecommendationTestAccess.h"
#include "Lockwell/Tests/Support/LockwellMockEnvironment.h"
#include "Outside/Dispatch/TestScheduler.h"
#include "Outside/Marrowin/OneTimeCodes/KRTTOTPGenerator.h"
#include "Outside/Marrowin/PasswordWarnings/KRTPasswordWarning.h"
#include "Outside/Marrowin/PasswordWarnings/KRTPasswordWarningIssueTypes.h"
#include "Outside/Marrowin/SavedAccounts/KRTSavedAccountStore.h"
#include "Outside/UI/Transaction.h"

// Records deletions, recoveries and hidden recommendations by account id, then answers as the
// mock does.
class RecordingAccountStore : public VXAccountStoreMock {
public:
    // start() runs once a shared_ptr owns the store and before the caller gets it, so a test
    // receives a store that is already started.
    static std::shared_ptr<RecordingAccountStore> make(std::shared_ptr<KRTSavedAccountStore> saved) {
        std::shared_ptr<RecordingAccountStore> store(new RecordingAccountStore(std::move(saved), nullptr));
        store->start();
        return store;
    }
    // One entry per call, holding that call's ids in order: deleting ann and ben together gives
    // {{"ann", "ben"}}, one after the other {{"ann"}, {"ben"}}. A call with no accounts still
    // leaves an empty entry.
    std::vector<std::vector<std::string>> deleted, bulkDeleted, recovered;
    // Flat lists, one entry per recommendation across all calls, so the calls themselves cannot be
    // told apart.
    std::vector<std::string> hidden, unhidden;

    // Built from the recommendation's own saved account without a search of the published
    // accounts, so it answers for an account that was not loaded too.
    std::optional<VXAccount> accountForRecommendation(const VXSecurityRecommendation& r) const override { return VXAccount(r.savedAccount(), r); }

    // The animation each deletion was asked under.
    std::vector<outside::ui::Animation> deletionAnimations;
    // The ids are taken before the accounts are moved on to the mock. The animation has to be read
    // during the call, while the caller's transaction is current; entry i of deletionAnimations
    // belongs to entry i of deleted.
    VXBulkOperationProgressPtr deleteAccounts(std::vector<VXAccount> accounts, VXBulkOperationProgress::Completion completion) override {
        deleted.push_back(ids(accounts));
        deletionAnimations.push_back(outside::ui::Transaction::animation());
        return VXAccountStoreMock::deleteAccounts(std::move(accounts), std::move(completion));
    }
    VXBulkOperationProgressPtr bulkDelete(std::vector<VXAccount> accounts, VXBulkOperationProgress::Completion completion) override {
        bulkDeleted.push_back(ids(accounts));
        return VXAccountStoreMock::bulkDelete(std::move(accounts), std::move(completion));
    }
    VXBulkOperationProgressPtr recover(std::vector<VXAccount> accounts, RecoverCompletion completion) override {
        recovered.push_back(ids(accounts));
        return VXAccountStoreMock::recover(std::move(accounts), std::move(completion));
    }
    // The ids are copied out first, because the vector is moved into the mock's call afterwards.
    void hideSecurityRecommendations(std::vector<VXSecurityRecommendation> recommendations, Done completion) override {
        for (const auto& r : recommendations) hidden.push_back(r.id());
        VXAccountStoreMock::hideSecurityRecommendations(std::move(recommendations), std::move(completion));
    }
    // Recording is all that happens here: the published lists stay as load() set them.
    void unhideSecurityRecommendations(const std::vector<VXSecurityRecommendation>& recommendations) override {
        for (const auto& r : recommendations) unhidden.push_back(r.id());
    }

    // Credential types asked to be deleted; with `holdsDeletions` each answer waits in
    // `heldDeletion` until the test calls it.
    std::vector<KRTSavedAccountCredentialTypes> deletedTypes;
    bool holdsDeletions = false;
    // Holds one completion at a time; a test that holds deletions calls this one before it asks
    // for the next.
    Done heldDeletion;
    // The types are recorded in both modes. A held request does not reach the mock, so calling
    // heldDeletion later gives the caller its answer but deletes nothing from the store.
    void deleteCredentialTypes(KRTSavedAccountCredentialTypes types, const VXAccount& account, Done completion) override {
        deletedTypes.push_back(types);
        if (holdsDeletions) heldDeletion = std::move(completion);
        else VXAccountStoreMock::deleteCredentialTypes(types, account, std::move(completion));
    }

private:
    using VXAccountStoreMock::VXAccountStoreMock;
    static std::vector<std::string> ids(const std::vector<VXAccount>& accounts) {
        std::vector<std::string> out;
        for (const auto& a : accounts) out.push_back(a.id());
        return out;
    }
};

// An account to make, described by chained setters: TestAccount("ann").withSite("zantic.com").
struct TestAccount {
    // The setters work on a copy and return it, so one base description can be kept and varied
    // without the variants affecting each other.
    explicit TestAccount(std::string u) : user(std::move(u)) {}
    std::string user;
    // Present unless cleared: withPassword("") describes an account without a password, since
    // savedAccount() leaves empty strings out.
    std::string password = "pw";
    std::string site, notes;
    bool passkey = false, code = false, recentlyDeleted = false;
    std::optional<std::string> group;

    TestAccount withPassword(std::string v) const { auto c = *this; c.password = std::move(v); return c; }
    TestAccount withSite(std::string v) const { auto c = *this; c.site = std::move(v); return c; }
    TestAccount withNotes(std::string v) const { auto c = *this; c.notes = std::move(v); return c; }
    TestAccount withPasskey() const { auto c = *this; c.passkey = true; return c; }
    TestAccount withCode() const { auto c = *this; c.code = true; return c; }
    TestAccount inGroup(std::string v) const { auto c = *this; c.group = std::move(v); return c; }
    TestAccount deleted() const { auto c = *this; c.recentlyDeleted = true; return c; }
};

// The user name doubles as the unique identifier, so accounts that must be told apart need
// different user names.
inline KRTSavedAccountPtr savedAccount(const TestAccount& wanted, KRTPasswordWarningIssueTypes hiddenWarningIssueTypes = 0) {
    KRTSavedAccount::Fields f;
    if (hiddenWarningIssueTypes) f.hiddenWarningIssueTypes = hiddenWarningIssueTypes;
    f.uniqueIdentifier = wanted.user;
    f.user = wanted.user;
    if (!wanted.password.empty()) f.password = wanted.password;
    // The site becomes a single protection space with just its host filled in; without a site the
    // list stays empty.
    if (!wanted.site.empty()) {
        outside::marrowin::ProtectionSpace space;
        space.host = wanted.site;
        f.protectionSpaces.push_back(space);
    }
    if (!wanted.notes.empty()) f.notesEntry = wanted.notes;
    // The same three bytes for each account, so two accounts made with passkeys share one
    // credential ID.
    if (wanted.passkey) f.passkeyCredentialID = KRTSavedAccount::passkeyCredentialIDWithBytes(outside::Data{1, 2, 3});
    if (wanted.code) f.totpGenerators.push_back(KRTTOTPGenerator::fromOTPAuthURL("otpauth://totp/x?secret=JBFHX9CSUMMI2IFV").value());
    if (wanted.group) f.sharedGroupID = KRTSavedAccount::GroupID{*wanted.group};
    // One second after the Unix epoch: a fixed date, so nothing depends on when the test runs.
    if (wanted.recentlyDeleted) f.recentlyDeletedDate = outside::Date::fromUnixSeconds(1);
    return KRTSavedAccount::make(std::move(f));
}

// No recommendation gives a plain account, resolved gets its status through the test access, and
// the other statuses come from a real warning whose status follows from its issues and from what
// the saved account hides.
inline VXAccount makeAccount(const TestAccount& wanted,
                             std::optional<VXSecurityRecommendation::Status> recommendation = std::nullopt) {
    using Status = VXSecurityRecommendation::Status;
    if (!recommendation || *recommendation == Status::resolved) {
        auto saved = savedAccount(wanted);
        VXAccount plain(saved);
        if (!recommendation) return plain;
        return VXAccount(saved, VXSecurityRecommendationTestAccess::withStatus(plain.id(), saved, *recommendation));
    }
    // A warning as the store makes one: a leaked password is high priority, a weak one standard,
    // and a hidden one is hidden by the user for all its issues.
    const KRTPasswordWarningIssueTypes issues = *recommendation == Status::highPriority ? KRTPasswordWarningIssueTypeCompromised : KRTPasswordWarningIssueTypeWeak;
    // For hidden, the issues are weak and the saved account hides weak, so the mask covers the
    // whole warning. For the others 0 is passed and the field stays unset. The warning must be
    // made from this same saved account, as the mask lives there.
    auto saved = savedAccount(wanted, *recommendation == Status::hidden ? issues : 0);
    return VXAccount(saved, VXSecurityRecommendation(std::make_shared<const KRTPasswordWarning>(saved, issues)));
}

// An account with a live weak-password warning, hidden by the person or not.
inline VXAccount makeWarnedAccount(const TestAccount& wanted, bool hidden) {
    // A saved account is changed by copying its fields, editing the copy and making a new account
    // from it; the account and its warning below must both use the new one.
    auto fields = savedAccount(wanted)->fields();
    if (hidden) fields.hiddenWarningIssueTypes = KRTPasswordWarningIssueTypeWeak;
    auto saved = KRTSavedAccount::make(std::move(fields));
    return VXAccount(saved, VXSecurityRecommendation(std::make_shared<const KRTPasswordWarning>(saved, KRTPasswordWarningIssueTypeWeak)));
}

struct DetailColumnTest : ::testing::Test {
    outside::dispatch::TestScheduler scheduler;
    LockwellMockEnvironment environment{0};
    std::shared_ptr<RecordingAccountStore> store = RecordingAccountStore::make(environment.accountStore()->savedAccountStore());
    // Declared last and so destroyed first: the override ends while the store and the environment
    // it refers to still exist.
    VXDependencyStoreProxy::Scope scope{VXDependencyStoreProxy().overriding(VXDependencyKeyPaths::accountStore, std::shared_ptr<VXAccountStore>(store))};

    // Publishes the accounts as a loaded store does, with the passkey and code lists and the
    // recommendations the mock store does not derive itself.
    void load(std::vector<VXAccount> accounts, std::vector<VXAccount> deleted = {}) {
        std::vector<VXAccount> passkeys, codes;
        VXAccountStore::RecommendationsBySeverity prioritized;
        std::vector<VXSecurityRecommendation> hidden;
        for (const auto& a : accounts) {
            // The lists are not exclusive: an account with both a passkey and a code goes into
            // both.
            if (a.passkeyCredentialID()) passkeys.push_back(a);
            if (a.totpGenerator()) codes.push_back(a);
            if (!a.securityRecommendation) continue;
            const auto status = a.securityRecommendation->status();
            if (status == VXSecurityRecommendation::Status::resolved) continue;
            // As with the password app installed: a hidden one stays under its severity too.
            if (status == VXSecurityRecommendation::Status::hidden) hidden.push_back(*a.securityRecommendation);
            // The status picks the severity, not the warning's issues: highPriority goes under
            // high priority, standard and hidden under standard. A hidden weak password therefore
            // ends up in two lists.
            prioritized[status == VXSecurityRecommendation::Status::highPriority ? KRTPasswordWarningSeverityHighPriority
                                                                                 : KRTPasswordWarningSeverityStandard]
                .push_back(*a.securityRecommendation);
        }
        // The derived lists are set before the accounts, and hasLoadedAccounts last, so an
        // observer that waits for that flag finds everything else in place.
        store->prioritizedSecurityRecommendations.set(std::move(prioritized));
        store->hiddenSecurityRecommendations.set(std::move(hidden));
        store->loadedSecurityRecommendations.set(true);
        store->accountsWithPasskeys.set(std::move(passkeys));
        store->accountsWithTOTPGenerators.set(std::move(codes));
        store->accounts.set(std::move(accounts));
        // Each load replaces the one before; leaving out the second argument empties the recently
        // deleted list.
        store->recentlyDeletedAccounts.set(std::move(deleted));
        store->hasLoadedAccounts.set(true);
    }
};
