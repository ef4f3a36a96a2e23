/*
 * Checks which website data store a profile, automation session or web app is given, which folders
 * and properties its configuration carries, and how cookies and local storage pass in and out.
 * Each fixture installs one fake engine through a static factory and runs queued work with a test
 * scheduler, so answers from callbacks are read only after the scheduler has been run. Some state
 * outlives a single test: kept stores, the standard defaults, environment variables and the web
 * app's bundle path. Tests therefore use random profile identifiers and put changed settings back.
 */
#include <gtest/gtest.h>

#include <cstdlib>

#include "Outside/Base/Coding.h"
#include "Outside/Base/Defaults.h"
#include "Outside/Base/FileSystem.h"
#include "Outside/Dispatch/TestScheduler.h"
#include "Outside/Velloway/WebApps/BundleVellowayExtras.h"
#include "Outside/Testing/TemporaryDirectory.h"
#include "Outside/WebEngine/FakeEngine.h"
#include "Outside/WebEngine/LocalStorage.h"
#include "Outside/WebEngine/WebEngineError.h"
#include "Panemoor/WebViewHelpers/WebView/WebsiteDataStoreVellowayExtras.h"

using namespace outside;
using namespace outside::webengine;

namespace {

// The factory ignores which store is asking and returns the same engine, so a test can read from
// engine_ what a store did with it.
class DataStoreLayoutTest : public ::testing::Test {
protected:
    void SetUp() override {
        // The init-capture copies the shared pointer, so the factory owns a share of the engine
        // and holds no reference to the fixture, which gtest destroys after each test.
        WebsiteDataStore::setEngineFactory([e = engine_](const WebsiteDataStore&) { return e; });
    }
    void TearDown() override {
        // Work still queued runs before the factory is cleared, so it finds the fake engine if it
        // needs one.
        scheduler_.runUntilIdle();
        WebsiteDataStore::setEngineFactory(nullptr);
    }
    // No test passes this to the functions it calls. As a member it exists before SetUp and until
    // after TearDown, which covers the whole life of the queued work.
    dispatch::TestScheduler scheduler_;
    std::shared_ptr<FakeEngine> engine_ = std::make_shared<FakeEngine>();
};

// Follows one profile from unknown to cached, listed, refused removal and final removal. The steps
// depend on each other: the live references gathered early are what make the first removal fail.
TEST_F(DataStoreLayoutTest, ProfilesGetTheirStoresOnceAndTheDefaultComesLast) {
    std::string profile = UUID::random().uuidString();
    EXPECT_EQ(lumora_dataStoreForProfileWithIdentifier(KRTDefaultProfileIdentifier), lumora_defaultDataStore());
    EXPECT_EQ(lumora_profileIdentifier(*lumora_defaultDataStore()), KRTDefaultProfileIdentifier);
    // Has to come before the first creating call. The identifier is random, so no earlier test can
    // have made its store.
    EXPECT_EQ(lumora_dataStoreForProfileWithIdentifierIfExists(profile), nullptr);
    auto uncached = lumora_dataStoreWithoutCachingForProfileWithIdentifier(profile);
    // Two uncached calls give two objects for one profile. The first stays in a variable and
    // counts as a user of the store until it is reset below.
    EXPECT_NE(uncached, lumora_dataStoreWithoutCachingForProfileWithIdentifier(profile));
    auto store = lumora_dataStoreForProfileWithIdentifier(profile);
    ASSERT_TRUE(store && store->isPersistent());
    EXPECT_EQ(lumora_dataStoreForProfileWithIdentifier(profile), store);
    EXPECT_EQ(lumora_dataStoreForProfileWithIdentifierIfExists(profile), store);
    EXPECT_EQ(lumora_profileIdentifier(*store), profile);
    EXPECT_EQ(lumora_allPersistentDataStores().back(), lumora_defaultDataStore());
    // A profile identifier names a folder: anything but a UUID gets no store.
    EXPECT_EQ(lumora_dataStoreForProfileWithIdentifier("../../escape"), nullptr);

    // An unset optional means the callback never ran, which an empty list alone could not show.
    std::optional<std::vector<WebsiteDataStorePtr>> existing;
    // Three identifiers go in and two stores come out: the random one has no store and is skipped,
    // and the default comes first although it was asked for second.
    lumora_fetchExistingDataStoresForProfilesWithIdentifiers({profile, KRTDefaultProfileIdentifier, UUID::random().uuidString()},
                                                             [&](auto stores) { existing = std::move(stores); });
    scheduler_.runUntilIdle();
    ASSERT_TRUE(existing);
    ASSERT_EQ(existing->size(), 2u);
    EXPECT_EQ((*existing)[0], lumora_defaultDataStore());
    EXPECT_EQ(lumora_profileIdentifier(*(*existing)[1]), profile);

    // Removing a store that live objects still use is refused; once they are gone it works.
    std::optional<std::optional<Error>> removed;
    lumora_removeDataStoreForProfileWithIdentifier(profile, [&](auto e) { removed = e; });
    scheduler_.runUntilIdle();
    // The outer optional says the callback ran, the inner one that it brought an error. The
    // success further down is an outer value with an empty inner one.
    ASSERT_TRUE(removed && *removed);
    EXPECT_TRUE(isWebEngineError(**removed, WebEngineError::InvalidArgument));
    EXPECT_EQ(lumora_dataStoreForProfileWithIdentifierIfExists(profile), nullptr) << "forgotten all the same";
    // A copy of the path, taken now because it is needed after the store has been released.
    auto directory = store->directory();
    store.reset();
    uncached.reset();
    // This list also holds a store of the profile, so it must be released along with the other two
    // variables before removal can succeed.
    existing.reset();
    // Emptied so that the first answer cannot be mistaken for the second.
    removed.reset();
    lumora_removeDataStoreForProfileWithIdentifier(profile, [&](auto e) { removed = e; });
    scheduler_.runUntilIdle();
    ASSERT_TRUE(removed);
    EXPECT_FALSE(*removed);
    EXPECT_FALSE(std::filesystem::exists(directory));
}

// Puts one store of each kind through the same checks. The kind is streamed into each message,
// since a failure inside the loop would not otherwise say which store it concerns.
TEST_F(DataStoreLayoutTest, EveryStoreIsMadeFromAConfigurationWithTheCommonProperties) {
    const std::pair<const char*, WebsiteDataStorePtr> stores[] = {
        {"default", lumora_defaultDataStore()},
        {"profile", lumora_dataStoreForProfileWithIdentifier(UUID::random().uuidString())},
        {"automation", lumora_dataStoreForAutomationSessionWithIdentifier("session-1")},
        {"non-persistent", lumora_nonPersistentDataStore()},
    };
    for (const auto& [kind, store] : stores) {
        ASSERT_TRUE(store) << kind;
        auto configuration = lumora_configuration(*store);
        ASSERT_TRUE(configuration) << kind;
        EXPECT_TRUE(configuration->fastServerTrustEvaluationEnabled) << kind;
        EXPECT_TRUE(configuration->networkCacheSpeculativeValidationEnabled) << kind;
        EXPECT_EQ(configuration->webPushMachServiceName, "com.zantic.pageloom.webpushd.relocatable.service") << kind;
        EXPECT_FALSE(configuration->isDeclarativeWebPushEnabled) << kind << ": the engine has no such feature";
    }
    EXPECT_EQ(lumora_defaultDataStore(), stores[0].second) << "made once";
    // Every kind the engine keeps, and the browser's own kinds beside them.
    auto expected = outside::webengine::allWebsiteDataTypes();
    // Makes sure the engine's own set has real entries; the comparison below would also hold if
    // both sides had lost them.
    EXPECT_TRUE(expected.contains("Cookies") && expected.contains("LocalStorage"));
    expected.insert({"MediaKeys", "HSTSCache", "ResourceLoadStatistics", "Credentials", "AdClickAttributions", "AlternativeServices"});
    EXPECT_EQ(lumora_allDataTypes(), expected);
}

// Reads the default layout twice, before and after changing the defaults, and compares the two.
TEST_F(DataStoreLayoutTest, TheDefaultLayoutTakesFoldersFromTheDefaultsWhenTheyHoldStrings) {
    const char* home = std::getenv("HOME");
    // The expected paths are built from this variable, and a null pointer must not reach the path
    // constructor.
    ASSERT_TRUE(home);
    auto defaults = Defaults::standard();
    // Returns the configuration by value, so the first result keeps the folders seen before the
    // settings change.
    auto layout = [] { return *lumora_configuration(*lumora_defaultDataStoreWithSourceApplicationSecondaryIdentifier("helper")); };

    auto standard = layout();
    EXPECT_EQ(lumora_defaultDataStore()->networkCacheDirectory(), *standard.networkCacheDirectory);
    // The helper's store is the default store; the helper's identifier does not become its.
    EXPECT_EQ(lumora_defaultDataStoreWithSourceApplicationSecondaryIdentifier("helper"), lumora_defaultDataStore());
    EXPECT_EQ(standard.sourceApplicationSecondaryIdentifier, std::nullopt);
    EXPECT_EQ(lumora_configuration(*lumora_defaultDataStore())->sourceApplicationSecondaryIdentifier, std::nullopt);
    // weakly_canonical accepts a path whose last parts do not exist; canonical would throw if the
    // folder had not been made.
    EXPECT_EQ(legacyDefaultWebSQLDatabaseDirectory(), std::filesystem::weakly_canonical(std::filesystem::path(home) / "Library/Pageloom/Databases"));
    EXPECT_EQ(standard.webSQLDatabaseDirectory, legacyDefaultWebSQLDatabaseDirectory());
    EXPECT_EQ(standard.indexedDBDatabaseDirectory, legacyDefaultWebSQLDatabaseDirectory() / "___IndexedDB");
    EXPECT_EQ(standard.webStorageDirectory, std::filesystem::weakly_canonical(std::filesystem::path(home) / "Library/Pageloom/LocalStorage"));
    EXPECT_EQ(standard.mediaKeysStorageDirectory, std::filesystem::weakly_canonical(std::filesystem::path(home) / "Library/Pageloom/MediaKeys"));
    ASSERT_TRUE(standard.networkCacheDirectory);
    EXPECT_EQ(standard.networkCacheDirectory->filename(), "PageloomCache");
    // The engine writes this folder: it is in the user's cache folder, not a "Library" folder
    // made in the home folder.
    EXPECT_EQ(*standard.networkCacheDirectory, outside::xdg::cacheHome() / "com.zantic.Pageloom.WebProcess" / "PageloomCache");

    // A setting that is a string names the folder ("~" expanded, links resolved); any other
    // value is passed over.
    outside::testing::TemporaryDirectory dir;
    std::filesystem::create_directories(dir.path() / "real");
    std::filesystem::create_directory_symlink(dir.path() / "real", dir.path() / "link");
    defaults->setObject(Value((dir.path() / "link").string()), "WebDatabaseDirectory");
    defaults->setObject(Value("~/Media"), "PageloomMediaKeysStorageDirectory");
    // A number where a folder name is expected: the web storage folder must stay equal to the one
    // in the first layout.
    defaults->setObject(Value(std::int64_t(3)), "PageloomLocalStorageDatabasePathPreferenceKey");
    auto set = layout();
    // The standard defaults are shared with other tests, so the keys go as soon as the layout is
    // read, ahead of checks that can throw. The layout is a copy and no longer needs them.
    defaults->removeObject("WebDatabaseDirectory");
    defaults->removeObject("PageloomMediaKeysStorageDirectory");
    defaults->removeObject("PageloomLocalStorageDatabasePathPreferenceKey");
    EXPECT_EQ(set.webSQLDatabaseDirectory, std::filesystem::canonical(dir.path() / "real"));
    // The IndexedDB folder has no setting of its own here; it follows the database folder. The
    // setting names "link", which resolves to "real", giving "real/___IndexedDB".
    EXPECT_EQ(set.indexedDBDatabaseDirectory, std::filesystem::canonical(dir.path() / "real") / "___IndexedDB");
    EXPECT_EQ(set.mediaKeysStorageDirectory, std::filesystem::weakly_canonical(std::filesystem::path(home) / "Media"));
    EXPECT_EQ(set.webStorageDirectory, standard.webStorageDirectory);
}

TEST_F(DataStoreLayoutTest, EachProfileHasOneWebViewForItsDownloads) {
    std::string profile = UUID::random().uuidString();
    auto downloads = lumora_webViewForDownloadsForProfileWithIdentifier(profile);
    ASSERT_TRUE(downloads);
    EXPECT_EQ(lumora_webViewForDownloadsForProfileWithIdentifier(profile), downloads);
    // The view uses the profile's cached store, the same object a direct request returns, not a
    // separate one for the same folder.
    EXPECT_EQ(downloads->configuration().websiteDataStore, lumora_dataStoreForProfileWithIdentifier(profile));
    EXPECT_EQ(downloads->frame().width, 0);
    EXPECT_EQ(downloads->frame().height, 0);
    auto other = lumora_webViewForDownloadsForProfileWithIdentifier(KRTDefaultProfileIdentifier);
    ASSERT_TRUE(other);
    EXPECT_NE(other, downloads);
    EXPECT_EQ(other->configuration().websiteDataStore, lumora_defaultDataStore());
    // The rule for stores holds here too: text that is not a UUID gets null.
    EXPECT_EQ(lumora_webViewForDownloadsForProfileWithIdentifier("not a profile"), nullptr);
}

TEST_F(DataStoreLayoutTest, AutomationSessionsKeepAStoreWhileItIsUsed) {
    outside::testing::TemporaryDirectory temporary;
    const char* saved = std::getenv("TMPDIR");
    // Copied because setenv may invalidate the pointer from getenv. Afterwards the pointer serves
    // only to tell an unset variable from an empty one.
    std::string previous = saved ? saved : "";
    ::setenv("TMPDIR", temporary.path().c_str(), 1);
    // TMPDIR must already be changed here, since the store's folder is expected beneath it.
    auto first = lumora_dataStoreForAutomationSessionWithIdentifier("session-1");
    ASSERT_TRUE(first->isPersistent());
    EXPECT_EQ(lumora_dataStoreForAutomationSessionWithIdentifier("session-1"), first);
    // None of these names a single folder of its own: "" adds nothing, ".." climbs out and "a/b"
    // nests. Each call gets a new non-persistent store instead, and none is kept for the next
    // call.
    for (const char* unusable : {"", "..", "a/b", "../x"}) {
        auto store = lumora_dataStoreForAutomationSessionWithIdentifier(unusable);
        EXPECT_FALSE(store->isPersistent()) << unusable;
        EXPECT_NE(store, lumora_dataStoreForAutomationSessionWithIdentifier(unusable)) << unusable;
    }
    // An earlier test uses "session-1" too. The path matches only if that store was let go and a
    // new one made under the present TMPDIR.
    EXPECT_EQ(first->directory(), temporary / "LumoraAutomation" / "session-1");
    if (saved) ::setenv("TMPDIR", previous.c_str(), 1);
    else ::unsetenv("TMPDIR");
}

// The requested types act as bits: 1 selects cookies without an expiry date, 2 those with one. So
// 3 returns both, "s" before "p", and 0 returns nothing.
TEST_F(DataStoreLayoutTest, CookiesByKind) {
    auto store = lumora_nonPersistentDataStore();
    HTTPCookie session, lasting;
    session.name = "s";
    lasting.name = "p";
    session.domain = lasting.domain = "example.test";
    // The start of the year 2100 in UTC, far enough ahead that the cookie does not expire during a
    // run.
    lasting.expiresDate = Date::fromUnixSeconds(4102444800);
    bool set = false;
    lumora_setCookies(*store, {session, lasting}, [&] { set = true; });
    scheduler_.runUntilIdle();
    ASSERT_TRUE(set);
    const std::pair<std::uint64_t, std::vector<std::string>> cases[] = {{0, {}}, {1, {"s"}}, {2, {"p"}}, {3, {"s", "p"}}};
    for (const auto& [types, names] : cases) {
        std::vector<std::string> got;
        lumora_getCookiesOfTypes(*store, types, [&](auto cookies) {
            for (const auto& c : cookies) got.push_back(c.name);
        });
        scheduler_.runUntilIdle();
        EXPECT_EQ(got, names) << types;
    }
}

// The web app's store is made once per process: this is the only test that makes it.
TEST_F(DataStoreLayoutTest, AWebAppKeepsOneStoreInItsContainerAndTakesInTheStagedCookies) {
    // Must run before the bundle path is set, because that path is what turns the process into a
    // web app.
    EXPECT_EQ(lumora_webAppWebsiteDataStore(), nullptr) << "not a web app yet";
    EXPECT_FALSE(lumora_webAppWebsiteDataStoreConfigurationWithBundleIdentifier("../escape"));

    outside::testing::TemporaryDirectory dir;
    auto bundle = dir.path() / "Notes.app";
    std::filesystem::create_directories(bundle / "Contents");
    // This identifier is the only entry in the property list; it comes back below as the
    // container's folder name and the push partition.
    Value info(Value::Dictionary{{"CFBundleIdentifier", Value("com.example.notes")}});
    ASSERT_TRUE(writeFileAtomically(bundle / "Contents" / "Info.plist", *plist::encode(info, plist::Format::XML)));
    lumora_setTemplateApplicationBundlePath(bundle);

    // The cookie is staged before the store is first requested, since making the store is what
    // takes the folder in, and that happens once.
    auto staged = *lumora_webAppSettingsDirectoryURL() / "StagedCookies";
    std::filesystem::create_directories(staged);
    HTTPCookie cookie{"session", "s3cret", "notes.example", "/", std::nullopt, true, true, "Lax"};
    ASSERT_TRUE(writeFileAtomically(staged / "0.plist", *plist::encode(Value(cookie.properties()), plist::Format::XML)));

    auto store = lumora_webAppWebsiteDataStore();
    ASSERT_TRUE(store);
    const auto library = xdg::dataHome() / "lumora" / "Containers" / "com.example.notes" / "Library";
    EXPECT_EQ(store->directory(), library / "Pageloom" / "WebsiteData");
    auto configuration = lumora_configuration(*store);
    ASSERT_TRUE(configuration);
    // The source application is the browser itself, while the push partition on the next line is
    // the web app's own identifier.
    EXPECT_EQ(configuration->sourceApplicationBundleIdentifier, "com.zantic.Lumora");
    EXPECT_EQ(configuration->webPushPartitionString, "com.example.notes");
    EXPECT_EQ(configuration->webPushMachServiceName, "com.zantic.pageloom.webpushd.relocatable.service");
    EXPECT_EQ(configuration->cookieStorageFile, library / "Pageloom" / "WebsiteData" / "Cookies" / "Cookies.binarycookies");
    // Service workers and the network cache lie under "Caches", apart from the website data folder
    // that holds cookies and general storage.
    EXPECT_EQ(configuration->serviceWorkerRegistrationDirectory, library / "Caches" / "Pageloom" / "ServiceWorkers");
    EXPECT_EQ(store->networkCacheDirectory(), library / "Caches" / "Pageloom" / "NetworkCache") << "the engine's cache goes there";
    EXPECT_EQ(configuration->generalStorageDirectory, library / "Pageloom" / "WebsiteData" / "Default");
    EXPECT_EQ(configuration->originQuotaRatio, 0.6);
    EXPECT_EQ(configuration->totalQuotaRatio, 0.8);
    EXPECT_EQ(configuration->timeBasedEvictionMode, 0);
    EXPECT_EQ(lumora_webAppWebsiteDataStore(), store) << "made once";
    EXPECT_EQ(lumora_defaultDataStore(), store);
    // Inside a web app, profiles make no difference: a random identifier and the default one both
    // lead to the app's store.
    EXPECT_EQ(lumora_dataStoreForProfileWithIdentifier(UUID::random().uuidString()), store);
    EXPECT_EQ(lumora_dataStoreForProfileWithIdentifier(KRTDefaultProfileIdentifier), store);
    scheduler_.runUntilIdle();
    // Whole cookies are compared, so a field lost on the way through the property list fails here,
    // as does a second copy of the cookie.
    EXPECT_EQ(engine_->cookies(), std::vector<HTTPCookie>{cookie});
    EXPECT_FALSE(std::filesystem::exists(staged)) << "the staging folder goes once taken in";

    // Without this, later tests in the process would still count as a web app and get its store as
    // their default.
    lumora_setTemplateApplicationBundlePath(std::nullopt);
    EXPECT_NE(lumora_defaultDataStore(), store) << "outside a web app the browser's default store again";
}

}  // namespace

