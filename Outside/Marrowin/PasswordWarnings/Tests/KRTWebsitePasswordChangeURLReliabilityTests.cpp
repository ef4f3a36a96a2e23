/*
 * Checks how a site's change-password address is judged and how the manager keeps the verdicts.
 * Most judging tests set status codes for two paths on a loopback server and let the real service
 * request them through judge, which blocks until the verdict arrives. The last test instead uses a
 * scheduler, an in-memory verdict store and a service that answers at once, to see which verdicts
 * are left after a check.
 */
#include "Outside/Marrowin/PasswordWarnings/KRTWebsitePasswordChangeURLReliability.h"

#include <gtest/gtest.h>

#include <future>

#include "Outside/Dispatch/TestScheduler.h"
#include "Outside/Marrowin/SavedAccounts/KRTSavedAccountStore.h"
#include "Outside/Marrowin/SavedAccounts/Tests/Helpers/TemporarySavedAccountStore.h"
#include "Outside/Testing/LoopbackHTTPServer.h"
#include "Outside/Testing/TemporaryDirectory.h"

using outside::testing::LoopbackHTTPServer;
using R = KRTWellKnownURLResponseCodeReliability;

namespace {

constexpr const char* kChangePage = "/.well-known/change-password";
// A success at this path means the site answers unknown paths too, so a success at the
// change-password path proves nothing.
constexpr const char* kUnserved = "/.well-known/resource-that-should-not-exist-whose-status-code-should-not-be-200";

R judge(const std::string& site) {
    KRTWebsitePasswordChangeURLReliabilityServiceImplementation service(outside::URLSessionConfiguration::ephemeral(), std::chrono::seconds(6));
    // The callback shares ownership of the promise, so an answer that comes late still has a valid
    // object to write to.
    auto promise = std::make_shared<std::promise<R>>();
    auto future = promise->get_future();
    service.wellKnownURLResponseCodeReliability(*outside::URL::parse(site), [promise](R r) { promise->set_value(r); });
    // The wait is far longer than the service's 6 seconds, so a request that times out can still
    // come back as a verdict.
    EXPECT_EQ(future.wait_for(std::chrono::seconds(60)), std::future_status::ready);
    return future.get();
}

}  // namespace

TEST(WebsitePasswordChangeURLReliability, APageIsReliableWhenOnlyTheChangePasswordAddressLeadsToOne) {
    const struct {
        int changePage;
        int unserved;
        R verdict;
    } cases[] = {
        {200, 404, R::reliable},
        {204, 500, R::reliable},
        {200, 200, R::unreliable},  // the site answers every path alike
        {404, 404, R::unreliable},
        {500, 404, R::unreliable},
    };
    for (const auto& c : cases) {
        LoopbackHTTPServer server;
        server.setResponse(kChangePage, {c.changePage, {}, "change"});
        server.setResponse(kUnserved, {c.unserved, {}, "other"});
        // The site is given with a path and a query, which must not find their way into the two
        // addresses requested.
        EXPECT_EQ(judge(server.url("/account?x=1")), c.verdict) << c.changePage << " " << c.unserved;
        const auto requests = server.requests();
        // Both paths are requested even when the first answers 404 or 500.
        ASSERT_EQ(requests.size(), 2u);
        for (const auto& r : requests) EXPECT_EQ(r.method, "GET");
    }
}

TEST(WebsitePasswordChangeURLReliability, ARedirectToThePageCountsAsThePage) {
    LoopbackHTTPServer server;
    server.setResponse(kChangePage, {302, {{"Location", "/settings/password"}}, ""});
    // The status at the end of the redirect is what counts, so this 200 makes the 302 a success.
    server.setResponse("/settings/password", {200, {}, "form"});
    EXPECT_EQ(judge(server.url("/")), R::reliable);
}

