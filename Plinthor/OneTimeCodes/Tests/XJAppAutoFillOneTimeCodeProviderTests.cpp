/*
 * Drives the one-time-code provider on a test scheduler, with an inbox, account store, defaults
 * and registry kept in a temporary directory. A test makes a provider, feeds it messages or mail
 * and reads back what a page or an app would be offered. Work is queued, so the scheduler has to
 * run until idle between an action and the check on it, and time is moved with advance, which
 * makes expiry exact to the second. A restart is played by dropping the provider and making
 * another over the same inbox.
 */
#include "Plinthor/OneTimeCodes/XJAppAutoFillOneTimeCodeProvider.h"

#include <gtest/gtest.h>

#include <fstream>
#include <set>

#include "Outside/Base/Defaults.h"
#include "Outside/Base/FileSystem.h"
#include "Outside/Desktop/ApplicationRegistry.h"
#include "Outside/Desktop/OneTimeCodeInbox.h"
#include "Outside/Desktop/WordList.h"
#include "Outside/Dispatch/TestScheduler.h"
#include "Outside/IPC/AuditToken.h"
#include "Outside/Log/Log.h"
#include "Outside/Marrowin/SavedAccounts/KRTSavedAccountStore.h"
#include "Outside/Testing/TemporaryDirectory.h"

using namespace std::chrono_literals;

namespace {

// Team identifier and bundle identifier joined by a dot, as registryFor writes them into
// shop.json; the two places must change together.
constexpr const char* kAppIdentifier = "TEAM123456.com.example.Shop";

// Keeps what the provider reports, so a test can tell one notice from two.
class RecordingObserver : public XJAppAutoFillOneTimeCodeProviderObserver {
public:
    void oneTimeCodeProviderDeliveredCodesDidChange(XJAppAutoFillOneTimeCodeProvider&) override { ++changes; }
    void oneTimeCodeProviderDidReceiveOneTimeCode(XJAppAutoFillOneTimeCodeProvider&, const XJAutoFillOneTimeCodePtr& code) override {
        received.push_back(code);
    }
    void oneTimeCodeProviderDidUpdateOneTimeCode(XJAppAutoFillOneTimeCodeProvider&, const XJAutoFillOneTimeCodePtr& code) override {
        updated.push_back(code);
    }
    bool implementsDidUpdateOneTimeCode() const override { return true; }

    int changes = 0;
    std::vector<XJAutoFillOneTimeCodePtr> received;
    std::vector<XJAutoFillOneTimeCodePtr> updated;
};

using WordListResult = outside::Result<std::shared_ptr<const outside::desktop::WordList>>;
using WordListMaker = std::function<WordListResult(const std::string&)>;

class OneTimeCodeProviderTest : public ::testing::Test {
protected:
    void SetUp() override {
        // Set before the parts are opened, so that paths resolved under the home directory land in
        // the temporary one.
        outside::xdg::setHomeOverrideForTesting(home.path());
        inbox = *outside::desktop::OneTimeCodeInbox::open({home / "inbox", 0ns});
        KRTSavedAccountStore::Options storeOptions;
        storeOptions.directory = home / "vaultring";
        storeOptions.externalChangePollInterval = 0ns;
        store = *KRTSavedAccountStore::makeWithOptions(storeOptions);
        defaults = *outside::Defaults::makeUnshared("com.zantic.Lumora", home / "defaults");
        // The app starts out as no web browser. A test that needs another registry must replace
        // this one before makeProvider, which hands the pointer over.
        registry = registryFor(false);
    }
    void TearDown() override {
        // The provider goes first, then the work it left queued is run, and the home override is
        // lifted last so that this work still sees the temporary directory.
        provider.reset();
        scheduler.runUntilIdle();
        outside::xdg::setHomeOverrideForTesting(std::nullopt);
    }

