// The website name provider: where a name comes from (the built-in names, the remembered
// ones, a fetch of the site's page), one fetch per domain, failures answered with nothing,
// the one provider of the process, and how a page's metadata becomes a name.
#include <gtest/gtest.h>

#include <cstdlib>
#include <future>

#include "Keystile/PasswordManagerSupport/HZPanemoorLibrary.h"
#include "Outside/Base/RuntimeClasses.h"
#include "Outside/Marrowin/Support/KRTSiteMetadataClasses.h"
#include "Keystile/PasswordManagerSupport/HZWebsiteNameProviding.h"
#include "Keystile/PasswordManagerSupport/_HZWebsiteNameProvider.h"
#include "Outside/Base/NotificationCenter.h"
#include "Outside/Dispatch/TestScheduler.h"
#include "Outside/SQLite/KRTSQLiteDatabase.h"
#include "Outside/SQLite/KRTSQLiteExecute.h"
#include "Outside/Testing/LoopbackHTTPServer.h"
#include "Outside/Testing/ScopedTimeZone.h"
#include "Outside/Testing/TemporaryDirectory.h"
#include "Outside/WebEngine/LinkMetadata.h"
#include "Outside/Marrowin/Support/KRTPrivacyProxyAvailabilityManagerClass.h"

namespace {

using outside::testing::LoopbackHTTPServer;

// The two announcements are recorded apart: one says that all names may have changed and is
// counted, the other lists domains, which are collected over the whole test. A test can so tell a
// full load from a single fetched name.
struct Consumer : KRTSavedAccountStoreWebsiteNameConsumer {
    int allChanged = 0;
    std::vector<std::string> changedDomains;
    void knownWebsiteNamesDidChange() override { ++allChanged; }
    void knownWebsiteNamesDidChangeOnDomains(const std::vector<std::string>& domains) override {
        changedDomains.insert(changedDomains.end(), domains.begin(), domains.end());
    }
    bool heard(const std::string& domain) const { return std::count(changedDomains.begin(), changedDomains.end(), domain) > 0; }
};

// Only the head varies, since the names under test come from its meta tags and title.
LoopbackHTTPServer::Response page(std::string head) {
    return {200, {{"Content-Type", "text/html"}}, "<html><head>" + head + "</head><body>hello</body></html>"};
}

// A privacy proxy availability manager as the provider sees it through its class.
struct PrivacyProxy {
    // Shared by all tests in the process and set back to true by make(). A test that wants the
    // proxy to refuse must therefore change it after making its provider.
    static inline std::atomic<bool> shouldFetch{true};
    // Only the address of this object matters. It stands for the shared manager and is also passed
    // as the sender when a test posts the change notification.
    static inline const int manager = 0;
    static constexpr const char* changeNotification = "ExamplePrivacyProxyChange";
    // The shared pointer gets a deleter that does nothing, because the manager is a static object
    // and must not be deleted when the last copy goes.
    static inline const KRTPrivacyProxyAvailabilityManagerClass managerClass{
        [] { return std::shared_ptr<const void>(&manager, [](const void*) {}); }, [](const void*) { return shouldFetch.load(); },
        // The provider asks the shared manager only.
        nullptr, nullptr};
};

class WebsiteNameProviderTest : public ::testing::Test {
protected:
    // The built-in names hold a single row, shop.example as "Shop", so any other name a test sees
    // came from the remembered names or a page. The database is closed again before a provider
    // opens the file.
    void SetUp() override {
        auto database = KRTSQLiteDatabase::open(directory_ / "names.sqlite");
        ASSERT_TRUE(database);
        ASSERT_EQ(KRTSQLiteDatabaseExecuteWithParameterArray(*database, "CREATE TABLE websiteNames (domain TEXT, name TEXT)", {}), 101);
        ASSERT_EQ(KRTSQLiteDatabaseExecuteWithParameterArray(*database, "INSERT INTO websiteNames VALUES (?, ?)", {"shop.example", "Shop"}), 101);
        (*database)->close();
    }

    // The fetch settings belong to the class, not to the provider, so they are in place before the
    // provider is made. The short default timeout lets a page that never answers fail quickly; a
    // test that needs a fetch to stay open passes a longer one.
    std::shared_ptr<_HZWebsiteNameProvider> make(std::chrono::milliseconds fetchTimeout = std::chrono::milliseconds(300)) {
        _HZWebsiteNameProvider::Configuration configuration;
        configuration.builtInDatabaseURL = directory_ / "names.sqlite";
        configuration.metadataDirectory = directory_ / "remembered";
        configuration.processMayFetchNames = true;
        configuration.availabilityManagerClass = &PrivacyProxy::managerClass;
        configuration.privacyProxyChangeNotification = PrivacyProxy::changeNotification;
        PrivacyProxy::shouldFetch = true;
        _HZWebsiteNameProvider::FetchSettings settings;
        // Each domain becomes a path on the local server, for example new.example is asked for as
        // "/new.example". The function holds a pointer to the fixture, so it must not stay in the
        // class's settings after the test; TearDown replaces it.
        settings.pageURLForDomain = [this](const std::string& domain) { return server_.url("/" + domain); };
        settings.fetchTimeout = fetchTimeout;
        settings.linkMetadataRequiresPrivacyProxy = requiresPrivacyProxy_;
        _HZWebsiteNameProvider::setFetchSettings(std::move(settings));
        return _HZWebsiteNameProvider::make(std::move(configuration));
    }
    // Whether the stand-in link metadata service can require the privacy proxy.
    bool requiresPrivacyProxy_ = true;
    // The class's fetch settings point at this test's server only while it runs.
    void TearDown() override { _HZWebsiteNameProvider::setFetchSettings({}); }

    // Setting the consumer with a completion also has the gate evaluated. Waiting for the
    // completion means a fetch may start as soon as this returns, and it also keeps the callback
    // from using the local flag after it is gone.
    std::shared_ptr<_HZWebsiteNameProvider> makeWithConsumer(std::chrono::milliseconds fetchTimeout = std::chrono::milliseconds(300)) {
        auto provider = make(fetchTimeout);
        bool set = false;
        provider->setWebsiteNameConsumer(consumer_, [&] { set = true; });
        scheduler_.runUntilIdle();
        EXPECT_TRUE(set);
        return provider;
    }

