/*
 * Drives the address field's completion with a small made-up history, a loopback server playing
 * the search engine, and settings kept in a temporary directory. Text enters either through the
 * view, as typing, or directly into the completion's text value; the rows that result are read
 * from the completion or from the drawn view. Work that is put off runs only when the test drives
 * the scheduler, so checks on late results come after a run or an advance. The server's request
 * list shows what typed text left the browser. Recent searches and the For You results are covered
 * as well.
 */
#include <gtest/gtest.h>

#include <optional>
#include <set>
#include <string>

#include "Hosts/Browser/BrowserCompletion.h"
#include "Hosts/Browser/BrowserForYou.h"
#include "Panemoor/ForYou/KRTForYouRecentFarscopeResultsManager.h"
#include "Panemoor/Search/KRTSearchProviderDefinitions.h"
#include "Outside/Dispatch/TestScheduler.h"
#include "Outside/Testing/LoopbackHTTPServer.h"
#include "Outside/Testing/TemporaryDirectory.h"
#include "Outside/UI/Inspector.h"

namespace {

using lumora::browser::BrowserCompletion;
using lumora::browser::BrowserCompletionView;
using outside::testing::LoopbackHTTPServer;
using Item = KRTCompletionListItem;

// Typing "pla" matches the first three pages and not the weather page, though that one carries the
// largest number. Tests count on this: three rows without suggestions, five with the server's two.
// The placebo page is the one expected to come back as a bookmark.
std::vector<KRTCompletionCandidate> madeHistory() {
    return {
        {"https://planets.test/", "Planets of the outer system", 12, false, false},
        {"https://plankton.test/sea", "Plankton blooms", 3, false, false},
        {"https://placebo.test/", "Placebo trials", 1, true, false},
        {"https://weather.test/", "Weather", 40, false, false},
    };
}

class BrowserCompletionTest : public ::testing::Test {
protected:
    void SetUp() override {
        settings = *outside::Defaults::makeUnshared("com.zantic.Lumora", home.path());
        LoopbackHTTPServer::Response response;
        // The typed text comes first, then the list of suggestions. The answer is the same
        // whatever the query says, so a test that cares what was sent has to look at the recorded
        // request.
        response.body = R"(["pla",["plantain","planet nine"]])";
        server.setResponse("/complete", response);
    }

    // An empty `allowed` removes the key, which keeps "never answered" apart from "refused". The
    // fetcher is handed over in every mode, so when no request arrives it is the setting or
    // private browsing that held it back, not a lack of an engine to ask.
    std::shared_ptr<BrowserCompletion> completion(std::optional<bool> allowed, bool privateBrowsing) {
        if (allowed) settings->setBool(*allowed, BrowserCompletion::kSearchSuggestionsAllowedKey);
        else settings->removeObject(BrowserCompletion::kSearchSuggestionsAllowedKey);
        auto fetcher = std::make_shared<KRTSearchSuggestionsFetcher>(KRTOpenSearchURLTemplate::initWithString(server.url("/complete?q={searchTerms}")));
        return BrowserCompletion::make({madeHistory(), fetcher, {}, settings, privateBrowsing});
    }

    std::vector<std::string> titles(const BrowserCompletion& c) {
        std::vector<std::string> out;
        for (const auto& row : c.rows.get()) out.push_back(row.title());
        return out;
    }

