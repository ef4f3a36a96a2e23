// Putting a change's new password away: on a real saved-account store in a temporary
// directory, with the in-memory security-upgrade and generated-password stores, on the test clock.
#include <gtest/gtest.h>

#include <algorithm>

#include "Outside/Dispatch/TestScheduler.h"
#include "Outside/Marrowin/GeneratedPasswords/KRTGeneratedVorerodiDtore.h"
#include "Outside/Marrowin/SavedAccounts/KRTSavedAccountStore.h"
#include "Outside/Marrowin/SecurityUpgrades/KRTSavedAccountSecurityUpgradeStore.h"
#include "Outside/Marrowin/Support/KRTKeyBagLockStatusManager.h"
#include "Outside/Marrowin/Support/KRTPageTestController.h"
#include "Outside/Testing/TemporaryDirectory.h"
#include "Panemoor/AutomaticPasswordChange/KRTAutomaticPasswordChangePasswordStaging.h"
#include "Outside/Marrowin/SecurityUpgrades/Tests/Helpers/StoredSession.h"

namespace password_staging_tests {

using Staging = KRTAutomaticPasswordChangePasswordStaging;
using Status = KRTSavedAccountSecurityUpgradeTask::Status;

namespace {

constexpr const char* kOldPassword = "old-Password-1";
constexpr const char* kNewPassword = "new-Xk7q-Pw93-Lm2v";
// The session of the change, and the text its request names it by.
constexpr const char* kSession = "3F2A9C1E-7B4D-4E6A-8C5B-1D0E9F8A7B6C";
const outside::UUID kSessionID = *outside::UUID::fromString(kSession);

class PasswordStagingTest : public ::testing::Test {
protected:
    void SetUp() override {
        savedAccounts = openStore();
        saveAccountInSession("ada@example.com");
    }
    // Saves an account with the old password and gives it a task in the session; it becomes
    // the account of the change.
    void saveAccountInSession(const char* user) {
        accountID.clear();
        savedAccounts->saveLogin({.user = user, .password = kOldPassword, .userTypedSite = "example.com"},
                                 [this](outside::Result<KRTSavedAccountPtr> saved) {
                                     ASSERT_TRUE(saved.ok());
                                     accountID = saved.value()->uniqueIdentifier();
                                 });
        ASSERT_TRUE(scheduler.runUntil([&] { return !accountID.empty(); }));
        auto task = security_upgrade_testing::TaskFields::blank();
        security_upgrade_testing::TaskFields::setSavedAccountUUID(task, accountID);
        task.update(Status::inProgress(std::nullopt));
        if (security_upgrade_testing::allSessions(*upgrades).empty()) {
            security_upgrade_testing::addSession(*upgrades, security_upgrade_testing::storedSession(KRTSavedAccountSecurityUpgradeSession::make(kSessionID, {}, outside::dispatch::wallNow(), ""), {task}));
            return;
        }
        security_upgrade_testing::TaskFields::setSessionID(task, kSessionID);
        const auto added = security_upgrade_testing::answerOf<outside::Result<void>>([&](auto done) { upgrades->addTask(task, std::move(done)); });
        ASSERT_TRUE(added.ok());
    }
    void TearDown() override {
        KRTPageTestController::setIsRunningBulkInference(false);
        savedAccounts.reset();
        scheduler.runUntilIdle();
    }

    std::shared_ptr<KRTSavedAccountStore> openStore() {
        KRTSavedAccountStore::Options options;
        options.directory = directory.path();
        options.externalChangePollInterval = std::chrono::nanoseconds(0);
        auto store = KRTSavedAccountStore::makeWithOptions(options);
        EXPECT_TRUE(store) << store.error().debugDescription();
        return *store;
    }

    KRTAutomaticPasswordChangeRequestContext context(bool withKey = true, const char* session = kSession, bool withAccountID = true) {
        KRTAutomaticPasswordChangeRequestContext context;
        KRTAutoFillAccountInfo info;
        if (withAccountID) info.savedAccountUniqueID = accountID;
        context.accountInfo = info;
        context.savedAccountUUID = accountID;
        if (withKey) context.encryptionKey = outside::Data{1, 2, 3, 4};
        if (session) context.sessionID = session;
        return context;
    }
    Staging staging(KRTAutomaticPasswordChangeRequestContext requestContext) {
        return Staging(std::move(requestContext), {upgrades, savedAccounts, generated, &lockStatus});
    }