    // The local server answers in real time, so running the scheduler until idle is not enough to
    // see a fetch end. The 20 seconds are a limit and not a delay: the wait ends as soon as the
    // condition holds.
    bool waitFor(const std::function<bool()>& done) { return scheduler_.runUntilRealtime(done, std::chrono::seconds(20)); }
    // This is a separate store object over the directory the provider is configured with, so
    // entries pass between the two through what is saved there.
    std::shared_ptr<KRTPasswordManagerWebsiteMetadataStore> rememberedStore() {
        return std::make_shared<KRTPasswordManagerWebsiteMetadataStore>(directory_ / "remembered");
    }
    // Saves a remembered name as an earlier fetch would have.
    bool remember(KRTPasswordManagerWebsiteMetadataStore& store, const std::string& domain, const std::string& name) {
        // The entry goes in without an explicit date. Tests about the age of a name build their
        // entries with a date instead of using this helper.
        KRTPasswordManagerWebsiteMetadataEntry entry;
        entry.updateWebsiteName(name);
        bool saved = false;
        store.saveMetadataEntry(entry, domain, [&](bool ok) { saved = ok; });
        // False means that the save reported failure or did not answer within the limit, so
        // callers assert on it before relying on the entry.
        return waitFor([&] { return saved; });
    }

    // Whether the test's server was asked for the page of `domain`.
    bool wasFetched(const std::string& domain) {
        // The list is held in a local so that begin and end belong to the same container.
        const auto requests = server_.requests();
        return std::any_of(requests.begin(), requests.end(), [&](const auto& request) { return request.target == "/" + domain; });
    }

