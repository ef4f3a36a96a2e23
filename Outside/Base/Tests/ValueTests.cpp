/*
 * Fixes the contracts of the base value types: Value's strict typed reads, comparison and sharing
 * of bytes, Error and Result as carriers of failure, and Date's ISO 8601 text. Each test builds
 * its values in place, so none depends on another having run.
 */
#include <gtest/gtest.h>

#include <limits>

#include "Outside/Base/Result.h"
#include "Outside/Base/Value.h"

using outside::Error;
using outside::Result;
using outside::Value;

TEST(Value, TypedReadsRefuseOtherTypesAndLossyNumbers) {
    Value i = -5;
    // 2^63 is one more than the largest signed 64-bit integer, so it fits asUInt64 and must be
    // refused by asInt64.
    Value u = std::uint64_t{1} << 63;
    EXPECT_EQ(i.asInt64(), -5);
    EXPECT_FALSE(i.asUInt64());
    EXPECT_FALSE(u.asInt64());
    EXPECT_EQ(u.asUInt64(), std::uint64_t{1} << 63);
    EXPECT_FALSE(Value("1").asInt64());
    EXPECT_FALSE(Value(1).asBool());
    // An integer may be read as a real when nothing is lost, although line-for-line equality
    // between the two kinds is refused in the next test.
    EXPECT_EQ(Value(3).asDouble(), 3.0);
}

TEST(Value, IntegersCompareAcrossSignednessButNotWithReals) {
    EXPECT_EQ(Value(1), Value(1u));
    EXPECT_NE(Value(1), Value(1.0));
    // Both sides have the same 64 bits, so a comparison of raw storage would wrongly call them
    // equal.
    EXPECT_NE(Value(-1), Value(std::uint64_t(-1)));
}

TEST(Value, DictionarySubscriptBuildsNestedValues) {
    Value v;
    // Subscripting an empty Value turns it into a dictionary, and the missing "a" becomes one in
    // the same way.
    v["a"]["b"] = "c";
    v["n"] = 2;
    ASSERT_TRUE(v.isDictionary());
    EXPECT_EQ(*v.find("a")->find("b")->asString(), "c");
    EXPECT_EQ(v.find("missing"), nullptr);
    // Looking up a key in something that is no dictionary gives null, just like a missing key.
    EXPECT_EQ(Value(5).find("a"), nullptr);
    // Only the top level counts: "a" and "n", not the nested "b".
    EXPECT_EQ(v.size(), 2u);
}

TEST(Value, CarriesErrorsWithTheirDetails) {
    auto inner = Error::withDescription("inner", 3, "it broke");
    auto outer = Error("outer", 1004).setUnderlyingError(inner);
    ASSERT_TRUE(outer.underlyingError());
    EXPECT_EQ(*outer.underlyingError(), inner);
    EXPECT_EQ(outer.underlyingError()->localizedDescription(), "it broke");
    // With no description set, the text is built from the domain and the code.
    EXPECT_EQ(Error("d", 7).localizedDescription(), "d error 7");
}

TEST(Result, HoldsValueOrError) {
    Result<int> good = 4;
    Result<int> bad = Error("d", 1);
    EXPECT_TRUE(good);
    EXPECT_EQ(*good, 4);
    EXPECT_FALSE(bad);
    EXPECT_EQ(bad.error().code, 1);
    EXPECT_EQ(bad.valueOr(9), 9);
    outside::Status fine;
    EXPECT_TRUE(fine.ok());
    outside::Status failed = Error("d", 2);
    EXPECT_EQ(failed.error().code, 2);
}

TEST(Date, ISO8601RoundTripsAndRejectsNonsense) {
    auto d = outside::Date::fromISO8601("2001-01-01T00:00:00Z");
    ASSERT_TRUE(d);
    EXPECT_EQ(d->secondsSinceReferenceDate, 0);
    auto e = outside::Date::fromISO8601("2026-12-17T08:44:16.250+01:00");
    ASSERT_TRUE(e);
    // The offset is taken off and the result written in UTC: 08:44:16.250 at +01:00 is
    // 07:44:16.250Z. The milliseconds survive.
    EXPECT_EQ(e->iso8601(), "2026-12-17T07:44:16.250Z");
    // In turn: empty, a year alone, a day and a month that do not exist, hour 25, a time without a
    // zone, text after the zone, and a decimal point without digits.
    for (const char* bad : {"", "2026", "2026-02-30", "2026-13-01", "2026-01-01T25:00:00Z",
                            "2026-01-01T10:00:00", "2026-01-01T10:00:00Zjunk", "2026-01-01T10:00:00.Z"}) {
        EXPECT_FALSE(outside::Date::fromISO8601(bad)) << bad;
    }
}

TEST(Date, ISO8601OfADateBeyondItsYearsIsTheNearestItCanWrite) {
    // Dates read from outside can hold any number of seconds.
    struct Case {
        double unixSeconds;
        const char* text;
    };
    // Huge and infinite values clamp to the nearer end, NaN becomes the reference date, and the
    // last two cases are the exact ends of the range, which must come out unchanged.
    for (const Case c : {Case{3.5e260, "9999-12-31T23:59:59Z"}, Case{-3.5e260, "0001-01-01T00:00:00Z"},
                         Case{std::numeric_limits<double>::infinity(), "9999-12-31T23:59:59Z"},
                         Case{-std::numeric_limits<double>::infinity(), "0001-01-01T00:00:00Z"},
                         Case{std::numeric_limits<double>::quiet_NaN(), "2001-01-01T00:00:00Z"},
                         Case{253402300799.0, "9999-12-31T23:59:59Z"}, Case{-62135596800.0, "0001-01-01T00:00:00Z"}}) {
        EXPECT_EQ(outside::Date::fromUnixSeconds(c.unixSeconds).iso8601(), c.text) << c.unixSeconds;
    }
}

TEST(Value, BytesAreSharedByCopiesAndComparedByContent) {
    Value a(outside::Data(100'000, 7));
    Value copy = a;
    // asData gives a pointer, so this compares addresses.
    EXPECT_EQ(copy.asData(), a.asData());  // the same bytes, not a copy of them
    EXPECT_EQ(a.sharedData().get(), a.asData());
    EXPECT_EQ(Value(outside::Data(100'000, 7)), a);
    EXPECT_NE(Value(outside::Data(100'000, 8)), a);
    // Empty bytes and an empty string are different types, hence unequal.
    EXPECT_NE(Value(outside::Data{}), Value(""));
    // Shared bytes from elsewhere; a null pointer is taken as no bytes, never as a null Data.
    auto held = std::make_shared<const outside::Data>(outside::Data{1, 2});
    EXPECT_EQ(Value(held).asData(), held.get());
    Value none(Value::SharedData(nullptr));
    ASSERT_NE(none.asData(), nullptr);
    EXPECT_TRUE(none.asData()->empty());
    // Here null means "not bytes at all", unlike the empty Data above.
    EXPECT_EQ(Value(5).sharedData(), nullptr);
}
