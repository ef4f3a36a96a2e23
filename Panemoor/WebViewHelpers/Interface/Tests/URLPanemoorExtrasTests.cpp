/*
 * Checks the user-visible form of URLs and its simplified, attributed form. The first test
 * compares the string and the byte range of the user info inside it. The next reads back which
 * bytes carry each attribute, through a helper that collects them by name, and so checks the text
 * and the attribute ranges together. The last two cover URLs without a host and the fixed store
 * address.
 */
#include <gtest/gtest.h>

#include "Panemoor/WebViewHelpers/Interface/URLPanemoorExtras.h"

using namespace outside;

namespace {

TEST(URLPanemoorExtras, TheUserVisibleStringShowsUserInfoAndHostOnlyInFormsThatCannotMislead) {
    // User info is decoded only where the result stays readable: "j%C3%B6rg" becomes "jörg", but
    // %FF is not valid UTF-8 and stays encoded. The "a@" of the mailto address is part of its
    // path, so no range is expected there.
    struct Case {
        const char* url;
        const char* shown;
        const char* userInfo;  // nullptr: none
    } cases[] = {
        {"https://www.example.com/a?b#c", "https://www.example.com/a?b#c", nullptr},
        {"https://user:pw@example.com/", "https://user:pw@example.com/", "user:pw@"},
        {"https://j%C3%B6rg@example.com/", "https://jörg@example.com/", "jörg@"},
        // Decoded, these would read as a path, another "@" or a right-to-left override.
        {"https://trusted.test%2Fx@evil.test/", "https://trusted.test%2Fx@evil.test/", "trusted.test%2Fx@"},
        {"https://trusted.test%40x@evil.test/", "https://trusted.test%40x@evil.test/", "trusted.test%40x@"},
        {"https://a%E2%80%AEb@example.com/", "https://a%E2%80%AEb@example.com/", "a%E2%80%AEb@"},
        {"https://a%FFb@example.com/", "https://a%FFb@example.com/", "a%FFb@"},
        {"https://xn--mnchen-3ya.de/", "https://münchen.de/", nullptr},
        {"https://xn--80ak6aa92e.com/", "https://xn--80ak6aa92e.com/", nullptr},
        {"http://example.com:8080/p", "http://example.com:8080/p", nullptr},
        {"mailto:a@b.test", "mailto:a@b.test", nullptr},
    };
    for (const auto& c : cases) {
        auto url = URL::parse(c.url);
        // Asserted because the URL is dereferenced below.
        ASSERT_TRUE(url) << c.url;
        std::string shown = lumora_userVisibleString(*url);
        EXPECT_EQ(shown, c.shown) << c.url;
        auto range = _lumora_rangeOfUserInfoInUserVisibleString(*url);
        if (!c.userInfo) {
            EXPECT_FALSE(range) << c.url;
            continue;
        }
        ASSERT_TRUE(range) << c.url;
        EXPECT_EQ(shown.substr(range->location, range->length), c.userInfo) << c.url;
    }
}

// The text of `string` whose every byte has the attribute `name`, and whether those bytes are
// one stretch.
std::string textWith(const AttributedString& string, std::string_view name, bool* contiguous) {
    std::string text;
    std::optional<std::size_t> first, last;
    for (std::size_t i = 0; i < string.length(); ++i) {
        if (!string.attributesAtIndex(i).count(name)) continue;
        if (!first) first = i;
        // The flag is only ever cleared here, so the caller must start it as true and may share it
        // between calls. Hits at 0, 1 and 4 clear it, since 1 + 1 is not 4.
        if (last && *last + 1 != i) *contiguous = false;
        last = i;
        text += string.string()[i];
    }
    return text;
}

TEST(URLPanemoorExtras, TheHostIsKeptLeftToRightBetweenTheProtocolAndTheDeemphasizedRest) {
    // Each dictionary has a name of its own, so the bytes it was applied to can be told apart.
    const Value::Dictionary base{{"font", Value("body")}};
    const Value::Dictionary dim{{"dim", Value(true)}};
    const Value::Dictionary protocol{{"protocol", Value(true)}};
    constexpr unsigned scheme = KRTURLSimplificationRemoveScheme, www = KRTURLSimplificationRemoveWWW,
                       rest = KRTURLSimplificationRemovePathQueryAndFragment, slash = KRTURLSimplificationRemoveTrailingSlash,
                       userInfo = KRTURLSimplificationRemoveUserInfo;
    // In every row before, highlighted and after join up to text, so no byte is left without a
    // role.
    struct Case {
        const char* url;
        unsigned options;
        const char* text;
        const char* highlighted;
        const char* before;
        const char* after;
    } cases[] = {
        {"https://www.example.com/path", 0, "https://www.example.com/path", "www.example.com", "https://", "/path"},
        {"https://www.example.com/path", scheme | www | rest, "example.com", "example.com", "", ""},
        {"https://www.example.com/", scheme | slash, "www.example.com", "www.example.com", "", ""},
        {"https://user@example.com:8443/p?q", scheme, "user@example.com:8443/p?q", "user@example.com:8443", "", "/p?q"},
        // "www." stays when user info comes before it: only what leads may go.
        {"https://user@www.example.com/", scheme | www | slash, "user@www.example.com", "user@www.example.com", "", ""},
        {"https://www.test/", scheme | www | slash, "www.test", "www.test", "", ""},
        // Leaving the user info out uncovers a "www." that may then go too.
        {"https://user:pw@www.example.com:8443/p", scheme | www | rest | userInfo, "example.com:8443", "example.com:8443", "", ""},
        {"https://user@www.example.com/p", scheme | userInfo, "www.example.com/p", "www.example.com", "", "/p"},
        // With the scheme shown the user info is not what leads: it stays.
        {"https://user@example.com/", userInfo, "https://user@example.com/", "user@example.com", "https://", "/"},
        {"https://example.com/p", scheme | userInfo, "example.com/p", "example.com", "", "/p"},
        {"ftp://example.com/x", scheme | rest, "ftp://example.com", "example.com", "ftp://", ""},
        {"https://xn--mnchen-3ya.de/a", scheme, "münchen.de/a", "münchen.de", "", "/a"},
    };
    for (const auto& c : cases) {
        auto string = lumora_attributedStringWithSimplificationOptions(*URL::parse(c.url), c.options, base, dim, protocol);
        // Adds the URL and options to any failure message, since several rows share a URL.
        SCOPED_TRACE(std::string(c.url) + " options " + std::to_string(c.options));
        EXPECT_EQ(string.string(), c.text);
        bool contiguous = true;
        EXPECT_EQ(textWith(string, kWritingDirectionAttributeName, &contiguous), c.highlighted);
        EXPECT_TRUE(contiguous);
        // Shares the flag with the calls for "dim" and "font"; the check after them catches a gap
        // in any of the three.
        EXPECT_EQ(textWith(string, "protocol", &contiguous), c.before);
        EXPECT_EQ(textWith(string, "dim", &contiguous), c.after);
        EXPECT_EQ(textWith(string, "font", &contiguous), c.text) << "the base attributes cover everything";
        EXPECT_TRUE(contiguous);
    }

    // The same URL without the two optional dictionaries: its first and last bytes must then have
    // the base attributes and nothing else.
    auto plain = lumora_attributedStringWithSimplificationOptions(*URL::parse("https://www.example.com/path"), 0, base, std::nullopt,
                                                                  std::nullopt);
    bool contiguous = true;
    EXPECT_EQ(textWith(plain, kWritingDirectionAttributeName, &contiguous), "www.example.com");
    EXPECT_EQ(plain.attributesAtIndex(0), base) << "no protocol attributes asked for";
    EXPECT_EQ(plain.attributesAtIndex(plain.length() - 1), base) << "no deemphasis asked for";
    EXPECT_EQ(plain.attributesAtIndex(9).at(std::string(kWritingDirectionAttributeName)),
              Value(Value::Array{Value(kWritingDirectionLeftToRightEmbedding)}));
}

TEST(URLPanemoorExtras, AURLWithoutAHostIsItsPlainStringWithTheBaseAttributes) {
    const Value::Dictionary base{{"font", Value("body")}};
    // Two of these have no "//" at all, and the file URL has nothing between its second and third
    // slash.
    for (const char* url : {"mailto:someone@example.com", "file:///etc/hosts", "about:blank"}) {
        // Every option bit is set and both dictionaries are given, so the missing host alone must
        // be what switches simplification and extra attributes off.
        auto string = lumora_attributedStringWithSimplificationOptions(*URL::parse(url), ~0u, base, Value::Dictionary{{"dim", Value(true)}},
                                                                      Value::Dictionary{{"protocol", Value(true)}});
        EXPECT_EQ(string.string(), lumora_userVisibleString(*URL::parse(url))) << url;
        // Comparing whole attributed strings also rules out a writing direction on any part.
        EXPECT_EQ(string, AttributedString(string.string(), base)) << url;
    }
}

TEST(URLPanemoorExtras, TheBestExtensionsStoryIsOnTheStoresOwnSchemeAndHost) {
    URL url = lumora_wareyardBestLumoraExtensionsStoryURL();
    // Scheme and host are compared with the constants and may change along with them; the path is
    // spelled out, so a change to it must be made here too.
    EXPECT_EQ(url.scheme(), KRTWareyardURLScheme);
    EXPECT_EQ(url.host(), std::optional<std::string>(KRTWareyardURLHost));
    EXPECT_EQ(url.path(), "/story/1377753262");
    EXPECT_FALSE(url.query());
}

}  // namespace