    // Members are destroyed in reverse order: the server goes first and the scheduler last, after
    // everything declared below it. A completion made in a test body is a local and is released
    // before any of them.
    outside::dispatch::TestScheduler scheduler;
    outside::testing::TemporaryDirectory home;
    std::shared_ptr<outside::Defaults> settings;
    LoopbackHTTPServer server;
};

TEST_F(BrowserCompletionTest, TypingInTheAddressFieldListsRankedMatchesThenTheEnginesSuggestions) {
    auto c = completion(true, false);
    outside::ui::Inspector ui(outside::ui::Element(BrowserCompletionView{c}));
    ASSERT_TRUE(ui.byId("addressField").type("pla"));
    // Three history matches plus two suggestions make five rows. The suggestions come over a real
    // socket, so this waits in real time, for 20 seconds at most. The ASSERT also guards the
    // indexing and the end() - 2 below.
    ASSERT_TRUE(scheduler.runUntilRealtime([&] { return c->rows.get().size() == 5; }, std::chrono::seconds(20)));
    const auto shown = titles(*c);
    const std::vector<std::string> suggestions(shown.end() - 2, shown.end());
    EXPECT_EQ(suggestions, (std::vector<std::string>{"plantain", "planet nine"}));
    EXPECT_EQ(shown.front(), "Planets of the outer system");
    EXPECT_TRUE(c->rows.get().front().isTopHit());
    // Either place is accepted because only the top hit's rank is fixed here; the bookmark may
    // stand before or after the plankton page.
    EXPECT_TRUE(c->rows.get()[2].as<Item::Bookmark>() || c->rows.get()[1].as<Item::Bookmark>()) << "the bookmark keeps its kind";
    ui.update();
    EXPECT_TRUE(ui.byText("plantain"));
    EXPECT_TRUE(ui.byText("Plankton blooms"));
    EXPECT_FALSE(ui.byText("Weather"));
}

TEST_F(BrowserCompletionTest, TypedTextGoesToTheEngineOnlyWhenAllowedAndNotPrivate) {
    struct Case {
        std::optional<bool> allowed;
        bool privateBrowsing;
    };
    // Refused, never answered, and allowed but in a private window: each must leave just the three
    // history matches.
    for (auto mode : {Case{false, false}, Case{std::nullopt, false}, Case{true, true}}) {
        auto c = completion(mode.allowed, mode.privateBrowsing);
        c->text.set("pla");
        scheduler.runUntilIdle();
        EXPECT_EQ(c->rows.get().size(), 3u);
    }
    // One server serves all three modes, so a single look at the end covers them together.
    EXPECT_TRUE(server.requests().empty());
}

TEST_F(BrowserCompletionTest, ThePersonsChosenEngineAnswersWithItsSuggestionTemplate) {
    using outside::Value;
    ASSERT_TRUE(BrowserCompletion::chosenSearchProvider(settings)) << "a built-in engine when nothing is chosen";
    settings->setObject(Value("Bing"), KRTSearchProviderLocallySelectedBuiltInProviderShortNameKey);
    EXPECT_EQ(BrowserCompletion::chosenSearchProvider(settings)->shortName(), "Bing");

    // A personal engine is a whole definition stored under its own key. It is then chosen by name
    // through the same key that picked Bing above, so the name set below has to match the one in
    // this dictionary.
    settings->setObject(Value(Value::Dictionary{{"ScriptingName", Value("Loopback")},
                                                {"ShortName", Value("Loopback")},
                                                {"SearchEngineID", Value(99)},
                                                {"SearchEngineIdentifier", Value("test.loopback.search")},
                                                {"SearchURLTemplate", Value(server.url("/search?q={searchTerms}"))},
                                                {"SuggestionsURLTemplate", Value(server.url("/complete?q={searchTerms}"))}}),
                        BrowserCompletion::kPersonalSearchProviderKey);
    settings->setObject(Value("Loopback"), KRTSearchProviderLocallySelectedBuiltInProviderShortNameKey);
    settings->setBool(true, BrowserCompletion::kSearchSuggestionsAllowedKey);
    const auto provider = BrowserCompletion::chosenSearchProvider(settings);
    ASSERT_EQ(provider->shortName(), "Loopback");
    auto c = BrowserCompletion::make({madeHistory(), std::make_shared<KRTSearchSuggestionsFetcher>(provider->suggestionsURLTemplate()), {}, settings});
    c->text.set("pla");
    ASSERT_TRUE(scheduler.runUntilRealtime([&] { return c->rows.get().size() == 5; }, std::chrono::seconds(20)));
    EXPECT_EQ(titles(*c).back(), "planet nine");
    // One text typed means one request, and its target shows that {searchTerms} was replaced by
    // the typed text.
    ASSERT_EQ(server.requests().size(), 1u);
    EXPECT_NE(server.requests()[0].target.find("q=pla"), std::string::npos);
}

TEST_F(BrowserCompletionTest, TheEnginesAreToldTheLocalesLanguageAndRegion) {
    struct Case {
        const char* locale;
        const char* language;
        std::optional<std::string> country;
        const char* languageCode;
    };
    // The encoding after the dot and the modifier after @ are dropped: de_CH.UTF-8 gives the
    // language de-ch, the country CH and the code de. A bare fr has no country. C, POSIX and an
    // empty locale fall back to en-us, still without a country.
    for (const auto& c : {Case{"de_CH.UTF-8", "de-ch", "CH", "de"}, Case{"ja_JP", "ja-jp", "JP", "ja"}, Case{"fr", "fr", std::nullopt, "fr"},
                          Case{"sr_RS@latin", "sr-rs", "RS", "sr"}, Case{"C.UTF-8", "en-us", std::nullopt, "en"},
                          Case{"POSIX", "en-us", std::nullopt, "en"}, Case{"", "en-us", std::nullopt, "en"}}) {
        auto context = BrowserCompletion::searchProviderContext(c.locale, *settings);
        EXPECT_EQ(context->deviceType(), 2) << c.locale;
        EXPECT_EQ(context->systemLanguage(), c.language) << c.locale;
        EXPECT_EQ(context->countryCode(), c.country) << c.locale;
        EXPECT_EQ(context->templateParameterValues().at("languageCode"), c.languageCode) << c.locale;
        EXPECT_FALSE(context->isChinaDevice());
    }
    auto swiss = BrowserCompletion::searchProviderContext("de_CH.UTF-8", *settings);
    // Engines are picked by position in the definitions, so reordering that list puts another
    // engine under these checks. The query is compared whole, including the order of its
    // parameters.
    auto baidu = KRTSearchProvider::initWithDictionary(KRTSearchProviderDefinitions()[4], swiss);
    EXPECT_EQ(baidu->searchURLForUserTypedString("a")->query(), "wd=a&tn=84053098_dg&ie=utf-8");

    // The suggestion interface that wants an application id gets the browser's fixed one.
    auto japan = KRTSearchProvider::initWithDictionary(KRTSearchProviderDefinitions()[1], BrowserCompletion::searchProviderContext("ja_JP", *settings));
    EXPECT_EQ(japan->suggestionsURLTemplate()->URLWithSearchTerms("a", nullptr)->query(),
              "p=a&appid=Zb3TqweRm9Pla2Vhd7KsnEuc4GfoX1jyW8HdqLr5Np0TgmB6.Vka2Yw9_CdQs4Ujz7e-");
    // The setting decides this, not the locale, which is still Japanese. It is set last because
    // the contexts above read the same settings and expect the opposite answer.
    settings->setObject(outside::Value("CN"), "SystemSetupCountryCode");
    EXPECT_TRUE(BrowserCompletion::searchProviderContext("ja_JP", *settings)->isChinaDevice());
}

TEST_F(BrowserCompletionTest, ARowShowsItsPagesStoredIconOnceTheStoreAnswers) {
    auto c = completion(false, false);
    outside::ui::Inspector ui(outside::ui::Element(BrowserCompletionView{c}));
    ASSERT_TRUE(ui.byId("addressField").type("pla"));
    // The rows' pictures but the clear ones that hold their place.
    const auto pictures = [&] {
        ui.update();
        std::vector<std::pair<int, int>> sizes;
        for (const auto& image : ui.root().allByKind(outside::ui::Kind::image)) {
            const auto* bitmap = image.style("bitmap").get<outside::ui::BitmapImage>();
            if (bitmap && bitmap->pixelWidth > 1) sizes.emplace_back(bitmap->pixelWidth, bitmap->pixelHeight);
        }
        return sizes;
    };
    EXPECT_TRUE(pictures().empty());
    // The 24 bytes are 2 by 3 pixels at four bytes each. Unequal sides would show width and height
    // being swapped, and a width above 1 gets past the filter for placeholders.
    const outside::ui::BitmapImage mark{2, 3, 1, std::make_shared<const std::vector<std::uint8_t>>(24, 0x80)};
    c->storedIcons.set({{"https://planets.test/", mark}});
    // Icons are keyed by page URL, so only the planets row gains a picture; the other two matches
    // keep their placeholders. Nothing is typed again: the rows already listed have to pick the
    // icon up.
    EXPECT_EQ(pictures(), (std::vector<std::pair<int, int>>{{2, 3}}));
}

// The pages the field answers with are the results of the person's search: For You keeps the
// first two of the text the person stopped at, not those of text typed past, and nothing from
// a private window.
TEST_F(BrowserCompletionTest, ForYouKeepsThePagesOfTheSearchThePersonStoppedAt) {
    struct Case {
        const char* what;
        std::vector<std::string> typed;
        bool privateBrowsing;
        std::set<std::string> kept;
    } cases[] = {
        {"stopped at one text", {"pla"}, false, {"https://planets.test/", "https://plankton.test/sea"}},
        {"typed past", {"pla", "wea"}, false, {"https://weather.test/"}},
        {"private window", {"pla"}, true, {}},
    };
    for (const auto& c : cases) {
        // The results are shared by every completion in the process, so each case starts by
        // emptying them, and the test empties them once more at the end.
        lumora::browser::browserRecentSearchResults()->clearAllResults();
        auto made = completion(false, c.privateBrowsing);
        // The texts are set with no scheduler time between them, so "pla" is overtaken by "wea"
        // before the 300 milliseconds below pass. With "pla" alone, three pages match and the
        // placebo page is the one not kept.
        for (const auto& text : c.typed) made->text.set(text);
        scheduler.advance(std::chrono::milliseconds(300));
        std::set<std::string> kept;
        // A missing list counts as an empty one, which lets the private window be compared with an
        // empty set.
        for (const auto& recommendation : lumora::browser::browserRecentSearchResults()->recentRecommendations().value_or(KRTForYouRecentFarscopeResultsManager::Recommendations{}))
            kept.insert(recommendation->pageURL().absoluteString());
        EXPECT_EQ(kept, c.kept) << c.what;
    }
    lumora::browser::browserRecentSearchResults()->clearAllResults();
}

TEST_F(BrowserCompletionTest, AnEmptyFieldShowsNoRows) {
    auto c = completion(false, false);
    c->text.set("pla");
    c->text.set("");
    // Checked without running the scheduler: clearing the field has to drop the rows at once.
    EXPECT_TRUE(c->rows.get().empty());
}

TEST_F(BrowserCompletionTest, AnEmptyFieldShowsTheSubmittedSearchesThroughTheCompletionList) {
    struct Case {
        const char* profile;
        bool privateBrowsing;
        std::vector<std::string> remembered;
    };
    // Each case has a profile name of its own, so the searches submitted in the first cannot turn
    // up in the private one. The newest search is listed first, the reverse of the order of
    // submission below.
    for (const auto& c : {Case{"browser-recent", false, {"planet nine", "plantain"}}, Case{"browser-private", true, {}}}) {
        auto made = BrowserCompletion::make({madeHistory(), nullptr, {}, settings, c.privateBrowsing, c.profile});
        outside::ui::Inspector ui(outside::ui::Element(BrowserCompletionView{made}));
        for (const char* search : {"plantain", "planet nine"}) {
            made->text.set(search);
            // The view is brought up to date first, so that the field being submitted is the one
            // showing this search.
            ui.update();
            ASSERT_TRUE(ui.byId("addressField").submit());
        }
        made->text.set("");
        scheduler.runUntilIdle();
        ui.update();
        std::vector<std::string> shown;
        for (const auto& section : made->completionList()->displayingSections())
            for (const auto& item : section.items) shown.push_back(item.title());
        EXPECT_EQ(shown, c.remembered) << c.profile;
        ASSERT_TRUE(ui.byId("recentSearches")) << c.profile;
        // The private case ends here: the recent searches area is present but holds nothing to
        // choose or delete.
        if (shown.empty()) continue;
        // Choosing a recent search puts it back into the field.
        ASSERT_TRUE(ui.byText("plantain").select());
        ui.update();
        EXPECT_EQ(made->text.get(), "plantain");
        EXPECT_TRUE(ui.byId("completionList"));
        made->text.set("");
        scheduler.runUntilIdle();
        ui.update();
        // Deleting one forgets it in the profile's recent searches.
        auto row = ui.byText("planet nine");
        while (row && row.swipeActions().empty()) row = outside::ui::NodeRef(&ui.graph(), row->parent ? row->parent->self() : nullptr);
        // The swipe actions belong to some ancestor of the text, so the loop above climbs until it
        // finds a node that has them. Climbing past the root leaves an empty reference, which
        // stops the test here.
        ASSERT_TRUE(row);
        ASSERT_TRUE(row.swipeActions().front().press());
        // The field is filled and emptied again so that the list examined is the one a newly
        // emptied field shows, not the one that was swiped.
        made->text.set("p");
        made->text.set("");
        scheduler.runUntilIdle();
        ASSERT_EQ(made->completionList()->displayingSections().size(), 1u);
        EXPECT_EQ(made->completionList()->displayingSections()[0].items.size(), 1u);
        EXPECT_EQ(made->completionList()->displayingSections()[0].items[0].title(), "plantain");
    }
}

}  // namespace