    // A registry in which this test program is the app kAppIdentifier.
    std::shared_ptr<outside::desktop::ApplicationRegistry> registryFor(bool webBrowser) {
        // Each variant has its own directory, so the browser record and the plain one, which share
        // a bundle identifier, don't end up in one registry.
        auto dir = home / (webBrowser ? "apps-browser" : "apps");
        std::filesystem::create_directories(dir);
        // Resolves the link to the real path of this binary, which lets the registry match it with
        // the process behind AuditToken::current() in codesForApp.
        auto exe = std::filesystem::canonical("/proc/self/exe");
        std::ofstream(dir / "shop.json") << R"({"bundleIdentifier": "com.example.Shop", "teamIdentifier": "TEAM123456",
            "localizedName": "Shop", "executable": ")" << exe.string() << R"(", "entitlements": {"com.zantic.developer.web-browser": )"
                                         << (webBrowser ? "true" : "false") << "}}";
        return std::make_shared<outside::desktop::ApplicationRegistry>(std::vector<std::filesystem::path>{dir}, dir / "elections.json");
    }

    std::shared_ptr<XJAppAutoFillOneTimeCodeProvider> makeProvider(XJAppAutoFillOneTimeCodeProviderOptions options = 0) {
        XJAppAutoFillOneTimeCodeProvider::Environment env;
        env.inbox = inbox;
        env.savedAccountStore = store;
        env.sharedDefaults = defaults;
        env.applicationRegistry = registry;
        // Reads the flag at each call, so a test can flip usesSystemStore after the provider is
        // made.
        env.autoFillUsesSystemPasswordStore = [this] { return usesSystemStore; };
        env.makeWordList = wordLists;
        env.localeIdentifier = localeIdentifier;
        auto p = XJAppAutoFillOneTimeCodeProvider::initWithOptions(options, env);
        // Stands in for approvedAssociatedDomains, which is left unset in env. Tests that change
        // associatedDomains later have to hand the table over again.
        p->setTestAssociatedDomainTable(associatedDomains);
        // Runs the work queued by the creation, so codes already in the inbox are known before the
        // test goes on.
        scheduler.runUntilIdle();
        return p;
    }

    std::string deliver(const std::string& text) {
        auto guid = inbox->deliverMessage(text, "+15550100", outside::dispatch::wallNow());
        // EXPECT_TRUE rather than ASSERT_TRUE, since gtest's fatal assertions need a function that
        // returns void; a failed delivery gives an empty string.
        EXPECT_TRUE(guid);
        scheduler.runUntilIdle();
        return guid ? *guid : "";
    }

    // Asks as a web browser that shows these frames, and returns the bare codes in the provider's
    // order. The frame texts must parse, as the result is dereferenced unchecked.
    std::vector<std::string> codesForPage(std::initializer_list<const char*> frames, std::int64_t classification = 0) {
        std::vector<outside::URL> urls;
        for (auto f : frames) urls.push_back(*outside::URL::parse(f));
        std::vector<std::string> out;
        for (const auto& c : provider->currentOneTimeCodesForWebBrowserWithWebsiteFrameURLs(urls, classification)) out.push_back(c->code());
        return out;
    }

    // Asks as this test process, whose identity comes from its own audit token and the registry in
    // use.
    std::vector<std::string> codesForApp(std::optional<std::string> website = std::nullopt, std::int64_t classification = 0,
                                         std::optional<std::string> hint = std::nullopt) {
        std::optional<outside::URL> url;
        if (website) url = outside::URL::parse(*website);
        std::vector<std::string> out;
        for (const auto& c : provider->currentOneTimeCodesWithAuditToken(outside::ipc::AuditToken::current(), url, hint, classification)) {
            out.push_back(c->source() == 2 ? c->user().value_or("") + "@" + c->domain().value_or("") : c->code());
        }
        return out;
    }

    // Works in two steps, because the generator is attached to an account that is already saved.
    // The callbacks write to locals by reference, so the scheduler has to run them before this
    // function returns.
    KRTSavedAccountPtr saveAccountWithGenerator(const std::string& user, const std::string& site, const char* key) {
        KRTSavedAccountPtr saved;
        store->saveUser(user, "pw-" + user, site, std::nullopt, std::nullopt, std::nullopt, std::nullopt,
                        [&](KRTSavedAccountPtr a) { saved = std::move(a); });
        scheduler.runUntilIdle();
        EXPECT_TRUE(saved);
        KRTSavedAccountPtr withCode;
        store->saveTOTPGenerator(*KRTTOTPGenerator::initWithBase32EncodedKey(key), saved, [&](KRTSavedAccountPtr a) { withCode = std::move(a); });
        scheduler.runUntilIdle();
        return withCode;
    }