namespace {

// An engine whose local storage answers only when the test says so.
class LocalStorageHoldingEngine final : public FakeEngine, public LocalStorageBackend {
public:
    // Reads answer at once, inside the call; only a restore is held back.
    void fetchLocalStorage(std::function<void(Result<LocalStorageContents>)> completion) override { completion(contents); }
    void fetchLocalStorageOfOrigin(const std::string&, std::function<void(Result<LocalStorageContents>)> completion) override { completion(contents); }
    void restoreLocalStorage(LocalStorageContents restoring, std::function<void(Status)> completion) override {
        restored = std::move(restoring);
        // One slot only: a second restore replaces the completion of the first, so a test has to
        // answer each before starting another.
        pending = std::move(completion);
    }
    LocalStorageContents contents, restored;
    // Empty until a restore reaches the engine, which lets a test tell data refused beforehand
    // from data passed on.
    std::function<void(Status)> pending;
};

// Same arrangement as the other fixture, but the engine keeps its concrete type so that tests can
// fill its contents and fire the held completion.
class LocalStorageDataTest : public ::testing::Test {
protected:
    void SetUp() override { WebsiteDataStore::setEngineFactory([e = engine_](const WebsiteDataStore&) { return e; }); }
    void TearDown() override {
        scheduler_.runUntilIdle();
        WebsiteDataStore::setEngineFactory(nullptr);
    }
    dispatch::TestScheduler scheduler_;
    std::shared_ptr<LocalStorageHoldingEngine> engine_ = std::make_shared<LocalStorageHoldingEngine>();
};

TEST_F(LocalStorageDataTest, ReadDataRestoresTheSameContents) {
    engine_->contents = {{"https://example.test", {{"theme", "dark"}}}};
    auto store = lumora_nonPersistentDataStore();
    Data data;
    lumora_getLocalStorageData(*store, [&](Data d) { data = std::move(d); });
    scheduler_.runUntilIdle();
    // Stops here if nothing was read, before empty data is handed to the restore.
    ASSERT_FALSE(data.empty());
    // A list rather than a flag, so a second answer shows up as an extra element.
    std::vector<bool> answers;
    lumora_setLocalStorageData(*store, data, std::chrono::seconds(5), [&](bool ok) { answers.push_back(ok); });
    scheduler_.runUntilIdle();
    EXPECT_EQ(engine_->restored, engine_->contents);
    engine_->pending(Status::success());
    // Moves the clock past the 5 second limit after the engine has already answered.
    scheduler_.advance(std::chrono::seconds(10));
    EXPECT_EQ(answers, std::vector<bool>{true}) << "the time-out that follows changes nothing";
}

// Each row runs one restore with a 2 second limit. In the slow row the clock moves 3 seconds, the
// limit answers false, and the engine's late success must add nothing, leaving {false}.
TEST_F(LocalStorageDataTest, EachRestoreAnswersExactlyOnce) {
    const std::string valid = R"({"https://example.test":{"k":"v"}})";
    struct Case {
        const char* name;
        std::string data;
        // For the two rows with unusable data this value has no effect, because nothing reaches
        // the engine to be answered.
        std::optional<bool> storeAnswersBeforeTimeout;  // none: it answers (success) after it
        std::vector<bool> expected;
    } cases[] = {
        {"restored in time", valid, true, {true}},
        {"the store fails", valid, false, {false}},
        {"slower than the time-out", valid, std::nullopt, {false}},
        {"not local storage data", R"({"https://example.test":["k"]})", true, {false}},
        {"not JSON", "local storage", true, {false}},
    };
    auto store = lumora_nonPersistentDataStore();
    for (const auto& c : cases) {
        // A refused row never sets this. Without the reset, the completion left by the slow row
        // would be taken for that of the row after it.
        engine_->pending = nullptr;
        std::vector<bool> answers;
        lumora_setLocalStorageData(*store, Data(c.data.begin(), c.data.end()), std::chrono::seconds(2), [&](bool ok) { answers.push_back(ok); });
        scheduler_.runUntilIdle();
        if (engine_->pending && c.storeAnswersBeforeTimeout)
            engine_->pending(*c.storeAnswersBeforeTimeout ? Status::success() : Status(Error("test", 1)));
        scheduler_.advance(std::chrono::seconds(3));
        // Reached with the limit already past, so this is the late answer.
        if (engine_->pending && !c.storeAnswersBeforeTimeout) engine_->pending(Status::success());
        scheduler_.runUntilIdle();
        EXPECT_EQ(answers, c.expected) << c.name;
    }
}

}  // namespace
