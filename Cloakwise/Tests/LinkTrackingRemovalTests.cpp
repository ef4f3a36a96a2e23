#include <gtest/gtest.h>

#include <fstream>
#include <sstream>

#include "Cloakwise/LinkDetector.h"
#include "Cloakwise/LinkTrackingRemoval.h"
#include "Cloakwise/ScopedQueryParameters.h"
#include "Cloakwise/Tests/ListServiceStandIn.h"
#include "Outside/Dispatch/TestScheduler.h"
#include "Outside/Log/Log.h"

namespace {

using namespace Cloakwise;
using outside::URL;
using outside::Value;

// The "QUERY_PARAM" rules as the list file stores them.
std::string realRules() {
    std::ifstream file(LUMORA_SOURCE_DIR "/Cloakwise/Tests/Fixtures/QUERY_PARAM.rules", std::ifstream::binary);
    std::stringstream text;
    text << file.rdbuf();
    return text.str();
}

URL url(std::string_view text) {
    auto parsed = URL::parse(text);
    EXPECT_TRUE(parsed) << text;
    return parsed ? *parsed : *URL::parse("invalid:");
}

struct Case {
    const char* input;
    const char* expected;
};

struct Silence {
    Silence() { outside::log::setSinkForTesting([](const outside::log::Record&) {}); }
    ~Silence() { outside::log::setSinkForTesting(nullptr); }
};

// The shared resources, answered by a stand-in list service that holds the real rules; their
// cache is filled by a first request, as a host's first asynchronous cleaning fills it.
class LinkTrackingRemovalShared : public ::testing::Test {
protected:
    outside::dispatch::TestScheduler scheduler;
    cloakwise_test::ListServiceStandIn service;

