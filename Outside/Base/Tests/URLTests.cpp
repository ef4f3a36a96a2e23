#include <gtest/gtest.h>

#include <unordered_set>

#include "Outside/Base/URL.h"

using outside::URL;
using outside::URLCharacterSet;
using outside::URLQueryItem;

namespace {

std::string parsed(std::string_view text) {
    auto url = URL::parse(text);
    return url ? url->absoluteString() : "<none>";
}

}  // namespace

TEST(URL, ResolvesTheReferenceExamplesOfRFC3986) {
    auto base = URL::parse("http://a/b/c/d;p?q");
    ASSERT_TRUE(base);
    struct Case { const char* reference; const char* expected; };
    const Case cases[] = {
        // Normal examples.
        {"g:h", "g:h"}, {"g", "http://a/b/c/g"}, {"./g", "http://a/b/c/g"}, {"g/", "http://a/b/c/g/"},
        {"/g", "http://a/g"}, {"//g", "http://g/"}, {"?y", "http://a/b/c/d;p?y"}, {"g?y", "http://a/b/c/g?y"},
        {"#s", "http://a/b/c/d;p?q#s"}, {"g#s", "http://a/b/c/g#s"}, {"g?y#s", "http://a/b/c/g?y#s"},
        {";x", "http://a/b/c/;x"}, {"g;x", "http://a/b/c/g;x"}, {"g;x?y#s", "http://a/b/c/g;x?y#s"},
        {"", "http://a/b/c/d;p?q"}, {".", "http://a/b/c/"}, {"./", "http://a/b/c/"}, {"..", "http://a/b/"},
        {"../", "http://a/b/"}, {"../g", "http://a/b/g"}, {"../..", "http://a/"}, {"../../", "http://a/"},
        {"../../g", "http://a/g"},
        // Abnormal examples.
        {"../../../g", "http://a/g"}, {"../../../../g", "http://a/g"}, {"/./g", "http://a/g"},
        {"/../g", "http://a/g"}, {"g.", "http://a/b/c/g."}, {".g", "http://a/b/c/.g"}, {"g..", "http://a/b/c/g.."},
        {"..g", "http://a/b/c/..g"}, {"./../g", "http://a/b/g"}, {"./g/.", "http://a/b/c/g/"},
        {"g/./h", "http://a/b/c/g/h"}, {"g/../h", "http://a/b/c/h"}, {"g;x=1/./y", "http://a/b/c/g;x=1/y"},
        {"g;x=1/../y", "http://a/b/c/y"}, {"g?y/./x", "http://a/b/c/g?y/./x"}, {"g?y/../x", "http://a/b/c/g?y/../x"},
        {"g#s/./x", "http://a/b/c/g#s/./x"}, {"g#s/../x", "http://a/b/c/g#s/../x"},
        // The backward-compatible reading RFC 3986 allows, and browsers use.
        {"http:g", "http://a/b/c/g"},
        // Browser tolerance: backslashes in web addresses, surrounding spaces.
        {"\\g\\h", "http://a/g/h"}, {"  g  ", "http://a/b/c/g"},
    };
    for (const auto& c : cases) {
        auto url = URL::parse(c.reference, *base);
        ASSERT_TRUE(url) << c.reference;
        EXPECT_EQ(url->absoluteString(), c.expected) << c.reference;
    }
}

TEST(URL, NormalisesAbsoluteURLs) {
    struct Case { const char* input; const char* expected; };
    const Case cases[] = {
        {"HTTP://Example.COM", "http://example.com/"},
        {"https://example.com:443/a", "https://example.com/a"},
        {"http://example.com:8080/", "http://example.com:8080/"},
        {"http://example.com:/x", "http://example.com/x"},
        {"http://example.com:000000008080/", "http://example.com:8080/"},
        {"https://example.com./", "https://example.com./"},
        {"http://[2001:DB8:0:0:0:0:0:1]:8443/", "http://[2001:db8::1]:8443/"},
        {"http://[::ffff:192.0.2.1]/", "http://[::ffff:c000:201]/"},
        {"http://[1:0:0:2:0:0:0:3]/", "http://[1:0:0:2::3]/"},
        {"http://192.168.0.1/", "http://192.168.0.1/"},
        {"http://0x7f.1/", "http://127.0.0.1/"},
        {"http://2130706433/", "http://127.0.0.1/"},
        {"http://0177.0.0.1/", "http://127.0.0.1/"},
        {"https://bücher.example/", "https://xn--bcher-kva.example/"},
        {"https://B%C3%BCcher.example/", "https://xn--bcher-kva.example/"},
        {"https:example.com/a", "https://example.com/a"},
        {"https:///example.com/a", "https://example.com/a"},
        {"https://user:p%40ss@example.com/", "https://user:p%40ss@example.com/"},
        {"http://a/b c/ü?q=a b#f g", "http://a/b%20c/%C3%BC?q=a%20b#f%20g"},
        {"http://a/%7e/%zz", "http://a/%7E/%25zz"},
        {"http://a/x/%2e%2E/y", "http://a/y"},
        {"file:///tmp/a%20b", "file:///tmp/a%20b"},
        {"file://localhost/etc", "file:///etc"},
        {"file:/etc/hosts", "file:///etc/hosts"},
        {"mailto:Someone@Example.com", "mailto:Someone@Example.com"},
        {"android://Hash@Com.Example.App/", "android://Hash@Com.Example.App/"},
        {"foo://[::1]:99/p", "foo://[::1]:99/p"},
        {"web+app:/.//p", "web+app:/.//p"},
        {"  https://example.com/\t\n  ", "https://example.com/"},
    };
    for (const auto& c : cases) EXPECT_EQ(parsed(c.input), c.expected) << c.input;
}