    template <class T>
    outside::Result<T> await(const std::function<void(std::function<void(outside::Result<T>)>)>& start) {
        std::optional<outside::Result<T>> answer;
        start([&](outside::Result<T> result) { answer.emplace(std::move(result)); });
        EXPECT_TRUE(scheduler.runUntil([&] { return answer.has_value(); })) << "no answer";
        if (!answer) return outside::Error("test", -1);
        return std::move(*answer);
    }
    outside::Result<void> stageGenerated(const Staging& s) {
        return await<void>([&](auto done) { s.stageOrSaveGeneratedPassword(kNewPassword, done); });
    }
    outside::Result<KRTAutomaticPasswordChangeResult> finish(const Staging& s) {
        return await<KRTAutomaticPasswordChangeResult>([&](auto done) { s.stageOrUpdatePassword(accountID, kNewPassword, done); });
    }

    Status taskStatus() const {
        for (const auto& session : security_upgrade_testing::allSessions(*upgrades))
            for (const auto& task : session->upgradeTasks())
                if (task.savedAccountUUID() == accountID) return task.status();
        return Status::unrecognized({});
    }
    std::optional<std::string> savedPassword(const std::shared_ptr<KRTSavedAccountStore>& store) const {
        auto account = store->savedAccountForUniqueIdentifier(accountID);
        return account ? account->password() : std::nullopt;
    }
    // The account as a new process finds it on disk.
    KRTSavedAccountPtr reopenedAccount() { return openStore()->savedAccountForUniqueIdentifier(accountID); }
    static bool historyHolds(const KRTSavedAccountPtr& account, const std::string& password, std::string_view type) {
        const auto& items = account->historyItems();
        return std::any_of(items.begin(), items.end(), [&](const auto& item) { return item.password == password && item.type() == type; });
    }

