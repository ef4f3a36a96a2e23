// The passkey endpoints of websites: what a site's document yields over real HTTP under the
// service's limits, and the availability check's batches, verdicts and refresh over a table
// of answers.
#include "Outside/Marrowin/Passkeys/KRTWebsitePasskeyAvailabilityManager.h"
#include "Outside/Marrowin/Passkeys/KRTWebsitePasskeyEndpointsService.h"

#include <gtest/gtest.h>

#include <future>
#include <map>

#include "Outside/Base/Defaults.h"
#include "Outside/Base/FileSystem.h"
#include "Outside/Dispatch/TestScheduler.h"
#include "Outside/Marrowin/SavedAccounts/KRTSavedAccountStore.h"
#include "Outside/Marrowin/SavedAccounts/Tests/Helpers/TemporarySavedAccountStore.h"
#include "Outside/Marrowin/Support/vx_defaults.h"
#include "Outside/Testing/LoopbackHTTPServer.h"
#include "Outside/Testing/TemporaryDirectory.h"

using outside::testing::LoopbackHTTPServer;

namespace {

// The same path serves the canned answer and is the request target expected of the service, so a
// service asking elsewhere would fail the target check.
constexpr const char* kDocument = "/.well-known/passkey-endpoints";

// Turns the callback into a blocking call: the calling thread waits on the future until the
// completion sets the promise. The promise is shared because a promise cannot be copied, while a
// callback may have to be. The parse result is dereferenced unchecked, so `site` must be an
// address that parses.
std::optional<KRTWebsitePasskeyEndpoints> fetch(KRTWebsitePasskeyEndpointsService& service, const std::string& site) {
    auto promise = std::make_shared<std::promise<std::optional<KRTWebsitePasskeyEndpoints>>>();
    auto future = promise->get_future();
    service.fetchPasskeyEndpoints(*outside::URL::parse(site), [promise](auto endpoints) { promise->set_value(std::move(endpoints)); });
    EXPECT_EQ(future.wait_for(std::chrono::seconds(60)), std::future_status::ready);
    return future.get();
}

// An absent address becomes "-", which lets the table of cases write "none" as plain text and a
// failed comparison print both sides.
std::string text(const std::optional<outside::URL>& url) { return url ? url->absoluteString() : "-"; }

}  // namespace

