/*
 * Hands shared passwords to the inbound handler inside a small hosted view and checks what is
 * saved, reported, asked in an alert and logged. The view passes its results out through shared
 * pointers, which the fixture reads after drawing it and running pending work. Two tests call the
 * importer directly, without a view. Tests that receive more than once must reset the cleared flag
 * in between, because the helper waits for it.
 */
#include <gmock/gmock.h>

#include "Lockwell/Links/VXHandleInboundSharableAccount.h"
#include "Lockwell/Model/VXDependency.h"
#include "Lockwell/Tests/Support/AppInfrastructureFixture.h"
#include "Lockwell/Tests/Support/RunningProgramRegistry.h"
#include "Outside/Log/Log.h"
#include "Outside/UI/Inspector.h"

using namespace outside::ui;

namespace {

constexpr const char* kSharedPassword = "Shared-Secret-Pass-42";

// Without a space the list is absent rather than empty; the tests use this for a shared password
// that cannot be saved.
std::shared_ptr<XJSharablePassword> shared(std::string user, std::string password, bool withSpace = true) {
    std::optional<std::vector<outside::marrowin::ProtectionSpace>> spaces;
    if (withSpace) spaces = std::vector<outside::marrowin::ProtectionSpace>{{"example.com", 443, "https", ""}};
    return std::make_shared<XJSharablePassword>(std::move(user), std::move(password), "example.com", "example.com", std::nullopt,
                                                std::move(spaces));
}

// Wraps the handler around a plain text and owns the pending value. The results are shared
// pointers so that the test sees them although the view itself is handed over to the inspector.
struct Host {
    std::shared_ptr<XJSharablePassword> pending;
    std::shared_ptr<std::vector<std::string>> savedUsers;
    std::shared_ptr<bool> cleared;
    Element body(Context& cx) const {
        // The pending value given here is only the starting one. Later draws see what the handler
        // wrote through the binding, which is how the cleared value is noticed below.
        auto context = cx.state<std::optional<VXInboundSharableAccountContext>>("pending", VXInboundSharableAccountContext{pending});
        auto users = savedUsers;
        if (!context.get()) *cleared = true;
        return handleInboundSharableAccount(Text("Main"), context.binding(),
                                            [users](const VXAccount& a) { users->push_back(a.userName().value_or("")); });
    }
};

class InboundSharableAccountTest : public AppInfrastructureFixture {
protected:
    void SetUp() override {
        AppInfrastructureFixture::SetUp();
        scope = std::make_unique<VXDependencyStoreProxy::Scope>(
            VXDependencyStoreProxy().overriding(VXDependencyKeyPaths::accountStore, store->accountStore()));
        outside::log::setSinkForTesting([this](const outside::log::Record& r) { logged.push_back(r.message); });
    }
    // The sink writes to `logged` through `this`, so it is removed first; the override ends before
    // the base takes down the store.
    void TearDown() override {
        outside::log::setSinkForTesting(nullptr);
        scope.reset();
        AppInfrastructureFixture::TearDown();
    }

    std::unique_ptr<Inspector> receive(std::shared_ptr<XJSharablePassword> account) {
        auto ui = std::make_unique<Inspector>(Host{std::move(account), savedUsers, cleared});
        // The flag is set only while the body is drawn, so each look at it that finds false draws
        // the view once more and looks again.
        scheduler.runUntil([&] { return *cleared || (ui->update(), *cleared); });
        run();
        // A last draw after the pending work lets the returned inspector show any alert that work
        // has led to.
        ui->update();
        return ui;
    }
    std::size_t savedCount() { return saved->savedAccounts().size(); }

    std::unique_ptr<VXDependencyStoreProxy::Scope> scope;
    std::shared_ptr<std::vector<std::string>> savedUsers = std::make_shared<std::vector<std::string>>();
    std::shared_ptr<bool> cleared = std::make_shared<bool>(false);
    std::vector<std::string> logged;
};

}  // namespace

