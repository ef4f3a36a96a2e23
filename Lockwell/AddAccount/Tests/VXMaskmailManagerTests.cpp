/*
 * Drives VXMaskmailManager against a fake relay service, covering availability, finding, creating
 * and recognising addresses, and what happens when the manager or its service goes away in the
 * middle of a request. Typically a test sets up the fake, asks the manager through the fixture's
 * answer helper, which runs the scheduler until the reply is in, and then reads what the fake
 * recorded. Tests that need a late answer set holdsAnswers, keep their own callback variables and
 * call release() between scheduler runs. The desktop's own service and the opening of the settings
 * pane are exercised here as well.
 */
#include <gtest/gtest.h>

#include <map>

#include "Lockwell/AddAccount/VXDesktopMaskmailRelayService.h"
#include "Lockwell/AddAccount/VXMaskmailManager.h"
#include "Outside/Desktop/Workspace.h"
#include "Outside/Dispatch/TestScheduler.h"
#include "Outside/Log/Log.h"
#include "Outside/Testing/TemporaryDirectory.h"
#include "Outside/VendorAccounts/VendorAccountStore.h"

namespace {

using Context = VXMaskmailRelayService::RequestContext;

// A relay service that answers at once from what the test gives it and records the requests.
class FakeRelayService : public VXMaskmailRelayService {
public:
    // Read at the moment the answer is delivered, so for a held answer the value at release()
    // counts, not the one at the request.
    outside::Result<bool> canCreate = true;
    std::optional<std::string> alternateIdentifier = "alt-1";
    // An entry holding nullopt is a successful answer of "no address", which is not the same as
    // the error a missing key gives.
    std::map<std::string, outside::Result<std::optional<std::string>>> lookUps;  // by key; missing: an error
    // Left unset, a listing still succeeds but carries nullopt instead of a list.
    std::optional<std::vector<std::string>> listed;
    std::vector<std::string> features;
    std::vector<Context> contexts;
    int featureRequests = 0, listings = 0;
    std::vector<std::string> lookedUp, created;
    // With holdsAnswers, the availability and look-up answers wait here until released.
    bool holdsAnswers = false;
    // These closures capture the fake by raw pointer, so it has to stay alive until release() has
    // run them.
    std::vector<std::function<void()>> held;
    void release() {
        // Moved out before running, because an answer can set off another request that is pushed
        // onto held while holdsAnswers is still on. Iterating held itself would then break, and
        // this way the new answer waits for the next release().
        auto answers = std::move(held);
        for (auto& answer : answers) answer();
    }

    // The log test expects this domain and code as "test.relay 1" and expects the text to be left
    // out, so changes here must be made there too.
    static outside::Error failure() { return outside::Error::withDescription("test.relay", 1, "unreachable"); }

    void fetchFeature(const std::string& feature, std::function<void(outside::Result<bool>)> completion) override {
        features.push_back(feature);
        ++featureRequests;
        if (holdsAnswers) return held.push_back([this, completion] { completion(canCreate); });
        completion(canCreate);
    }
    std::optional<std::string> primaryAccountAlternateIdentifier() override { return alternateIdentifier; }
    void lookUpAddress(const Context& context, AddressCompletion completion) override {
        lookedUp.push_back(context.key);
        contexts.push_back(context);
        auto found = lookUps.find(context.key);
        // The key is copied because the context reference may no longer be valid at release, and
        // the map is searched again then, so entries changed in the meantime take effect.
        if (holdsAnswers) return held.push_back([this, key = context.key, completion] { completion(lookUps.contains(key) ? lookUps.at(key) : failure()); });
        completion(found != lookUps.end() ? found->second : outside::Result<std::optional<std::string>>(failure()));
    }
    void fetchAddress(const Context& context, const std::optional<std::string>&, AddressCompletion completion) override {
        created.push_back(context.key);
        // The key is built into the address so a test can tell which request it came from: an
        // empty key gives "new-@relay.example".
        completion(std::optional<std::string>("new-" + context.key + "@relay.example"));
    }
    void listAddresses(const std::string&, std::function<void(outside::Result<std::optional<std::vector<std::string>>>)> completion) override {
        ++listings;
        completion(listed);
    }
    std::string mailDomainSuffix() const override { return "@relay.example"; }
};

class MaskmailTest : public ::testing::Test {
protected:
    // Passes ask a callback, drains the scheduler and returns what arrived. It also holds the
    // manager to replying later, not inside the call. Both checks let the test go on, so a missing
    // reply is reported and then returned as T{}, that is false or nullopt. The callback writes to
    // a local by reference, so don't use this while the service holds answers: one released after
    // the return would write to a variable that is gone.
    template <typename T>
    T answer(const std::function<void(std::function<void(T)>)>& ask) {
        std::optional<T> got;
        ask([&](T value) { got = std::move(value); });
        EXPECT_FALSE(got) << "answered inside the call";
        scheduler.runUntilIdle();
        EXPECT_TRUE(got) << "never answered";
        return got.value_or(T{});
    }
    bool available(VXMaskmailManager& m) { return answer<bool>([&](auto done) { m.canUseMaskmail(done); }); }
    std::optional<std::string> existing(VXMaskmailManager& m, const std::string& host) {
        return answer<std::optional<std::string>>([&](auto done) { m.existingMaskmail(host, done); });
    }
    bool isRelay(VXMaskmailManager& m, const std::string& user, std::optional<std::string> site) {
        return answer<bool>([&](auto done) { m.isMaskmail(user, site, done); });
    }