    // Declared first, so it is built before the other members and destroyed after them. The fixed
    // start date gives the same times in each run.
    outside::dispatch::TestScheduler scheduler{outside::Date{800000000}};
    // Declared ahead of the parts that keep files in it, so the directory outlives them.
    outside::testing::TemporaryDirectory home;
    std::shared_ptr<outside::desktop::OneTimeCodeInbox> inbox;
    std::shared_ptr<KRTSavedAccountStore> store;
    std::shared_ptr<outside::Defaults> defaults;
    std::shared_ptr<outside::desktop::ApplicationRegistry> registry;
    std::map<std::string, std::vector<std::string>> associatedDomains;
    bool usesSystemStore = true;
    WordListMaker wordLists = [](const std::string&) -> WordListResult { return outside::desktop::WordList::withWords({"HELLO"}); };
    std::string localeIdentifier = "en_US";
    std::shared_ptr<XJAppAutoFillOneTimeCodeProvider> provider;
};

TEST_F(OneTimeCodeProviderTest, OriginBoundCodeIsOfferedToItsSiteOnly) {
    provider = makeProvider();
    // The last line binds the code: the domain follows the @ and the code follows the #.
    deliver("Your sign-in code is 123456.\n\n@login.example.com #123456");
    struct Case {
        std::initializer_list<const char*> frames;
        bool offered;
    };
    // A page qualifies by scheme and registrable domain together: a host that merely starts with
    // example.com fails on the domain, and the http page fails on the scheme although its host is
    // equal.
    const Case cases[] = {
        {{"https://login.example.com/signin"}, true},
        {{"https://www.example.com/"}, true},           // a subdomain of the same site
        {{"https://deep.login.example.com/"}, true},
        {{"https://login.example.org/"}, false},        // another registrable domain
        {{"https://example.com.attacker.test/"}, false},
        {{"http://login.example.com/"}, false},
    };
    for (const auto& c : cases) {
        auto codes = codesForPage(c.frames);
        EXPECT_EQ(!codes.empty(), c.offered) << c.frames.begin()[0];
        if (!codes.empty()) {
            EXPECT_EQ(codes.front(), "123456");
        }
    }
}

TEST_F(OneTimeCodeProviderTest, AppsGetBoundCodesOnlyForTheirAssociatedDomainsAndNeverForAnArgument) {
    // The code is bound to login.example.com, so the match rests on the shared registrable domain
    // and not on equal hosts.
    associatedDomains[kAppIdentifier] = {"www.example.com"};
    provider = makeProvider();
    deliver("@login.example.com #654321");
    EXPECT_EQ(codesForApp(), std::vector<std::string>{"654321"});

    // The code stays in the inbox and the table alone changes, so the empty answer comes from the
    // association.
    associatedDomains[kAppIdentifier] = {"example.org"};
    provider->setTestAssociatedDomainTable(associatedDomains);
    scheduler.runUntilIdle();
    EXPECT_TRUE(codesForApp().empty());

    // A program the registry does not know has no identity: bound codes are withheld.
    registry = std::make_shared<outside::desktop::ApplicationRegistry>(std::vector<std::filesystem::path>{home / "none"}, home / "e.json");
    provider = makeProvider();
    // The table now lists the very domain of the code, so a provider that took the app's identity
    // from anywhere but the registry would offer it.
    associatedDomains[kAppIdentifier] = {"login.example.com"};
    provider->setTestAssociatedDomainTable(associatedDomains);
    scheduler.runUntilIdle();
    EXPECT_TRUE(codesForApp(std::nullopt, 2).empty());
}

TEST_F(OneTimeCodeProviderTest, WebBrowserAppsMatchTheWebsiteTheyShow) {
    // Replaced before makeProvider. No associated domains are set in this test: for a browser app,
    // the website passed in decides.
    registry = registryFor(true);
    provider = makeProvider();
    deliver("@shop.example #111222");
    EXPECT_EQ(codesForApp("https://shop.example/cart"), std::vector<std::string>{"111222"});
    EXPECT_TRUE(codesForApp("https://other.example/").empty());
}

TEST_F(OneTimeCodeProviderTest, DeliveredCodesExpireAfterThreeMinutesWithoutNotice) {
    provider = makeProvider();
    auto observer = std::make_shared<RecordingObserver>();
    provider->addObserver(observer);
    scheduler.runUntilIdle();
    deliver("Code: 445566");
    EXPECT_EQ(observer->received.size(), 1u);
    // The lifetime includes its last second: at exactly 180 seconds the code is still offered, at
    // 181 it is gone.
    scheduler.advance(180s);
    EXPECT_EQ(codesForPage({"https://a.example/"}), std::vector<std::string>{"445566"});
    scheduler.advance(1s);
    // Read after the code has expired and before the query, so a notice set off by finding it
    // expired would show as a higher count.
    const int changesBefore = observer->changes;
    EXPECT_TRUE(codesForPage({"https://a.example/"}).empty());
    scheduler.runUntilIdle();
    EXPECT_EQ(observer->changes, changesBefore);
}

TEST_F(OneTimeCodeProviderTest, ConsumedAndDismissedCodesStaySoAfterARestart) {
    provider = makeProvider();
    deliver("Code: 100001");
    auto codes = provider->currentOneTimeCodesForWebBrowserWithWebsiteFrameURLs({*outside::URL::parse("https://a.example/")}, 0);
    ASSERT_EQ(codes.size(), 1u);
    provider->consumeOneTimeCode(codes.front());
    scheduler.runUntilIdle();
    EXPECT_TRUE(codesForPage({"https://a.example/"}).empty());

    // The next provider shares just the inbox, store and defaults with this one, so the
    // consumption must have been recorded outside the provider object.
    provider.reset();
    provider = makeProvider();
    EXPECT_TRUE(codesForPage({"https://a.example/"}).empty());

    // Gives the second code a later time than the consumed one.
    scheduler.advance(1s);
    deliver("Code: 200002");
    auto second = provider->currentOneTimeCodesForWebBrowserWithWebsiteFrameURLs({*outside::URL::parse("https://a.example/")}, 0);
    ASSERT_EQ(second.size(), 1u);
    provider->silenceOneTimeCode(second.front());
    scheduler.runUntilIdle();
    EXPECT_TRUE(codesForPage({"https://a.example/"}).empty());

    // A new process reads the dismissal back from the file.
    provider.reset();
    // Has to come before the reopening: the new Defaults object reads the file and knows nothing
    // of what the old one holds in memory.
    ASSERT_TRUE(defaults->synchronize());
    defaults = *outside::Defaults::makeUnshared("com.zantic.Lumora", home / "defaults");
    provider = makeProvider();
    EXPECT_TRUE(codesForPage({"https://a.example/"}).empty());

    // The dismissal is pruned from the defaults once it is older than the codes' lifetime.
    scheduler.advance(181s);
    // Called for its effect and not its result: the provider prunes when it is asked for codes.
    codesForPage({"https://a.example/"});
    // A missing key counts as an empty array, so the test passes whether the entry or the whole
    // key was removed.
    EXPECT_TRUE(defaults->arrayForKey("IgnoredOneTimeCodeTimestamps").value_or(outside::Value::Array{}).empty());
}

TEST_F(OneTimeCodeProviderTest, AnUnconsumedCodeComesBackAfterARestart) {
    provider = makeProvider();
    deliver("Code: 300003");
    // Dropped without consuming, so the code has to be read back from the inbox.
    provider.reset();
    provider = makeProvider();
    EXPECT_EQ(codesForPage({"https://a.example/"}), std::vector<std::string>{"300003"});
}

TEST_F(OneTimeCodeProviderTest, TheSameCodeTwiceNotifiesOnceAndAnEmptyUpdateClears) {
    provider = makeProvider();
    auto observer = std::make_shared<RecordingObserver>();
    provider->addObserver(observer);
    deliver("Code: 700007");
    inbox->setAutoDeletionEnabled(true);  // an inbox change that leaves the current code as it is
    scheduler.runUntilIdle();
    EXPECT_EQ(observer->received.size(), 1u);
    EXPECT_EQ(observer->changes, 1);
    // Consumed in the inbox itself and not through the provider, which then sees its current code
    // vanish. That is a change but no received code: changes goes to 2 while received stays at 1.
    inbox->consumeMessageCode(observer->received.front()->GUID().value());
    scheduler.runUntilIdle();
    EXPECT_EQ(observer->received.size(), 1u);
    EXPECT_EQ(observer->changes, 2);
}

TEST_F(OneTimeCodeProviderTest, AnObserverAddedTwiceIsToldOnce) {
    provider = makeProvider();
    auto observer = std::make_shared<RecordingObserver>();
    provider->addObserver(observer);
    provider->addObserver(observer);
    deliver("Code: 700007");
    EXPECT_EQ(observer->received.size(), 1u);
    EXPECT_EQ(observer->changes, 1);
    // One removal is enough: it was held once.
    provider->removeObserver(observer);
    // Had the second addObserver been kept as a separate entry, this delivery would raise received
    // to 2.
    deliver("Code: 800008");
    EXPECT_EQ(observer->received.size(), 1u);
}

TEST_F(OneTimeCodeProviderTest, MailCodesThatLookLikeWordsAreDiscarded) {
    provider = makeProvider();
    struct Case {
        const char* code;
        bool kept;
    };
    // The fixture's word list holds HELLO alone, so Welcome isn't discarded by a hit in that list.
    // K7Q2ZP shows that letters by themselves don't make a code a word.
    for (const auto& c : {Case{"Welcome", false}, Case{"HELLO", false}, Case{"K7Q2ZP", true}, Case{"123456", true}}) {
        scheduler.advance(1s);
        ASSERT_TRUE(inbox->deliverMail(c.code, outside::dispatch::wallNow()));
        scheduler.runUntilIdle();
        auto codes = codesForPage({"https://a.example/"});
        // Compared with the code just sent, because one kept from an earlier round may still be
        // listed.
        EXPECT_EQ(!codes.empty() && codes.front() == c.code, c.kept) << c.code;
    }
}

TEST_F(OneTimeCodeProviderTest, WordListsThatCannotBeMadeAreLoggedAndTriedAgain) {
    struct Case {
        const char* locale;
        // Locales whose list cannot be made.
        std::set<std::string> failing;
        // For each of two deliveries of "HELLO" (a word of the English list only): kept or not.
        bool keptFirst, keptSecond;
        // Expected requests for word lists in order, over both deliveries; the next field holds
        // the locales named in logged errors.
        std::vector<std::string> asked;
        std::vector<std::string> logged;
    };
    // Traced for de_DE: the first mail asks for en and de_DE, both fail and are logged, and with
    // no list at hand HELLO is kept. The second mail asks for both again and gets them; HELLO is
    // in the English one, so it is discarded. For en_US there is no separate request for en.
    const Case cases[] = {
        // No English list yet: the code passes, and the list is asked for again next time.
        {"en_US", {"en_US#1"}, true, false, {"en_US", "en_US"}, {"en_US"}},
        // The English list stands; the user's list is not asked for again.
        {"fr_FR", {"fr_FR#1"}, false, false, {"en", "fr_FR"}, {"fr_FR"}},
        {"de_DE", {"en#1", "de_DE#1"}, true, false, {"en", "de_DE", "en", "de_DE"}, {"en", "de_DE"}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.locale);
        std::vector<std::string> asked;
        std::map<std::string, int> calls;
        wordLists = [&](const std::string& locale) -> WordListResult {
            asked.push_back(locale);
            // Requests are counted per locale from 1, as a new map entry starts at 0 and is raised
            // before use.
            if (c.failing.count(locale + "#" + std::to_string(++calls[locale]))) {
                return outside::Error::withDescription("test.WordList", 2, "No word list for " + locale);
            }
            // Searching back from position 0 tests for a prefix: en and en_US get HELLO, the other
            // locales BONJOUR.
            return outside::desktop::WordList::withWords({locale.rfind("en", 0) == 0 ? "HELLO" : "BONJOUR"});
        };
        localeIdentifier = c.locale;
        std::vector<std::string> logged;
        outside::log::setSinkForTesting([&](const outside::log::Record& r) {
            const std::string prefix = "Failed to create a word list for locale ";
            if (r.level == outside::log::Level::Error && r.message.rfind(prefix, 0) == 0) {
                // Keeps the text between the prefix and the first colon, which is the locale.
                logged.push_back(r.message.substr(prefix.size(), r.message.find(':') - prefix.size()));
            }
        });
        // Each case gets a new provider, so lists made in the case before don't carry over.
        provider.reset();
        provider = makeProvider();
        for (bool kept : {c.keptFirst, c.keptSecond}) {
            scheduler.advance(1s);
            ASSERT_TRUE(inbox->deliverMail("HELLO", outside::dispatch::wallNow()));
            scheduler.runUntilIdle();
            auto codes = codesForPage({"https://a.example/"});
            EXPECT_EQ(!codes.empty() && codes.front() == "HELLO", kept);
            // Removes a kept HELLO, so the second check can't be met by the first delivery.
            provider->consumeCurrentOneTimeCode();
            scheduler.runUntilIdle();
        }
        // The sink writes to logged, which ends with this round of the loop, so it must be taken
        // out before then.
        outside::log::setSinkForTesting(nullptr);
        EXPECT_EQ(asked, c.asked);
        EXPECT_EQ(logged, c.logged);
    }
}

TEST_F(OneTimeCodeProviderTest, NewerCodeComesFirstAcrossSources) {
    provider = makeProvider();
    deliver("Code: 111111");
    scheduler.advance(5s);
    ASSERT_TRUE(inbox->deliverMail("222222", outside::dispatch::wallNow()));
    scheduler.runUntilIdle();
    // Message and mail codes are held side by side, and the time of delivery sets the order: the
    // mail came 5 seconds later and leads.
    EXPECT_EQ(codesForPage({"https://a.example/"}), (std::vector<std::string>{"222222", "111111"}));
}

TEST_F(OneTimeCodeProviderTest, GeneratedCodesComeFromSavedAccounts) {
    // Saved with bob ahead of amy, so the amy-first order expected below isn't the order of
    // saving.
    saveAccountWithGenerator("bob", "example.com", "JBSWY3DPEHPK3PXP");
    saveAccountWithGenerator("amy", "example.com", "KRSXG5CTMVRXEZLU");
    saveAccountWithGenerator("eve", "elsewhere.test", "GEZDGNBVGY3TQOJQ");
    associatedDomains[kAppIdentifier] = {"example.com"};
    provider = makeProvider();
    // The account of eve is left out because elsewhere.test isn't among the app's domains.
    EXPECT_EQ(codesForApp(std::nullopt, 2), (std::vector<std::string>{"amy@example.com", "bob@example.com"}));
    EXPECT_EQ(codesForApp(std::nullopt, 2, std::string("bob")), std::vector<std::string>{"bob@example.com"});
    // A hint that fits no user gives nothing; it doesn't fall back to the full list.
    EXPECT_TRUE(codesForApp(std::nullopt, 2, std::string("nobody")).empty());
    // Whether generated codes are offered depends on the classification and on who asks: an app
    // gets them with 2 but not with 1, a page with 1 but not with 0.
    EXPECT_TRUE(codesForApp(std::nullopt, 1).empty());
    EXPECT_EQ(codesForPage({"https://example.com/login"}, 1).size(), 2u);
    EXPECT_TRUE(codesForPage({"https://example.com/login"}, 0).empty());

    // A bound code the app may fill stops generated codes; an unbound one does not.
    deliver("@example.com #909090");
    EXPECT_EQ(codesForApp(std::nullopt, 2), std::vector<std::string>{"909090"});

    usesSystemStore = false;
    // A received code is still offered to the page with the system store switched off.
    EXPECT_EQ(codesForPage({"https://example.com/login"}, 1), std::vector<std::string>{"909090"});
}

TEST_F(OneTimeCodeProviderTest, WatchedGeneratedCodesReportNewIntervals) {
    saveAccountWithGenerator("bob", "example.com", "JBSWY3DPEHPK3PXP");
    provider = makeProvider();
    auto codes = provider->currentOneTimeCodesForWebBrowserWithWebsiteFrameURLs({*outside::URL::parse("https://example.com/")}, 1);
    ASSERT_EQ(codes.size(), 1u);
    auto observer = std::make_shared<RecordingObserver>();
    provider->addObserverForOneTimeCode(observer, codes.front());
    scheduler.runUntilIdle();
    // Exactly one interval of this generator, hence one update.
    scheduler.advance(30s);
    EXPECT_EQ(observer->updated.size(), 1u);
    provider->removeObserverForOneTimeCode(observer);
    // Long enough for two more intervals, so an observer still held would show up in the count.
    scheduler.advance(60s);
    EXPECT_EQ(observer->updated.size(), 1u);
}

TEST_F(OneTimeCodeProviderTest, WithoutSourcesConsumingAndSettingsDoNothing) {
    // With both sources excluded, a message that reaches the inbox isn't seen by the provider, and
    // the calls below have no source to act on.
    provider = makeProvider(XJAppAutoFillOneTimeCodeProviderOptionExcludeMessages | XJAppAutoFillOneTimeCodeProviderOptionExcludeMail);
    deliver("Code: 123123");
    EXPECT_TRUE(codesForPage({"https://a.example/"}).empty());
    provider->consumeCurrentOneTimeCode();
    provider->setIsOneTimeCodeAutoDeletionEnabled(true);
    provider->didFocusOneTimeCodeField();
    scheduler.runUntilIdle();
    // Provider and inbox differ here: the provider answers true, while the inbox was not told and
    // stays false.
    EXPECT_TRUE(provider->isOneTimeCodeAutoDeletionEnabled());
    EXPECT_FALSE(inbox->autoDeletionEnabled());
}

TEST_F(OneTimeCodeProviderTest, SequencesYieldReceivedCodesAndChangesUntilCancelled) {
    provider = makeProvider(XJAppAutoFillOneTimeCodeProviderOptionExcludeMail);
    deliver("Code: 111111");  // before any sequence: yields nothing
    // Each sequence has its own queue: a code taken from the first is still there for the second.
    auto first = provider->verificationCodes();
    auto second = provider->verificationCodes();
    auto changes = provider->deliveredCodesDidChange();
    scheduler.runUntilIdle();
    EXPECT_FALSE(first.tryNext());

    scheduler.advance(1s);
    deliver("Code: 222222");
    auto a = first.tryNext();
    auto b = second.tryNext();
    ASSERT_TRUE(a && b);
    EXPECT_EQ((*a)->code(), "222222");
    EXPECT_TRUE((*a)->isEqual(**b));
    EXPECT_TRUE(changes.tryNext());
    // One delivery makes one change, so nothing is left after the first is taken.
    EXPECT_FALSE(changes.tryNext());

    // An equal code in its slot is no news.
    inbox->setAutoDeletionEnabled(true);
    scheduler.runUntilIdle();
    EXPECT_FALSE(first.tryNext());

    second.cancel();
    std::optional<XJAutoFillOneTimeCodePtr> awaited;
    // Waits with a callback for a code that isn't there yet; awaited is filled while the next
    // deliver runs the scheduler.
    first.next([&](XJAutoFillOneTimeCodePtr code) { awaited = code; });
    scheduler.advance(1s);
    deliver("Code: 333333");
    ASSERT_TRUE(awaited);
    EXPECT_EQ((*awaited)->code(), "333333");
    // The same delivery reached the first sequence, so the cancelled one is empty because of the
    // cancel.
    EXPECT_FALSE(second.tryNext());

    // Without a mail source, a refresh does nothing.
    provider->requestContentRefresh();
    scheduler.runUntilIdle();
    EXPECT_FALSE(first.tryNext());
}

}  // namespace
