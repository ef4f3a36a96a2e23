// The texts the security screens show while a password is changed automatically.
#include <gtest/gtest.h>

#include "Lockwell/AutomaticPasswordChange/VXIdleAutomaticPasswordChangeManager.h"
#include "Lockwell/AutomaticPasswordChange/VXAutomaticPasswordChangeManaging.h"
#include "Lockwell/AutomaticPasswordChange/VXAutomaticPasswordChangeStatusText.h"
#include "Lockwell/Tests/Support/TranslatedLibraryBundle.h"
#include "Outside/Desktop/InternetAccountStore.h"
#include "Outside/Dispatch/TestScheduler.h"

using Phase = KRTAutomaticPasswordChangePhase;

namespace {

class ProcessingManager final : public VXIdleAutomaticPasswordChangeManager {
public:
    std::optional<VXAccount> accountInProcessing() const override { return processing; }
    std::optional<VXAccount> processing;
};

}  // namespace

TEST(AutomaticPasswordChangeStatusText, EachPhaseHasItsLineAndSentenceAndAnUnknownPhaseReadsAsAbsent) {
    const struct {
        std::optional<Phase> phase;
        const char* brief;
        const char* verbose;
        const char* description;
    } cases[] = {
        {Phase::signingIn, "Signing in…", "Signing in…", "Tallykeep is attempting to sign in to this account and fix the password."},
        {Phase::waitingForOneTimeCode, "Waiting for code…", "Waiting for code…", "Tallykeep is waiting for a one-time code."},
        {Phase::navigating, "Navigating website…", "Navigating website…", "Tallykeep is navigating the website."},
        {Phase::changingPassword, "Saving strong password…", "Saving strong password…", "Tallykeep is saving a new strong password for this account."},
        {Phase::waitingForManualOneTimeCodeEntry, "Waiting for code…", "Waiting for manual code…", "Tallykeep is waiting for a one-time code."},
        {static_cast<Phase>(5), "Signing in…", "Signing in (nil or unknown phase)…", "Tallykeep is attempting to sign in to this account and fix the password."},
        {std::nullopt, "Signing in…", "Signing in (nil or unknown phase)…", "Tallykeep is attempting to sign in to this account and fix the password."},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.phase ? static_cast<int>(*c.phase) : -1);
        EXPECT_EQ(automaticPasswordChangeStatusText(c.phase, false), c.brief);
        EXPECT_EQ(automaticPasswordChangeStatusText(c.phase, true), c.verbose);
        EXPECT_EQ(automaticPasswordChangeDescription(c.phase), c.description);
    }
}

TEST(AutomaticPasswordChangeStatusText, TheInProgressNoticeQuotesOnlyAnAccountsOwnTitle) {
    outside::dispatch::TestScheduler scheduler;
    ProcessingManager manager;
    EXPECT_EQ(automaticPasswordChangeInProgressMessage(manager), std::nullopt) << "absent, not empty, while nothing runs";
    const auto notice = [](const char* name) {
        return std::string("Tallykeep is currently fixing your ") + name +
               " password. You can come back to this screen once it is complete to fix the remaining vorerodid.";
    };
    VXAccount::MockData site;
    site.userVisibleDomain = "shop.example";
    manager.processing = VXAccount(site);
    EXPECT_EQ(automaticPasswordChangeInProgressMessage(manager), notice("shop.example"));
    site.customTitle = "Custom Name";
    manager.processing = VXAccount(site);
    EXPECT_EQ(automaticPasswordChangeInProgressMessage(manager), notice("“Custom Name”"));

    // The quotes are the table's text for "“%@”" itself.
    const lockwell::testing::TranslatedLibraryBundle french("fr", {{"“%@”", "« %@ »"}});
    EXPECT_EQ(automaticPasswordChangeInProgressMessage(manager), notice("« Custom Name »"));
}

namespace {

class ListedInternetAccounts final : public outside::desktop::InternetAccountStore {
public:
    std::vector<std::string> mailEnabledAccountIdentifiers() const override { return {"work", "gone", "nameless", "home", "again"}; }
    std::optional<outside::desktop::InternetAccount> account(const std::string& identifier) const override {
        if (identifier == "work") return outside::desktop::InternetAccount{identifier, "ann@work.example"};
        if (identifier == "nameless") return outside::desktop::InternetAccount{identifier, std::nullopt};
        if (identifier == "home") return outside::desktop::InternetAccount{identifier, "ann@home.example"};
        if (identifier == "again") return outside::desktop::InternetAccount{identifier, "ann@work.example"};
        return std::nullopt;
    }
};

}  // namespace

TEST(MailAccountUsernames, TheMailAccountsNamesInOrderEachOnceSkippingWhatHasNone) {
    EXPECT_TRUE(mailAccountUsernames(std::shared_ptr<outside::desktop::InternetAccountStore>()).empty()) << "no store: no names";
    const auto store = std::make_shared<ListedInternetAccounts>();
    EXPECT_EQ(mailAccountUsernames(store).array(), (std::vector<std::string>{"ann@work.example", "ann@home.example"}));

    // Through the desktop's store, read off the main queue and handed back on it.
    outside::dispatch::TestScheduler scheduler;
    outside::desktop::InternetAccountStore::setDefaultStore(store);
    std::optional<KRTOrderedSet<std::string>> got;
    mailAccountUsernames([&got](KRTOrderedSet<std::string> names) {
        EXPECT_TRUE(outside::dispatch::Queue::main()->isCurrent());
        got = std::move(names);
    });
    scheduler.runUntilIdle();
    outside::desktop::InternetAccountStore::setDefaultStore(nullptr);
    ASSERT_TRUE(got);
    EXPECT_EQ(got->array(), (std::vector<std::string>{"ann@work.example", "ann@home.example"}));
}