    void SetUp() override {
        service.putList(Backend::RemoteList::QUERY_PARAM, realRules());
        service.install();
    }
    void TearDown() override {
        scheduler.runUntilIdle();
        UQResources::sharedInstance()->_resetStateForTesting();
    }
    void fillTheCache() {
        bool done = false;
        UQResources::sharedInstance()->requestLinkFilteringData(nullptr, [&](auto data, auto) { done = data.has_value(); });
        scheduler.runUntilIdle();
        ASSERT_TRUE(done);
    }
};

class LinkTrackingRemovalFilled : public LinkTrackingRemovalShared {
protected:
    void SetUp() override {
        LinkTrackingRemovalShared::SetUp();
        fillTheCache();
    }
};

TEST_F(LinkTrackingRemovalFilled, CleansURLsWithTheRealRuleSet) {
    Silence silence;
    const Case cases[] = {
        // No query, or an empty one.
        {"https://www.example.com/a", "https://www.example.com/a"},
        {"https://www.example.com/a?", "https://www.example.com/a?"},
        {"https://www.example.com/a?#top", "https://www.example.com/a?#top"},
        // Removal keeps the other items in order; nothing left takes the "?" but not the fragment.
        {"https://www.example.com/a?a=1&utm_source=x&b=2", "https://www.example.com/a?a=1&b=2"},
        {"https://www.example.com/a?utm_source=x#top", "https://www.example.com/a#top"},
        {"https://www.example.com/a?a=1&utm_source=x#top", "https://www.example.com/a?a=1#top"},
        {"https://www.example.com/a?utm_source=x&b=?#f?g", "https://www.example.com/a?b=?#f?g"},
        {"https://shop.example.com/p?gclid=1&fbclid=2&utm_medium=email&id=7&mc_eid=abc", "https://shop.example.com/p?id=7"},
        {"https://example.com/?utm_source=a&utm_source=b&x", "https://example.com/?x"},
        // Names are the text before the first "=", compared exactly as written: escapes and
        // case included.
        {"https://www.example.com/a?utm_source&a=1", "https://www.example.com/a?a=1"},
        {"https://www.example.com/a?utm_sourcex=1", "https://www.example.com/a?utm_sourcex=1"},
        {"https://www.example.com/a?utm%5Fsource=1", "https://www.example.com/a?utm%5Fsource=1"},
        {"https://www.example.com/a?%75tm_source=1&b=%75", "https://www.example.com/a?%75tm_source=1&b=%75"},
        {"https://www.example.com/a?utm%255Fsource=1", "https://www.example.com/a?utm%255Fsource=1"},
        {"https://www.example.com/a?UTM_SOURCE=1", "https://www.example.com/a?UTM_SOURCE=1"},
        {"https://www.example.com/a?x=utm_source&utm_source==y", "https://www.example.com/a?x=utm_source"},
        // Empty items stay.
        {"https://www.example.com/a?a=1&&utm_source=x", "https://www.example.com/a?a=1&"},
        {"https://www.example.com/a?&&", "https://www.example.com/a?&&"},
        {"https://www.example.com/a?&utm_source=x", "https://www.example.com/a"},
        // The rest of the URL, escapes in the kept items included, stays as it was.
        {"https://example.com/s?q=a%26b+c&utm_campaign=spring", "https://example.com/s?q=a%26b+c"},
        {"https://user:pw@www.example.com:8443/x?utm_term=t#frag", "https://user:pw@www.example.com:8443/x#frag"},
        // A rule limited to a domain: the URL's high-level domain must be exactly that domain.
        {"https://m.example.net/watch?v=abc&si=xyz", "https://m.example.net/watch?v=abc"},
        {"https://example.org/watch?v=abc&si=xyz", "https://example.org/watch?v=abc&si=xyz"},
        {"https://example.net.example.org/?si=1", "https://example.net.example.org/?si=1"},
        {"https://www.example.com/story?smid=share", "https://www.example.com/story"},
        {"https://news.example.co.uk/story?smid=share", "https://news.example.co.uk/story?smid=share"},
        {"https://item.example.cn/i?spm=a1.b2&id=5", "https://item.example.cn/i?id=5"},
        // A rule limited to a path: the path text must occur in the decoded path (case matters).
        {"https://www.example.co.uk/Gadget/dp/B000?pd_rd_r=1&th=1", "https://www.example.co.uk/Gadget/dp/B000?th=1"},
        {"https://www.example.co.uk/gp/B000?pd_rd_r=1", "https://www.example.co.uk/gp/B000?pd_rd_r=1"},
        {"https://www.example.fr/%61rticle/1?ref=x", "https://www.example.fr/%61rticle/1"},
        {"https://example.fr/video/9?ref=home&xtor=RSS", "https://example.fr/video/9"},
        {"https://example.fr/Article?ref=x&xtor=1", "https://example.fr/Article?ref=x"},
        {"https://www.example.com/news/today?cmpid=rss", "https://www.example.com/news/today"},
        {"https://www.example.com/sport/today?cmpid=rss", "https://www.example.com/sport/today?cmpid=rss"},
        // No high-level domain: never changed.
        {"http://192.168.1.10/?utm_source=x", "http://192.168.1.10/?utm_source=x"},
        {"http://[::1]:8080/?utm_source=x", "http://[::1]:8080/?utm_source=x"},
        {"http://localhost/?utm_source=x", "http://localhost/?utm_source=x"},
        {"https://co.uk/?utm_source=x", "https://co.uk/?utm_source=x"},
        // Any scheme with a host takes the rules.
        {"ftp://files.example.com/a?utm_source=x", "ftp://files.example.com/a"},
    };
    for (const Case& c : cases) {
        URL input = url(c.input);
        EXPECT_EQ(filterUsingCachedParameters(input).absoluteString(), c.expected) << c.input;
        EXPECT_EQ(_uq_urlByRemovingTrackingInformation(input).absoluteString(), c.expected) << c.input;
    }
}

TEST_F(LinkTrackingRemovalShared, NoTableChangesNothing) {
    URL input = url("https://www.example.com/a?utm_source=x");
    EXPECT_EQ(filterUsingCachedParameters(input), input);
}

TEST(LinkTrackingRemoval, TableFindsExactNamesOfAnyLength) {
    const std::string longName(70, 'p');
    ScopedQueryParameters table(std::map<std::string, UQLinkFilteringConditionals>{
        {"si", {{"example.net"}, {}}}, {longName, {}}, {"", {}}});
    ASSERT_NE(table.find("si"), nullptr);
    EXPECT_EQ(table.find("si")->domains, std::set<std::string>{"example.net"});
    EXPECT_NE(table.find(longName), nullptr);
    for (std::string_view other : {std::string_view(longName).substr(1), std::string_view("s"), std::string_view("sj"),
                                   std::string_view("Si"), std::string_view("")})
        EXPECT_EQ(table.find(other), nullptr) << other;
}

TEST_F(LinkTrackingRemovalShared, TheSynchronousFormLoadsTheTableOnlyForAQuery) {
    Silence silence;
    UQResources::_makeIPCTimeoutInstantForTesting();
    _uq_urlByRemovingTrackingInformation(url("https://www.example.com/a"));
    _uq_urlByRemovingTrackingInformation(url("https://www.example.com/a?"));
    scheduler.runUntilIdle();
    EXPECT_EQ(service.listRequests(), 0);
    _uq_urlByRemovingTrackingInformation(url("https://www.example.com/a?b=1"));
    scheduler.runUntilIdle();
    EXPECT_EQ(service.listRequests(), 1);
}

TEST_F(LinkTrackingRemovalFilled, EachRemovedItemIsLogged) {
    std::vector<std::string> messages;
    outside::log::setSinkForTesting([&](const outside::log::Record& record) {
        if (record.category == "API") messages.push_back(record.message);
    });
    filterUsingCachedParameters(url("https://example.com/?gclid=1&a=2&fbclid=3"));
    outside::log::setSinkForTesting(nullptr);
    EXPECT_EQ(messages, (std::vector<std::string>{"Removed known tracking query parameter: gclid",
                                                  "Removed known tracking query parameter: fbclid"}));
}

TEST(LinkTrackingRemoval, FastPath) {
    EXPECT_FALSE(checkForURLUsingFastPath("see www.example.com/?utm_source=1").mayContainLinks);
    // "http" is looked for exactly as written.
    EXPECT_FALSE(checkForURLUsingFastPath("HTTPS://EXAMPLE.COM/?utm_source=1").mayContainLinks);
    auto one = checkForURLUsingFastPath("https://example.com/?utm_source=1");
    EXPECT_TRUE(one.mayContainLinks);
    ASSERT_TRUE(one.url);
    EXPECT_EQ(one.url->absoluteString(), "https://example.com/?utm_source=1");
    // Not the URL's own spelling, or more than the URL: the detector decides.
    EXPECT_FALSE(checkForURLUsingFastPath("https://Example.com/?utm_source=1").url);
    EXPECT_FALSE(checkForURLUsingFastPath("https://example.com/?utm_source=1 ").url);
    // Text that is exactly one URL is that URL, closing punctuation included.
    for (std::string_view whole : {"https://example.com/?utm_source=1.", "https://example.com/?utm_source=1)"}) {
        auto url = checkForURLUsingFastPath(whole).url;
        ASSERT_TRUE(url) << whole;
        EXPECT_EQ(url->absoluteString(), whole);
    }
    auto inside = checkForURLUsingFastPath("look at https://example.com/");
    EXPECT_TRUE(inside.mayContainLinks);
    EXPECT_FALSE(inside.url);
}

TEST_F(LinkTrackingRemovalFilled, CleansLinksInText) {
    Silence silence;
    const Case cases[] = {
        // No "http" anywhere: left alone, even with a link written without a scheme.
        {"see example.com/a?utm_source=x today", "see example.com/a?utm_source=x today"},
        // Without "http" as written, a scheme in capitals included, the text is left alone; with
        // it anywhere, the detector finds the other links too.
        {"HTTPS://EXAMPLE.COM/?utm_source=1", "HTTPS://EXAMPLE.COM/?utm_source=1"},
        {"see HTTPS://a.example.com/p?utm_source=1&k=2 now", "see HTTPS://a.example.com/p?utm_source=1&k=2 now"},
        {"see HTTPS://a.example.com/p?utm_source=1 and http://b.example.com/", "see https://a.example.com/p and http://b.example.com/"},
        // Exactly one URL: replaced by the cleaned URL's text, without the detector.
        {"https://example.com/a?utm_source=x", "https://example.com/a"},
        // Exactly one URL, closing punctuation and all: the punctuation is part of its query.
        {"https://example.com/?id=1&utm_source=2.", "https://example.com/?id=1"},
        {"https://example.com/?utm_source=2!", "https://example.com/"},
        {"https://example.com/a?b=1", "https://example.com/a?b=1"},
        // Surrounded by words and punctuation: the detector finds it.
        {"Look: https://example.com/a?utm_source=x!", "Look: https://example.com/a!"},
        {"\"https://example.com/a?fbclid=1\"", "\"https://example.com/a\""},
        {"(see https://example.com/wiki/A_(b)?utm_source=1)", "(see https://example.com/wiki/A_(b))"},
        {"→https://example.com/?gclid=1← ok", "→https://example.com/← ok"},
        // Two links: both cleaned, neither shifted by the other.
        {"a https://example.com/?fbclid=1 and https://www.example.org/b?gclid=2&k=v.",
         "a https://example.com/ and https://www.example.org/b?k=v."},
        {"https://example.com/?a=1&utm_source=1\nhttps://example.com/?utm_medium=2&b=2",
         "https://example.com/?a=1\nhttps://example.com/?b=2"},
        // A link without a scheme, where "http" occurs elsewhere: replaced in the detector's form.
        {"http docs: www.example.com/?utm_source=x", "http docs: http://www.example.com/"},
        {"http docs: shop.example.com/p?id=7&gclid=1.", "http docs: http://shop.example.com/p?id=7."},
        // Not links of their own: part of another URL or of an e-mail address.
        {"http foo://example.com/?utm_source=1", "http foo://example.com/?utm_source=1"},
        {"http me@example.com/?utm_source=1", "http me@example.com/?utm_source=1"},
        // Links that remove nothing, or that have no high-level domain, stay as written.
        {"at https://Example.com/?a=1 now", "at https://Example.com/?a=1 now"},
        {"at http://192.168.1.1/?utm_source=1 now", "at http://192.168.1.1/?utm_source=1 now"},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(_uq_stringByRemovingTrackingInformationFromURLs(c.input), c.expected) << c.input;
        std::string inPlace = c.input;
        _uq_removeTrackingInformationFromURLs(inPlace);
        EXPECT_EQ(inPlace, c.expected) << c.input;
    }
}

// "go <link> now" in one font, the link also carrying its address; and the same text with the
// cleaned link, which takes the attributes of the link's first character.
using outside::AttributedString;
const Value::Dictionary kFont{{"font", outside::Value("serif")}};
AttributedString linkedText(const std::string& link) {
    AttributedString text("go " + link + " now", kFont);
    text.addAttribute(outside::kLinkAttributeName, outside::Value("https://example.com/?utm_source=1"), {3, link.size()});
    return text;
}
const AttributedString kDirtyText = linkedText("https://example.com/?utm_source=1");
const AttributedString kCleanText = linkedText("https://example.com/");

TEST_F(LinkTrackingRemovalFilled, AttributedStringsKeepTheAttributesAroundTheirLinks) {
    struct TextCase {
        const char* name;
        AttributedString input;
        AttributedString expected;
    } cases[] = {
        {"a link among words", kDirtyText, kCleanText},
        {"no http", AttributedString("no links here", kFont), AttributedString("no links here", kFont)},
        {"one URL, nothing removed, replaced whole in the first character's attributes",
         [] {
             AttributedString t("https://example.com/?a=1", kFont);
             t.addAttribute("bold", outside::Value(true), {5, 2});
             return t;
         }(),
         AttributedString("https://example.com/?a=1", kFont)},
    };
    for (const TextCase& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(_uq_stringByRemovingTrackingInformationFromURLs(c.input), c.expected);
        AttributedString inPlace = c.input;
        _uq_removeTrackingInformationFromURLs(inPlace);
        EXPECT_EQ(inPlace, c.expected);
    }
}

TEST(LinkTrackingRemoval, ReplacementsApplyFromTheEnd) {
    std::string text = "0123456789";
    applyOrderedReplacementsInPlace(text, {{1, 2, "abcdef"}, {5, 1, ""}, {8, 5, "out of range"}});
    EXPECT_EQ(text, "0abcdef346789");
    EXPECT_EQ(applyOrderedReplacements(std::string("same"), {}), "same");
}

TEST_F(LinkTrackingRemovalFilled, ListsCleanTheirURLsOnly) {
    Silence silence;
    std::vector<LinkListElement> list{url("https://example.com/?a=1&fbclid=2"),
                                      std::string("https://example.com/?fbclid=2"), outside::Value(int64_t{3})};
    auto cleaned = _uq_arrayByRemovingTrackingInformationFromURLs(list);
    ASSERT_EQ(cleaned.size(), 3u);
    EXPECT_EQ(std::get<URL>(cleaned[0]).absoluteString(), "https://example.com/?a=1");
    EXPECT_EQ(cleaned[1], list[1]);
    EXPECT_EQ(cleaned[2], list[2]);
}

TEST(LinkTrackingRemoval, DetectorFindsLinksInOrderWithByteRanges) {
    const LinkDetector* detector = sharedLinkDetector();
    ASSERT_NE(detector, nullptr);
    std::string text = "Ünïcode https://exämple.com/ä?x=1, then www.example.org and example.net/p. e.g. v1.2/3 file";
    auto matches = detector->matches(text);
    ASSERT_EQ(matches.size(), 3u);
    EXPECT_EQ(text.substr(matches[0].location, matches[0].length), "https://exämple.com/ä?x=1");
    EXPECT_EQ(matches[0].url.host(), "xn--exmple-cua.com");
    EXPECT_EQ(text.substr(matches[1].location, matches[1].length), "www.example.org");
    EXPECT_EQ(matches[1].url.absoluteString(), "http://www.example.org/");
    EXPECT_EQ(text.substr(matches[2].location, matches[2].length), "example.net/p");
}

class LinkTrackingRemovalAsync : public LinkTrackingRemovalFilled {
protected:
    Silence silence;
};

TEST_F(LinkTrackingRemovalAsync, URLAsksForFreshDataAndCleansEvenWhenThatFails) {
    // The list now holds no rules: the fetch fails and the table cached before is used.
    service.putList(Backend::RemoteList::QUERY_PARAM, "");
    const int before = service.listRequests();
    std::vector<std::string> errors;
    outside::log::setSinkForTesting([&](const outside::log::Record& record) {
        if (record.category == "API" && record.level == outside::log::Level::Error) errors.push_back(record.message);
    });
    std::optional<URL> result;
    _uq_removeTrackingInformation(url("https://example.com/?gclid=1&a=b"), [&](URL u) { result = u; });
    EXPECT_FALSE(result);
    scheduler.runUntilIdle();
    outside::log::setSinkForTesting(nullptr);
    ASSERT_TRUE(result);
    EXPECT_EQ(result->absoluteString(), "https://example.com/?a=b");
    EXPECT_EQ(service.listRequests(), before + 1);
    EXPECT_EQ(errors, std::vector<std::string>{"Error updating known tracking parameters: List data not found"});
}

TEST_F(LinkTrackingRemovalAsync, ListsCleanEveryURLAtOnce) {
    const int before = service.listRequests();
    std::optional<std::vector<LinkListElement>> result;
    _uq_removeTrackingInformationFromURLs(
        std::vector<LinkListElement>{url("https://a.example.com/?utm_source=1"), std::string("text"),
                                     url("https://b.example.com/?mc_eid=2&k")},
        [&](std::vector<LinkListElement> list) { result = std::move(list); });
    scheduler.runUntilIdle();
    ASSERT_TRUE(result);
    EXPECT_EQ(std::get<URL>((*result)[0]).absoluteString(), "https://a.example.com/");
    EXPECT_EQ(std::get<std::string>((*result)[1]), "text");
    EXPECT_EQ(std::get<URL>((*result)[2]).absoluteString(), "https://b.example.com/?k");
    EXPECT_EQ(service.listRequests(), before + 2);

    bool empty = false;
    _uq_removeTrackingInformationFromURLs(std::vector<LinkListElement>{std::string("x")},
                                          [&](std::vector<LinkListElement>) { empty = true; });
    EXPECT_FALSE(empty);
    scheduler.runUntilIdle();
    EXPECT_TRUE(empty);
}

TEST_F(LinkTrackingRemovalAsync, Strings) {
    std::string noLinks;
    _uq_removeTrackingInformationFromURLs(std::string("no links here"), [&](std::string s) { noLinks = s; });
    EXPECT_EQ(noLinks, "no links here");  // called back before returning

    std::string one, two;
    _uq_removeTrackingInformationFromURLs(std::string("https://example.com/?fbclid=1"),
                                          [&](std::string s) { one = s; });
    _uq_removeTrackingInformationFromURLs(std::string("x https://example.com/?fbclid=1 y https://example.com/?gclid=2#f"), [&](std::string s) { two = s; });
    scheduler.runUntilIdle();
    EXPECT_EQ(one, "https://example.com/");
    EXPECT_EQ(two, "x https://example.com/ y https://example.com/#f");
}

TEST_F(LinkTrackingRemovalAsync, InPlaceHoldsTheTextWeaklyAndLeavesChangedText) {
    auto text = std::make_shared<std::string>("go https://example.com/?utm_source=1 now");
    int completions = 0;
    _uq_removeTrackingInformationFromURLsInPlace(text, [&] { ++completions; });
    scheduler.runUntilIdle();
    EXPECT_EQ(*text, "go https://example.com/ now");

    auto gone = std::make_shared<std::string>("go https://example.com/?utm_source=1 now");
    _uq_removeTrackingInformationFromURLsInPlace(gone, [&] { ++completions; });
    gone.reset();
    scheduler.runUntilIdle();

    // Ranges found in the old contents would cut the new contents apart.
    auto changed = std::make_shared<std::string>("go https://example.com/?utm_source=1 now");
    _uq_removeTrackingInformationFromURLsInPlace(changed, [&] { ++completions; });
    *changed = std::string(60, 'x');
    scheduler.runUntilIdle();
    EXPECT_EQ(*changed, std::string(60, 'x'));
    EXPECT_EQ(completions, 3);
}

TEST_F(LinkTrackingRemovalAsync, AttributedStringsAreCleanedFromACopyTakenAtTheCall) {
    std::optional<AttributedString> none;
    _uq_removeTrackingInformationFromURLs(AttributedString("no links here", kFont),
                                          [&](AttributedString s) { none = std::move(s); });
    EXPECT_EQ(none, AttributedString("no links here", kFont));  // called back before returning

    AttributedString text = kDirtyText;
    std::optional<AttributedString> result;
    _uq_removeTrackingInformationFromURLs(text, [&](AttributedString s) { result = std::move(s); });
    text = AttributedString("changed meanwhile");
    EXPECT_FALSE(result);
    scheduler.runUntilIdle();
    EXPECT_EQ(result, kCleanText);
}

TEST_F(LinkTrackingRemovalAsync, AttributedStringsInPlaceAreHeldWeakly) {
    struct InPlaceCase {
        const char* name;
        std::function<void(std::shared_ptr<AttributedString>&)> meanwhile;
        std::optional<AttributedString> expected;  // nothing: the text is gone
    } cases[] = {
        {"cleaned", [](auto&) {}, kCleanText},
        {"gone", [](auto& text) { text.reset(); }, std::nullopt},
        {"characters changed: left alone", [](auto& text) { text->replaceCharacters({0, 2}, "to"); },
         [] {
             AttributedString t = kDirtyText;
             t.replaceCharacters({0, 2}, "to");
             return t;
         }()},
        {"attributes changed: still cleaned", [](auto& text) { text->addAttribute("bold", Value(true), {0, 2}); },
         [] {
             AttributedString t = kCleanText;
             t.addAttribute("bold", Value(true), {0, 2});
             return t;
         }()},
    };
    for (const InPlaceCase& c : cases) {
        SCOPED_TRACE(c.name);
        auto text = std::make_shared<AttributedString>(kDirtyText);
        int completions = 0;
        _uq_removeTrackingInformationFromURLsInPlace(text, [&] { ++completions; });
        c.meanwhile(text);
        scheduler.runUntilIdle();
        EXPECT_EQ(completions, 1);
        if (c.expected) {
            ASSERT_TRUE(text);
            EXPECT_EQ(*text, *c.expected);
        }
    }
}

}  // namespace
