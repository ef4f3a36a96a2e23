#include <gtest/gtest.h>

#include "Outside/Marrowin/Support/URLOriginExtras.h"
#include "Outside/Marrowin/Support/URLQueryExtras.h"

namespace {

TEST(URLOriginExtrasTest, OriginsCompareByTable) {
    struct Case {
        const char* a;
        const char* b;
        bool relaxed;
        bool strict;
    };
    const Case cases[] = {
        {"https://example.com/a", "https://example.com/b?q", true, true},
        {"https://www.example.com/", "https://example.com/", true, false},
        {"https://www.example.com/", "https://www.example.com/", true, true},
        {"https://www.www.example.com/", "https://example.com/", false, false},  // one label only
        {"https://wwwexample.com/", "https://example.com/", false, false},
        {"https://shop.example.com/", "https://example.com/", false, false},
        {"http://example.com/", "https://example.com/", false, false},
        {"https://example.com:8443/", "https://example.com/", false, false},
        {"https://example.com:443/", "https://example.com/", true, true},  // the default port
        {"https://user:pw@example.com/", "https://example.com/", true, true},
        {"file:///tmp/a.html", "file:///tmp/a.html", false, false},
        {"about:blank", "about:blank", false, false},
    };
    for (const auto& c : cases) {
        auto a = outside::URL::parse(c.a);
        auto b = outside::URL::parse(c.b);
        ASSERT_TRUE(a && b) << c.a << " " << c.b;
        EXPECT_EQ(lumora_hasSameOriginAsURL(*a, *b, true), c.relaxed) << c.a << " vs " << c.b;
        EXPECT_EQ(lumora_hasSameOriginAsURL(*b, *a, true), c.relaxed) << c.b << " vs " << c.a;
        EXPECT_EQ(lumora_hasSameOriginAsURL(*a, *b, false), c.strict) << c.a << " vs " << c.b;
    }
}

}  // namespace

namespace {

TEST(URLQueryExtrasTest, RemovingTheQueryKeepsEverythingElse) {
    const std::pair<const char*, const char*> cases[] = {
        {"https://shop.example/cart?item=4&size=m", "https://shop.example/cart"},
        {"https://shop.example/cart?item=4#pay", "https://shop.example/cart#pay"},
        {"https://shop.example/cart?", "https://shop.example/cart"},
        {"https://shop.example/cart#a?b", "https://shop.example/cart#a?b"},
        {"https://user@shop.example:8443/a/b", "https://user@shop.example:8443/a/b"},
    };
    for (const auto& [given, expected] : cases) {
        SCOPED_TRACE(given);
        auto bare = lumora_URLByRemovingQuery(*outside::URL::parse(given));
        ASSERT_TRUE(bare);
        EXPECT_EQ(bare->absoluteString(), expected);
    }
}

}  // namespace