TEST(URL, RefusesWhatCannotBeAURL) {
    const char* cases[] = {
        "", "example.com", "/relative/path", "1http://a/", "http://", "https://:443/", "http://a:65536/",
        "http://a:12x/", "http://a b/", "http://a<b/", "http://[::1/", "http://[::1]x/", "http://[fe80::1%25eth0]/",
        "http://[1:2:3:4:5:6:7:8:9]/", "http://1.2.3.4.5/", "http://256.1.1.1/", "http://0x100000000/",
        "http://user@/", "http://%zz/", "http://a%00b/", "http://xn--a.\xff/", "file://user@host/x", "file://host:1/x",
    };
    for (const char* c : cases) EXPECT_EQ(parsed(c), "<none>") << c;
    auto opaque = URL::parse("mailto:a@b");
    ASSERT_TRUE(opaque);
    EXPECT_FALSE(URL::parse("c", *opaque));
    EXPECT_EQ(URL::parse("#top", *opaque)->absoluteString(), "mailto:a@b#top");
}

TEST(URL, ExposesDecodedAndEncodedComponents) {
    auto url = URL::parse("HTTPS://us%20er:pa%3Ass@Example.com:8443/a%20b/c%2Fd?x=1+2&y=%2B&z&=v&n=#frag%20x");
    ASSERT_TRUE(url);
    EXPECT_EQ(url->scheme(), "https");
    EXPECT_EQ(url->user(), "us er");
    EXPECT_EQ(url->password(), "pa:ss");
    EXPECT_EQ(url->host(), "example.com");
    EXPECT_EQ(url->port(), 8443);
    EXPECT_EQ(url->effectivePort(), 8443);
    EXPECT_EQ(url->percentEncodedPath(), "/a%20b/c%2Fd");
    EXPECT_EQ(url->path(), "/a b/c/d");
    EXPECT_EQ(url->lastPathComponent(), "c/d");
    EXPECT_EQ(url->percentEncodedQuery(), "x=1+2&y=%2B&z&=v&n=");
    EXPECT_EQ(url->fragment(), "frag x");
    std::vector<URLQueryItem> items = {{"x", "1+2"}, {"y", "+"}, {"z", std::nullopt}, {"", "v"}, {"n", ""}};
    EXPECT_EQ(url->queryItems(), items);

    auto plain = URL::parse("http://example.com");
    EXPECT_FALSE(plain->user());
    EXPECT_FALSE(plain->port());
    EXPECT_EQ(plain->effectivePort(), 80);
    EXPECT_FALSE(plain->percentEncodedQuery());
    EXPECT_TRUE(plain->queryItems().empty());
    EXPECT_EQ(URL::parse("http://a/?")->percentEncodedQuery(), "");
}

