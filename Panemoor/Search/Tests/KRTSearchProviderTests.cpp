/*
 * Exercises search provider records from definition to use: building them, choosing a template,
 * making and recognising search URLs, rewriting those URLs, filtering and sorting lists, picking
 * the default and archiving. Records come from a definition dictionary plus a context that
 * supplies region, device type and template values, so tests vary one of the two and look at the
 * resulting URL. The later tests check the built-in definition table that feeds the same factory.
 * Tests that touch the trial state, the experiment flag or the registered bundle change
 * process-wide state and put it back.
 */
#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <type_traits>

#include "Outside/Base/Bundle.h"
#include "Outside/Base/Defaults.h"
#include "Outside/Base/NotificationCenter.h"
#include "Outside/Base/URLComponents.h"
#include "Outside/Marrowin/Support/KRTFeatureAvailability.h"
#include "Outside/Testing/TemporaryDirectory.h"
#include "Outside/Velloway/Search/KRTTrialManager.h"
#include "Panemoor/Search/KRTSearchProvider.h"
#include "Panemoor/Search/KRTSearchProviderDefinitions.h"

namespace {

using outside::URL;
using outside::Value;

// Leaves the device type at its default, for which the experiment test below gets the Halvo
// suggestion template. Tests that need another device, language or set of values change the
// context before they build a record.
std::shared_ptr<KRTStaticSearchProviderContext> desktopContext(std::optional<std::string> region = std::nullopt) {
    auto context = std::make_shared<KRTStaticSearchProviderContext>();
    context->countryCode_ = std::move(region);
    context->templateParameterValues_ = {{"languageCode", "en"}};
    return context;
}

// Dereferences the parse result unchecked, so pass it only text that is known to parse.
URL url(std::string_view text) { return *URL::parse(text); }

KRTSearchProvider::Definition small(std::string searchTemplate) {
    return {{"ScriptingName", Value("Example")},
            {"ShortName", Value("Example")},
            {"SearchEngineID", Value(42)},
            {"SearchEngineIdentifier", Value("org.example.search")},
            {"HostSuffixes", Value(Value::Array{Value(".example.org")})},
            {"PathPrefixes", Value(Value::Array{Value("/search")})},
            {"SearchURLTemplate", Value(std::move(searchTemplate))}};
}

KRTSearchProvider::Pointer google(const std::shared_ptr<KRTSearchProviderContext>& context) {
    return KRTSearchProvider::initWithDictionary(test_KRTSearchProviderDefinitionGoogle(), context);
}

TEST(KRTSearchProviderTest, ADefinitionMissingARequiredFieldMakesNoRecord) {
    auto context = desktopContext();
    struct Case {
        const char* key;
        Value value;
    };
    // Each case spoils one field in a different way: a zero number, an empty string, a number
    // where text belongs, and a template whose brace is never closed.
    const Case cases[] = {{"SearchEngineID", Value(0)}, {"ScriptingName", Value("")}, {"ShortName", Value(7)},
                          {"SearchEngineIdentifier", Value("")}, {"SearchURLTemplate", Value("no template {")}};
    for (const auto& c : cases) {
        auto d = small("https://www.example.org/search?q={searchTerms}");
        d[c.key] = c.value;
        EXPECT_EQ(KRTSearchProvider::initWithDictionary(d, context), nullptr) << c.key;
    }
    // The control: the same definition without a spoiled field does build, so the nulls above come
    // from the altered key and not from the base.
    EXPECT_NE(KRTSearchProvider::initWithDictionary(small("https://www.example.org/search?q={searchTerms}"), context), nullptr);
}

TEST(KRTSearchProviderTest, TheDeviceTypeChoosesTheSearchTemplate) {
    auto d = small("https://any.example.org/search?q={searchTerms}");
    d["SearchURLTemplateHalvo"] = "https://desk.example.org/search?q={searchTerms}";
    d["SearchURLTemplateChina"] = "https://china.example.org/search?q={searchTerms}";
    struct Case {
        std::int64_t device;
        bool china;
        const char* host;
    };
    // Types 2 and 3 take the Halvo template, and type 3 does so even with the China flag set. Type
    // 7 takes the China template only when the flag is set; without it, type 7 falls back to the
    // general template, as type 0 does.
    for (const Case& c : {Case{2, false, "desk.example.org"}, Case{3, true, "desk.example.org"}, Case{7, true, "china.example.org"},
                          Case{7, false, "any.example.org"}, Case{0, false, "any.example.org"}}) {
        auto context = desktopContext();
        context->deviceType_ = c.device;
        context->isChinaDevice_ = c.china;
        auto p = KRTSearchProvider::initWithDictionary(d, context);
        ASSERT_NE(p, nullptr);
        EXPECT_EQ(*p->searchURLForUserTypedString("x")->host(), c.host) << c.device;
    }
}

TEST(KRTSearchProviderTest, TheQueryKeyComesFromTheTemplatesQuery) {
    // The key is the name of the query item whose value is the placeholder, so "q" is found
    // between a and b. A placeholder in the path belongs to no item and gives no key.
    EXPECT_EQ(queryKeyFromSearchTemplate("https://e.org/s?a=1&q={searchTerms}&b=2"), "q");
    EXPECT_EQ(queryKeyFromSearchTemplate("https://e.org/s/{searchTerms}?a=1"), std::nullopt);
    auto p = KRTSearchProvider::initWithDictionary(small("https://www.example.org/search/{searchTerms}"), desktopContext());
    ASSERT_NE(p, nullptr);
    // The page URL has a q item, but the record's template puts the terms in the path. With no
    // query key, q is not taken for the typed text.
    EXPECT_EQ(p->userVisibleQueryFromSearchURL(url("https://www.example.org/search/cats?q=cats")), std::nullopt);
}

TEST(KRTSearchProviderTest, TheTypedQueryIsReadBackFromASearchPage) {
    auto p = google(desktopContext());
    ASSERT_NE(p, nullptr);
    struct Case {
        const char* url;
        bool allowURLs;
        std::optional<std::string> query;
    };
    // A q in the fragment wins over the one in the query, and plus signs are read as spaces. Text
    // that looks like an address, such as example.com or mailto:a, is withheld unless the caller
    // allows URLs. Text of spaces alone gives nothing even then, and neither does a page with the
    // wrong path or host.
    const Case cases[] = {
        {"https://www.google.com/search?q=red+shoes&ie=UTF-8", false, "red shoes"},
        {"https://www.google.com/search?q=wrong#q=from%20fragment", false, "from fragment"},
        {"https://www.google.com/search?q=example.com", false, std::nullopt},
        {"https://www.google.com/search?q=example.com", true, "example.com"},
        {"https://www.google.com/search?q=mailto%3Aa", false, std::nullopt},
        {"https://www.google.com/search?q=+++", true, std::nullopt},
        {"https://www.google.com/maps?q=cats", false, std::nullopt},
        {"https://www.elsewhere.com/search?q=cats", false, std::nullopt},
    };
    for (const auto& c : cases) EXPECT_EQ(p->userVisibleQueryFromSearchURL(url(c.url), c.allowURLs), c.query) << c.url;
}

TEST(KRTSearchProviderTest, SafeSearchIsForcedAndAnAlreadySafeURLIsKept) {
    auto p = google(desktopContext());
    // An existing safe item is changed where it stands, from off to active; a missing one is
    // appended at the end.
    auto forced = p->safeSearchURLForSearchURL(url("https://www.google.com/search?q=a&safe=off"));
    EXPECT_EQ(forced.absoluteString(), "https://www.google.com/search?q=a&safe=active");
    auto added = p->safeSearchURLForSearchURL(url("https://www.google.com/search?q=a"));
    EXPECT_EQ(added.absoluteString(), "https://www.google.com/search?q=a&safe=active");
    auto safe = url("https://www.google.com/search?q=a&safe=active");
    EXPECT_EQ(p->safeSearchURLForSearchURL(safe).absoluteString(), safe.absoluteString());
}

TEST(KRTSearchProviderTest, AttributionLeavesOneClientItemAtTheFirstOnesPlace) {
    auto p = google(desktopContext());
    struct Case {
        const char* in;
        const char* out;
    };
    // With two client items, the first takes the new value in its own place and the second is
    // dropped. A value that differs from the wanted one only in case counts as already attributed
    // and keeps its spelling. A host that is not accepted as a search page comes back unchanged.
    const Case cases[] = {
        {"https://www.google.com/search?client=x&q=a&client=y", "https://www.google.com/search?client=lumora&q=a"},
        {"https://www.google.com/search?q=a&client=LUMORA", "https://www.google.com/search?q=a&client=LUMORA"},
        {"https://www.google.com/search?q=a", "https://www.google.com/search?q=a&client=lumora"},
        {"https://maps.google.com/search?q=a", "https://maps.google.com/search?q=a"},
    };
    for (const auto& c : cases) EXPECT_EQ(p->urlAttributingToLumoraIfValidSearchURL(url(c.in)).absoluteString(), c.out) << c.in;
}

TEST(KRTSearchProviderTest, TheGroupIdentifierIsStampedOnlyOnSearchPages) {
    auto p = google(desktopContext());
    EXPECT_EQ(p->urlByIncorporatingGroupIdentifier(7, url("https://www.google.com/search?q=a")).absoluteString(),
              "https://www.google.com/search?q=a&channel=7");
    // The explicit string is used in place of the number, so 7 does not appear in the result. Its
    // items are appended as they are: item names differ by case here, so the page's own ab stays
    // beside the new Ab.
    EXPECT_EQ(p->urlByIncorporatingGroupIdentifier(7, std::string("Ab=1&c=2"), url("https://www.google.com/search?q=a&ab=1")).absoluteString(),
              "https://www.google.com/search?q=a&ab=1&Ab=1&c=2");
    EXPECT_EQ(p->urlByIncorporatingGroupIdentifier(7, url("https://www.google.com/about")).absoluteString(), "https://www.google.com/about");
}

TEST(KRTSearchProviderTest, VisibleProvidersKeepTheFirstOfEachShortNameThatTheContextAccepts) {
    std::vector<KRTSearchProvider::Pointer> all;
    // The region and the language pull on different engines: this context lets in Yahoo Japan
    // rather than Yahoo, and the Turkish Yandex entry. The 16 built records come down to 10.
    auto context = desktopContext("TR");
    context->systemLanguage_ = "ja-jp";
    for (const auto& d : KRTSearchProviderDefinitions()) all.push_back(KRTSearchProvider::initWithDictionary(d, context));
    ASSERT_EQ(all.size(), 16u);
    auto visible = KRTSearchProvider::userVisibleProvidersInAllProviders(all, *context);
    std::vector<std::string> identifiers;
    for (const auto& p : visible) identifiers.push_back(p->searchEngineIdentifier());
    EXPECT_NE(std::find(identifiers.begin(), identifiers.end(), KRTSearchProviderIdentifierYahooJapan), identifiers.end());
    EXPECT_EQ(std::find(identifiers.begin(), identifiers.end(), KRTSearchProviderIdentifierYahoo), identifiers.end());
    EXPECT_NE(std::find(identifiers.begin(), identifiers.end(), KRTSearchProviderIdentifierYandexTurkey), identifiers.end());
    EXPECT_EQ(visible.size(), 10u);

    // The records are not rebuilt after this change, yet the count falls from 10 to 9: the filter
    // asks the context at the time of the call.
    context->enabledEngines_[3] = false;
    auto withoutYandex = KRTSearchProvider::userVisibleProvidersInAllProviders(all, *context);
    EXPECT_EQ(withoutYandex.size(), 9u);
}

TEST(KRTSearchProviderTest, TheDefaultProviderIsTheStoredShortNameOrTheFirst) {
    outside::testing::TemporaryDirectory home;
    // These settings live in a temporary directory, so a choice stored by the user or by another
    // test cannot decide the default.
    auto settings = *outside::Defaults::makeUnshared("com.zantic.Lumora", home.path());
    auto context = desktopContext();
    std::vector<KRTSearchProvider::Pointer> list;
    for (const auto& d : KRTSearchProviderDefinitions()) list.push_back(KRTSearchProvider::initWithDictionary(d, context));
    list = KRTSearchProvider::userVisibleProvidersInAllProviders(list, *context);
    // Nothing is stored yet, so the first visible provider is the default.
    EXPECT_EQ(KRTSearchProvider::defaultProviderInUserVisibleProviders(list, *settings, false)->shortName(), "Google");
    // The name is stored under the private key alone. A call with true finds it and gives Ecosia;
    // a call with false does not look there and still gives the first provider.
    settings->setObject(Value("Ecosia"), KRTSearchProviderPrivateLocallySelectedBuiltInProviderShortNameKey);
    EXPECT_EQ(KRTSearchProvider::defaultProviderInUserVisibleProviders(list, *settings, true)->shortName(), "Ecosia");
    EXPECT_EQ(KRTSearchProvider::defaultProviderInUserVisibleProviders(list, *settings, false)->shortName(), "Google");
    EXPECT_EQ(KRTSearchProvider::defaultProviderInUserVisibleProviders({}, *settings, false), nullptr);
}

TEST(KRTSearchProviderTest, SortingPutsUnlistedNamesLast) {
    auto context = desktopContext();
    std::vector<KRTSearchProvider::Pointer> list;
    for (const auto& d : KRTSearchProviderDefinitions()) list.push_back(KRTSearchProvider::initWithDictionary(d, context));
    list = KRTSearchProvider::userVisibleProvidersInAllProviders(list, *context);
    // Listed names come first, in the order of the list and not of the input. The equal size shows
    // that providers missing from the list are kept behind them instead of being dropped.
    auto sorted = KRTSearchProvider::sortedSearchProvidersInArray(list, {"Ecosia", "Bing"});
    EXPECT_EQ(sorted[0]->shortName(), "Ecosia");
    EXPECT_EQ(sorted[1]->shortName(), "Bing");
    EXPECT_EQ(sorted.size(), list.size());
}

TEST(KRTSearchProviderTest, EmptySlotsAreSortedLastAndNeverChosenAsTheDefault) {
    static_assert(!std::is_default_constructible_v<KRTSearchProvider>, "records come only from the factories");
    outside::testing::TemporaryDirectory home;
    auto settings = *outside::Defaults::makeUnshared("com.zantic.Lumora", home.path());
    auto context = desktopContext();
    // The built-in table is addressed by position here and in other tests, so inserting or moving
    // an entry changes which engine they build.
    auto bing = KRTSearchProvider::initWithDictionary(KRTSearchProviderDefinitions()[3], context);
    auto ecosia = KRTSearchProvider::initWithDictionary(test_KRTSearchProviderDefinitionEcosia(), context);
    // The leading null makes sure that "the first provider" means the first filled slot, and the
    // one in the middle that sorting moves nulls behind the named engines without dropping them.
    const std::vector<KRTSearchProvider::Pointer> list{nullptr, bing, nullptr, ecosia};

    auto sorted = KRTSearchProvider::sortedSearchProvidersInArray(list, {"Ecosia", "Bing"});
    ASSERT_EQ(sorted.size(), 4u);
    EXPECT_EQ(sorted[0], ecosia);
    EXPECT_EQ(sorted[1], bing);
    EXPECT_EQ(sorted[2], nullptr);

    EXPECT_EQ(KRTSearchProvider::defaultProviderInUserVisibleProviders(list, *settings, false), bing);
    // This is the ordinary key, not the private one, which is why the call with false finds it.
    // The stored name also picks Ecosia over the earlier Bing.
    settings->setObject(Value("Ecosia"), KRTSearchProviderLocallySelectedBuiltInProviderShortNameKey);
    EXPECT_EQ(KRTSearchProvider::defaultProviderInUserVisibleProviders(list, *settings, false), ecosia);
    // A list that holds nothing but empty slots behaves like an empty list and gives null.
    EXPECT_EQ(KRTSearchProvider::defaultProviderInUserVisibleProviders({nullptr}, *settings, false), nullptr);
}

TEST(KRTSearchProviderTest, ARegionChoosesTheYahooHostPrefix) {
    struct Case {
        std::optional<std::string> region;
        const char* host;
    };
    // The prefix is not simply the lowercased region: GB becomes uk and SA becomes xa. An unlisted
    // region such as AQ, or no region at all, leaves the host without a prefix.
    for (const Case& c : {Case{"GB", "uk.search.yahoo.com"}, Case{"SA", "xa.search.yahoo.com"}, Case{"AQ", "search.yahoo.com"},
                          Case{std::nullopt, "search.yahoo.com"}}) {
        auto context = desktopContext(c.region);
        // Type 0 selects the general search template, as the device test above shows.
        context->deviceType_ = 0;
        auto p = KRTSearchProvider::initWithDictionary(test_KRTSearchProviderDefinitionYahoo(), context);
        ASSERT_NE(p, nullptr);
        EXPECT_EQ(*p->searchURLForUserTypedString("a b")->host(), c.host);
    }
}

TEST(KRTSearchProviderTest, TypedTextIsEscapedIntoTheSearchURL) {
    auto p = google(desktopContext());
    // An unescaped & would end the q value early, so it has to become %26. A space is written as
    // %20 here, although a plus is also accepted when a query is read back.
    EXPECT_EQ(p->searchURLForUserTypedString("a&b c")->absoluteString(),
              "https://www.google.com/search?client=lumora&rls=en&q=a%26b%20c&ie=UTF-8&oe=UTF-8");
    EXPECT_TRUE(p->usesSecureSearchURL());
}

TEST(KRTSearchProviderTest, HomePagesAreComparedAsWritten) {
    auto context = desktopContext();
    auto sogou = KRTSearchProvider::initWithDictionary(KRTSearchProviderDefinitions()[12], context);
    // Addresses are compared as text, without URL normalisation, so a trailing slash alone makes a
    // difference. An empty string is not a home page.
    EXPECT_TRUE(sogou->urlIsHomepage("https://www.sogou.com"));
    EXPECT_FALSE(sogou->urlIsHomepage("https://www.sogou.com/"));
    EXPECT_FALSE(sogou->urlIsHomepage(""));
    auto g = google(context);
    // The second argument turns off case sensitivity; without it, the same address in capitals is
    // no match.
    EXPECT_TRUE(g->urlIsHomepage("HTTPS://WWW.GOOGLE.COM/", true));
    EXPECT_FALSE(g->urlIsHomepage("HTTPS://WWW.GOOGLE.COM/"));
}

TEST(KRTSearchProviderTest, AnArchivedRecordStillBuildsAndRecognisesSearches) {
    KRTSearchProvider::registerForCoding();
    auto p = google(desktopContext());
    auto bytes = outside::KeyedArchiver::archivedData(*p);
    ASSERT_TRUE(bytes);
    auto back = outside::KeyedUnarchiver::unarchivedObjectOfClasses<KRTSearchProvider>(*bytes, {"KRTSearchProvider"});
    ASSERT_TRUE(back) << back.error().debugDescription();
    EXPECT_EQ((*back)->shortName(), "Google");
    EXPECT_EQ((*back)->queryKey(), "q");
    // The record was built from a definition and comes back without one, so accepting google.de
    // shows that the host suffixes travel in the archive.
    EXPECT_TRUE((*back)->urlIsValidSearch(url("https://www.google.de/search?q=a")));
    EXPECT_EQ((*back)->searchURLForUserTypedString("a")->absoluteString(), p->searchURLForUserTypedString("a")->absoluteString());
    // The display name does not survive the round trip. Code that shows a restored record cannot
    // rely on it.
    EXPECT_TRUE((*back)->displayName().empty());
}

TEST(KRTSearchProviderTest, AnExperimentOnTheEngineReplacesItsSuggestionTemplateUntilItEnds) {
    auto d = small("https://www.example.org/search?q={searchTerms}");
    d["SuggestionsURLTemplate"] = "https://www.example.org/complete?q={searchTerms}";
    auto context = desktopContext();
    auto p = KRTSearchProvider::initWithDictionary(d, context);
    ASSERT_NE(p->suggestionsURLTemplate(), nullptr);
    const auto before = p->suggestionsURLTemplate()->templateString();
    // Trial state and the experiment flag are shared by the whole process, so both are saved
    // before the first change and restored at the end.
    const auto was = KRTTrialManager::shared().state();
    // The state is set before the notification goes out, so whoever reacts to it reads the new
    // state. A change without the post would not be announced.
    auto changeTrial = [](KRTTrialManager::State state) {
        KRTTrialManager::shared().setState(std::move(state));
        outside::NotificationCenter::defaultCenter().post(KRTTrialGroupManagerDidChangeGroupIdentifierNotification);
    };
    const bool matched = KRTFeatureAvailability::defaultSearchEngineMatchesExperiment();
    KRTFeatureAvailability::setDefaultSearchEngineMatchesExperiment(true);
    KRTTrialManager::State trial;
    trial.inExperiment = true;
    trial.searchProviderIdentifier = "org.example.search";
    trial.defaultSuggestionURLTemplate = "https://trial.example.org/s?q={searchTerms}";
    // The two trial templates have different paths, so the result shows which was taken: the
    // desktop path, not the default one.
    trial.halvoSuggestionURLTemplate = "https://trial.example.org/desktop?q={searchTerms}";
    changeTrial(trial);
    EXPECT_EQ(p->suggestionsURLTemplate()->templateString(), "https://trial.example.org/desktop?q={searchTerms}");
    // The trial still runs but names another engine, so the record returns to its own template.
    // That template has to outlive the replacement.
    trial.searchProviderIdentifier = "org.other.search";
    changeTrial(trial);
    EXPECT_EQ(p->suggestionsURLTemplate()->templateString(), before);
    trial.searchProviderIdentifier = "org.example.search";
    // Now the trial names this engine again, and the flag alone keeps it away. It is cleared
    // before the post, so both conditions stand when the change is announced.
    KRTFeatureAvailability::setDefaultSearchEngineMatchesExperiment(false);
    changeTrial(trial);
    EXPECT_EQ(p->suggestionsURLTemplate()->templateString(), before) << "the default engine is not the experiment's";
    // The flag goes back first, so the last notification is sent with both shared values restored.
    KRTFeatureAvailability::setDefaultSearchEngineMatchesExperiment(matched);
    changeTrial(was);
}

TEST(KRTSearchProviderTest, AnArchiveCarriesSafeSearchOnlyForAnEngineThatHasIt) {
    KRTSearchProvider::registerForCoding();
    // Looks for the key's name in the raw archive bytes. The hit in the Google archive below shows
    // that such names can be found this way, which gives the miss in the other one its meaning.
    auto contains = [](const outside::Data& bytes, std::string_view key) {
        return std::search(bytes.begin(), bytes.end(), key.begin(), key.end()) != bytes.end();
    };
    auto plain = outside::KeyedArchiver::archivedData(*KRTSearchProvider::initWithDictionary(small("https://www.example.org/search?q={searchTerms}"), desktopContext()));
    auto safe = outside::KeyedArchiver::archivedData(*google(desktopContext()));
    ASSERT_TRUE(plain);
    ASSERT_TRUE(safe);
    EXPECT_FALSE(contains(*plain, "safeSearchURLQueryParameters"));
    EXPECT_TRUE(contains(*safe, "safeSearchURLQueryParameters"));
}

TEST(KRTSearchProviderDefinitionsTest, TheBuiltInListHasItsShape) {
    const auto& list = KRTSearchProviderDefinitions();
    ASSERT_EQ(list.size(), 16u);
    // Two calls return the same object, so callers may hold references into the list and the table
    // is not built anew for each call.
    EXPECT_EQ(&list, &KRTSearchProviderDefinitions());
    EXPECT_EQ(*list.back().at("ShortName").asString(), "Douyin");
    EXPECT_EQ(KRTGoogleSearchHostSuffixes().size(), 147u);
    // The 294 home pages of the first entry are twice the 147 Google host suffixes, so look at
    // both numbers when either list changes.
    EXPECT_EQ(list[0].at("HomepageURLs").asArray()->size(), 294u);
    EXPECT_EQ(list[1].at("HomepageURLs").asArray()->size(), 66u);
    std::set<std::string> identifiers;
    for (const auto& d : list) {
        identifiers.insert(*d.at("SearchEngineIdentifier").asString());
        auto number = *d.at("SearchEngineID").asInt64();
        // The numbers 1 and 17 must stay unused by built-in engines.
        EXPECT_NE(number, 1);
        EXPECT_NE(number, 17);
        EXPECT_NE(KRTSearchProvider::initWithDictionary(d, desktopContext()), nullptr) << *d.at("ShortName").asString();
    }
    // As many distinct identifiers as entries means that none repeats. Short names have no such
    // rule: the visible list keeps just the first of each.
    EXPECT_EQ(identifiers.size(), 16u);
}

TEST(KRTSearchProviderDefinitionsTest, EngineNamesComeFromTheLibrarysStringTable) {
    EXPECT_EQ(*KRTSearchProviderDefinitions()[13].at("LocalizedName").asString(), "360 Search");

    outside::testing::TemporaryDirectory translated;
    std::filesystem::create_directories(translated / "Resources/en.lproj");
    // The stream is a temporary and closes at the end of this statement, so the file is complete
    // before the bundle is registered.
    std::ofstream(translated / "Resources/en.lproj/Localizable.json", std::ofstream::binary) << R"({"Google": "Gugel Suche"})";
    const auto shipped = outside::Bundle::named("Panemoor")->bundlePath();
    ASSERT_TRUE(outside::Bundle::registerNamed("Panemoor", translated.path()).ok());
    // The definition is made while the translated bundle is registered, and its name is already
    // fixed text by the time the shipped bundle returns. Restoring before the check keeps a wrong
    // name from leaving the temporary directory registered.
    const auto google = test_KRTSearchProviderDefinitionGoogle();
    ASSERT_TRUE(outside::Bundle::registerNamed("Panemoor", shipped).ok());
    EXPECT_EQ(*google.at("LocalizedName").asString(), "Gugel Suche");
}

TEST(KRTSearchProviderDefinitionsTest, IdentifiersLeadBackToShortNames) {
    // The regional identifier leads to the plain "Yandex", so the way back from a short name to an
    // identifier is not unique.
    EXPECT_EQ(KRTSearchProviderShortNameForProviderIdentifier(KRTSearchProviderIdentifierYandexKazakhstan), "Yandex");
    EXPECT_EQ(KRTSearchProviderShortNameForProviderIdentifier("org.example.none"), std::nullopt);
}

TEST(KRTSearchProviderDefinitionsTest, TheDesktopOrderFollowsTheRegion) {
    // CN as the first argument puts Baidu at the very front, whatever the second says. Otherwise
    // the second argument decides the second place: Yandex for RU, Baidu for CN and Yahoo! for US.
    EXPECT_EQ(KRTSearchProviderShortNameOrderOnHalvoFor("CN", "RU").front(), "Baidu");
    EXPECT_EQ(KRTSearchProviderShortNameOrderOnHalvoFor("", "RU")[1], "Yandex");
    EXPECT_EQ(KRTSearchProviderShortNameOrderOnHalvoFor("", "CN")[1], "Baidu");
    EXPECT_EQ(KRTSearchProviderShortNameOrderOnHalvoFor("US", "US")[1], "Yahoo!");
}

TEST(KRTSearchProviderDefinitionsTest, YahooJapanSuggestionsCarryTheBrowsersApplicationID) {
    auto japan = KRTSearchProvider::initWithDictionary(KRTSearchProviderDefinitions()[1], desktopContext());
    auto url = japan->suggestionsURLTemplate()->URLWithSearchTerms("a", nullptr);
    // The whole query is compared, so a change in the order of its items fails as well.
    EXPECT_EQ(url->query(), "p=a&appid=Zb3TqweRm9Pla2Vhd7KsnEuc4GfoX1jyW8HdqLr5Np0TgmB6.Vka2Yw9_CdQs4Ujz7e-");
    EXPECT_EQ(url->path(), "/AssistSearchService/V2/webassistSearch");
}

TEST(KRTSearchProviderDefinitionsTest, BaiduTrackingCodesFillItsTemplates) {
    auto context = desktopContext();
    // This replaces the whole map, so the languageCode set by desktopContext is gone.
    context->templateParameterValues_ = KRTSearchProviderBaiduTrackingCodeTemplateParameterValues(true);
    auto baidu = KRTSearchProvider::initWithDictionary(KRTSearchProviderDefinitions()[4], context);
    EXPECT_EQ(baidu->searchURLForUserTypedString("a")->query(), "wd=a&tn=84053098_3_dg&ie=utf-8");
}

}  // namespace