TEST(WebsitePasswordChangeURLReliability, ASiteThatCannotBeReachedLeavesItUnsure) {
    std::string site;
    {
        // The server ends with this block, which leaves an address that was real but no longer
        // answers.
        LoopbackHTTPServer gone;
        site = gone.url("/");
    }
    // Failing to connect says nothing about the page, so the verdict is notSure and not
    // unreliable.
    EXPECT_EQ(judge(site), R::notSure);
}

TEST(WebsitePasswordChangeURLReliability, TheWellKnownAddressKeepsTheSitesProtocolHostAndPortOnly) {
    const struct {
        const char* site;
        const char* page;
    } cases[] = {
        {"https://shop.example/cart?id=3#top", "https://shop.example/.well-known/change-password"},
        {"http://127.0.0.1:8123/", "http://127.0.0.1:8123/.well-known/change-password"},
        {"ftp://files.example/", nullptr},
    };
    for (const auto& c : cases) {
        const auto page = lumora_wellKnownChangePasswordURL(*outside::URL::parse(c.site));
        if (!c.page) {
            EXPECT_FALSE(page) << c.site;
            continue;
        }
        ASSERT_TRUE(page) << c.site;
        EXPECT_EQ(page->absoluteString(), c.page);
    }
}

namespace {

// Says every site is reliable; while it answers, another process keeps a verdict of its own.
struct OtherWriterService final : KRTWebsitePasswordChangeURLReliabilityService {
    explicit OtherWriterService(std::shared_ptr<KRTWebsiteVerdictStore> verdicts) : verdicts(std::move(verdicts)) {}
    void wellKnownURLResponseCodeReliability(const outside::URL&, Completion completion) override {
        // This write lands in the middle of the manager's check. A manager that wrote back a full
        // set of verdicts read beforehand would lose it.
        verdicts->keepChangePasswordURLVerdict("https://other.example/.well-known/change-password", {false, outside::dispatch::wallNow()});
        completion(R::reliable);
    }
    std::shared_ptr<KRTWebsiteVerdictStore> verdicts;
};

}  // namespace

TEST(WebsitePasswordChangeURLReliability, ACheckKeepsItsOwnVerdictsBesideOthersAndForgetsSitesNoAccountHas) {
    outside::dispatch::TestScheduler scheduler;
    outside::testing::TemporaryDirectory home;
    auto store = marrowin_test::makeTemporarySavedAccountStore(home);
    store->saveUser("ann", "Some-Long-Pass-1", "kept.example", std::nullopt, std::nullopt, std::nullopt, std::nullopt, [](auto) {});
    scheduler.runUntilIdle();
    auto verdicts = KRTWebsiteVerdictStore::makeInMemory();
    // No account has this site, so the check should drop its verdict even though it is recent and
    // reliable.
    verdicts->keepChangePasswordURLVerdict("https://gone.example/.well-known/change-password", {true, outside::dispatch::wallNow()});
    auto manager =
        KRTWebsitePasswordChangeURLReliabilityManager::make(store, nullptr, verdicts, std::make_shared<OtherWriterService>(verdicts), true, 50, 3600);
    bool finished = false;
    manager->checkPasswordChangeURLs(nullptr, [&] { finished = true; });
    scheduler.runUntilIdle();
    ASSERT_TRUE(finished);
    std::vector<std::string> sites;
    for (const auto& [site, verdict] : verdicts->changePasswordURLVerdicts()) sites.push_back(site);
    // other.example has no account either, but its verdict arrived during the check and stays,
    // while gone.example was there beforehand and is removed.
    EXPECT_EQ(sites, (std::vector<std::string>{"https://kept.example/.well-known/change-password", "https://other.example/.well-known/change-password"}));
    EXPECT_TRUE(verdicts->changePasswordURLVerdict("https://kept.example/.well-known/change-password")->hasReliableChangePasswordURL);
    store.reset();
    // Work left over from letting go of the store runs while the scheduler and the temporary
    // directory still exist.
    scheduler.runUntilIdle();
    outside::xdg::setHomeOverrideForTesting(std::nullopt);
}
