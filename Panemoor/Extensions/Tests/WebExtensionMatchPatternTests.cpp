// Match patterns against the public WebExtensions match-pattern rules: which strings parse,
// which URLs each matches, pattern-to-pattern matching with the option bits, and the value
// semantics the browser's permission sets rely on.
#include <gtest/gtest.h>

#include "Outside/Base/Coding.h"
#include "Panemoor/Extensions/KRTExtensionConstants.h"
#include "Panemoor/Extensions/KRTWebExtensionMatchPattern.h"
#include "Panemoor/Extensions/KRTWebExtensionsController.h"

namespace {

// Checks patterns mostly through tables: a row's text is parsed, and the resulting pattern's
// answers are compared with the expected ones. Parsing takes two routes: matchPatternWithString
// hands out a shared value, while initWithString can also give a reason for refusing, and on
// refusal both return something that tests false. Later tests use the parsed values for identity,
// equality, expansion, set queries and archiving. The expansion checks need the extension page
// scheme registered first, which is done by making a controller.
struct MatchPatternURLCase {
    const char* pattern;
    std::vector<const char*> matching;
    std::vector<const char*> notMatching;
};

TEST(WebExtensionMatchPattern, MatchesURLsAsTheRulesSay) {
    const std::vector<MatchPatternURLCase> cases = {
        {"<all_urls>", {"http://example.org/", "https://a.org/some/path/", "ws://sockets.somewhere.org/", "wss://ws.example.com/stuff/",
                        "ftp://files.somewhere.org/", "file:///a/"},
         {"resource://a/b/c/", "about:blank", "data:text/plain,x"}},
        {"*://*/*", {"http://example.org/", "https://a.org/some/path/"}, {"ftp://ftp.example.org/", "ws://ws.example.org/", "file:///a/"}},
        {"*://*.mozilla.org/*", {"http://mozilla.org/", "https://mozilla.org/", "http://a.mozilla.org/", "http://a.b.mozilla.org/",
                                 "https://b.mozilla.org/path/"},
         {"ftp://mozilla.org/", "http://mozilla.com/", "http://firefox.org/", "http://xmozilla.org/"}},
        {"*://mozilla.org/", {"http://mozilla.org/", "https://mozilla.org/"},
         {"ftp://mozilla.org/", "http://a.mozilla.org/", "http://mozilla.org/a"}},
        {"https://*/path", {"https://mozilla.org/path", "https://a.mozilla.org/path", "https://something.com/path"},
         {"http://mozilla.org/path", "https://mozilla.org/path/", "https://mozilla.org/a", "https://mozilla.org/", "https://mozilla.org/path?foo=1"}},
        {"https://*/path/", {"https://mozilla.org/path/", "https://a.mozilla.org/path/", "https://something.com/path/"},
         {"http://mozilla.org/path/", "https://mozilla.org/path", "https://mozilla.org/a", "https://mozilla.org/", "https://mozilla.org/path/?foo=1"}},
        {"https://mozilla.org/*", {"https://mozilla.org/", "https://mozilla.org/path", "https://mozilla.org/another", "https://mozilla.org/path/to/doc",
                                   "https://mozilla.org/path/to/doc?foo=1"},
         {"http://mozilla.org/path", "https://mozilla.com/path"}},
        {"https://mozilla.org/a/b/c/", {"https://mozilla.org/a/b/c/", "https://mozilla.org/a/b/c/#section1"}, {"https://mozilla.org/a/b/c/d"}},
        {"https://mozilla.org/*/b/*/", {"https://mozilla.org/a/b/c/", "https://mozilla.org/d/b/f/", "https://mozilla.org/a/b/c/d/",
                                        "https://mozilla.org/a/b/c/d/#section1", "https://mozilla.org/a/b/c/d/?foo=/",
                                        "https://mozilla.org/a?foo=21314&bar=/b/&extra=c/"},
         {"https://mozilla.org/b/*/", "https://mozilla.org/a/b/", "https://mozilla.org/a/b/c/d/?foo=bar"}},
        {"file:///blah/*", {"file:///blah/", "file:///blah/bleh"}, {"file:///bleh/"}},
        {"http://127.0.0.1/*", {"http://127.0.0.1/", "http://127.0.0.1:8080/page"}, {"http://127.0.0.2/", "https://127.0.0.1/"}},
        {"*://*.EXAMPLE.com/*", {"https://www.example.COM/"}, {"https://example.net/"}},
    };
    for (const auto& c : cases) {
        auto pattern = KRTWebExtensionMatchPattern::matchPatternWithString(c.pattern);
        // The loops below dereference the pattern, so a failed parse has to end the test here; the
        // rows after it are then not tried.
        ASSERT_TRUE(pattern) << c.pattern;
        for (const char* url : c.matching) EXPECT_TRUE(pattern->matchesURL(url)) << c.pattern << " should match " << url;
        for (const char* url : c.notMatching) EXPECT_FALSE(pattern->matchesURL(url)) << c.pattern << " should not match " << url;
    }
}

TEST(WebExtensionMatchPattern, RefusesWhatTheGrammarDoesNot) {
    // A host wildcard is accepted only as the whole host or as a leading "*." label, so
    // "*zilla.org", "a*.b.org" and "mozilla.*.org" all fail. Ports, user names, a missing path, an
    // empty host outside file URLs and text after "<all_urls>" are refused too.
    for (const char* text : {"resource://path/", "https://mozilla.org", "https://mozilla.*.org/", "https://*zilla.org/", "http*://mozilla.org/",
                             "https://mozilla.org:80/", "*://*", "file://*", "", "<all_urls>x", "https://user@mozilla.org/", "https:///path",
                             "*://a*.b.org/*", "://a.org/"}) {
        // Declared inside the loop so that a reason left by an earlier row cannot satisfy the
        // non-empty check for this one.
        std::string error;
        EXPECT_FALSE(KRTWebExtensionMatchPattern::initWithString(text, &error)) << text;
        EXPECT_FALSE(error.empty()) << text;
        EXPECT_FALSE(KRTWebExtensionMatchPattern::matchPatternWithString(text)) << text;
    }
    // Without a slot for the reason the refusal has no other effect.
    EXPECT_FALSE(KRTWebExtensionMatchPattern::initWithString("nope"));
}

TEST(WebExtensionMatchPattern, MatchesOtherPatternsWithTheOptionBits) {
    struct PatternCase {
        const char* a;
        const char* b;
        unsigned options;
        bool expected;
    };
    // Without options the question is whether a covers the whole of b, so swapping the first row's
    // patterns turns true into false. Each option lifts one condition: direction, scheme or path.
    // In the last row 0x108 has none of the three low bits set, so it must give the same false as
    // options 0 in the second row.
    const std::vector<PatternCase> cases = {
        {"*://*/*", "https://example.com/*", 0, true},
        {"https://example.com/*", "*://*/*", 0, false},
        {"https://example.com/*", "*://*/*", KRTWebExtensionMatchPatternOptionsMatchBidirectionally, true},
        {"<all_urls>", "https://a.example.com/x", 0, true},
        {"*://*.example.com/*", "https://a.example.com/x", 0, true},
        {"*://*.example.com/*", "https://*.a.example.com/*", 0, true},
        {"https://a.example.com/*", "https://*.example.com/*", 0, false},
        {"http://example.com/*", "https://example.com/*", 0, false},
        {"http://example.com/*", "https://example.com/*", KRTWebExtensionMatchPatternOptionsIgnoreSchemes, true},
        {"https://example.com/a/*", "https://example.com/b", 0, false},
        {"https://example.com/a/*", "https://example.com/b", KRTWebExtensionMatchPatternOptionsIgnorePaths, true},
        // Bits above the third are ignored.
        {"http://example.com/*", "https://example.com/*", KRTWebExtensionMatchPatternOptionsIgnoreSchemes | 0x100, true},
        {"https://example.com/*", "*://*/*", 0x108, false},
    };
    for (const auto& c : cases) {
        auto a = KRTWebExtensionMatchPattern::matchPatternWithString(c.a);
        auto b = KRTWebExtensionMatchPattern::matchPatternWithString(c.b);
        ASSERT_TRUE(a && b) << c.a << " " << c.b;
        EXPECT_EQ(a->matchesPattern(*b, c.options), c.expected) << c.a << " vs " << c.b << " options " << c.options;
    }
}

TEST(WebExtensionMatchPattern, OneValuePerEnginePatternWhileItLives) {
    auto first = KRTWebExtensionMatchPattern::matchPatternWithString("https://one-value.example/*");
    auto second = KRTWebExtensionMatchPattern::matchPatternWithString("https://one-value.example/*");
    // Compares addresses, not content: while a value for this pattern is alive, parsing the same
    // text must return that very object.
    EXPECT_EQ(first.get(), second.get());
    // The weak pointer watches the object without owning it. It can expire only if the two resets
    // drop the last owners, which proves that whatever finds the shared value again does not keep
    // it alive.
    std::weak_ptr<const KRTWebExtensionMatchPattern> weak = first;
    first.reset();
    second.reset();
    EXPECT_TRUE(weak.expired());
    // Parsing after expiry must build a new value; a leftover entry for the dead one must not make
    // this come back null.
    auto third = KRTWebExtensionMatchPattern::matchPatternWithString("https://one-value.example/*");
    ASSERT_TRUE(third);

    // A value made from the string equals the shared one by content, with the same hash.
    auto made = KRTWebExtensionMatchPattern::initWithString("*://*/*");
    auto shared = KRTWebExtensionMatchPattern::allHostsAndSchemesMatchPattern();
    EXPECT_TRUE(made->isEqual(*shared));
    // Equal values need equal hashes, or a hashed set could hold the same pattern twice or miss it
    // on lookup.
    EXPECT_EQ(made->hash(), shared->hash());
    EXPECT_FALSE(made->isEqual(*third));
}

TEST(WebExtensionMatchPattern, DomainsSetsExpansionAndArchiving) {
    EXPECT_EQ(KRTWebExtensionMatchPattern::matchPatternForDomain("example.com")->description(), "*://*.example.com/*");
    EXPECT_EQ(KRTWebExtensionMatchPattern::matchPatternForDomainWithoutSubdomains("example.com")->description(), "*://example.com/*");
    // The star would land inside a host label, which the grammar refuses, so the domain helper
    // returns nothing instead of a pattern.
    EXPECT_FALSE(KRTWebExtensionMatchPattern::matchPatternForDomain("bad*domain"));

    // Has to run before the expansion and before the parse of the extension scheme's own pattern
    // further down, since both expect that scheme to be known.
    KRTWebExtensionsController::make(std::string(KRTExtensionsController::kDefaultProfileServerID), nullptr);  // registers the extension page scheme
    auto all = KRTWebExtensionMatchPattern::matchPatternWithString("<all_urls>");
    auto expanded = all->expandedMatchPatternStrings();
    EXPECT_EQ(expanded.size(), 3u);
    EXPECT_EQ(std::count(expanded.begin(), expanded.end(), std::string(KRTWebExtensionURLScheme) + "://*/*"), 1);
    EXPECT_EQ(std::count(expanded.begin(), expanded.end(), "*://*/*"), 0);
    auto one = KRTWebExtensionMatchPattern::matchPatternWithString("https://example.com/*");
    // A pattern with a concrete scheme has nothing to expand and comes back as its own single
    // entry.
    EXPECT_EQ(one->expandedMatchPatternStrings(), std::vector<std::string>{"https://example.com/*"});
    auto page = KRTWebExtensionMatchPattern::matchPatternWithString(std::string(KRTWebExtensionURLScheme) + "://*/*");
    ASSERT_TRUE(page);

    KRTWebExtensionMatchPatternSet onlyAll = {KRTWebExtensionMatchPattern::allHostsAndSchemesMatchPattern()};
    // A pattern for all hosts does not count as naming an individual host. Adding the example.com
    // pattern below flips the answer, even though the all-hosts pattern is still in the set.
    EXPECT_FALSE(KRTWebExtensionMatchPattern::hasPatternMatchingIndividualHost(onlyAll));
    EXPECT_TRUE(KRTWebExtensionMatchPattern::patternSetContainsAllHostsPattern(onlyAll));
    onlyAll.insert(one);
    EXPECT_TRUE(KRTWebExtensionMatchPattern::hasPatternMatchingIndividualHost(onlyAll));
    // An empty set answers false to both questions, so callers need no separate check for it.
    EXPECT_FALSE(KRTWebExtensionMatchPattern::patternSetContainsAllHostsPattern({}));
    EXPECT_FALSE(KRTWebExtensionMatchPattern::hasPatternMatchingIndividualHost({}));

    // The round trip is compared by description, so it checks that the pattern text survives, not
    // that decoding returns the same object.
    auto decoded = KRTWebExtensionMatchPattern::decode(one->encode());
    EXPECT_EQ(decoded->description(), one->description());
    // An archive without a usable pattern decodes to a value that matches nothing.
    auto empty = KRTWebExtensionMatchPattern::decode({{"pattern", outside::Value(std::string("garbage"))}});
    // Decoding yields an object even for garbage, so callers can still call it. Its description
    // tests false, and it is not equal to a real pattern.
    EXPECT_FALSE(empty->description());
    EXPECT_FALSE(empty->matchesURL("https://example.com/"));
    EXPECT_FALSE(empty->matchesAllHosts());
    EXPECT_FALSE(empty->isEqual(*one));
}

}  // namespace