TEST(URL, KeepsTheHostAndPortAsWrittenBesideTheNormalisedOnes) {
    struct Case {
        const char* text;
        const char* base;
        std::optional<std::string> host;
        std::optional<std::uint16_t> port;
    } cases[] = {
        {"https://Login.Example.com:443/p", nullptr, "Login.Example.com", 443},
        {"http://EXAMPLE.com:8080", nullptr, "EXAMPLE.com", 8080},
        {"https://Ex%41mple.com/", nullptr, "Ex%41mple.com", std::nullopt},
        {"app://Contact-ID/x", nullptr, "Contact-ID", std::nullopt},
        {"mailto:ann@example.com", nullptr, std::nullopt, std::nullopt},
        {"../other?q", "https://Shop.Example:443/a/b", "Shop.Example", 443},
        {"//Other.Example:80/", "http://shop.example/", "Other.Example", 80},
    };
    for (const auto& c : cases) {
        auto base = c.base ? URL::parse(c.base) : std::nullopt;
        auto url = base ? URL::parse(c.text, *base) : URL::parse(c.text);
        ASSERT_TRUE(url) << c.text;
        EXPECT_EQ(url->hostAsWritten(), c.host) << c.text;
        EXPECT_EQ(url->portAsWritten(), c.port) << c.text;
    }
    // The normalised form, and with it equality, is unchanged.
    EXPECT_EQ(*URL::parse("https://Login.Example.com:443/p"), *URL::parse("https://login.example.com/p"));
    EXPECT_FALSE(URL::parse("https://Login.Example.com:443/p")->port());
}

TEST(URL, KeepsTheTextItWasMadeFromAsItsSourceText) {
    const std::pair<const char*, const char*> cases[] = {
        {"HTTPS://Login.Example.com:443/a/./b", "HTTPS://Login.Example.com:443/a/./b"},
        {"https://example.com/", "https://example.com/"},
        {"http:example.com", "http:example.com"},
    };
    for (const auto& [text, source] : cases) {
        auto url = URL::parse(text);
        ASSERT_TRUE(url) << text;
        EXPECT_EQ(url->sourceText(), source);
    }
    auto written = URL::parse("HTTPS://Login.Example.com:443/a");
    EXPECT_EQ(*written, *URL::parse("https://login.example.com/a")) << "not part of equality";
    // A URL made from another, or resolved against a base, says its own absolute string.
    EXPECT_EQ(written->withQuery("q=1").sourceText(), "https://login.example.com/a?q=1");
    EXPECT_EQ(URL::parse("../B", *written)->sourceText(), "https://login.example.com/B");
}

TEST(URL, KeepsTheLetterCaseItsSchemeWasWrittenIn) {
    const struct Case {
        const char* text;
        const char* written;
        const char* normalised;
    } cases[] = {
        {"OTPAUTH://totp/Issuer:ann", "OTPAUTH", "otpauth"},
        {" \tHTTPS://Example.com/", "HTTPS", "https"},
        {"Zantic-OTPAuth://totp/a", "Zantic-OTPAuth", "zantic-otpauth"},
        {"https://example.com/", "https", "https"},
    };
    for (const auto& c : cases) {
        auto url = URL::parse(c.text);
        ASSERT_TRUE(url) << c.text;
        EXPECT_EQ(url->writtenScheme(), c.written) << c.text;
        EXPECT_EQ(url->scheme(), c.normalised) << "every other reader sees the normalised scheme";
    }
    // A URL changed from another says its normalised scheme.
    EXPECT_EQ(URL::parse("HTTPS://example.com/a")->withQuery("q=1").writtenScheme(), "https");
}

TEST(URL, PercentEncodingRoundTripsPerComponent) {
    const std::string samples[] = {"a b", "100%", "ä/ö?#&=+", std::string("\x00\x7f\xff", 3), "~-._!$'()*,;:@"};
    const URLCharacterSet sets[] = {URLCharacterSet::User, URLCharacterSet::Password, URLCharacterSet::Host,
                                    URLCharacterSet::Path, URLCharacterSet::PathSegment, URLCharacterSet::Query,
                                    URLCharacterSet::QueryItem, URLCharacterSet::Fragment};
    for (const auto& s : samples) {
        for (auto set : sets) EXPECT_EQ(outside::percentDecode(outside::percentEncode(s, set)), s);
    }
    EXPECT_EQ(outside::percentEncode("a/b?c", URLCharacterSet::Path), "a/b%3Fc");
    EXPECT_EQ(outside::percentEncode("a/b", URLCharacterSet::PathSegment), "a%2Fb");
    EXPECT_EQ(outside::percentEncode("a=b&c+d", URLCharacterSet::QueryItem), "a%3Db%26c%2Bd");
    EXPECT_EQ(outside::percentEncode("a=b&c", URLCharacterSet::Query), "a=b&c");
    EXPECT_EQ(outside::percentEncode("u:p@", URLCharacterSet::User), "u%3Ap%40");
    EXPECT_FALSE(outside::percentDecode("%"));
    EXPECT_FALSE(outside::percentDecode("%4"));
    EXPECT_FALSE(outside::percentDecode("%G0"));
    EXPECT_EQ(outside::percentDecode("%41%4a+"), "AJ+");
}