TEST_F(InboundSharableAccountTest, ANewAccountIsSavedAndThePendingValueCleared) {
    auto ui = receive(shared("ada", kSharedPassword));
    EXPECT_TRUE(*cleared);
    EXPECT_EQ(*savedUsers, std::vector<std::string>{"ada"});
    EXPECT_EQ(savedCount(), 1u);
    EXPECT_FALSE(ui->alert());
    EXPECT_THAT(logged, ::testing::Contains("Received sharable account: <private>"));
    // Every captured line is searched, whatever its level, because the sink does not filter.
    for (const auto& line : logged) EXPECT_THAT(line, ::testing::Not(::testing::HasSubstr(kSharedPassword)));
}

TEST_F(InboundSharableAccountTest, AnIdenticalAccountIsNotSavedTwice) {
    receive(shared("ada", kSharedPassword));
    *cleared = false;
    // With the flag left at true, receive() would stop waiting at once, and an old entry in the
    // list would hide whether the second account was reported.
    savedUsers->clear();
    auto ui = receive(shared("ada", kSharedPassword));
    EXPECT_EQ(savedCount(), 1u);
    // The account already stored is reported as if it had just been saved, so the caller gets an
    // answer although the count stays at 1.
    EXPECT_EQ(*savedUsers, std::vector<std::string>{"ada"});
    EXPECT_FALSE(ui->alert());
}

TEST_F(InboundSharableAccountTest, AConflictAsksAndUpdateChangesThePassword) {
    receive(shared("ada", "Old-Password-Value-1"));
    *cleared = false;
    savedUsers->clear();
    auto ui = receive(shared("ada", kSharedPassword));
    ASSERT_TRUE(ui->alert());
    EXPECT_EQ(ui->alertTitle(), "You already have a saved password for “ada” on “example.com”. Do you want to update it?");
    ASSERT_TRUE(ui->byText("Update").press());
    run();
    EXPECT_EQ(*savedUsers, std::vector<std::string>{"ada"});
    // The count shows that the existing record was updated and no second one was added beside it.
    ASSERT_EQ(savedCount(), 1u);
    EXPECT_EQ(saved->savedAccounts().front()->password(), kSharedPassword);
    for (const auto& line : logged) EXPECT_THAT(line, ::testing::Not(::testing::HasSubstr(kSharedPassword)));
}

TEST_F(InboundSharableAccountTest, UpdateReportsTheAccountWithItsNewPassword) {
    receive(shared("ada", "Old-Password-Value-1"));
    std::vector<VXAccount> reported;
    VXSharableAccountImporter importer(saved);
    // The return value tells that a matching account was found; the report is checked after run(),
    // and it must carry the new password rather than the stored account's old one.
    ASSERT_TRUE(importer.updateExistingAccount(shared("ada", kSharedPassword), [&](const VXAccount& a) { reported.push_back(a); }));
    run();
    ASSERT_EQ(reported.size(), 1u);
    EXPECT_EQ(reported[0].password(), kSharedPassword);
    EXPECT_EQ(reported[0].userName(), "ada");
}

TEST_F(InboundSharableAccountTest, AnAccountWithoutCredentialsIsExplained) {
    auto ui = receive(shared("ada", kSharedPassword, /*withSpace=*/false));
    ASSERT_TRUE(ui->alert());
    EXPECT_EQ(ui->alertTitle(), "Tallykeep could not save the password you were sent with Driftpass.");
    EXPECT_EQ(savedCount(), 0u);
    EXPECT_TRUE(savedUsers->empty());
}

TEST_F(InboundSharableAccountTest, InsideTheBrowserTheExplanationNamesTheBrowser) {
    struct Case {
        std::optional<std::string> program;
        const char* title;
    };
    // Two program identifiers lead to the browser's name. The app's own identifier and a program
    // without one both lead to the app's name.
    const Case cases[] = {
        {"com.zantic.Lumora", "Lumora could not save the password you were sent with Driftpass."},
        {"com.zantic.LumoraForeglimpse", "Lumora could not save the password you were sent with Driftpass."},
        {"com.zantic.Tallykeep", "Tallykeep could not save the password you were sent with Driftpass."},
        {std::nullopt, "Tallykeep could not save the password you were sent with Driftpass."},
    };
    for (const auto& c : cases) {
        // Made anew for each case and before receive(), so that the running program is already
        // registered when the alert gets its title.
        RunningProgramRegistry registry(home.path() / c.program.value_or("unknown"), c.program);
        *cleared = false;
        auto ui = receive(shared("ada", kSharedPassword, /*withSpace=*/false));
        ASSERT_TRUE(ui->alert()) << c.program.value_or("an unregistered program");
        EXPECT_EQ(ui->alertTitle(), c.title) << c.program.value_or("an unregistered program");
    }
}

