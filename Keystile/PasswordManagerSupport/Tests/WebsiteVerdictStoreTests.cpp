// The website checks' verdicts as the website metadata store keeps them in its file: what one
// store keeps, another store on the same folder (another process) reads.
#include "Keystile/PasswordManagerSupport/KRTPasswordManagerWebsiteMetadataStore.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>

#include "Outside/Testing/TemporaryDirectory.h"

namespace {

// An absent URL becomes "-", so two absent URLs compare equal and a failed comparison shows which
// side had none.
std::string text(const std::optional<outside::URL>& url) { return url ? url->absoluteString() : "-"; }

// The directory is a fixture member, so each test starts with its own and it outlives the stores
// held in the test body's local variables.
class WebsiteVerdictStoreTest : public ::testing::Test {
protected:
    // Each call builds a new store object on the same path, so stores opened in one test share
    // only what is on disk. The subfolder is not created here, which lets a test put something
    // else at that path first.
    std::shared_ptr<KRTPasswordManagerWebsiteMetadataStore> open() {
        return std::make_shared<KRTPasswordManagerWebsiteMetadataStore>(directory.path() / "PasswordManager");
    }
    outside::testing::TemporaryDirectory directory;
};

}  // namespace

// One store writes, a second reads everything back and then drops some of it, and a third checks
// what is left.
TEST_F(WebsiteVerdictStoreTest, VerdictsKeptByOneStoreAreReadByAnotherOnTheSameFile) {
    struct ChangePasswordCase {
        const char* address;
        bool reliable;
        double date;
    };
    const ChangePasswordCase changePasswordCases[] = {
        {"https://good.example/.well-known/change-password", true, 1000.5},
        {"https://bad.example/.well-known/change-password", false, 2000},
    };
    struct PasskeyCase {
        const char* address;
        const char* enroll;
        const char* manage;
        double date;
    };
    // The rows cover both URLs, a manage URL alone, and neither. The last is still a verdict: it
    // must come back as an entry with two empty URLs, not as a missing entry.
    const PasskeyCase passkeyCases[] = {
        {"https://keys.example/.well-known/passkey-endpoints", "https://keys.example/new", "https://keys.example/all", 3000},
        {"https://half.example/.well-known/passkey-endpoints", nullptr, "https://half.example/all", 3001},
        {"https://none.example/.well-known/passkey-endpoints", nullptr, nullptr, 3002},
    };
    const auto url = [](const char* t) { return t ? outside::URL::parse(t) : std::nullopt; };
    {
        // The writer is destroyed at the end of this block, before the reader opens, so nothing
        // can pass between them in memory.
        auto writer = open();
        // The first pass keeps the opposite answer with date 1. For good.example that is false at
        // 1, then true at 1000.5, so a store that held on to the first verdict would fail both the
        // flag and the date checks below.
        for (const auto& c : changePasswordCases) writer->keepChangePasswordURLVerdict(c.address, {!c.reliable, outside::Date{1}});
        // A later verdict on the same address replaces the first.
        for (const auto& c : changePasswordCases) writer->keepChangePasswordURLVerdict(c.address, {c.reliable, outside::Date{c.date}});
        for (const auto& c : passkeyCases) writer->keepPasskeyAvailabilityVerdict(c.address, {url(c.enroll), url(c.manage), outside::Date{c.date}});
    }
    auto reader = open();
    const auto changePassword = reader->changePasswordURLVerdicts();
    // Four keeps on two addresses must give two entries, which shows that the second pass replaced
    // rather than added.
    EXPECT_EQ(changePassword.size(), std::size(changePasswordCases));
    for (const auto& c : changePasswordCases) {
        const auto verdict = reader->changePasswordURLVerdict(c.address);
        // An assertion rather than an expectation, because the next lines dereference the verdict.
        ASSERT_TRUE(verdict) << c.address;
        EXPECT_EQ(verdict->hasReliableChangePasswordURL, c.reliable) << c.address;
        EXPECT_EQ(verdict->changePasswordURLReliabilityDateLastRefreshed.secondsSinceReferenceDate, c.date) << c.address;
        EXPECT_EQ(changePassword.at(c.address).hasReliableChangePasswordURL, c.reliable) << c.address;
    }
    // An address never kept gives no verdict, which differs from a kept verdict of false.
    EXPECT_FALSE(reader->changePasswordURLVerdict("https://unasked.example/.well-known/change-password"));
    const auto passkeys = reader->passkeyAvailabilityVerdicts();
    ASSERT_EQ(passkeys.size(), std::size(passkeyCases));
    for (const auto& c : passkeyCases) {
        const auto& verdict = passkeys.at(c.address);
        EXPECT_EQ(text(verdict.enrollURL), text(url(c.enroll))) << c.address;
        EXPECT_EQ(text(verdict.manageURL), text(url(c.manage))) << c.address;
        EXPECT_EQ(verdict.passkeyAvailabilityDateLastRefreshed.secondsSinceReferenceDate, c.date) << c.address;
    }
    // The kinds are kept apart: dropping one leaves the other.
    reader->dropChangePasswordURLVerdictsExcept({"https://good.example/.well-known/change-password"});
    // The second address was never kept. Naming it must not create an entry: of three verdicts,
    // one is left.
    reader->dropPasskeyAvailabilityVerdictsExcept({"https://none.example/.well-known/passkey-endpoints", "https://gone.example/"});
    // A fresh store is used so that the counts show the drops reached the file, not just the
    // reader's own state.
    auto later = open();
    EXPECT_EQ(later->changePasswordURLVerdicts().size(), 1u);
    EXPECT_TRUE(later->changePasswordURLVerdict("https://good.example/.well-known/change-password"));
    const auto left = later->passkeyAvailabilityVerdicts();
    EXPECT_EQ(left.size(), 1u);
    EXPECT_TRUE(left.count("https://none.example/.well-known/passkey-endpoints"));
}