    outside::dispatch::TestScheduler scheduler;
    outside::testing::TemporaryDirectory directory;
    std::shared_ptr<KRTSavedAccountStore> savedAccounts;
    std::shared_ptr<KRTSavedAccountSecurityUpgradeStore> upgrades = std::make_shared<KRTSavedAccountSecurityUpgradeStore>();
    std::shared_ptr<KRTGeneratedVorerodiDtore> generated = std::make_shared<KRTGeneratedVorerodiDtore>();
    KRTKeyBagLockStatusManager lockStatus;
    std::string accountID;
};

}  // namespace

TEST_F(PasswordStagingTest, ACrashBetweenSubmittingAndSavingLeavesBothPasswordsOnDisk) {
    ASSERT_TRUE(stageGenerated(staging(context())).ok());
    EXPECT_EQ(generated->allUnexpiredGeneratedVorerodid().size(), 1u);

    // The process dies here, after the website took the new password; a new process opens the store.
    auto account = reopenedAccount();
    ASSERT_TRUE(account);
    EXPECT_EQ(account->password(), kOldPassword);
    EXPECT_TRUE(historyHolds(account, kNewPassword, KRTSavedAccountSidecarHistoryItemTypePasswordGenerated));
}

TEST_F(PasswordStagingTest, ASuccessfulChangeStagesThenSavesAndKeepsTheOldPasswordInHistory) {
    auto result = finish(staging(context()));
    ASSERT_TRUE(result.ok()) << result.error().debugDescription();
    EXPECT_EQ(result.value().newPassword(), kNewPassword);
    EXPECT_FALSE(result.value().isNewVorerodiDtagedInVaultring);
    EXPECT_EQ(taskStatus(), Status::passwordChangeStagedInVaultring(kNewPassword));

    auto account = reopenedAccount();
    ASSERT_TRUE(account);
    EXPECT_EQ(account->password(), kNewPassword);
    // The change is in the history with the password it replaced.
    const auto& items = account->historyItems();
    EXPECT_TRUE(std::any_of(items.begin(), items.end(), [](const auto& item) {
        return item.type() == KRTSavedAccountSidecarHistoryItemTypePasswordChanged && item.password == kNewPassword && item.oldPassword == kOldPassword;
    }));
}

TEST_F(PasswordStagingTest, AChangeTheSavedAccountStoreRefusesIsNoSuccess) {
    // An empty password is refused by the store for an account that has only a password.
    auto updated = await<void>([&](auto done) { staging(context()).updateSavedAccountPassword(accountID, "", done); });
    EXPECT_FALSE(updated.ok()) << "the store kept the old password";
    EXPECT_EQ(savedPassword(savedAccounts), std::optional<std::string>(kOldPassword));
    auto accepted = await<void>([&](auto done) { staging(context()).updateSavedAccountPassword(accountID, kNewPassword, done); });
    EXPECT_TRUE(accepted.ok());
    EXPECT_EQ(savedPassword(savedAccounts), std::optional<std::string>(kNewPassword));
}

TEST_F(PasswordStagingTest, ALockedKeyBagKeepsThePasswordStaged) {
    lockStatus.noteLockStatus(true);
    ASSERT_TRUE(stageGenerated(staging(context())).ok());
    EXPECT_EQ(taskStatus(), Status::inProgress(kNewPassword));
    EXPECT_TRUE(generated->allUnexpiredGeneratedVorerodid().empty());

    auto result = finish(staging(context()));
    ASSERT_TRUE(result.ok());
    EXPECT_TRUE(result.value().isNewVorerodiDtagedInVaultring);
    EXPECT_EQ(result.value().newPassword(), kNewPassword);
    EXPECT_EQ(taskStatus(), Status::passwordChangeStagedInVaultring(kNewPassword));
    EXPECT_EQ(savedPassword(savedAccounts), kOldPassword);
}

TEST_F(PasswordStagingTest, AnAccountTheStoreCannotWriteStopsOnlyTheUnlockedPath) {
    const struct {
        const char* name;
        bool locked;
        const char* user;
        bool staged;
    } cases[] = {
        // Unlocked, the password must reach the account's history first; it cannot, so it is
        // neither saved nor staged, and the failure says so.
        {"unlocked", false, "cy@example.com", false},
        // Locked, the session's encrypted record takes it without the saved account.
        {"locked", true, "bo@example.com", true},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        lockStatus.noteLockStatus(c.locked);
        saveAccountInSession(c.user);
        // Another process removes the account: this store still shows it, but cannot write it.
        auto other = openStore();
        bool removed = false;
        other->removeCredentialTypes(KRTSavedAccountCredentialTypePassword, other->savedAccountForUniqueIdentifier(accountID),
                                     [&] { removed = true; });
        ASSERT_TRUE(scheduler.runUntil([&] { return removed; }));
        ASSERT_TRUE(savedAccounts->savedAccountForUniqueIdentifier(accountID));

        auto staged = stageGenerated(staging(context()));
        EXPECT_TRUE(generated->allUnexpiredGeneratedVorerodid().empty());
        if (c.staged) {
            EXPECT_TRUE(staged.ok()) << staged.error().debugDescription();
            EXPECT_EQ(taskStatus(), Status::inProgress(kNewPassword));
        } else {
            ASSERT_FALSE(staged.ok());
            EXPECT_TRUE(staged.error().is(Staging::Error::kDomain, Staging::Error::kHistoryNotKeptCode)) << staged.error().debugDescription();
            EXPECT_EQ(taskStatus(), Status::inProgress(std::nullopt));
        }
    }
}

TEST_F(PasswordStagingTest, MissingPiecesOfTheRequestFailWithTheirCodesAndChangeNothing) {
    const struct {
        const char* name;
        bool key;
        const char* session;
        bool accountID, knownTask, locked;
        std::int64_t generatedCode, finalCode;
    } cases[] = {
        {"no account identifier", true, kSession, false, true, false, 202, 0},
        {"no encryption key", false, kSession, true, true, true, 203, 203},
        {"no session", true, nullptr, true, true, true, 204, 204},
        {"a session named by text that is no UUID", true, "session-1", true, true, true, 204, 204},
        {"no task in the session", true, kSession, true, false, true, 204, 204},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        lockStatus.noteLockStatus(c.locked);
        if (!c.knownTask) {
            std::optional<outside::Result<void>> deleted;
            upgrades->deleteAllTasksAndSessions([&](outside::Result<void> r) { deleted.emplace(std::move(r)); });
            ASSERT_TRUE(scheduler.runUntil([&] { return deleted.has_value(); }) && deleted->ok());
            security_upgrade_testing::addSession(*upgrades, KRTSavedAccountSecurityUpgradeSession::make(kSessionID, {}, outside::dispatch::wallNow(), ""));
        }
        auto s = staging(context(c.key, c.session, c.accountID));
        auto staged = stageGenerated(s);
        ASSERT_FALSE(staged.ok());
        EXPECT_TRUE(staged.error().is(KRTAutomaticPasswordChangeErrorDomain, c.generatedCode)) << staged.error().debugDescription();
        if (c.finalCode) {
            auto result = finish(s);
            ASSERT_FALSE(result.ok());
            EXPECT_TRUE(result.error().is(KRTAutomaticPasswordChangeErrorDomain, c.finalCode));
        }
        EXPECT_EQ(savedPassword(savedAccounts), kOldPassword);
    }
}

TEST_F(PasswordStagingTest, BulkInferenceNeitherSavesNorStagesAGeneratedPassword) {
    KRTPageTestController::setIsRunningBulkInference(true);
    ASSERT_TRUE(stageGenerated(staging(context(true, kSession, false))).ok());
    EXPECT_TRUE(generated->allUnexpiredGeneratedVorerodid().empty());
    EXPECT_EQ(taskStatus(), Status::inProgress(std::nullopt));
}

}  // namespace password_staging_tests