TEST_F(InboundSharableAccountTest, UpdateWithoutAMatchingAccountChangesNothing) {
    VXSharableAccountImporter importer(saved);
    // A null callback will do here, as there is no match to report. The method answers false and
    // the reason goes to the log without the password.
    EXPECT_FALSE(importer.updateExistingAccount(shared("nobody", kSharedPassword), nullptr));
    EXPECT_THAT(logged, ::testing::Contains(::testing::HasSubstr("Failed to find matching saved account")));
    for (const auto& line : logged) EXPECT_THAT(line, ::testing::Not(::testing::HasSubstr(kSharedPassword)));
}

TEST_F(InboundSharableAccountTest, WithoutAnAccountStoreTheSharedAccountWaits) {
    // Built on the current overrides, so only the account store is replaced, by null; dropping
    // this scope later brings the fixture's store back.
    auto none = std::make_unique<VXDependencyStoreProxy::Scope>(
        VXDependencyStoreProxy(VXDependencyStoreProxy::current()).overriding(VXDependencyKeyPaths::accountStore, std::shared_ptr<VXAccountStore>()));
    // receive() cannot be used here, because it waits for the pending value to be cleared and
    // without a store that must not happen.
    Inspector ui(Host{shared("ada", kSharedPassword), savedUsers, cleared});
    run();
    ui.update();
    EXPECT_FALSE(*cleared) << "the account is not dropped";
    EXPECT_TRUE(savedUsers->empty());
    EXPECT_EQ(savedCount(), 0u);
    EXPECT_FALSE(ui.alert());
    EXPECT_THAT(logged, ::testing::Contains(::testing::HasSubstr("No account store")));

    none.reset();  // the store is there now, and the window is drawn again
    // Setting the environment again is what gets the view redrawn now that the store is back; the
    // account that waited is then handled as a new one.
    ui.graph().setEnvironment(EnvironmentValues{});
    ui.update();
    scheduler.runUntil([&] { return *cleared || (ui.update(), *cleared); });
    run();
    EXPECT_TRUE(*cleared);
    EXPECT_EQ(*savedUsers, std::vector<std::string>{"ada"});
    EXPECT_EQ(savedCount(), 1u);
    for (const auto& line : logged) EXPECT_THAT(line, ::testing::Not(::testing::HasSubstr(kSharedPassword)));
}

TEST(InboundSharableAccountContext, EqualByTheSharedPasswordsEqualityHashedAlikeAndIdentifiedByTheObject) {
    const VXInboundSharableAccountContext a{shared("ada", kSharedPassword)};
    const VXInboundSharableAccountContext sameValue{shared("ada", kSharedPassword)};
    const VXInboundSharableAccountContext other{shared("bob", kSharedPassword)};
    // Establishes the premise first: these are two objects with equal content. Equal contexts must
    // then have equal hashes, as hashed containers require, while the id is the object's address
    // and so tells them apart.
    ASSERT_TRUE(a.sharableAccount->isEqual(*sameValue.sharableAccount));
    EXPECT_EQ(a, sameValue);
    EXPECT_EQ(std::hash<VXInboundSharableAccountContext>{}(a), std::hash<VXInboundSharableAccountContext>{}(sameValue));
    EXPECT_NE(a, other);
    EXPECT_EQ(a.id(), a.sharableAccount.get());
    EXPECT_NE(a.id(), sameValue.id()) << "equal contexts of two objects are two pending values";
}
