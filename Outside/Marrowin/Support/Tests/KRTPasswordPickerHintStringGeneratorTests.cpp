/*
 * Checks which hints a password picker gets for a request, as service names and as domains. A
 * table covers a page URL, an app with its matched sites and nothing known at all; each case calls
 * getHintStrings once and compares both lists.
 */
#include <gtest/gtest.h>

#include <optional>
#include <string>
#include <vector>

#include "Outside/Marrowin/Support/KRTPasswordPickerHintStringGenerator.h"

namespace {

using Strings = std::optional<std::vector<std::string>>;

struct Case {
    const char* name;
    std::optional<std::string> appID;
    std::vector<std::string> appNames;
    std::vector<std::string> matchedSites;
    std::optional<std::string> url;
    // An absent list is nullopt, which the comparison tells apart from a list that is there but
    // empty.
    Strings serviceNames;
    Strings domains;
};

TEST(KRTPasswordPickerHintStringGenerator, HintsComeFromThePageOrElseFromTheAppAndItsSites) {
    // In the first case "Shop" comes both from the app's names and from the end of
    // "com.example.Shop", yet appears once. Two matched sites reduce to "example.com", one of them
    // with a port, and the third is a whole URL.
    const Case cases[] = {
        {"an app: its names, its identifier's last part, its sites' domains once each",
         "com.example.Shop", {"Shop Deluxe", "Shop"}, {"www.shop.example.com", "shop.example.com:8443", "https://login.other.org/x"},
         std::nullopt, std::vector<std::string>{"Shop Deluxe", "Shop"}, std::vector<std::string>{"example.com", "other.org"}},
        {"a browser page: only the page's domain", "com.example.Browser", {"Browser"}, {"browser.example"},
         "https://accounts.bank.co.uk/sign-in", std::nullopt, std::vector<std::string>{"bank.co.uk"}},
        {"a page URL without a host gives no hint at all", "com.example.Browser", {"Browser"}, {}, "about:blank", std::nullopt,
         std::nullopt},
        {"nothing known: both lists absent", std::nullopt, {}, {}, std::nullopt, std::nullopt, std::nullopt},
        {"empty names are no hints", std::nullopt, {"", "Notes"}, {""}, std::nullopt, std::vector<std::string>{"Notes"}, std::nullopt},
    };
    for (const auto& c : cases) {
        const auto hints = KRTPasswordPickerHintStringGenerator::getHintStrings(c.appID, c.appNames, c.matchedSites, c.url);
        EXPECT_EQ(hints.serviceNameHintStrings, c.serviceNames) << c.name;
        EXPECT_EQ(hints.domainHintStrings, c.domains) << c.name;
    }
}

}  // namespace
