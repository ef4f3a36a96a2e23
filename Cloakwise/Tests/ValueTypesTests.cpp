/*
 * Checks the value types built from Cloakwise list data: script categories, link-filtering rules,
 * network ranges and storage-access quirks. Each test builds objects from short literals and
 * compares their accessors and exact description() texts, so a change of wording or order in a
 * description fails here. Several tests also pin down sharing: they keep the list, text or
 * dictionary given to a constructor and check that the object still refers to it.
 */
#include <gtest/gtest.h>

#include <arpa/inet.h>

#include <algorithm>

#include "Cloakwise/UQFingerprintingScript.h"
#include "Cloakwise/UQLinkFilteringData.h"
#include "Cloakwise/UQNetworkAddressRange.h"
#include "Cloakwise/UQStorageAccessPromptQuirksData.h"
#include "Cloakwise/UQStorageAccessUserAgentStringQuirksData.h"
#include "Outside/Base/Coding.h"
#include "Outside/Log/Log.h"

namespace {

using outside::Value;

UQSharedText t(const char* text) { return UQMakeText(text); }

// Builds a range from address text. A dot selects IPv4, so IPv6 text with an embedded dotted part
// does not fit this helper. The record gets the layout's own family numbers, 2 or 30, while
// inet_pton takes the platform's AF_ constants; the two must not be mixed, since AF_INET6 differs
// between platforms.
UQNetworkAddressRange range(const char* text, std::uint64_t mask, const char* owner = "o") {
    std::uint8_t bytes[16] = {};
    bool v4 = std::string_view(text).find('.') != std::string_view::npos;
    EXPECT_EQ(::inet_pton(v4 ? AF_INET : AF_INET6, text, bytes), 1);
    auto record = UQNetworkAddressRange::makeRecord(v4 ? 2 : 30, bytes, v4 ? 4 : 16);
    return UQNetworkAddressRange(record, mask, t(owner), t("h"));
}

TEST(ValueTypes, ScriptCategories) {
    // "canvas" is bit 1 (0x2) and "speech" bit 9 (0x200), together 0x202; "Canvas" matches no name
    // because case counts.
    EXPECT_EQ(scriptCategoriesFromNames({"canvas", "speech", "Canvas"}), 0x202u);
    // 0x441 is 0x400 + 0x40 + 0x1, and the names come out from the lowest bit up.
    EXPECT_EQ(namesFromScriptCategories(0x441), (std::vector<std::string>{"audio", "queryparameters", "formcontrols"}));
    EXPECT_EQ(UQFingerprintingScript(t("cdn"), false, true, 0x3).description(), "(*.)cdn (3p) allowed=audio,canvas");
    EXPECT_EQ(UQFingerprintingScript(t("cdn"), true, false).description(), "cdn (1p)");
}

TEST(ValueTypes, LinkFilteringScopes) {
    auto names = UQLinkFilteringData::withQueryParameters({t("a"), t("b")});
    EXPECT_EQ(names.description(), "(a, b)");
    // The empty domain keeps its place between the separators, hence the two spaces in a row.
    EXPECT_EQ(UQLinkFilteringRule(t("ref"), t(""), t("/p")).description(), "ref -  - /p");

    // Two rules for "p" repeat the domain d1 and two carry a path, which shows below that domains
    // collapse in a set while paths keep rule order.
    auto rules = std::make_shared<std::vector<UQLinkFilteringRule>>(
        std::vector<UQLinkFilteringRule>{{t("p"), t("d1"), t("")}, {t("p"), t(""), t("/x")}, {t("p"), t("d1"), t("/y")}});
    UQLinkFilteringData data(rules);
    // The data holds its maker's list, not a copy: a rule added afterwards is one of its rules.
    rules->emplace_back(t("q"), t(""), t(""));
    ASSERT_EQ(data.rules().size(), 4u);
    EXPECT_EQ(&data.rules(), rules.get());
    auto scoped = data.scopedQueryParameters();
    // This has to precede the lookups: operator[] on the map adds a missing key, so only the size
    // shows that "q" was already there.
    ASSERT_EQ(scoped.size(), 2u);
    EXPECT_EQ(scoped["p"].domains, (std::set<std::string>{"d1"}));
    EXPECT_EQ(scoped["p"].paths, (std::vector<std::string>{"/x", "/y"}));
    EXPECT_TRUE(scoped["q"].domains.empty());
}

TEST(ValueTypes, NetworkRangesOrderAndEquality) {
    std::vector<UQNetworkAddressRange> ranges = {range("::", 0), range("10.0.0.1", 8), range("10.0.0.0", 16),
                                                 range("255.255.255.255", 32), range("10.0.0.0", 8)};
    std::sort(ranges.begin(), ranges.end());
    std::vector<std::string> order;
    for (const auto& r : ranges) order.push_back(r.description());
    EXPECT_EQ(order, (std::vector<std::string>{"10.0.0.0/8 o h", "10.0.0.0/16 o h", "10.0.0.1/8 o h",
                                               "255.255.255.255/32 o h", "::/0 o h"}));
    // Ordering and equality differ on purpose here: ranges that differ only in owner compare as 0
    // but are not equal.
    EXPECT_EQ(range("192.0.2.0", 24).compare(range("192.0.2.0", 24, "other")), 0);
    EXPECT_FALSE(range("192.0.2.0", 24) == range("192.0.2.0", 24, "other"));
    EXPECT_TRUE(range("192.0.2.0", 24) == range("192.0.2.0", 24));
    EXPECT_FALSE(UQNetworkAddressRange() == UQNetworkAddressRange());  // no owner or host

    // The texts a value is made with are held, not copied.
    auto owner = t("Acme");
    const std::uint8_t zero[4] = {};
    UQNetworkAddressRange held(UQNetworkAddressRange::makeRecord(2, zero, 4), 8, owner, nullptr);
    EXPECT_EQ(held.owner(), owner);
    EXPECT_FALSE(held.host());
}

TEST(ValueTypes, PromptQuirksFromDomainData) {
    // Copies the dictionary out of the decoded value, so each call yields a separate one that the
    // test may change. The text must decode to a dictionary, as neither step is checked.
    auto parse = [](const char* json) { return std::make_shared<Value::Dictionary>(*outside::json::decode(json)->asDictionary()); };
    auto texts = [](const Value::Array& array) {
        std::vector<std::string> out;
        for (const Value& element : array) out.push_back(element.asString() ? *element.asString() : "(not text)");
        return out;
    };
    // One input with the expected result. "*" stands in only when triggerPages is absent, and an
    // unknown key such as "other" does no harm. A single bad part, such as the 1 among the
    // domains, invalidates the whole quirk, which then reports no pages and an empty name.
    struct Case {
        const char* data;
        bool valid;
        std::vector<std::string> pages;
    } cases[] = {
        {R"({"quirkDomains":{}})", true, {"*"}},
        {R"({"quirkDomains":{"a.example":["b.example"]},"triggerPages":["https://a.example/"],"other":1})", true, {"https://a.example/"}},
        {R"({"triggerPages":["x"]})", false, {}},
        {R"({"quirkDomains":3})", false, {}},
        {R"({"quirkDomains":{"a.example":["b.example",1]}})", false, {}},
        {R"({"quirkDomains":{"a.example":"b.example"}})", false, {}},
        {R"({"quirkDomains":{},"triggerPages":"x"})", false, {}},
    };
    for (const Case& c : cases) {
        UQStorageAccessPromptQuirk quirk(t("Q"), parse(c.data));
        EXPECT_EQ(quirk.isValid(), c.valid) << c.data;
        EXPECT_EQ(texts(quirk.triggerPages()), c.pages) << c.data;
        EXPECT_EQ(quirk.name(), c.valid ? "Q" : "") << c.data;
        // Holds for the valid cases too: data with quirkDomains yields no domain pairings.
        EXPECT_FALSE(quirk.domainPairings()) << c.data;
        EXPECT_FALSE(UQStorageAccessPromptQuirk::withDomainPairings(t("Q"), *parse(c.data))) << c.data;
    }

    // The quirk holds its maker's data: a later change of it is the quirk's too.
    auto data = parse(R"({"quirkDomains":{"a.example":["b.example"]},"triggerPages":["https://a.example/"]})");
    UQStorageAccessPromptQuirk quirk(t("Q"), data);
    EXPECT_EQ(quirk.description(), "Q - a.example: [b.example] - [https://a.example/]");
    (*data)["quirkDomains"] = Value(Value::Dictionary{{"c.example", Value(Value::Array{Value("d.example")})}});
    (*data)["triggerPages"] = Value(Value::Array{Value("https://c.example/")});
    // The same object gives the new text, so the description is worked out from the shared
    // dictionary at each call.
    EXPECT_EQ(quirk.description(), "Q - c.example: [d.example] - [https://c.example/]");
}

TEST(ValueTypes, QuirkListsCountAndLogSkippedEntries) {
    std::vector<outside::log::Record> records;
    // The sink must be in place before the lists are built, because they log while being
    // constructed.
    outside::log::setSinkForTesting([&](const outside::log::Record& r) { records.push_back(r); });
    UQStorageAccessPromptQuirksData prompts(
        *outside::json::decode(R"([{"Good":{"quirkDomains":{}},"Bad":{"triggerPages":[]}}])"));
    // Input that is not a list at all counts as INT32_MAX skipped entries, which sets it apart
    // from a list with some bad ones.
    UQStorageAccessPromptQuirksData notAList(Value("x"));
    // Two entries are skipped: "b", whose value is not text, and the 3, which is not a dictionary.
    UQStorageAccessUserAgentStringQuirksData agents(*outside::json::decode(R"([{"a.example":"UA/1","b":2},3])"));
    // The sink refers to the local records, so it is removed before any ASSERT can leave the test
    // early.
    outside::log::setSinkForTesting(nullptr);

    EXPECT_EQ(prompts.quirks().size(), 1u);
    EXPECT_EQ(prompts.skippedCount(), 1);
    EXPECT_EQ(notAList.skippedCount(), INT32_MAX);
    EXPECT_EQ(agents.quirks().size(), 1u);
    EXPECT_EQ(agents.skippedCount(), 2);
    // One record per constructed list, in order of construction, so records[0] belongs to prompts.
    ASSERT_EQ(records.size(), 3u);
    EXPECT_EQ(records[0].message, "UQStorageAccessPromptQuirksData initWithQuirks: skipped 1 entries due to malformed entries");
    EXPECT_EQ(records[0].category, "Server");
    // A quirks list describes itself as the list of its quirks.
    EXPECT_EQ(prompts.description(), "(" + prompts.quirks()[0].description() + ")");
    EXPECT_EQ(agents.description(), "(a.example - UA/1)");
    EXPECT_EQ(notAList.description(), "()");
}

}  // namespace
