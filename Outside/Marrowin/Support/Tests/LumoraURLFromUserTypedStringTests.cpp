/*
 * Runs typed texts through both functions and compares the host, with nullopt standing for a
 * refused text, and then the two results with each other.
 */
#include <gtest/gtest.h>

#include "Outside/Marrowin/Support/LumoraURLFromUserTypedString.h"

TEST(LumoraURLFromUserTypedString, TypedSitesBecomeWebURLs) {
    struct Case {
        const char* typed;
        std::optional<std::string> host;
    };
    // " Example.COM " shows the trimming and a host that comes back in lower case. The mailto text
    // has no "://" and so is refused for its user name, not for its scheme.
    for (const Case& c : {Case{"example.com", "example.com"}, Case{" Example.COM ", "example.com"},
                          Case{"http://example.com/login", "example.com"}, Case{"https://accounts.example.com", "accounts.example.com"},
                          Case{"", std::nullopt}, Case{"two words", std::nullopt}, Case{"ftp://example.com", std::nullopt},
                          Case{"mailto:ada@example.com", std::nullopt}}) {
        SCOPED_TRACE(c.typed);
        auto url = lumora_bestURLForUserTypedString(c.typed);
        ASSERT_EQ(url.has_value(), c.host.has_value());
        if (url) {
            EXPECT_EQ(url->host(), c.host);
        }
        // The URL factory makes the same URL.
        auto made = lumora_URLWithUserTypedString(c.typed);
        ASSERT_EQ(made.has_value(), url.has_value());
        if (made) EXPECT_EQ(made->absoluteString(), url->absoluteString());
    }
}