    // Members are destroyed in reverse order, so the server goes first, then the directory, and
    // the scheduler last.
    outside::dispatch::TestScheduler scheduler_;
    outside::testing::TemporaryDirectory directory_;
    LoopbackHTTPServer server_;
    std::shared_ptr<Consumer> consumer_ = std::make_shared<Consumer>();
};

TEST_F(WebsiteNameProviderTest, AnswersBuiltInAndRememberedNamesWithoutFetching) {
    ASSERT_TRUE(remember(*rememberedStore(), "kept.example", "Kept Name"));
    auto provider = makeWithConsumer();
    EXPECT_EQ(provider->knownWebsiteNameForDomain("shop.example"), "Shop");
    EXPECT_EQ(provider->knownWebsiteNameForDomain("Shop.example"), std::nullopt) << "the domain is used as given";
    EXPECT_EQ(provider->knownWebsiteNameForDomain(""), std::nullopt);

    // The first lookup misses and sets off the load from the store; the polling lookups after it
    // find the name once it has arrived. A caller must not take the first nullopt to mean that no
    // name is known.
    EXPECT_EQ(provider->knownWebsiteNameForDomain("kept.example"), std::nullopt) << "the store answers later";
    ASSERT_TRUE(waitFor([&] { return provider->knownWebsiteNameForDomain("kept.example").has_value(); }));
    EXPECT_EQ(provider->knownWebsiteNameForDomain("kept.example"), "Kept Name");
    // Pending work runs before the requests are read, so that a fetch wrongly queued for the kept
    // name has a chance to show.
    scheduler_.runUntilIdle();
    // "Shop.example" was never named, so its page may be fetched meanwhile; the kept name never is.
    for (const auto& request : server_.requests())
        EXPECT_NE(request.target, "/kept.example") << "a name refreshed within the week is not fetched again";

    // Prewarm loads every remembered name and says so.
    auto fresh = makeWithConsumer();
    // Both providers share one consumer. A count of exactly 1 therefore also shows that the first
    // provider's single lookups did not announce a change of all names.
    fresh->prewarm();
    ASSERT_TRUE(waitFor([&] { return consumer_->allChanged == 1; }));
    EXPECT_EQ(fresh->knownWebsiteNameForDomain("kept.example"), "Kept Name");
}

TEST_F(WebsiteNameProviderTest, TheDebugFetchNamesTheUnknownDomainsEvenWhileTheGateIsClosed) {
    ASSERT_TRUE(remember(*rememberedStore(), "kept.example", "Kept Name"));
    // Both pages name their site, so a domain missing from the answer could not be blamed on a
    // page without a name.
    server_.setResponse("/new.example", page("<meta property=\"og:site_name\" content=\"New Shop\">"));
    server_.setResponse("/other.example", page("<meta property=\"og:site_name\" content=\"Other Shop\">"));
    auto provider = make();  // no consumer: the gate keeps ordinary fetches waiting
    provider->test_waitUntilBuiltInWebsiteNamesAreLoaded();
    // There are two layers of optional: the outer one tells whether the callback has run, the
    // inner one is its answer. With a single layer, an answer of nothing would look like no answer
    // yet.
    std::optional<std::optional<std::map<std::string, std::string>>> names;
    provider->debug_fetchWebsiteNamesForDomains({"new.example", "other.example", "kept.example"}, [&](auto found) { names = found; });
    ASSERT_TRUE(waitFor([&] { return names.has_value(); }));
    ASSERT_TRUE(*names);
    // The answer joins the newly fetched names with those already remembered. The built-in name of
    // shop.example is not part of it.
    EXPECT_EQ(**names, (std::map<std::string, std::string>{{"kept.example", "Kept Name"}, {"new.example", "New Shop"}, {"other.example", "Other Shop"}}));
    for (const auto& request : server_.requests()) EXPECT_NE(request.target, "/kept.example") << "a remembered domain is not fetched";

    std::optional<std::optional<std::map<std::string, std::string>>> again;
    // With no domains given, the callback still runs and gets the complete remembered set,
    // including the two names that were just fetched.
    provider->debug_fetchWebsiteNamesForDomains({}, [&](auto found) { again = found; });
    ASSERT_TRUE(waitFor([&] { return again.has_value(); }));
    EXPECT_EQ(*again, *names) << "nothing to fetch: the remembered names at once";
}

TEST_F(WebsiteNameProviderTest, TheLibraryShipsItsBuiltInNames) {
    // The location is optional, so it is asserted before it is used. The file's existence is
    // checked on its own, to tell a missing file from a missing name.
    const auto shipped = _HZWebsiteNameProvider::builtInDatabaseURL();
    ASSERT_TRUE(shipped);
    ASSERT_TRUE(std::filesystem::exists(*shipped)) << shipped->string();
    _HZWebsiteNameProvider::Configuration configuration;
    configuration.builtInDatabaseURL = *shipped;
    configuration.metadataDirectory = directory_ / "remembered";
    auto provider = _HZWebsiteNameProvider::make(std::move(configuration));
    scheduler_.runUntilIdle();  // the database's handle is made on its queue
    EXPECT_EQ(provider->knownWebsiteNameForDomain("paperlane.example"), "Paperlane");
    EXPECT_EQ(provider->knownWebsiteNameForDomain("bank-of-fields.example"), "Bank of Fields");
    scheduler_.runUntilIdle();
}

TEST_F(WebsiteNameProviderTest, TheDebugViewsReadTheBuiltInNamesAndForgetTheRememberedOnes) {
    auto provider = makeWithConsumer();
    std::optional<std::optional<std::string>> builtIn;
    provider->debug_websiteNameFromBuiltInDatabaseForDomain("shop.example", [&](std::optional<std::string> name) { builtIn = name; });
    // Nothing is run between the call and this check, so the answer has to be given before the
    // call returns.
    EXPECT_EQ(builtIn, std::optional<std::optional<std::string>>("Shop"));

    auto store = rememberedStore();
    ASSERT_TRUE(remember(*store, "kept.example", "Kept Name"));
    provider->debug_deleteAllPersistedData();
    // The deletion may still be under way when the store is asked. A count other than zero is
    // thrown away, which makes the next poll ask again: 1 clears the value, 0 ends the wait.
    std::optional<std::size_t> remaining;
    ASSERT_TRUE(waitFor([&] {
        if (!remaining) store->allMetadataWithCompletionHandler([&](auto entries) { remaining = entries.size(); });
        if (remaining && *remaining != 0) remaining.reset();
        return remaining.has_value();
    }));
}

TEST_F(WebsiteNameProviderTest, WithoutItsBuiltInNamesTheProviderGoesOnWithTheRememberedOnes) {
    // The configuration still points at the file that SetUp wrote, so the provider meets a path
    // that no longer opens. The page uses a different name, "Fetched Shop" and not "Shop", to show
    // which source answered.
    std::filesystem::remove(directory_ / "names.sqlite");
    server_.setResponse("/shop.example", page("<meta property=\"og:site_name\" content=\"Fetched Shop\">"));
    auto provider = makeWithConsumer();
    EXPECT_EQ(provider->knownWebsiteNameForDomain("shop.example"), std::nullopt) << "the open fails and is tried again later";
    ASSERT_TRUE(waitFor([&] { return consumer_->heard("shop.example"); }));
    EXPECT_EQ(provider->knownWebsiteNameForDomain("shop.example"), "Fetched Shop");

    // Made again, with no database at all: the remembered name answers.
    auto plain = _HZWebsiteNameProvider::make({.metadataDirectory = directory_ / "remembered", .processMayFetchNames = false});
    // The result is ignored on purpose: this lookup only sets off the load of the remembered
    // entry.
    plain->knownWebsiteNameForDomain("shop.example");
    ASSERT_TRUE(waitFor([&] { return plain->knownWebsiteNameForDomain("shop.example").has_value(); }));
    EXPECT_EQ(plain->knownWebsiteNameForDomain("shop.example"), "Fetched Shop");
    // One request in total means that the second provider took the name from the store and not
    // from the page.
    EXPECT_EQ(server_.requests().size(), 1u);
}

TEST_F(WebsiteNameProviderTest, FetchesAMissingNameOnceRemembersItAndAnnouncesIt) {
    // The escaped bytes are the trade mark sign in UTF-8. It must be trimmed off, so "New Shop" is
    // expected, and the title must lose to the site name.
    server_.setResponse("/new.example", page("<meta property=\"og:site_name\" content=\"New Shop \xE2\x84\xA2\"><title>ignored</title>"));
    auto provider = make();
    EXPECT_EQ(provider->knownWebsiteNameForDomain("new.example"), std::nullopt);
    // The second lookup comes while the first one's fetch is still waiting. It must join that
    // fetch; a second one would show up later as a second request.
    EXPECT_EQ(provider->knownWebsiteNameForDomain("new.example"), std::nullopt);
    scheduler_.runUntilIdle();
    EXPECT_TRUE(provider->isFetchingQueueSuspended()) << "no fetch runs before a consumer is set";
    EXPECT_TRUE(server_.requests().empty());

    // Setting the consumer opens the gate, and the fetch queued before it now runs. Lookups made
    // too early are so delayed and not lost.
    provider->setWebsiteNameConsumer(consumer_, nullptr);
    ASSERT_TRUE(waitFor([&] { return consumer_->heard("new.example"); }));
    EXPECT_EQ(provider->knownWebsiteNameForDomain("new.example"), "New Shop") << "remembered before the announcement";
    // With the name already remembered, repeated lookups must neither fetch nor announce again.
    for (int i = 0; i < 3; ++i) provider->knownWebsiteNameForDomain("new.example");
    scheduler_.runUntilIdle();
    EXPECT_EQ(server_.requests().size(), 1u) << "two lookups and later ones fetch once";
    EXPECT_EQ(std::count(consumer_->changedDomains.begin(), consumer_->changedDomains.end(), "new.example"), 1);

    // Kept for the next provider, which does not fetch it again.
    auto next = makeWithConsumer();
    // A new provider has nothing loaded yet, so it needs the same lookup and wait as for any
    // remembered name, but no request.
    next->knownWebsiteNameForDomain("new.example");
    ASSERT_TRUE(waitFor([&] { return next->knownWebsiteNameForDomain("new.example").has_value(); }));
    EXPECT_EQ(next->knownWebsiteNameForDomain("new.example"), "New Shop");
    EXPECT_EQ(server_.requests().size(), 1u);
}

// Without a link metadata service that can require the privacy proxy (this desktop's), a fetch
// ends at once with nothing and never reaches the site; the absence is remembered and announced.
TEST_F(WebsiteNameProviderTest, WithoutThePrivacyProxyAFetchFailsClosed) {
    server_.setResponse("/new.example", page("<meta property=\"og:site_name\" content=\"New Shop\">"));
    // Must come before makeWithConsumer(), which copies it into the fetch settings.
    requiresPrivacyProxy_ = false;
    auto provider = makeWithConsumer();
    EXPECT_EQ(provider->knownWebsiteNameForDomain("new.example"), std::nullopt);
    // The announcement comes even though no name was found. It is the sign that the fetch has
    // ended, so the empty request list below is not just a matter of looking too early.
    ASSERT_TRUE(waitFor([&] { return consumer_->heard("new.example"); }));
    EXPECT_TRUE(server_.requests().empty()) << "the site was asked directly";
    EXPECT_EQ(provider->knownWebsiteNameForDomain("new.example"), std::nullopt);
}

TEST_F(WebsiteNameProviderTest, FailedAndHungFetchesAreAnsweredWithNothingAndRemembered) {
    LoopbackHTTPServer::Response hang;
    hang.hang = true;
    server_.setResponse("/hang.example", hang);  // every other page is a 404
    auto provider = makeWithConsumer();
    // Three ways to end without a name: a page that never answers, one that is not found, and an
    // address that is not fetched at all. All three look the same to the first lookup.
    for (const char* domain : {"hang.example", "gone.example", "10.0.0.1"}) EXPECT_EQ(provider->knownWebsiteNameForDomain(domain), std::nullopt);
    ASSERT_TRUE(waitFor([&] { return consumer_->heard("hang.example") && consumer_->heard("gone.example"); }))
        << "a page that never answers meets the fetch's deadline";
    // Checked only after the other two were announced, so the address had the same time to be
    // fetched.
    EXPECT_FALSE(consumer_->heard("10.0.0.1")) << "an IP address is never fetched";
    for (const char* domain : {"hang.example", "gone.example"}) EXPECT_EQ(provider->knownWebsiteNameForDomain(domain), std::nullopt);

    // A store of its own reads the entries back from the directory. Two entries are expected for
    // three lookups, because the IP address leaves none.
    auto store = std::make_shared<KRTPasswordManagerWebsiteMetadataStore>(directory_ / "remembered");
    std::map<std::string, KRTPasswordManagerWebsiteMetadataStore::EntryPtr> entries;
    bool loaded = false;
    store->allMetadataWithCompletionHandler([&](auto all) { entries = std::move(all); loaded = true; });
    ASSERT_TRUE(waitFor([&] { return loaded && entries.size() == 2; }));
    for (const auto& [domain, entry] : entries) {
        EXPECT_EQ(entry->websiteName(), std::nullopt) << domain;
        // An entry with a date but no name is how a fruitless fetch is remembered. Without the
        // date, nothing would tell a later lookup how long to wait.
        EXPECT_TRUE(entry->websiteNameDateLastRefreshed()) << domain << ": the next attempt waits a week";
    }
}

// A remembered name is refreshed once it is more than a week old in the user's calendar: the
// week that holds the change to summer time is an hour short of 7 x 86,400 seconds.
TEST_F(WebsiteNameProviderTest, ARememberedNameIsRefreshedAfterAWeekOfTheCalendar) {
    // The zone is set before any date is worked out, because the length of a calendar week depends
    // on it.
    outside::testing::ScopedTimeZone berlin("Europe/Berlin");
    // To Monday 26 March 2001, 12:00 in Berlin, the day after the clocks went forward.
    scheduler_.advance(std::chrono::seconds(7293600));
    const double now = outside::dispatch::wallNow().secondsSinceReferenceDate;
    struct Case {
        const char* domain;
        double secondsAgo;
        bool refreshed;
    };
    // One calendar week back is 12:00 on 19 March in winter time, 604,800 - 3,600 = 601,200
    // seconds ago. The first entry is 603,000 seconds old and so past it, the second 599,400 and
    // so not yet. A fixed week of 604,800 seconds would refresh neither.
    const Case cases[] = {
        {"calendar-week.example", 7 * 86400 - 1800, true},  // a calendar week and half an hour
        {"within-week.example", 7 * 86400 - 5400, false},   // half an hour short of one
    };
    auto store = rememberedStore();
    for (const auto& c : cases) {
        bool saved = false;
        // The entry is built with its date, since the age is what the case tests; the offset is
        // taken from the moved clock.
        store->saveMetadataEntry(KRTPasswordManagerWebsiteMetadataEntry("Old Name", outside::Date{now - c.secondsAgo}), c.domain,
                                 [&](bool ok) { saved = ok; });
        ASSERT_TRUE(waitFor([&] { return saved; }));
    }
    auto provider = makeWithConsumer();
    for (const auto& c : cases) provider->knownWebsiteNameForDomain(c.domain);
    ASSERT_TRUE(waitFor([&] { return consumer_->heard("calendar-week.example"); }));
    // The entry that must stay unfetched gives no signal to wait for, so all pending work is run
    // before its absence from the requests is checked.
    scheduler_.runUntilIdle();
    for (const auto& c : cases) EXPECT_EQ(wasFetched(c.domain), c.refreshed) << c.domain;
}

// A domain remembered without a name (after a fetch that found none) is fetched again only once
// its refresh date is more than a week old; until then it answers nothing.
TEST_F(WebsiteNameProviderTest, ADomainRememberedWithoutANameIsFetchedAgainOnlyAfterAWeek) {
    // Moves the clock well past its start, so that dates several days back still lie after it.
    scheduler_.advance(std::chrono::hours(24 * 400));
    const double now = outside::dispatch::wallNow().secondsSinceReferenceDate;
    struct Case {
        const char* domain;
        int daysAgo;
        bool fetched;
    };
    const Case cases[] = {{"three-days.example", 3, false}, {"eight-days.example", 8, true}};
    auto store = rememberedStore();
    for (const auto& c : cases) {
        // Both pages offer a name. What keeps three-days.example unnamed can only be its refresh
        // date.
        server_.setResponse(std::string("/") + c.domain, page("<meta property=\"og:site_name\" content=\"Found\">"));
        bool saved = false;
        // No name, only a date: 3 days are within the week and hold the fetch back, 8 days are
        // past it and let it start.
        store->saveMetadataEntry(KRTPasswordManagerWebsiteMetadataEntry(std::nullopt, outside::Date{now - c.daysAgo * 86400.0}), c.domain,
                                 [&](bool ok) { saved = ok; });
        ASSERT_TRUE(waitFor([&] { return saved; }));
    }
    auto provider = makeWithConsumer();
    // Loading all entries first means that the lookups below find the refresh dates in memory, and
    // do not miss merely because the store has not answered.
    provider->prewarm();
    ASSERT_TRUE(waitFor([&] { return consumer_->allChanged == 1; })) << "the remembered entries are loaded";
    // Both lookups answer nothing and look alike to the caller; only the one for the older entry
    // starts a fetch.
    for (const auto& c : cases) EXPECT_EQ(provider->knownWebsiteNameForDomain(c.domain), std::nullopt) << c.domain;
    ASSERT_TRUE(waitFor([&] { return consumer_->heard("eight-days.example"); }));
    scheduler_.runUntilIdle();
    for (const auto& c : cases) EXPECT_EQ(wasFetched(c.domain), c.fetched) << c.domain;
    EXPECT_EQ(provider->knownWebsiteNameForDomain("eight-days.example"), "Found");
    EXPECT_FALSE(consumer_->heard("three-days.example"));
}

// A lookup that may not cache still starts the fetch, whose name is remembered when it ends.
TEST_F(WebsiteNameProviderTest, AFetchStartedByALookupThatMayNotCacheIsRemembered) {
    server_.setResponse("/new.example", page("<meta property=\"og:site_name\" content=\"New Shop\">"));
    auto provider = makeWithConsumer();
    // The second argument says that this lookup may not cache. The miss must start a fetch all the
    // same.
    EXPECT_EQ(provider->knownWebsiteNameForDomain("new.example", false), std::nullopt);
    ASSERT_TRUE(waitFor([&] { return consumer_->heard("new.example"); }));
    // The fetch that has ended stored its name, so even a lookup that may not cache now finds it,
    // and the single request at the end shows that asking again did not fetch again.
    EXPECT_EQ(provider->knownWebsiteNameForDomain("new.example", false), "New Shop");
    EXPECT_EQ(provider->knownWebsiteNameForDomain("shop.example", false), "Shop") << "the built-in names answer uncached";
    scheduler_.runUntilIdle();
    EXPECT_EQ(server_.requests().size(), 1u);
}

TEST_F(WebsiteNameProviderTest, SuspendingCancelsTheRunningFetchAndStoresNothing) {
    LoopbackHTTPServer::Response hang;
    hang.hang = true;
    server_.setResponse("/slow.example", hang);
    // The long timeout keeps the fetch from meeting its own deadline first. Otherwise the test
    // could not tell a cancelled fetch from one that had timed out, which is remembered and
    // announced.
    auto provider = makeWithConsumer(std::chrono::seconds(20));
    provider->knownWebsiteNameForDomain("slow.example");
    // Once the server has seen the request, the fetch is really running and suspending meets it
    // midway, not while it is still queued.
    ASSERT_TRUE(waitFor([&] { return !server_.requests().empty(); }));
    provider->suspendFetching();
    scheduler_.runUntilIdle();
    EXPECT_TRUE(provider->isFetchingQueueSuspended());
    // Resuming reopens the gate only because the proxy still allows fetching and the consumer is
    // still set.
    provider->resumeFetching();
    scheduler_.runUntilIdle();
    EXPECT_FALSE(provider->isFetchingQueueSuspended());
    // The cancelled fetch is no longer in flight, so the domain may be fetched again.
    provider->knownWebsiteNameForDomain("slow.example");
    // A second request arrives only if the cancelled fetch was removed from those in flight; left
    // there, the new lookup would join it and wait for good.
    ASSERT_TRUE(waitFor([&] { return server_.requests().size() == 2; }));
    EXPECT_FALSE(consumer_->heard("slow.example")) << "a cancelled fetch is neither remembered nor announced";
}

TEST_F(WebsiteNameProviderTest, FetchingRunsOnlyWhileThePrivacyProxyAllowsItAConsumerIsSetAndNothingSuspendsIt) {
    struct Case {
        bool proxyAllows, consumer, suspended, fetching;
    };
    // One case meets all three conditions, and each of the others breaks exactly one. This shows
    // that each condition can close the gate by itself.
    const Case cases[] = {
        {true, true, false, true}, {false, true, false, false}, {true, false, false, false}, {true, true, true, false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(::testing::Message() << "proxy " << c.proxyAllows << ", consumer " << c.consumer << ", suspended " << c.suspended);
        auto provider = c.consumer ? makeWithConsumer() : make();
        // Set after the provider is made, because make() puts the value back to true. The change
        // takes effect when the notification below makes the provider ask again.
        PrivacyProxy::shouldFetch = c.proxyAllows;
        if (c.suspended) provider->suspendFetching();
        outside::NotificationCenter::defaultCenter().post(PrivacyProxy::changeNotification, &PrivacyProxy::manager);
        scheduler_.runUntilIdle();
        EXPECT_EQ(provider->isFetchingQueueSuspended(), !c.fetching);
    }
}

// The plain setter only stores the consumer; the gate counts it at its next evaluation.
TEST_F(WebsiteNameProviderTest, ThePlainConsumerSetterLeavesTheGateToItsNextEvaluation) {
    auto provider = make();
    scheduler_.runUntilIdle();
    ASSERT_TRUE(provider->isFetchingQueueSuspended());
    // This overload takes no completion and does not touch the gate. Code that expects fetching to
    // start at once needs the form with two arguments.
    provider->setWebsiteNameConsumer(consumer_);
    scheduler_.runUntilIdle();
    EXPECT_EQ(provider->websiteNameConsumer(), consumer_);
    EXPECT_TRUE(provider->isFetchingQueueSuspended()) << "the setter alone evaluated the gate";
    // The proxy's answer has not changed; the notification serves only to have the gate evaluated,
    // and now the stored consumer counts.
    outside::NotificationCenter::defaultCenter().post(PrivacyProxy::changeNotification, &PrivacyProxy::manager);
    scheduler_.runUntilIdle();
    EXPECT_FALSE(provider->isFetchingQueueSuspended());
}

// The class's fetch and its form for the debug views read the same page and derive its name.
TEST_F(WebsiteNameProviderTest, TheClassFetchAndItsDebugFormNameTheSite) {
    server_.setResponse("/new.example", page("<meta property=\"og:site_name\" content=\"New Shop\">"));
    // Called for its effect on the class's fetch settings. The provider it returns is dropped at
    // once, since the fetches below are functions of the class and need no instance.
    make();
    using Fetch = std::shared_ptr<KRTAsynchronousRequest> (*)(const std::string&, std::function<void(std::optional<std::string>)>);
    for (Fetch fetch : {&_HZWebsiteNameProvider::fetchWebsiteNameForDomain, &_HZWebsiteNameProvider::debug_fetchWebsiteNameForDomain}) {
        // The answer is shared with the callback, so a callback that comes after a failed wait
        // still writes to live memory.
        auto answer = std::make_shared<std::optional<std::optional<std::string>>>();
        // Only the presence of the request is checked. The returned pointer is released at the end
        // of the statement, so the fetch must go on without its caller holding on to it.
        EXPECT_TRUE(fetch("new.example", [answer](std::optional<std::string> name) { *answer = std::move(name); })) << "the running request";
        ASSERT_TRUE(waitFor([&] { return answer->has_value(); }));
        EXPECT_EQ(**answer, "New Shop");
    }
    // One request for each form: neither looks at remembered names, so the second call does not
    // profit from the first.
    EXPECT_EQ(server_.requests().size(), 2u);
}

TEST_F(WebsiteNameProviderTest, APrivacyProxyChangeOpensAndClosesTheGate) {
    auto provider = makeWithConsumer();
    EXPECT_FALSE(provider->isFetchingQueueSuspended());
    // The flag alone changes nothing in the provider. It is the notification that makes it read
    // the flag again, in both directions.
    PrivacyProxy::shouldFetch = false;
    outside::NotificationCenter::defaultCenter().post(PrivacyProxy::changeNotification, &PrivacyProxy::manager);
    scheduler_.runUntilIdle();
    EXPECT_TRUE(provider->isFetchingQueueSuspended());
    PrivacyProxy::shouldFetch = true;
    outside::NotificationCenter::defaultCenter().post(PrivacyProxy::changeNotification, &PrivacyProxy::manager);
    scheduler_.runUntilIdle();
    EXPECT_FALSE(provider->isFetchingQueueSuspended());
}

TEST_F(WebsiteNameProviderTest, AProcessThatMayNotFetchNamesNeverAsksThePrivacyProxy) {
    // The proxy would allow fetching and a consumer is set below, so only the process's own
    // setting can keep the queue suspended.
    PrivacyProxy::shouldFetch = true;
    auto provider = _HZWebsiteNameProvider::make({.metadataDirectory = directory_ / "remembered",
                                                  .processMayFetchNames = false,
                                                  .availabilityManagerClass = &PrivacyProxy::managerClass,
                                                  .privacyProxyChangeNotification = PrivacyProxy::changeNotification});
    provider->setWebsiteNameConsumer(consumer_, nullptr);
    scheduler_.runUntilIdle();
    EXPECT_TRUE(provider->isFetchingQueueSuspended());
}

TEST_F(WebsiteNameProviderTest, TheFetchingQueueIsNamedAfterTheProvidersClassAndAddress) {
    auto provider = make();
    // The text that "%p" gives depends on the platform, so the expected address is printed the
    // same way and not written out.
    char address[32];
    std::snprintf(address, sizeof address, "%p", static_cast<const void*>(provider.get()));
    EXPECT_EQ(provider->websiteFetchingQueueName(), std::string("com.zantic._HZWebsiteNameProvider.") + address + ".websiteFetchingQueue");
}

TEST(PanemoorLibrary, ThePrivacyProxyManagersClassAndChangeNotificationAreFoundByName) {
    ASSERT_NE(PanemoorLibrary(), nullptr);
    const auto* managerClass = getKRTPrivacyProxyAvailabilityManagerClass();
    ASSERT_NE(managerClass, nullptr);
    // Repeated calls must give the same pointer, so callers may compare or keep it.
    EXPECT_EQ(managerClass, getKRTPrivacyProxyAvailabilityManagerClass()) << "kept once found";
    auto manager = managerClass->sharedManager();
    EXPECT_NE(manager, nullptr);
    EXPECT_EQ(manager, managerClass->sharedManager()) << "the shared manager";
    // Asserted before the comparison of the text, so a notification that was not found ends the
    // test here.
    ASSERT_NE(getKRTPrivacyProxyChangeNotification(), nullptr);
    EXPECT_STREQ(getKRTPrivacyProxyChangeNotification(), "KRTPrivacyProxyChangeNotification");
}

TEST(PanemoorLibrary, TheSiteMetadataClassesAreFoundByNameAndKept) {
    const auto* managerClass = getKRTSiteMetadataManagerClass();
    const auto* requestClass = getKRTTouchIconRequestClass();
    const auto* monogramClass = getKRTTemplateIconMonogramConfigurationClass();
    // The three classes have different types, so they are held as untyped pointers and can go
    // through the same checks.
    const std::pair<const void*, const char*> found[] = {{managerClass, KRTSiteMetadataManagerClass::kClassName},
                                                         {requestClass, KRTTouchIconRequestClass::kClassName},
                                                         {monogramClass, KRTTemplateIconMonogramConfigurationClass::kClassName}};
    for (const auto& [classObject, name] : found) {
        SCOPED_TRACE(name);
        EXPECT_NE(classObject, nullptr);
        // Looking the class up by its registered name must give the very object the getter
        // returned, not merely one that is not null.
        EXPECT_EQ(classObject, outside::runtime::lookUpClass(name)) << "the class registered under its name";
    }
    EXPECT_EQ(managerClass, getKRTSiteMetadataManagerClass()) << "kept once found";
    // What the classes make is checked where they are used: the account icon controller's
    // requests (LockwellTests).
}

TEST(WebsiteNameProviderShared, OneProviderForEveryStoreOrNoneWhereNamesAreNotShown) {
    // The choice of provider is made once per process, so each variant needs a process of its own.
    // In the "threadsafe" style the child runs the test program afresh, without state or threads
    // left by earlier tests.
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    auto sharedOnce = [](bool show) {
        outside::testing::TemporaryDirectory directory;
        KRTSavedAccountStore::Options options;
        options.directory = directory.path();
        options.externalChangePollInterval = std::chrono::milliseconds(0);
        auto first = KRTSavedAccountStore::makeWithOptions(options);
        // The second store gets another directory, so that finding the same provider for both
        // cannot come from the stores being the same.
        options.directory = directory / "other";
        auto second = KRTSavedAccountStore::makeWithOptions(options);
        // Each failure has its own exit code, because the child can report little else: 3 stands
        // for a store that could not be made.
        if (!first || !second) std::_Exit(3);
        KRTSavedAccountStore::setShouldCurrentProcessShowPasswordManagerServiceNames(show);
        auto provider = hz_websiteNameProvider(**first);
        // The setting is turned round after the first call. The first decision must hold, so a
        // process that began with a provider keeps it and one that began without stays without.
        KRTSavedAccountStore::setShouldCurrentProcessShowPasswordManagerServiceNames(!show);
        const bool same = hz_websiteNameProvider(**second) == provider && hz_websiteNameProvider(**first) == provider;
        // Codes 10 and 20 tell a kept provider from a kept absence, and 2 means that later calls
        // disagreed. None of them is 0, so a child that simply ran to its end could not pass.
        // _Exit leaves at once, without destructors or exit handlers.
        std::_Exit(!same ? 2 : provider ? 10 : 20);
    };
    EXPECT_EXIT(sharedOnce(true), ::testing::ExitedWithCode(10), "");
    EXPECT_EXIT(sharedOnce(false), ::testing::ExitedWithCode(20), "");
}

// The debugging aids over a store reach the process's own provider when nothing is installed on
// the store (the password manager's stores never have one installed).
TEST(WebsiteNameProviderShared, TheDebuggingAidsReachTheProcesssProviderThroughAStore) {
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    auto builtInName = [] {
        outside::testing::TemporaryDirectory directory;
        KRTSavedAccountStore::Options options;
        options.directory = directory.path();
        options.externalChangePollInterval = std::chrono::milliseconds(0);
        auto store = KRTSavedAccountStore::makeWithOptions(options);
        if (!store) std::_Exit(3);
        KRTSavedAccountStore::setShouldCurrentProcessShowPasswordManagerServiceNames(true);
        // Nothing is installed on the store, so the lookup through it must end at the process's
        // own provider. Code 4 reports that the two differ.
        if (HZWebsiteNameProviderForStore(**store) != hz_websiteNameProvider(**store)) std::_Exit(4);
        std::promise<std::optional<std::string>> answered;
        // The call itself reports whether the question could be put; the name comes through the
        // callback. Here no test scheduler runs, so the answer may come from another thread, and a
        // promise carries it over.
        if (!HZWebsiteNameFromBuiltInDatabase(**store, "paperlane.example", [&](std::optional<std::string> name) { answered.set_value(name); }))
            std::_Exit(20);
        // Taking the future after the call is fine even if the answer is already there, because
        // the promise keeps its value.
        auto future = answered.get_future();
        if (future.wait_for(std::chrono::seconds(20)) != std::future_status::ready) std::_Exit(5);
        // Code 6 means an answer came but with another name or none, in contrast to 5, where none
        // came in time.
        std::_Exit(future.get() == "Paperlane" ? 10 : 6);
    };
    EXPECT_EXIT(builtInName(), ::testing::ExitedWithCode(10), "");
}

TEST(WebsiteNameFromPageMetadata, TitlesAreMatchedAgainstTheHost) {
    struct Case {
        const char* title;
        bool asTitle;
        std::optional<std::string> expected;
    };
    const Case cases[] = {
        {"Shopname - Home - Login", true, "Shopname"},
        {"Home - Shopname - Login", true, std::nullopt},
        {"Login | Home | Shopname", true, "Shopname"},
        {"Shop Name", true, "Shop Name"},
        {"ShopName Online Store", true, "ShopName"},
        {"ShopName Online Store", false, std::nullopt},
        {"SHOPNAME.COM", true, std::nullopt},
        {"shopname.com", true, std::nullopt},
        {"Shopname.com Deals", true, "Shopname.com"},
        {"Shopnam: Welcome aboard", true, "Shopnam"},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(_HZWebsiteNameProvider::_siteNameFromTitleLikeString(c.title, "https://www.shopname.com/a", c.asTitle), c.expected)
            << c.title << (c.asTitle ? " as a title" : " as a site name");
    }
}

TEST(WebsiteNameFromPageMetadata, CandidatesAreTrimmedAndFlawedOnesRefused) {
    EXPECT_EQ(_HZWebsiteNameProvider::_trimErrantLeadingAndTrailingCharacters("| Shop Name \xE2\x84\xA2"), "Shop Name");
    // At each end one piece goes and no more: "- - Shop -" loses its first and last dash and keeps
    // the second.
    EXPECT_EQ(_HZWebsiteNameProvider::_trimErrantLeadingAndTrailingCharacters("- - Shop -"), "- Shop") << "one piece at each end";
    EXPECT_EQ(_HZWebsiteNameProvider::_trimErrantLeadingAndTrailingCharacters("\xE2\x84\xA2"), "\xE2\x84\xA2") << "never the whole name";
    // The no-break space in front and the em space behind are removed, while the accented capital,
    // also more than one byte in UTF-8, must stay whole.
    EXPECT_EQ(_HZWebsiteNameProvider::_trimErrantLeadingAndTrailingCharacters("\u00A0\u00C9cole Shop\u2003"), "\u00C9cole Shop")
        << "Unicode white space";

    const std::pair<std::optional<std::string>, bool> flaws[] = {
        {std::nullopt, true}, {"", true}, {std::string(32, 'a'), false}, {std::string(33, 'a'), true},
        {"www.shop", true},   {"WWW.Shop", true}, {"HTTPS://shop", true}, {"Shop", false},
        {std::string(16, 'a') + "\xF0\x9F\x98\x80" + std::string(15, 'a'), true},  // 33 UTF-16 code units
    };
    for (const auto& [candidate, flawed] : flaws) {
        EXPECT_EQ(_HZWebsiteNameProvider::_candidateWebsiteNameHasObviousFlaw(candidate), flawed) << candidate.value_or("(nothing)");
    }

    // One object is filled step by step, each step adding a source that ranks above those already
    // there. The order matters: the lower sources stay set, so every expectation shows that the
    // new one wins over them.
    outside::webengine::LinkMetadata metadata;
    metadata.originalURL = "https://shopname.com/";
    EXPECT_EQ(_HZWebsiteNameProvider::websiteNameForLinkMetadata(metadata), std::nullopt) << "no site name and no title";
    metadata.title = "Shopname | Sign in";
    EXPECT_EQ(_HZWebsiteNameProvider::websiteNameForLinkMetadata(metadata), "Shopname");
    // "Welcome back" has nothing in common with the host, so if this title were used first, no
    // name would come out.
    metadata.title = "Welcome back";
    metadata.originalTitle = "Shopname | Sign in";
    EXPECT_EQ(_HZWebsiteNameProvider::websiteNameForLinkMetadata(metadata), "Shopname") << "the page's own title before a rewritten one";
    // The site name is longer than the host's name and ends in a registered sign. The sign is
    // trimmed and the rest is kept whole.
    metadata.siteName = "Shopname Stores\xC2\xAE";
    EXPECT_EQ(_HZWebsiteNameProvider::websiteNameForLinkMetadata(metadata), "Shopname Stores") << "the site name comes first";
}

TEST(WebsiteNameFromPageMetadata, TheBestOfSeveralCandidatesLosesAPointForEachBlemishAndTheLongerWinsATie) {
    struct Case {
        std::vector<std::string> candidates;
        std::optional<std::string> best;
    };
    // Without blemishes the length decides, so "Shop Name" beats "Shop". A closing "Website",
    // "inc." or service mark costs the longer text a point, and "Shop" wins. The Greek pair has
    // three letters each, so length cannot decide and the point lost for upper case does. An empty
    // list gives nothing.
    const Case cases[] = {
        {{"The Shop", "Shop Name"}, "Shop Name"},
        {{"SHOP", "Shop Co"}, "Shop Co"},
        {{"Shop", "Shop Name"}, "Shop Name"},
        {{"Shop Name Website", "Shop"}, "Shop"},
        {{"Shop Name inc.", "Shop"}, "Shop"},
        {{"Shop Name\u2120", "Shop"}, "Shop"},
        {{"\u0391\u0392\u0393", "\u03B1\u03B2\u03B3"}, "\u03B1\u03B2\u03B3"},  // upper case in any script
        {{}, std::nullopt},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(_HZWebsiteNameProvider::_bestTitleFromCandidateTitles(c.candidates), c.best) << c.candidates.size();
    }
}

TEST(WebsiteNameFromPageMetadata, ACallersNamesForADomainAreJudgedAndRankedTogether) {
    // The business name's match, the page's site name and an application name that matches
    // nothing: the last is dropped and the longer of the two others wins.
    EXPECT_EQ(_HZWebsiteNameProvider::siteNameForDomain("shopname.example", "Shopname - Checkout", std::nullopt, "Shopname Stores",
                                                        "www.shopname.example"),
              "Shopname Stores");
    // The longer candidate does not win here: "THE SHOPNAME" is all in upper case, while the
    // title's first piece gives a plain "Shopname".
    EXPECT_EQ(_HZWebsiteNameProvider::siteNameForDomain("shopname.example", "THE SHOPNAME", "Shopname | Home", std::nullopt, std::nullopt),
              "Shopname");
    // With every source absent the answer is nothing; the domain itself is not offered as a name.
    EXPECT_EQ(_HZWebsiteNameProvider::siteNameForDomain("shopname.example", std::nullopt, std::nullopt, std::nullopt, std::nullopt), std::nullopt);
}

}  // namespace

// The entries' store is the one in the default directory; a test's is one of its own, apart
// from the default and from every other test's, and keeps what is saved in it.
TEST_F(WebsiteNameProviderTest, TheEntriesStoreIsTheDefaultOneOrForTestsOneOfItsOwn) {
    EXPECT_EQ(KRTPasswordManagerWebsiteMetadataEntry::store(false)->directory(), KRTPasswordManagerWebsiteMetadataStore::defaultDirectory());
    // Each call with true makes a store over a new directory, as the comparison with a second call
    // shows. The pointer must be kept to go on working with the same entries.
    auto forTesting = KRTPasswordManagerWebsiteMetadataEntry::store(true);
    EXPECT_NE(forTesting->directory(), KRTPasswordManagerWebsiteMetadataStore::defaultDirectory());
    EXPECT_NE(forTesting->directory(), KRTPasswordManagerWebsiteMetadataEntry::store(true)->directory());
    ASSERT_TRUE(remember(*forTesting, "kept.example", "Kept Name"));
    KRTPasswordManagerWebsiteMetadataStore::EntryPtr entry;
    // The entry comes through a callback, so a null pointer means that no entry has come yet.
    forTesting->metadataForDomain("kept.example", [&](KRTPasswordManagerWebsiteMetadataStore::EntryPtr found) { entry = std::move(found); });
    ASSERT_TRUE(waitFor([&] { return entry != nullptr; }));
    EXPECT_EQ(entry->websiteName(), "Kept Name");
    // The path is copied before the store is released, because it is needed afterwards to remove
    // the directory.
    const auto directory = forTesting->directory();
    forTesting.reset();
    // Work still queued for the store runs now, before its directory is removed.
    scheduler_.runUntilIdle();
    // With an error code passed, a failed removal does not throw, so tidying up cannot fail the
    // test.
    std::error_code ignored;
    std::filesystem::remove_all(directory, ignored);
}
