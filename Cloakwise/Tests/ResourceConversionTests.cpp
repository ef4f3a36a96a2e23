/*
 * Turns sample text of each list into typed results or JSON and checks what is kept, what is
 * skipped and when a conversion fails. convert() picks the converter for a list and flattens its
 * result into strings, so that one table can cover lists with quite different result types.
 * Because it drops errors, the cases where a whole conversion fails are tested separately on the
 * converters themselves. The last tests cover text that is not UTF-8 and the rebuilding of the
 * source text.
 */
#include <gtest/gtest.h>

#include <functional>

#include "Cloakwise/RemoteList.h"
#include "Cloakwise/ResourceConversion.h"
#include "Cloakwise/Tests/ListDataFixture.h"
#include "Outside/Base/Coding.h"

namespace {

using namespace std::string_literals;
using Backend::RemoteList;
using cloakwise_test::listData;
using cloakwise_test::view;

// What a converter made of list data, as one comparable text per entry.
std::vector<std::string> convert(RemoteList list, Platform::ByteView data) {
    // A failed conversion adds no entry, so here it looks the same as an empty result.
    std::vector<std::string> out;
    // Encodes every element or member again, so the comparison does not depend on spacing or
    // member order in the source: the sample's "type" before "selector" is expected back as
    // "selector" before "type".
    auto json = [&](const outside::Result<outside::Data>& r) {
        if (!r) return;
        auto v = outside::json::decode(std::string_view(reinterpret_cast<const char*>(r->data()), r->size()));
        // The marker matches no expected entry, so output that is not valid JSON fails the
        // comparison instead of vanishing from it.
        if (!v) return out.push_back("<bad JSON>");
        if (const auto* array = v->asArray())
            for (const auto& e : *array) out.push_back(*outside::json::encode(e));
        if (const auto* dictionary = v->asDictionary())
            for (const auto& [k, e] : *dictionary) out.push_back(k + "=" + *outside::json::encode(e));
    };
    switch (list) {
    case RemoteList::URL_FILTER:
    case RemoteList::RESOURCE_MONITOR_URLS: json(Cloakwise::createContentExtensionSource(data)); break;
    case RemoteList::QUERY_PARAM:
    case RemoteList::ALLOWED_QUERY_PARAM:
        // Fields are a name, a domain and a path, split at single spaces. Two spaces leave the
        // domain empty, so "ref  /x" becomes "ref -  - /x". A line with an empty name or with a
        // fourth field is skipped.
        if (auto r = Cloakwise::createLinkFilteringData(data))
            for (const auto& rule : r->rules()) out.push_back(rule.description());
        break;
    case RemoteList::TRACKING_DOMAINS:
        // Two converters read the same data and their entries follow each other in the expected
        // vector. This one leaves out the sample domains whose last field is 0, and an extra field
        // before the two numbers, as with criteo.com, makes the domain one that cannot be blocked.
        if (auto r = Cloakwise::createTrackerDomainNamesData(data))
            for (const auto& d : *r) out.push_back(d.host() + "|" + d.owner() + (d.canBlock() ? "|block" : "|keep"));
        // The JSON form keeps the domains whose last field is 0 and carries the extra field as
        // "dnbr". A line with no domain or with too few fields is in neither form.
        json(Cloakwise::createTrackerDomainNamesJSONData(data));
        break;
    case RemoteList::TRACKING_SUBNETS:
        if (auto r = Cloakwise::createTrackerNetworkAddressesList(data))
            for (const auto& range : *r) out.push_back(range.description());
        break;
    case RemoteList::STORAGE_ACCESS_USER_AGENT_STRING_QUIRKS:
        // Values are checked one by one: the number for bad.example is dropped while its neighbour
        // in the same object stays.
        if (auto r = Cloakwise::createStorageAccessUserAgentStringQuirksData(data))
            for (const auto& q : r->quirks()) out.push_back(q.description());
        break;
    case RemoteList::STORAGE_ACCESS_PROMPT_QUIRKS:
        // A quirk without quirkDomains is dropped, though an empty one is enough to keep it. With
        // no triggerPages it is described as [*].
        if (auto r = Cloakwise::createStorageAccessPromptQuirksData(data))
            for (const auto& q : r->quirks()) out.push_back(q.description());
        break;
    case RemoteList::RESTRICTED_OPENER_DOMAINS:
        // The number picks the policy: 1 is noOpener, 2 is postMessageAndClose, and a line with 3
        // is skipped. The sample " 2" has an empty domain before the space and is still kept.
        if (auto r = Cloakwise::createRestrictedOpenerDomains(data))
            for (const auto& d : *r) out.push_back(d.description());
        break;
    case RemoteList::FINGERPRINTING_SCRIPTS:
        // Without options an entry is third party and covers the bare host; "fp" makes it first
        // party and "td" adds the "(*.)". An unknown word drops the line, but an unknown name
        // after the dash, as in "-a", is merely ignored. A second dash option replaces the first
        // and names are case-sensitive, so "-canvas -speech,Canvas" allows speech alone.
        if (auto r = Cloakwise::createFingerprintingScripts(data))
            for (const auto& s : *r) out.push_back(s.description());
        break;
    }
    return out;
}

struct ListCase {
    RemoteList list;
    std::string ruleText;
    std::vector<std::string> expected;
};

// Real-looking lines of every list, each with lines that must be skipped.
TEST(ResourceConversion, ParsesTheRuleSyntaxOfEveryList) {
    // The expected entries stand in the order convert() gives them: line order for most lists,
    // sorted for the subnets and for members of JSON objects. In the first row the comment, the
    // broken JSON and the bare string disappear, while the array line stays one nested element and
    // is not spliced into the outer array.
    const ListCase cases[] = {
        {RemoteList::URL_FILTER,
         "{\"action\":{\"type\":\"block\"},\"trigger\":{\"url-filter\":\"^https?://([^/]+\\\\.)?doubleclick\\\\.net/\"}}\n"
         "# comment\n"
         "{not json}\n"
         "\"just a string\"\n"
         "[{\"action\":{\"type\":\"css-display-none\",\"selector\":\".ad\"},\"trigger\":{\"url-filter\":\".*\"}}]",
         {R"({"action":{"type":"block"},"trigger":{"url-filter":"^https?://([^/]+\\.)?doubleclick\\.net/"}})",
          R"([{"action":{"selector":".ad","type":"css-display-none"},"trigger":{"url-filter":".*"}}])"}},
        {RemoteList::RESOURCE_MONITOR_URLS,
         "{\"action\":{\"type\":\"block\"},\"trigger\":{\"url-filter\":\"googlesyndication\\\\.com\"}}",
         {R"({"action":{"type":"block"},"trigger":{"url-filter":"googlesyndication\\.com"}})"}},
        {RemoteList::QUERY_PARAM,
         "utm_source\nfbclid\ngclid\nmc_eid example.com\nutm_campaign news.example.org /promo\nref  /x\n"
         " leading\na b c d\n#utm_medium",
         {"utm_source", "fbclid", "gclid", "mc_eid - example.com - ", "utm_campaign - news.example.org - /promo",
          "ref -  - /x"}},
        {RemoteList::ALLOWED_QUERY_PARAM, "q\npage example.com", {"q", "page - example.com - "}},
        {RemoteList::TRACKING_DOMAINS,
         "doubleclick.net;Google;1;1\n"
         "scorecardresearch.com;comScore;1;0\n"
         "criteo.com;Criteo;shared infrastructure;1;1\n"
         "taboola.com;Taboola;x;1;0\n"
         ";Nobody;1;1\n"
         "too;few;1",
         {"doubleclick.net|Google|block", "criteo.com|Criteo|keep",
          R"(criteo.com={"dn":"Criteo","dnbr":"shared infrastructure","n":"1","s":"1"})",
          R"(doubleclick.net={"dn":"Google","n":"1","s":"1"})",
          R"(scorecardresearch.com={"dn":"comScore","n":"1","s":"0"})",
          R"(taboola.com={"dn":"Taboola","dnbr":"x","n":"1","s":"0"})"}},
        {RemoteList::TRACKING_SUBNETS,
         "2001:db8:10::/48;Acme Ads;ads.example\n"
         "192.0.2.0/24;Acme Ads;ads.example\n"
         "10.0.0.1/8;o;h\n10.0.0.0/16;o;h\n10.0.0.0/8;o;h\n"
         "10.0.0.300/8;bad;address\n"
         "::ffff:192.0.2.1/96;dotted;v6\n"
         "10.0.0.0;no;prefix\n"
         "10.0.0.0/33;too;long\n"
         "10.0.0.0/;o;empty",
         {"10.0.0.0/0 o empty", "10.0.0.0/8 o h", "10.0.0.0/16 o h", "10.0.0.0/33 too long", "10.0.0.1/8 o h",
          "192.0.2.0/24 Acme Ads ads.example", "2001:db8:10::/48 Acme Ads ads.example"}},
        {RemoteList::STORAGE_ACCESS_USER_AGENT_STRING_QUIRKS,
         "{\"example.com\":\"Browser/1.0 (Desktop)\",\"bad.example\":3}\n[1]\nnot json",
         {"example.com - Browser/1.0 (Desktop)"}},
        {RemoteList::STORAGE_ACCESS_PROMPT_QUIRKS,
         "{\"AcmeLogin\":{\"quirkDomains\":{\"acme.example\":[\"acmelogin.example\"]},"
         "\"triggerPages\":[\"https://acme.example/login\"]},\"Broken\":{\"triggerPages\":[]}}\n"
         "{\"Everywhere\":{\"quirkDomains\":{}}}",
         {"AcmeLogin - acme.example: [acmelogin.example] - [https://acme.example/login]", "Everywhere -  - [*]"}},
        {RemoteList::RESTRICTED_OPENER_DOMAINS,
         "accounts.example.com 1\npay.example.net 2\nold.example 3\nthree fields 1\n 2",
         {"accounts.example.com - noOpener", "pay.example.net - postMessageAndClose", " - postMessageAndClose"}},
        {RemoteList::FINGERPRINTING_SCRIPTS,
         "cdn.fingerprint.example td -audio,canvas\n"
         "fpjs.example fp\n"
         "plain.example\n"
         "spaces.example  fp  td\n"
         "short.example -a\n"
         "unknown.example nofp\n"
         "later.example -canvas -speech,Canvas",
         {"(*.)cdn.fingerprint.example (3p) allowed=audio,canvas", "fpjs.example (1p)", "plain.example (3p)",
          "(*.)spaces.example (1p)", "short.example (3p)", "later.example (3p) allowed=speech"}},
    };
    for (const ListCase& c : cases) {
        SCOPED_TRACE(std::string(Backend::remoteListName(c.list)));
        std::string data = listData(c.ruleText, static_cast<std::uint8_t>(c.list));
        EXPECT_EQ(convert(c.list, view(data)), c.expected);
    }
}

TEST(ResourceConversion, EmptyDataIsAnErrorAndEmptyResultsFollowEachList) {
    // Two kinds of emptiness: a header with no text after it, and text that is there but holds no
    // rule.
    std::string headerOnly = listData("");
    std::string nothingParses = listData("#only a comment\n\n");
    auto isNotFound = [](const outside::Error& e) { return e.is(Cloakwise::kCloakwiseErrorDomain, 1001); };

    // No data at all and a bare header end in the same error, code 1001.
    EXPECT_TRUE(isNotFound(Cloakwise::createLinkFilteringData({}).error()));
    EXPECT_TRUE(isNotFound(Cloakwise::createLinkFilteringData(view(headerOnly)).error()));
    EXPECT_EQ(Cloakwise::createLinkFilteringData(view(headerOnly)).error().localizedDescription(), "List data not found");
    // These four have text to read, yet fail because no rule came out of it.
    EXPECT_FALSE(Cloakwise::createContentExtensionSource(view(nothingParses)));
    EXPECT_FALSE(Cloakwise::createTrackerDomainNamesData(view(nothingParses)));
    EXPECT_FALSE(Cloakwise::createRestrictedOpenerDomains(view(nothingParses)));
    EXPECT_FALSE(Cloakwise::createStorageAccessPromptQuirksData(view(nothingParses)));
    // These two make no emptiness check: only empty data is an error.
    EXPECT_TRUE(Cloakwise::createTrackerNetworkAddressesList(view(nothingParses)));
    EXPECT_TRUE(Cloakwise::createFingerprintingScripts(view(headerOnly)));
    EXPECT_FALSE(Cloakwise::createFingerprintingScripts({}));
}

TEST(ResourceConversion, SkipsLinesThatAreNotUTF8) {
    // The space after \xfe ends the escape; without it the letters of "bad" would be read as more
    // hex digits. The byte 0xFF cannot occur in UTF-8.
    std::string data = listData("utm_source\n\xff\xfe bad\nfbclid");
    auto r = Cloakwise::createLinkFilteringData(view(data));
    ASSERT_TRUE(r);
    // The bad line alone is lost and the walk goes on, so fbclid moves up to index 1.
    ASSERT_EQ(r->rules().size(), 2u);
    EXPECT_EQ(r->rules()[1].queryParameter(), "fbclid");
}

TEST(ResourceConversion, SourceStringDropsLineNumbersOfComments) {
    std::string data = listData("#  12:note\n#\t3:x\n# plain comment\n\nrule\n#7\n#a1:b");
    auto r = Cloakwise::createSourceString(view(data));
    ASSERT_TRUE(r);
    // A number goes only when it follows the # (blanks allowed between) and a colon follows it: "#
    // 12:note" becomes "#note". "#7" has no colon and "#a1:b" starts with a letter, so both stay,
    // as do blank lines.
    EXPECT_EQ(*r, "#note\n#x\n# plain comment\n\nrule\n#7\n#a1:b");
}

}  // namespace