TEST(WebsitePasskeyEndpoints, OnlyHTTPSAddressesWithinTheLimitsAreTaken) {
    // 21 characters of prefix and 80 of padding make 101, above the 64 the service below allows
    // for an address. The body around it is only 114 characters, under the 256 limit, so it is the
    // address that gets this case refused.
    const std::string longAddress = "https://keys.example/" + std::string(80, 'a');
    const struct {
        int status;
        std::string body;
        const char* enroll;  // "-": none; nullptr: no endpoints at all
        // Null exactly where `enroll` is null; neither is compared then.
        const char* manage;
    } cases[] = {
        {200, R"({"enroll":"https://keys.example/new","manage":"https://keys.example/list"})", "https://keys.example/new", "https://keys.example/list"},
        {200, R"({"manage":"https://keys.example/list","enroll":"http://keys.example/new"})", "-", "https://keys.example/list"},
        {200, R"({"enroll":")" + longAddress + R"("})", nullptr, nullptr},
        {200, R"j({"enroll":"javascript:alert(1)","manage":7})j", nullptr, nullptr},
        {200, R"(["https://keys.example/new"])", nullptr, nullptr},
        {200, "not json", nullptr, nullptr},
        {200, R"({"enroll":"https://keys.example/new","pad":")" + std::string(300, 'x') + R"("})", nullptr, nullptr},
        {404, R"({"enroll":"https://keys.example/new"})", nullptr, nullptr},
    };
    // Addresses may have 64 characters and a body 256. The case padded with 300 x's goes over the
    // second limit although its enroll address alone would be accepted.
    KRTWebsitePasskeyEndpointsService service(outside::URLSessionConfiguration::ephemeral(), 64, 256, std::chrono::seconds(6));
    for (const auto& c : cases) {
        SCOPED_TRACE(c.body.substr(0, 60));
        // A new server for each case, so that the request count below starts from zero.
        LoopbackHTTPServer server;
        server.setResponse(kDocument, {c.status, {{"Content-Type", "application/json"}}, c.body});
        const auto endpoints = fetch(service, server.url("/account?x=1"));
        // An assertion rather than an expectation: going on after a mismatch could compare against
        // a null expected text.
        ASSERT_EQ(endpoints.has_value(), c.enroll != nullptr);
        if (endpoints) {
            EXPECT_EQ(text(endpoints->enroll), c.enroll);
            EXPECT_EQ(text(endpoints->manage), c.manage);
        }
        // One request even for the refused answers, so a bad document or a 404 is not tried again.
        // The target shows that the site's own path and query, /account?x=1, are dropped.
        ASSERT_EQ(server.requests().size(), 1u);
        EXPECT_EQ(server.requests()[0].target, kDocument);
    }
}

TEST(WebsitePasskeyEndpoints, ASiteAddressAboveTheLimitOrNotOnTheWebIsNeverAsked) {
    // The https address has 8 + 40 + 9 = 57 characters, above the limit of 40. The ftp address has
    // only 20, so its length cannot be what refuses it.
    KRTWebsitePasskeyEndpointsService service(outside::URLSessionConfiguration::ephemeral(), 40, 256, std::chrono::seconds(6));
    for (const std::string& site : {"https://" + std::string(40, 'h') + ".example/", std::string("ftp://files.example/")})
        EXPECT_FALSE(fetch(service, site)) << site;
}

namespace {

// Answers from a table of endpoints by site host, counting what it was asked.
class TableEndpointsService final : public KRTWebsitePasskeyEndpointsService {
public:
    // The base class needs limits, but the override below answers without consulting them.
    TableEndpointsService() : KRTWebsitePasskeyEndpointsService(outside::URLSessionConfiguration::ephemeral(), 2048, 65536, std::chrono::seconds(6)) {}
    // The host is recorded during the call, while the completion runs later from the main queue,
    // as a real fetch would not answer from inside the call. The answer is copied when asked, so
    // changing the table afterwards does not alter one already queued.
    void fetchPasskeyEndpoints(const outside::URL& site, Completion completion) override {
        const std::string host = site.host().value_or("");
        asked.push_back(host);
        const auto found = endpoints.find(host);
        outside::dispatch::Queue::main()->async([completion, answer = found == endpoints.end() ? std::nullopt : std::optional(found->second)] {
            completion(answer);
        });
    }
    std::map<std::string, KRTWebsitePasskeyEndpoints> endpoints;
    // One entry for each call, repeats included, so the size is the number of requests.
    std::vector<std::string> asked;
};

}  // namespace

// Four accounts on three sites pass through three checks: one that asks, one answered from kept
// verdicts, and one after the refresh interval has gone by.
TEST(WebsitePasskeyAvailability, EachSiteIsAskedOnceABatchAtATimeAndItsVerdictKeptUntilTheRefresh) {
    outside::dispatch::TestScheduler scheduler;
    outside::testing::TemporaryDirectory home;
    auto store = marrowin_test::makeTemporarySavedAccountStore(home);
    // A site no account has any longer is forgotten by the next check.
    auto verdicts = KRTWebsiteVerdictStore::makeInMemory();
    // Dated now, so that its removal cannot be put down to age.
    verdicts->keepPasskeyAvailabilityVerdict("https://gone.example/.well-known/passkey-endpoints", {std::nullopt, std::nullopt, outside::dispatch::wallNow()});
    std::map<std::string, KRTSavedAccountPtr> saved;
    for (const auto& entry : std::vector<std::pair<std::string, std::string>>{
             {"ann", "keys.example"}, {"bob", "keys.example"}, {"cy", "plain.example"}, {"di", "https://other.example"}}) {
        const std::string user = entry.first;
        store->saveUser(user, "Some-Long-Pass-1", entry.second, std::nullopt, std::nullopt, std::nullopt, std::nullopt,
                        [&saved, user](KRTSavedAccountPtr a) { saved[user] = std::move(a); });
        // Drained after each save, so that the callback has filled `saved` before the lookups
        // below use it.
        scheduler.runUntilIdle();
    }
    auto service = std::make_shared<TableEndpointsService>();
    service->endpoints["keys.example"] = {outside::URL::parse("https://keys.example/new"), std::nullopt};
    constexpr double kRefresh = 3600;
    auto manager = KRTWebsitePasskeyAvailabilityManager::make(store, verdicts, service, 2, kRefresh);

    // Captures `manager` by reference, so the same helper drives the second manager once the
    // variable is reassigned. The callbacks write to locals, which is why the scheduler is drained
    // before they go out of scope.
    auto check = [&] {
        std::vector<std::string> progress;
        bool finished = false;
        manager->checkWebsitePasskeyAvailability(
            [&](const std::string& label, long long done, long long total) {
                progress.push_back(label + " " + std::to_string(done) + "/" + std::to_string(total));
            },
            [&] { finished = true; });
        scheduler.runUntilIdle();
        EXPECT_TRUE(finished);
        return progress;
    };
    // Three distinct sites in batches of two: the first batch brings the count to 2, the last
    // single site to 3.
    EXPECT_EQ(check(), (std::vector<std::string>{"websites 2/3", "websites 3/3"}));
    EXPECT_EQ(service->asked.size(), 3u) << "two accounts of one site ask it once";
    EXPECT_EQ(text(manager->passkeyEndpointsForSavedAccount(saved["bob"])->enroll), "https://keys.example/new");
    EXPECT_FALSE(manager->passkeyEndpointsForSavedAccount(saved["cy"]));

    // Sites that named no endpoints have verdicts too: three are kept although only keys.example
    // had an answer.
    const auto kept = verdicts->passkeyAvailabilityVerdicts();
    EXPECT_TRUE(kept.size() == 3 && !kept.count("https://gone.example/.well-known/passkey-endpoints"));
    EXPECT_EQ(text(kept.at("https://keys.example/.well-known/passkey-endpoints").enrollURL), "https://keys.example/new");

    // A manager made later starts from the kept verdicts.
    service->asked.clear();
    // With the site's answer gone from the table, endpoints found from here on can only come from
    // the kept verdicts.
    service->endpoints.erase("keys.example");
    manager = KRTWebsitePasskeyAvailabilityManager::make(store, verdicts, service, 2, kRefresh);
    EXPECT_EQ(text(manager->passkeyEndpointsForSavedAccount(saved["bob"])->enroll), "https://keys.example/new");
    EXPECT_EQ(check(), (std::vector<std::string>{"websites 2/3", "websites 3/3"}));
    EXPECT_TRUE(service->asked.empty()) << "verdicts younger than the refresh interval stand";
    EXPECT_TRUE(manager->passkeyEndpointsForSavedAccount(saved["ann"]));

    // One second past the interval, so all three verdicts are due again. `asked` was still empty
    // after the second check, so the three entries below come from this check alone.
    scheduler.advance(std::chrono::seconds(static_cast<long>(kRefresh) + 1));
    check();
    EXPECT_EQ(service->asked.size(), 3u);
    EXPECT_FALSE(manager->passkeyEndpointsForSavedAccount(saved["ann"])) << "the site asked again names nothing now";
    // The test lets go of the store and drains the queued work while the scheduler and the
    // temporary directory still exist. The home override goes last, so that it does not outlive
    // that directory.
    store.reset();
    scheduler.runUntilIdle();
    outside::xdg::setHomeOverrideForTesting(std::nullopt);
}
