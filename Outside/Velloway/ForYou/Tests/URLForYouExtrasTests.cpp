#include <gtest/gtest.h>

#include "Outside/Velloway/ForYou/URLForYouExtras.h"

namespace {

outside::URL webURL(const char* text) { return *outside::URL::parse(text); }

}  // namespace

TEST(URLForYouExtrasTest, PagesOfOneSiteAreToldApartFromItsFrontPage) {
    struct Case {
        const char* url;
        bool topLevel;
        const char* simplified;
    } cases[] = {
        {"https://www.a.example/", true, "a.example"},
        {"http://a.example", true, "a.example"},
        {"https://a.example/?q=1", false, "a.example?q=1"},
        {"https://a.example/#top", false, "a.example"},
        {"https://a.example:8443/docs/", false, "a.example/docs"},
        {"ftp://a.example/docs", false, "a.example/docs"},
        {"about:blank", false, ""},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(lumora_isTopLevelURL(webURL(c.url)), c.topLevel) << c.url;
        EXPECT_EQ(lumora_simplifiedURLStringForDeduping(webURL(c.url)), c.simplified) << c.url;
    }
}

TEST(URLForYouExtrasTest, TheStartPageFormDropsCredentialsAndFragment) {
    EXPECT_EQ(lumora_canonicalURLForStartPage(webURL("https://user:secret@a.example:8443/p?q=1#part")).absoluteString(), "https://a.example:8443/p?q=1");
    EXPECT_EQ(lumora_canonicalURLForStartPage(webURL("https://a.example/p")).absoluteString(), "https://a.example/p");
}