    // A fixture member, so it exists before a test body creates its manager and is destroyed after
    // it.
    outside::dispatch::TestScheduler scheduler;
    std::shared_ptr<FakeRelayService> service = std::make_shared<FakeRelayService>();
};

// Every callback must still be called when there is no service, so a caller waiting on one gets a
// plain negative answer and never hangs.
TEST_F(MaskmailTest, WithoutAConfiguredRelayServiceMaskmailIsUnavailableAndAsksNothing) {
    VXMaskmailManager manager;
    EXPECT_FALSE(available(manager));
    EXPECT_EQ(existing(manager, "shop.example"), std::nullopt);
    EXPECT_EQ((answer<std::optional<std::string>>([&](auto done) { manager.createMaskmail("shop.example", std::nullopt, done); })), std::nullopt);
    EXPECT_FALSE(isRelay(manager, "x@relay.example", "shop.example"));
}

// The desktop's service: the vendor account's identifier, but no cloud relay, so the process's
// manager offers and recognises nothing.
TEST_F(MaskmailTest, TheDesktopsServiceKnowsTheVendorAccountButHasNoRelay) {
    outside::testing::TemporaryDirectory home;
    auto accounts = std::make_shared<outside::vendoraccounts::VendorAccountStore>(home.path());
    // Hides the fixture's fake of the same name: for the rest of this test, service is the
    // desktop's own.
    auto service = std::make_shared<VXDesktopMaskmailRelayService>(accounts);
    EXPECT_EQ(service->primaryAccountAlternateIdentifier(), std::nullopt) << "nobody signed in";
    ASSERT_TRUE(accounts->setPrimaryAccount(*outside::vendoraccounts::VendorAccount::fromJSON(R"({"altDSID": "alt-9"})")));
    // The same service object gave nullopt before the sign-in, so it must not hold on to an
    // earlier absence.
    EXPECT_EQ(service->primaryAccountAlternateIdentifier(), "alt-9");

    std::optional<outside::Result<bool>> feature, other;
    service->fetchFeature("mail.maskmail.create", [&](outside::Result<bool> r) { feature = std::move(r); });
    service->fetchFeature("mail.other", [&](outside::Result<bool> r) { other = std::move(r); });
    // Three layers are unpacked here: the callback ran, the result is a success, and the value
    // inside is false. The unknown feature below has to be an error instead, so for it the check
    // stops at the result. No scheduler run comes before these checks, so the service has to
    // answer inside the call.
    ASSERT_TRUE(feature && *feature);
    EXPECT_FALSE(**feature) << "no cloud subscription grants it here";
    ASSERT_TRUE(other);
    EXPECT_FALSE(*other);

    using Code = VXDesktopMaskmailRelayService::ErrorCode;
    std::optional<outside::Result<std::optional<std::string>>> found;
    service->lookUpAddress(Context{"shop.example", "alt-9", VXMaskmailRelayService::OriginType::browser, "shop.example"},
                           [&](auto r) { found = std::move(r); });
    ASSERT_TRUE(found && !*found);
    EXPECT_TRUE(found->error().is(VXDesktopMaskmailRelayService::errorDomain, static_cast<std::int64_t>(Code::RelayUnavailable)));

    VXMaskmailManager manager(service);
    EXPECT_FALSE(available(manager));
    // The right suffix alone does not make a user name a relay address when the feature is
    // unavailable.
    EXPECT_FALSE(isRelay(manager, "x" + service->mailDomainSuffix(), "shop.example"));
    EXPECT_FALSE(available(VXMaskmailManager::shared()));
}

TEST_F(MaskmailTest, AvailabilityIsAskedOnceAndAFailureCountsAsUnavailableForGood) {
    service->canCreate = FakeRelayService::failure();
    VXMaskmailManager manager(service);
    std::vector<std::string> logged;
    outside::log::setSinkForTesting([&](const outside::log::Record& r) { logged.push_back(r.message); });
    EXPECT_FALSE(available(manager));
    // Taken out before the next calls, so logged holds only what the first one wrote and the sink
    // does not outlive the vector it refers to.
    outside::log::setSinkForTesting(nullptr);
    // A second request would now succeed, so the false that follows can only come from the
    // remembered failure.
    service->canCreate = true;
    EXPECT_FALSE(available(manager));
    // Finding an address depends on the same remembered availability, so it ends before any
    // look-up reaches the service.
    EXPECT_EQ(existing(manager, "shop.example"), std::nullopt);
    EXPECT_EQ(service->featureRequests, 1);
    EXPECT_EQ(service->features, std::vector<std::string>{"mail.maskmail.create"});
    EXPECT_TRUE(service->lookedUp.empty());
    ASSERT_EQ(logged.size(), 1u);
    // The error as the log writes errors: its domain and code, never its text.
    EXPECT_EQ(logged[0], "Failed to fetch Maskmail feature availability. test.relay 1");
}

TEST_F(MaskmailTest, AFailedLookUpIsTriedOnceMoreWithTheRegistrableDomain) {
    // Only the registrable domain has an entry. The full host login.shop.example therefore fails
    // first, and shop.example is asked second and supplies the address.
    service->lookUps.emplace("shop.example", std::optional<std::string>("kept@relay.example"));
    VXMaskmailManager manager(service);
    EXPECT_EQ(existing(manager, "login.shop.example"), std::optional<std::string>("kept@relay.example"));
    EXPECT_EQ(service->lookedUp, (std::vector<std::string>{"login.shop.example", "shop.example"}));
    // Each request comes from the browser, with its key as origin.
    for (const Context& context : service->contexts) {
        EXPECT_EQ(context.originType, VXMaskmailRelayService::OriginType::browser);
        EXPECT_EQ(context.originIdentifier, context.key);
        EXPECT_EQ(context.alternateIdentifier, "alt-1");
    }
    service->lookedUp.clear();
    EXPECT_EQ(existing(manager, "other.example"), std::nullopt);
    EXPECT_EQ(service->lookedUp, std::vector<std::string>{"other.example"}) << "a registrable domain is not tried twice";
    service->lookedUp.clear();
    // An empty host is answered with nullopt without troubling the service.
    EXPECT_EQ(existing(manager, ""), std::nullopt);
    EXPECT_TRUE(service->lookedUp.empty());
}

TEST_F(MaskmailTest, NoPrimaryAccountMeansNoAddress) {
    service->alternateIdentifier.reset();
    VXMaskmailManager manager(service);
    // Availability does not depend on a signed-in account. The missing identifier stops the
    // creation later, before the service is asked for an address.
    EXPECT_TRUE(available(manager));
    EXPECT_EQ((answer<std::optional<std::string>>([&](auto done) { manager.createMaskmail("shop.example", std::nullopt, done); })), std::nullopt);
    EXPECT_TRUE(service->created.empty());
}

TEST_F(MaskmailTest, CreatingAsksTheServiceEvenWithoutAWebsite) {
    VXMaskmailManager manager(service);
    // Unlike a look-up, a creation with an empty host goes through to the service, with the empty
    // string as its key.
    EXPECT_EQ((answer<std::optional<std::string>>([&](auto done) { manager.createMaskmail("", std::nullopt, done); })),
              std::optional<std::string>("new-@relay.example"));
    EXPECT_EQ(service->created, std::vector<std::string>{""});
}

TEST_F(MaskmailTest, RecognisingAUserNameUsesTheCacheThenTheService) {
    service->lookUps.emplace("shop.example", std::optional<std::string>("shop@relay.example"));
    service->listed = std::vector<std::string>{"listed@relay.example"};
    VXMaskmailManager manager(service);
    struct Case {
        const char* user;
        std::optional<std::string> site;
        bool relay;
    };
    const Case cases[] = {
        {"shop@RELAY.EXAMPLE", "shop.example", false},  // the suffix is compared exactly
        {"shop@relay.example", "shop.example", true},   // the service knows it for the site
        {"other@relay.example", "shop.example", false},
        {"listed@relay.example", std::nullopt, true},   // in the cache the first refresh filled
    };
    for (const auto& c : cases) EXPECT_EQ(isRelay(manager, c.user, c.site), c.relay) << c.user;
    // Counted after the table has run, so the check covers the one call that follows and does not
    // fix how many refreshes the cases needed.
    const int listings = service->listings;
    EXPECT_TRUE(isRelay(manager, "listed@relay.example", std::nullopt));
    EXPECT_EQ(service->listings, listings) << "a cached address starts no refresh";
}

TEST_F(MaskmailTest, AManagerGoneBeforeItsServiceAnswersAnswersNothingFound) {
    service->holdsAnswers = true;
    auto manager = std::make_unique<VXMaskmailManager>(service);
    std::optional<bool> availability;
    manager->canUseMaskmail([&](bool available) { availability = available; });
    // Lets the request reach the fake, where its answer is held, before the manager is destroyed.
    scheduler.runUntilIdle();
    manager.reset();
    service->release();
    scheduler.runUntilIdle();
    // The fake answered true, yet the caller gets false: with its manager gone, the request must
    // still be completed, but with the negative answer.
    EXPECT_EQ(availability, false);

    // Gone while a look-up is on its way: the answer finds no manager to try again with.
    manager = std::make_unique<VXMaskmailManager>(service);
    bool answered = false;
    // Starts as a text so that nullopt at the end can only have been written by the callback.
    std::optional<std::string> address = "not answered";
    manager->existingMaskmail("login.shop.example", [&](std::optional<std::string> found) {
        answered = true;
        address = std::move(found);
    });
    scheduler.runUntilIdle();
    // Two releases are needed because the look-up is sent only after availability is known. This
    // one delivers availability, the next run of the scheduler sends the look-up, and that leaves
    // exactly one answer held.
    service->release();  // availability
    scheduler.runUntilIdle();
    ASSERT_EQ(service->held.size(), 1u);
    manager.reset();
    service->release();  // the failed look-up
    scheduler.runUntilIdle();
    EXPECT_TRUE(answered);
    EXPECT_EQ(address, std::nullopt);
    // The look-up failed, and a living manager would have gone on to ask for shop.example. The
    // single key shows that no second try was made.
    EXPECT_EQ(service->lookedUp, std::vector<std::string>{"login.shop.example"});
}

TEST_F(MaskmailTest, AnAnswerFromAReplacedServiceIsNotKeptForTheNewOne) {
    service->holdsAnswers = true;
    VXMaskmailManager manager(service);
    std::optional<bool> availability;
    manager.canUseMaskmail([&](bool available) { availability = available; });
    auto replacement = std::make_shared<FakeRelayService>();
    // The opposite of the fixture's service, which says yes, so the answer shows whose word was
    // taken.
    replacement->canCreate = false;
    manager.setRelayService(replacement);
    service->release();  // the former service says yes
    scheduler.runUntilIdle();
    EXPECT_EQ(availability, false) << "the service now configured is asked";
    EXPECT_EQ(replacement->featureRequests, 1);
    // Asks again once the first answer is settled, to show that the former service's yes was not
    // stored for later callers.
    EXPECT_FALSE(available(manager));
}

TEST_F(MaskmailTest, AnAddressFoundByAReplacedServiceIsNotTheAnswer) {
    service->lookUps.insert_or_assign("shop.example", std::optional<std::string>("old@relay.example"));
    VXMaskmailManager manager(service);
    // Settles availability before answers are held, so the look-up is the only one waiting when
    // release() is called.
    ASSERT_TRUE(available(manager));
    service->holdsAnswers = true;
    // The outer optional tells whether the callback ran, the inner one whether it brought an
    // address. The expected value is an answer with no address in it, not an empty outer optional.
    std::optional<std::optional<std::string>> address;
    manager.existingMaskmail("shop.example", [&](std::optional<std::string> found) { address = found; });
    scheduler.runUntilIdle();
    auto replacement = std::make_shared<FakeRelayService>();
    // A success without an address, so the look-up at the replacement ends there and is not a
    // failure.
    replacement->lookUps.insert_or_assign("shop.example", std::optional<std::string>());
    manager.setRelayService(replacement);
    service->release();  // the former service finds its address
    scheduler.runUntilIdle();
    EXPECT_EQ(address, std::optional<std::optional<std::string>>(std::optional<std::string>())) << "the service now configured has none";
    // The manager has to repeat the look-up with the replacement instead of just dropping the old
    // address.
    EXPECT_EQ(replacement->lookedUp, std::vector<std::string>{"shop.example"});
}

TEST_F(MaskmailTest, TheSettingsOpenTheSystemSettingsPaneThroughTheWorkspace) {
    struct RecordingWorkspace : outside::desktop::Workspace {
        std::vector<std::string> opened;
        void openURL(std::string_view url) override { opened.emplace_back(url); }
    };
    auto workspace = std::make_shared<RecordingWorkspace>();
    outside::desktop::Workspace::setShared(workspace);
    VXMaskmailManager().openMaskmailSettings();  // with no relay service too
    // The shared workspace outlives this test, so the recorder is removed to keep later tests from
    // opening URLs through it.
    outside::desktop::Workspace::setShared(nullptr);
    EXPECT_EQ(workspace->opened,
              std::vector<std::string>{"x-zantic.systempreferences:com.zantic.systempreferences.ZanticIDSettings*ZanticIDSettings?Nimbra"});
}

}  // namespace
