#include <gtest/gtest.h>

#include "Outside/Base/URLComponents.h"

using outside::URL;
using outside::URLComponents;
using outside::URLQueryItem;

TEST(URLComponents, FormURLsFromParts) {
    URLComponents c;
    c.scheme = "https";
    c.host = "Example.com";
    EXPECT_EQ(c.url()->absoluteString(), "https://example.com/");
    c.port = 8443;
    c.path = "/a b/ü";
    c.fragment = "x y";
    c.setQueryItems({{"q", "a+b&c=d"}, {"flag", std::nullopt}, {"e", ""}});
    EXPECT_EQ(c.url()->absoluteString(), "https://example.com:8443/a%20b/%C3%BC?q=a%2Bb%26c%3Dd&flag&e=#x%20y");
    std::vector<URLQueryItem> items = {{"q", "a+b&c=d"}, {"flag", std::nullopt}, {"e", ""}};
    EXPECT_EQ(c.queryItems(), items);
    EXPECT_EQ(c.url()->queryItems(), items);

    URLComponents contact;
    contact.scheme = "addressbook";
    contact.host = "ABC-123";
    EXPECT_EQ(contact.url()->absoluteString(), "addressbook://ABC-123");
}

TEST(URLComponents, RefuseCombinationsThatFormNoURL) {
    struct Case { const char* scheme; const char* host; const char* path; };  // nullptr: unset
    const Case cases[] = {
        {nullptr, "example.com", "/"},
        {"https", "example.com", "relative"},
        {"https", "example.com/evil", "/"},
        {"https", "user@example.com", "/"},
        {"https", "example.com:80", "/"},
        {"https", "exa mple.com", "/"},
        {"https", "", "/"},
        {"https", nullptr, "/path"},
        {"foo", nullptr, "//double"},
        {"1x", "example.com", "/"},
        {"a b", "example.com", "/"},
    };
    for (const auto& k : cases) {
        URLComponents c;
        if (k.scheme) c.scheme = k.scheme;
        if (k.host) c.host = k.host;
        c.path = k.path;
        EXPECT_FALSE(c.url()) << (k.scheme ? k.scheme : "-") << " " << (k.host ? k.host : "-") << " " << k.path;
    }
}

TEST(URLComponents, SplitAbsoluteAndRelativeTextWithoutResolving) {
    auto absolute = URLComponents::parse("https://u:p@example.com:8443/a%20b?x=1#f");
    ASSERT_TRUE(absolute);
    EXPECT_EQ(absolute->scheme, "https");
    EXPECT_EQ(absolute->user, "u");
    EXPECT_EQ(absolute->password, "p");
    EXPECT_EQ(absolute->port, 8443);
    EXPECT_EQ(absolute->path, "/a b");
    EXPECT_EQ(absolute->percentEncodedQuery, "x=1");
    EXPECT_EQ(absolute->url()->absoluteString(), "https://u:p@example.com:8443/a%20b?x=1#f");

    auto relative = URLComponents::parse("some/path?utm_source&a=%2B#frag");
    ASSERT_TRUE(relative);
    EXPECT_FALSE(relative->scheme);
    EXPECT_FALSE(relative->host);
    EXPECT_EQ(relative->path, "some/path");
    std::vector<URLQueryItem> items = {{"utm_source", std::nullopt}, {"a", "+"}};
    EXPECT_EQ(relative->queryItems(), items);
    EXPECT_EQ(relative->fragment, "frag");

    auto networkPath = URLComponents::parse("//Host.example/p");
    ASSERT_TRUE(networkPath);
    EXPECT_EQ(networkPath->host, "Host.example");
    EXPECT_EQ(networkPath->path, "/p");

    EXPECT_FALSE(URLComponents::parse("http://a b/"));
    EXPECT_FALSE(URLComponents::parse("https://example.com:99999/"));
    EXPECT_EQ(URLComponents::parse("")->path, "");
}
