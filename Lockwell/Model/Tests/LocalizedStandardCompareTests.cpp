#include <gtest/gtest.h>

#include <random>
#include <string>
#include <vector>

#include "Lockwell/Model/LocalizedStandardCompare.h"

namespace {

using outside::lockwell::localizedStandardCompare;
using outside::lockwell::localizedStandardSortKey;
using outside::lockwell::sortKeyPrefix;

int sign(int c) { return (c > 0) - (c < 0); }

// The sign of comparing the two keys as a sort would: their prefixes first, then their bytes.
int keyOrder(std::string_view a, std::string_view b) {
    const auto ka = localizedStandardSortKey(a), kb = localizedStandardSortKey(b);
    const auto pa = sortKeyPrefix(ka), pb = sortKeyPrefix(kb);
    if (pa != pb) return pa < pb ? -1 : 1;
    return sign(ka.compare(kb));
}

}  // namespace

TEST(LocalizedStandardCompare, OrdersNamesAsPeopleDo) {
    struct Case {
        std::string a, b;
        int order;
    };
    const std::vector<Case> cases = {
        {"Site 2", "Site 10", -1},      {"site 10", "Site 9", 1},   {"Shop", "shop", 0},      {"a007", "a7", 0},
        {"a007b", "a7c", -1},           {"x0", "x/", 1},            {"x9", "x:", -1},         {"", "0", -1},
        {"000", "0", 0},                {"1", "01a", -1},           {"Z", "a", 1},            {"ab", "a", 1},
        {"file99", "file100", -1},      {"v1.10", "v1.9", 1},       {std::string("a\0b", 3), "a", 1},
        {"\xC3\xA9t\xC3\xA9", "ete", 1}, {"18446744073709551616", "18446744073709551615", 1},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(sign(localizedStandardCompare(c.a, c.b)), c.order) << c.a << " / " << c.b;
        EXPECT_EQ(keyOrder(c.a, c.b), c.order) << c.a << " / " << c.b;
        EXPECT_EQ(keyOrder(c.b, c.a), -c.order) << c.b << " / " << c.a;
    }
}

// The keys order every pair of texts as the comparison does, ties included: digit runs of
// every length with leading zeros, letters of both cases, bytes on either side of the digits,
// zero bytes and bytes above ASCII.
TEST(LocalizedStandardCompare, SortKeysOrderAsTheComparison) {
    const std::string alphabet = std::string("aAbZ0012999 /:~.") + '\0' + "\xC3\xA9";
    std::mt19937 random(7);
    std::uniform_int_distribution<std::size_t> length(0, 12), pick(0, alphabet.size() - 1);
    auto text = [&] {
        std::string s(length(random), ' ');
        for (auto& c : s) c = alphabet[pick(random)];
        return s;
    };
    std::vector<std::string> texts;
    for (int i = 0; i < 400; ++i) texts.push_back(text());
    // Pairs that share a start, so that the comparison goes beyond the first bytes.
    for (int i = 0; i < 400; ++i) texts.push_back(texts[static_cast<std::size_t>(i)].substr(0, 5) + text());
    for (const auto& a : texts) {
        for (const auto& b : texts) {
            ASSERT_EQ(keyOrder(a, b), sign(localizedStandardCompare(a, b))) << '"' << a << "\" / \"" << b << '"';
        }
    }
}
