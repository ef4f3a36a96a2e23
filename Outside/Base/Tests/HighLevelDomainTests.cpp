#include <gtest/gtest.h>

#include "Outside/Base/HighLevelDomain.h"

TEST(HighLevelDomain, FollowsThePublicSuffixList) {
    struct Case { const char* host; const char* expected; };  // nullptr: no high-level domain
    const Case cases[] = {
        {"a.b.example.co.uk", "example.co.uk"},
        {"example.co.uk", "example.co.uk"},
        {"www.example.com", "example.com"},
        {"WWW.Example.COM", "example.com"},
        {"www.example.com.", "example.com"},
        {"example", nullptr},
        {"co.uk", nullptr},
        {"com", nullptr},
        // Wildcard rule "*.ck" with the exception "!www.ck".
        {"a.b.c.ck", "b.c.ck"},
        {"c.ck", nullptr},
        {"www.ck", "www.ck"},
        {"a.www.ck", "www.ck"},
        // Wildcard "*.kawasaki.jp" with the exception "!city.kawasaki.jp".
        {"x.y.kawasaki.jp", "x.y.kawasaki.jp"},
        {"a.city.kawasaki.jp", "city.kawasaki.jp"},
        // The private section counts: separate users of a hosting domain are separate sites.
        {"alice.github.io", "alice.github.io"},
        {"github.io", nullptr},
        // Internationalised names, in Unicode or punycode, answer in punycode.
        {"www.食狮.公司.cn", "xn--85x722f.xn--55qx5d.cn"},
        {"www.xn--85x722f.xn--55qx5d.cn", "xn--85x722f.xn--55qx5d.cn"},
        {"shop.bücher.de", "xn--bcher-kva.de"},
        // Addresses and malformed hosts.
        {"192.168.1.1", nullptr},
        {"[::1]", nullptr},
        {"2001:db8::1", nullptr},
        {"", nullptr},
        {".", nullptr},
        {".example.com", nullptr},
        {"example.com..", nullptr},
        {"exa mple.com", nullptr},
        // An empty label anywhere, as at the start; punycode that decodes to no valid name.
        {"a..b.example.com", nullptr},
        {"www..example.com", nullptr},
        {"xn--zz.com", nullptr},
        {"www.xn--.com", nullptr},
        {"XN--BCHER-KVA.de", "xn--bcher-kva.de"},
    };
    for (const auto& c : cases) {
        auto domain = outside::highLevelDomain(c.host);
        if (c.expected) {
            EXPECT_EQ(domain, c.expected) << c.host;
        } else {
            EXPECT_FALSE(domain) << c.host << " -> " << domain.value_or("");
        }
    }
}