TEST_F(WebsiteVerdictStoreTest, AStoreWhoseFileCannotBeMadeKeepsAndAnswersNothing) {
    // A plain file where the store's folder should be.
    { std::ofstream(directory.path() / "PasswordManager") << "not a folder"; }
    auto store = open();
    store->keepChangePasswordURLVerdict("https://good.example/.well-known/change-password", {true, outside::Date{1}});
    store->keepPasskeyAvailabilityVerdict("https://keys.example/.well-known/passkey-endpoints", {std::nullopt, std::nullopt, outside::Date{1}});
    // The keeps above must neither throw nor be remembered in memory: the same store object
    // answers as if they had not been made.
    EXPECT_TRUE(store->changePasswordURLVerdicts().empty());
    EXPECT_FALSE(store->changePasswordURLVerdict("https://good.example/.well-known/change-password"));
    EXPECT_TRUE(store->passkeyAvailabilityVerdicts().empty());
}

TEST_F(WebsiteVerdictStoreTest, DeletingAllPersistedDataDeletesTheVerdictsToo) {
    auto store = open();
    store->keepChangePasswordURLVerdict("https://good.example/.well-known/change-password", {true, outside::Date{1}});
    store->keepPasskeyAvailabilityVerdict("https://keys.example/.well-known/passkey-endpoints", {std::nullopt, std::nullopt, outside::Date{1}});
    // Starts false, so the check below fails both when the handler reports failure and when it has
    // not run.
    bool deleted = false;
    store->debug_deleteAllPersistedDataWithCompletionHandler([&](bool ok) { deleted = ok; });
    // This call has to come before the check of the flag: it waits for the delete, whereas reading
    // the flag first could run ahead of the handler.
    EXPECT_TRUE(store->changePasswordURLVerdicts().empty()) << "the verdict calls wait for the queued delete";
    EXPECT_TRUE(deleted);
    EXPECT_TRUE(store->passkeyAvailabilityVerdicts().empty());
}