TEST(URL, ParsingItsOwnStringGivesTheSameURL) {
    const char* inputs[] = {"http://a/b c/../d?e f#g h", "https://[::1]:1/%zz", "foo:/..//x", "file:///tmp/x%00y",
                            "HTTP://user:@H/", "https://bücher.example./a/./b/"};
    for (const char* input : inputs) {
        auto url = URL::parse(input);
        ASSERT_TRUE(url) << input;
        auto again = URL::parse(url->absoluteString());
        ASSERT_TRUE(again) << url->absoluteString();
        EXPECT_EQ(*again, *url) << input;
    }
}

TEST(URL, ConvertsBetweenFileURLsAndPaths) {
    auto url = URL::fileURL("/tmp/dir with space/ü#1.txt");
    ASSERT_TRUE(url);
    EXPECT_EQ(url->absoluteString(), "file:///tmp/dir%20with%20space/%C3%BC%231.txt");
    EXPECT_EQ(url->filePath(), std::filesystem::path("/tmp/dir with space/ü#1.txt"));
    EXPECT_EQ(URL::fileURL("/tmp/d", true)->absoluteString(), "file:///tmp/d/");
    EXPECT_EQ(URL::fileURL("/tmp/d/", true)->absoluteString(), "file:///tmp/d/");
    EXPECT_EQ(URL::fileURL("rel")->filePath(), std::filesystem::current_path() / "rel");
    EXPECT_FALSE(URL::fileURL(""));
    EXPECT_FALSE(URL::parse("file://server/share")->filePath());
    EXPECT_FALSE(URL::parse("file:///a%00b")->filePath());
    EXPECT_FALSE(URL::parse("https://a/b")->filePath());
}

TEST(URL, AppendsPathComponentsAndReplacesQueryAndFragment) {
    auto base = *URL::parse("https://example.com/suite?x#y");
    EXPECT_EQ(base.appendingPathComponent("a b/c").absoluteString(), "https://example.com/suite/a%20b%2Fc?x#y");
    EXPECT_EQ(base.appendingPathComponent("d", true).absoluteString(), "https://example.com/suite/d/?x#y");
    EXPECT_EQ(URL::parse("https://example.com")->appendingPathComponent("x").percentEncodedPath(), "/x");
    EXPECT_EQ(base.withQuery(std::nullopt).withFragment("a b").absoluteString(), "https://example.com/suite#a%20b");
    EXPECT_EQ(base.withQuery("k=v w").absoluteString(), "https://example.com/suite?k=v%20w#y");
}

TEST(URL, EqualityAndHashingFollowTheNormalisedForm) {
    auto a = URL::parse("HTTP://EXAMPLE.com:80/a/./b");
    auto b = URL::parse("http://example.com/a/b");
    auto c = URL::parse("http://example.com/a/b/");
    ASSERT_TRUE(a && b && c);
    EXPECT_EQ(*a, *b);
    EXPECT_NE(*b, *c);
    std::unordered_set<URL> set{*a, *b, *c};
    EXPECT_EQ(set.size(), 2u);
}

TEST(URL, AUserVisibleHostHasItsPunycodeLabelsDecoded) {
    const std::pair<const char*, const char*> cases[] = {
        {"xn--r8jz45g.xn--zckzah", "例え.テスト"},
        {"www.xn--bcher-kva.example", "www.bücher.example"},
        {"example.com", "example.com"},
        {"127.0.0.1", "127.0.0.1"},
        {"xn--a.example", "xn--a.example"},  // decodes to a control character
    };
    for (const auto& [host, shown] : cases) EXPECT_EQ(outside::userVisibleHost(host), shown) << host;
}

TEST(URL, RecognisesHostsAndIPAddresses) {
    EXPECT_EQ(outside::normalisedHost("WWW.Example.COM."), "www.example.com.");
    EXPECT_EQ(outside::normalisedHost("::1"), "[::1]");
    EXPECT_EQ(outside::normalisedHost("例え.テスト"), "xn--r8jz45g.xn--zckzah");
    EXPECT_FALSE(outside::normalisedHost(""));
    EXPECT_FALSE(outside::normalisedHost("a/b"));
    EXPECT_TRUE(outside::isIPAddress("10.0.0.1"));
    EXPECT_TRUE(outside::isIPAddress("[::1]"));
    EXPECT_TRUE(outside::isIPAddress("fe80::1"));
    EXPECT_FALSE(outside::isIPAddress("example.com"));
    EXPECT_FALSE(outside::isIPAddress("1.2.3"));
}
