/*
 * Test classes write themselves into keyed archives and are read back through a registry that maps
 * class names to decoders, with the caller naming the classes it allows. The suite's set-up fills
 * that registry before any test runs, and the tests share it. Valid archives come from the
 * archiver; bad ones are made by forging class names and fields, by cutting bytes short, or by
 * editing the decoded CBOR tree and encoding it again. Refusals are checked by error domain and
 * code, and in places by their exact text.
 */
#include <gtest/gtest.h>

#include "Outside/Base/Coding.h"
#include "Outside/Base/Error.h"
#include "Outside/Base/KeyedArchive.h"
#include "Outside/Base/Tests/CodingTestSupport.h"

using namespace outside;

namespace {

// The basic archivable class. Its decoder reads by key, so the order in which the constructor's
// arguments are evaluated does not matter.
struct Point : SecureCoding {
    std::int64_t x = 0, y = 0;
    std::optional<std::string> label;
    Point(std::int64_t x, std::int64_t y, std::optional<std::string> label = {}) : x(x), y(y), label(std::move(label)) {}
    std::string_view archiveClassName() const override { return "TestPoint"; }
    void encodeWithCoder(KeyedArchiver& c) const override {
        c.encodeInt64("x", x);
        c.encodeInt64("y", y);
        // An absent label writes no key at all, and on reading the missing key gives an empty
        // optional again.
        if (label) c.encodeString("label", *label);
    }
    static std::shared_ptr<SecureCoding> decode(KeyedUnarchiver& c) {
        return std::make_shared<Point>(c.decodeInt64("x"), c.decodeInt64("y"), c.decodeString("label"));
    }
};

// The inherited static decode would build a plain Point, so this class is registered with a
// decoder of its own in the suite's set-up.
struct ColoredPoint : Point {
    std::string color;
    ColoredPoint(std::int64_t x, std::int64_t y, std::string color) : Point(x, y), color(std::move(color)) {}
    std::string_view archiveClassName() const override { return "TestColoredPoint"; }
    void encodeWithCoder(KeyedArchiver& c) const override {
        // The parent's fields go into the same map as color, not into a nested object, so a
        // subclass must not reuse a parent's key.
        Point::encodeWithCoder(c);
        c.encodeString("color", color);
    }
};

// Holds a field of each kind the archiver has a call for, so one round trip exercises them all.
struct Shape : SecureCoding {
    bool closed = false;
    double scale = 0;
    Data thumbnail;
    std::optional<Date> created;
    std::optional<Value> extra;
    std::shared_ptr<Point> origin;
    std::vector<std::shared_ptr<Point>> points;
    std::string_view archiveClassName() const override { return "TestShape"; }
    void encodeWithCoder(KeyedArchiver& c) const override {
        c.encodeBool("closed", closed);
        c.encodeDouble("scale", scale);
        c.encodeData("thumbnail", thumbnail);
        if (created) c.encodeDate("created", *created);
        if (extra) c.encodeValue("extra", *extra);
        // Called even when origin is null: encoding a null object leaves the key out, and decoding
        // then gives null back.
        c.encodeObject("origin", origin);
        c.encodeArrayOfObjects("points", points);
    }
    // Nothing here checks for errors. A wrong type or a forbidden class under any key is reported
    // by the unarchive call as a whole, so a half-filled shape never reaches the caller.
    static std::shared_ptr<SecureCoding> decode(KeyedUnarchiver& c) {
        auto s = std::make_shared<Shape>();
        s->closed = c.decodeBool("closed");
        s->scale = c.decodeDouble("scale");
        s->thumbnail = c.decodeData("thumbnail").value_or(Data{});
        s->created = c.decodeDate("created");
        s->extra = c.decodeValue("extra");
        // The allowed list is given again for each nested object; what the caller allowed for the
        // root does not carry over.
        s->origin = c.decodeObjectOfClass<Point>("origin", {"TestPoint"});
        // Without an array to read, points keeps its empty default.
        if (auto points = c.decodeArrayOfObjectsOfClasses<Point>("points", {"TestPoint"})) s->points = *points;
        return s;
    }
};

// Writes whatever fields it is given, under any class name: the hostile sender.
struct Forged : SecureCoding {
    std::string name;
    Value::Dictionary fields;
    std::vector<std::shared_ptr<const SecureCoding>> children;  // under "child0", "child1", ...
    // Returns a view into name, so the name must stay unchanged while the archiver uses it.
    std::string_view archiveClassName() const override { return name; }
    void encodeWithCoder(KeyedArchiver& c) const override {
        // The fields go in as plain values, so a dictionary that imitates the "$class" form of an
        // object can be planted under any key.
        for (const auto& [k, v] : fields) c.encodeValue(k, v);
        for (std::size_t i = 0; i < children.size(); ++i) c.encodeObject("child" + std::to_string(i), children[i]);
    }
};

// Decodes a chain of objects under "child".
struct Link : SecureCoding {
    std::shared_ptr<Link> child;
    std::string_view archiveClassName() const override { return "TestLink"; }
    void encodeWithCoder(KeyedArchiver& c) const override { c.encodeObject("child", child); }
    static std::shared_ptr<SecureCoding> decode(KeyedUnarchiver& c) {
        auto l = std::make_shared<Link>();
        // Reads the next link through this same decoder, one level deeper each time, until a link
        // without a child ends the chain. The nesting test relies on this recursion.
        l->child = c.decodeObjectOfClass<Link>("child", {"TestLink"});
        return l;
    }
};

// Compares the domain too, since a code means something only within its domain: a CBOR error with
// the same number must not pass.
bool isArchiveError(const Error& e, KeyedArchiveErrorCode code) {
    return e.domain == kKeyedArchiveErrorDomain && e.code == static_cast<std::int64_t>(code);
}

class KeyedArchiveTest : public ::testing::Test {
protected:
    // Runs once, before the first test of the suite. Registration goes by name and outlasts a
    // single test, so a test that registers a decoder of its own has to consider those that run
    // after it.
    static void SetUpTestSuite() {
        KeyedArchive::registerClass("TestPoint", Point::decode);
        // The list after the decoder names the parent class. It is what lets a TestColoredPoint
        // stand where only TestPoint is allowed.
        KeyedArchive::registerClass(
            "TestColoredPoint",
            [](KeyedUnarchiver& c) -> std::shared_ptr<SecureCoding> {
                return std::make_shared<ColoredPoint>(c.decodeInt64("x"), c.decodeInt64("y"),
                                                      c.decodeString("color").value_or(""));
            },
            {"TestPoint"});
        KeyedArchive::registerClass("TestShape", Shape::decode);
        KeyedArchive::registerClass("TestLink", Link::decode);
        // Reads no fields and gives a Forged, so a test that gets this far has passed the class
        // checks whatever the archive holds.
        KeyedArchive::registerClass("TestOther", [](KeyedUnarchiver&) { return std::make_shared<Forged>(); });
        // A decoder that gives no object, used to reach the NoObject refusal.
        KeyedArchive::registerClass("TestNothing", [](KeyedUnarchiver&) { return std::shared_ptr<SecureCoding>(); });
    }

    // Goes through the real archiver, so the envelope is well formed and only the class name and
    // fields are at odds with what the reader expects. The result is dereferenced unchecked: the
    // fields must be encodable.
    static Data forged(std::string name, Value::Dictionary fields = {},
                       std::vector<std::shared_ptr<const SecureCoding>> children = {}) {
        Forged f;
        f.name = std::move(name);
        f.fields = std::move(fields);
        f.children = std::move(children);
        return *KeyedArchiver::archivedData(f);
    }

    // Expects the archive to be refused and returns the error. If it is accepted after all, the
    // failure is recorded and an empty Error returned, because a successful result has no error to
    // read.
    template <typename T = Point>
    static Error refusal(const Data& bytes, AllowedClasses allowed = {"TestPoint"}) {
        auto r = KeyedUnarchiver::unarchivedObjectOfClasses<T>(bytes, allowed);
        EXPECT_FALSE(r);
        return r ? Error() : r.error();
    }
};

}  // namespace

TEST_F(KeyedArchiveTest, RoundTripsEveryKindOfField) {
    Shape shape;
    shape.closed = true;
    shape.scale = 2.5;
    shape.thumbnail = Data{1, 2, 3};
    shape.created = Date{12345.25};
    shape.extra = Value::Dictionary{{"list", Value::Array{1, "two"}}, {"error", Value(Error("d", 3))}};
    shape.origin = std::make_shared<Point>(-1, 2, "origin");
    // The second element is a subclass, while Shape's decoder allows only "TestPoint" for the
    // array.
    shape.points = {std::make_shared<Point>(3, 4), std::make_shared<ColoredPoint>(5, 6, "red")};
    auto bytes = KeyedArchiver::archivedData(shape);
    ASSERT_TRUE(bytes) << bytes.error().debugDescription();

    auto back = KeyedUnarchiver::unarchivedObjectOfClasses<Shape>(*bytes, {"TestShape"});
    ASSERT_TRUE(back) << back.error().debugDescription();
    const Shape& s = **back;
    EXPECT_TRUE(s.closed);
    EXPECT_EQ(s.scale, 2.5);
    EXPECT_EQ(s.thumbnail, (Data{1, 2, 3}));
    // 12345.25 and 2.5 are exact in binary, so plain equality is right here.
    EXPECT_EQ(s.created, Date{12345.25});
    EXPECT_EQ(s.extra, shape.extra);
    ASSERT_TRUE(s.origin);
    EXPECT_EQ(s.origin->x, -1);
    EXPECT_EQ(s.origin->label, "origin");
    ASSERT_EQ(s.points.size(), 2u);
    EXPECT_EQ(s.points[0]->y, 4);
    EXPECT_EQ(s.points[0]->label, std::nullopt);
    // The cast succeeds only if the decoder registered for the subclass ran; Point's would have
    // dropped the color.
    auto colored = std::dynamic_pointer_cast<ColoredPoint>(s.points[1]);
    ASSERT_TRUE(colored) << "a subclass may stand where its parent is allowed";
    EXPECT_EQ(colored->color, "red");
}

// The wire form: the archive is the CBOR of its tree, keys in byte order whatever order they
// were encoded in, the last encode of a key standing and an object encoded as null removing it.
TEST_F(KeyedArchiveTest, AnArchiveIsTheEncodingOfItsTree) {
    struct Rewritten : SecureCoding {
        std::string_view archiveClassName() const override { return "TestOther"; }
        void encodeWithCoder(KeyedArchiver& c) const override {
            c.encodeString("zeta", "first");
            // Keys come in no sorted order on purpose. The negative integer needs a four-byte
            // argument in CBOR, since 299999 does not fit in two bytes.
            c.encodeInt64("big", -300000);
            c.encodeString("zeta", "last");
            c.encodeBool("gone", true);
            // Takes back the boolean just written under the same key, so "gone" has no entry in
            // the expected tree, not even a null.
            c.encodeObject("gone", nullptr);
            // 0.5 is exact even as a CBOR half float, while 1.0 / 3 needs all 64 bits, so the pair
            // shows up any difference in how the two encoders choose a width.
            c.encodeDouble("half", 0.5);
            c.encodeDouble("third", 1.0 / 3);
            c.encodeDate("when", Date{100.5});
            // A length of 300 does not fit in one byte, so the head of the byte string takes a
            // two-byte length.
            c.encodeData("blob", Data(300, 7));
            c.encodeValue("value", Value::Dictionary{{"b", Value::Array{1, "x"}}, {"a", Value()}});
            c.encodeObject("point", std::make_shared<Point>(1, 2, "é"));
            c.encodeArrayOfObjects("points", std::vector<std::shared_ptr<Point>>{std::make_shared<Point>(3, 4)});
            // An empty array is still written, unlike a null object: the expected tree has "none"
            // as an empty array.
            c.encodeArrayOfObjects("none", std::vector<std::shared_ptr<Point>>{});
        }
    };
    // The form each object takes in the tree: a map of exactly its class name and its fields.
    auto object = [](std::string name, Value::Dictionary fields) {
        return Value(Value::Dictionary{{"$class", Value(std::move(name))}, {"$fields", Value(std::move(fields))}});
    };
    const Value::Dictionary fields{
        {"zeta", Value("last")},
        {"big", Value(std::int64_t{-300000})},
        {"half", Value(0.5)},
        {"third", Value(1.0 / 3)},
        {"when", Value(Date{100.5})},
        {"blob", Value(Data(300, 7))},
        {"value", Value(Value::Dictionary{{"b", Value::Array{1, "x"}}, {"a", Value()}})},
        {"point", object("TestPoint", {{"x", Value(1)}, {"y", Value(2)}, {"label", Value("é")}})},
        {"points", Value(Value::Array{object("TestPoint", {{"x", Value(3)}, {"y", Value(4)}})})},
        {"none", Value(Value::Array{})},
    };
    const Value tree(Value::Dictionary{{"$archiver", Value("outside.KeyedArchive")},
                                       {"$version", Value(1)},
                                       {"$top", Value(Value::Dictionary{{"root", object("TestOther", fields)}})}});
    auto bytes = KeyedArchiver::archivedData(Rewritten());
    ASSERT_TRUE(bytes) << bytes.error().debugDescription();
    // Compares bytes, not decoded values, so a change in key order or number width fails even
    // where both would decode to equal trees.
    EXPECT_EQ(*bytes, *cbor::encode(tree));

    // A value that cannot be carried fails the archive unless a later encode replaces it.
    struct Bad : SecureCoding {
        bool replaced = false;
        std::string_view archiveClassName() const override { return "TestOther"; }
        void encodeWithCoder(KeyedArchiver& c) const override {
            // These bytes are not UTF-8. The archiver does not stop at once; the failure belongs
            // to the key and goes away if the key is written again.
            c.encodeString("name", "\xff\xfe");
            if (replaced) c.encodeString("name", "fine");
        }
    };
    auto bad = KeyedArchiver::archivedData(Bad());
    ASSERT_FALSE(bad);
    EXPECT_TRUE(isArchiveError(bad.error(), KeyedArchiveErrorCode::Unencodable));
    Bad replaced;
    replaced.replaced = true;
    EXPECT_TRUE(KeyedArchiver::archivedData(replaced));
}

namespace {

// The CBOR of a tree with every map's keys in descending order: an archive no archiver of ours
// writes, which the unarchiver reads through the decoded tree rather than in place.
void appendReversed(Data& out, const Value& v) {
    // Makes a CBOR head by encoding the count as an integer and putting the major type in the top
    // three bits, which are zero for a non-negative integer. A map of 3 gives 0x03 | 0xA0 = 0xA3;
    // a map of 300 gives 0x19 0x01 0x2C, then 0xB9 0x01 0x2C.
    auto head = [&](std::uint8_t major, std::size_t n) {
        auto bytes = *cbor::encode(Value(static_cast<std::int64_t>(n)));
        bytes[0] = static_cast<std::uint8_t>(bytes[0] | (major << 5));
        out.insert(out.end(), bytes.begin(), bytes.end());
    };
    if (const auto* d = v.asDictionary()) {
        head(5, d->size());
        // Walks the sorted dictionary backwards. Nested maps are reversed by the recursive call,
        // while arrays keep their order, which is part of their value.
        for (auto it = d->rbegin(); it != d->rend(); ++it) {
            auto key = *cbor::encode(Value(it->first));
            out.insert(out.end(), key.begin(), key.end());
            appendReversed(out, it->second);
        }
    } else if (const auto* a = v.asArray()) {
        head(4, a->size());
        for (const auto& e : *a) appendReversed(out, e);
    } else {
        auto bytes = *cbor::encode(v);
        out.insert(out.end(), bytes.begin(), bytes.end());
    }
}

}  // namespace

// An archive read in place and the same archive read through its decoded tree give the same
// object or the same refusal, word for word.
TEST_F(KeyedArchiveTest, AnArchiveReadsTheSameInPlaceAndThroughItsTree) {
    auto object = [](std::string name, Value::Dictionary fields) {
        return Value(Value::Dictionary{{"$class", Value(std::move(name))}, {"$fields", Value(std::move(fields))}});
    };
    auto archive = [](Value root) {
        return Value(Value::Dictionary{{"$archiver", Value("outside.KeyedArchive")},
                                       {"$version", Value(1)},
                                       {"$top", Value(Value::Dictionary{{"root", std::move(root)}})}});
    };
    const Value point = object("TestPoint", {{"x", Value(-7)}, {"y", Value(8)}, {"label", Value("p")}});
    // Each case gives a complete tree, so it can hold forms the archiver would not write. The test
    // does not say which cases succeed, only that both ways of reading agree.
    const struct Case {
        const char* name;
        Value tree;
    } cases[] = {
        {"a whole shape",
         archive(object("TestShape", {{"closed", Value(true)},
                                      {"scale", Value(0.25)},
                                      {"thumbnail", Value(Data{9, 8})},
                                      {"created", Value(Date{42.5})},
                                      {"extra", Value(Value::Dictionary{{"z", Value::Array{1, Value()}}, {"a", Value(2.5)}})},
                                      {"origin", point},
                                      {"points", Value(Value::Array{point, object("TestColoredPoint", {{"color", Value("red")}})})}}))},
        {"an integer read as a number", archive(object("TestShape", {{"scale", Value(3)}}))},
        {"a string where a number belongs", archive(object("TestShape", {{"scale", Value("big")}}))},
        {"a number where an object belongs", archive(object("TestShape", {{"origin", Value(1)}}))},
        {"an object of three keys", archive(Value(Value::Dictionary{{"$class", Value("TestShape")}, {"$fields", Value(Value::Dictionary{})}, {"more", Value(1)}}))},
        {"a class not allowed", archive(object("TestShape", {{"origin", object("TestShape", {})}}))},
        {"an unknown class", archive(object("TestShape", {{"points", Value(Value::Array{object("TestNowhere", {})})}}))},
        {"no root object", archive(object("TestNothing", {}))},
        {"another version", Value(Value::Dictionary{{"$archiver", Value("outside.KeyedArchive")}, {"$version", Value(2)}, {"$top", Value(Value::Dictionary{})}})},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        const Data inPlace = *cbor::encode(c.tree);
        Data reversed;
        appendReversed(reversed, c.tree);
        // Guards the test itself: equal bytes would take the same path twice and prove nothing.
        // The envelope has three keys, so reversing it changes the bytes in each case.
        ASSERT_NE(inPlace, reversed);
        // "TestNothing" is allowed at the root so that its case passes the class check and gets as
        // far as the missing object.
        auto a = KeyedUnarchiver::unarchivedObjectOfClasses<Shape>(inPlace, {"TestShape", "TestNothing"});
        auto b = KeyedUnarchiver::unarchivedObjectOfClasses<Shape>(reversed, {"TestShape", "TestNothing"});
        // Exactly one side has an error when this fails, so the message picks that one.
        ASSERT_EQ(bool(a), bool(b)) << (a ? b.error().debugDescription() : a.error().debugDescription());
        if (!a) {
            EXPECT_EQ(a.error().code, b.error().code);
            EXPECT_EQ(a.error().localizedDescription(), b.error().localizedDescription());
            continue;
        }
        const Shape &x = **a, &y = **b;
        EXPECT_EQ(x.closed, y.closed);
        EXPECT_EQ(x.scale, y.scale);
        EXPECT_EQ(x.thumbnail, y.thumbnail);
        EXPECT_EQ(x.created, y.created);
        EXPECT_EQ(x.extra, y.extra);
        ASSERT_EQ(bool(x.origin), bool(y.origin));
        // Tying the members compares coordinates and label in one step; the check before it makes
        // sure both origins exist.
        if (x.origin) EXPECT_EQ(std::tie(x.origin->x, x.origin->y, x.origin->label), std::tie(y.origin->x, y.origin->y, y.origin->label));
        ASSERT_EQ(x.points.size(), y.points.size());
    }
}

// The archive names the class and carries no fields at all, so every decode call in Shape meets a
// missing key.
TEST_F(KeyedArchiveTest, AbsentKeysGiveDefaults) {
    auto back = KeyedUnarchiver::unarchivedObjectOfClasses<Shape>(forged("TestShape"), {"TestShape"});
    ASSERT_TRUE(back) << back.error().debugDescription();
    EXPECT_FALSE((*back)->closed);
    EXPECT_EQ((*back)->scale, 0.0);
    EXPECT_EQ((*back)->created, std::nullopt);
    EXPECT_EQ((*back)->origin, nullptr);
    EXPECT_TRUE((*back)->points.empty());
}

// Keys of one length that differ in a single byte, before, at and after each eight-byte word,
// so that a look-up must tell them apart wherever they differ; a few or many to a map.
TEST_F(KeyedArchiveTest, FindsEachKeyAmongKeysThatDifferInOneByte) {
    // Lengths are 1, 7, 8, 16, 17 and 25. Among those of 17, one differs in the first byte, one in
    // the sixteenth and one in the last, which lies past two full words.
    const std::vector<std::string> keys = {"a", "b", "abcdefg", "abcdefh", "bbcdefg", "abcdefgh", "abcdefgi", "bbcdefgh", "abcdXfgh",
                                           "abcdefghijklmnop", "abcdefghijklmnoq", "abcdefgXijklmnop", "abcdefghXjklmnop",
                                           "abcdefghijklmnopq", "abcdefghijklmnopr", "abcdefghijklmnoXq", "Xbcdefghijklmnopq",
                                           "abcdefghijklmnopqrstuvwxy"};
    // One key of each length used above, so a look-up cannot reject any of them by length alone.
    const std::vector<std::string> absent = {"c", "abcdefi", "abcdefgj", "abcdefghijklmnoz", "abcdefghijklmnopz", "abcdefghijklmnop_rstuvwxy"};
    // With 9, only the keys of up to eight bytes are in the map, and the longer ones must be
    // reported as missing.
    for (std::size_t count : {std::size_t{9}, keys.size()}) {
        SCOPED_TRACE(count);
        Value::Dictionary fields;
        // Values start at 1, because 0 is what decodeInt64 gives for a missing key.
        for (std::size_t i = 0; i < count; ++i) fields.emplace(keys[i], Value(static_cast<std::int64_t>(i + 1)));
        std::vector<std::int64_t> read;
        std::vector<bool> found;
        // The decoder captures the vectors of this pass by reference, so each pass registers it
        // anew under the same name.
        KeyedArchive::registerClass("TestKeys", [&](KeyedUnarchiver& c) -> std::shared_ptr<SecureCoding> {
            for (const auto& key : keys) read.push_back(c.decodeInt64(key));
            for (const auto& key : absent) found.push_back(c.containsValueForKey(key));
            return std::make_shared<Forged>();
        });
        ASSERT_TRUE((KeyedUnarchiver::unarchivedObjectOfClasses<Forged>(forged("TestKeys", fields), {"TestKeys"})));
        // Shows that the decoder ran exactly once, and guards the indexing below.
        ASSERT_EQ(read.size(), keys.size());
        for (std::size_t i = 0; i < keys.size(); ++i) EXPECT_EQ(read[i], i < count ? static_cast<std::int64_t>(i + 1) : 0) << keys[i];
        EXPECT_EQ(found, std::vector<bool>(absent.size(), false));
    }
    // The decoder above reads into this test's locals.
    KeyedArchive::registerClass("TestKeys", [](KeyedUnarchiver&) { return std::shared_ptr<SecureCoding>(); });
}

TEST_F(KeyedArchiveTest, RefusesClassesItWasNotAskedFor) {
    auto point = *KeyedArchiver::archivedData(Point(1, 2));
    // Asks for the base type SecureCoding, so the refusal can only come from the list of names,
    // not from the C++ type.
    auto e = refusal<SecureCoding>(point, {"TestOther", "TestShape"});
    EXPECT_TRUE(isArchiveError(e, KeyedArchiveErrorCode::ClassNotAllowed)) << e.debugDescription();
    EXPECT_EQ(e.localizedDescription(),
              "The object under key \"root\" is of class \"TestPoint\", which is not among the allowed classes "
              "(\"TestOther\", \"TestShape\").");

    // A parent allowed admits its subclass, but not the other way round.
    auto colored = *KeyedArchiver::archivedData(ColoredPoint(1, 2, "blue"));
    EXPECT_TRUE(KeyedUnarchiver::unarchivedObjectOfClasses<Point>(colored, {"TestPoint"}));
    EXPECT_TRUE(isArchiveError(refusal<Point>(point, {"TestColoredPoint"}), KeyedArchiveErrorCode::ClassNotAllowed));

    // Nested objects are held to their own allowed classes, whatever the root allows.
    struct ShapeWithOtherOrigin : Forged {
        // Writes only the origin, as a real nested object of class "TestOther" and not as a plain
        // value.
        void encodeWithCoder(KeyedArchiver& c) const override {
            auto other = std::make_shared<Forged>();
            other->name = "TestOther";
            c.encodeObject("origin", other);
        }
    } forgedShape;
    forgedShape.name = "TestShape";
    auto nested = *KeyedArchiver::archivedData(forgedShape);
    // "TestOther" is allowed for the root, but Shape's decoder asks for "TestPoint" under
    // "origin", and that list decides.
    e = refusal<Shape>(nested, {"TestShape", "TestOther"});
    EXPECT_TRUE(isArchiveError(e, KeyedArchiveErrorCode::ClassNotAllowed)) << e.debugDescription();
}

TEST_F(KeyedArchiveTest, RefusesUnregisteredClassesAndWrongObjectTypes) {
    // The name is on the allowed list, so it is the look-up in the registry that fails and the
    // code is UnknownClass, not ClassNotAllowed.
    auto e = refusal(forged("TestNeverRegistered"), {"TestNeverRegistered"});
    EXPECT_TRUE(isArchiveError(e, KeyedArchiveErrorCode::UnknownClass)) << e.debugDescription();
    // Allowed and registered, but not the C++ type the caller asked for.
    e = refusal<Shape>(*KeyedArchiver::archivedData(Point(1, 2)), {"TestPoint", "TestShape"});
    EXPECT_TRUE(isArchiveError(e, KeyedArchiveErrorCode::TypeMismatch)) << e.debugDescription();
    e = refusal(forged("TestNothing"), {"TestNothing"});
    EXPECT_TRUE(isArchiveError(e, KeyedArchiveErrorCode::NoObject)) << e.debugDescription();
}

TEST_F(KeyedArchiveTest, RefusesAWrongTypeUnderAKey) {
    // A string, a fraction and 2^64 - 1 where a signed 64-bit integer is read, then a number where
    // a string is read. The large integer must be refused, not wrapped round to -1.
    const Value::Dictionary cases[] = {
        {{"x", "1"}},
        {{"x", 1.5}},
        {{"x", std::numeric_limits<std::uint64_t>::max()}},
        {{"label", 7}},
    };
    for (const auto& fields : cases) {
        auto e = refusal(forged("TestPoint", fields));
        EXPECT_TRUE(isArchiveError(e, KeyedArchiveErrorCode::TypeMismatch)) << e.debugDescription();
    }
    auto e = refusal<Shape>(forged("TestShape", {{"origin", 5}}), {"TestShape"});
    EXPECT_EQ(e.localizedDescription(), "The value under key \"origin\" is integer, not an object.");
    // The array itself is of the right type; it is the element 1 that is not an object.
    e = refusal<Shape>(forged("TestShape", {{"points", Value::Array{1}}}), {"TestShape"});
    EXPECT_TRUE(isArchiveError(e, KeyedArchiveErrorCode::TypeMismatch)) << e.debugDescription();
    // A map with "$class" but no "$fields" is a damaged object, not a value of another type, so
    // the code is Corrupt.
    e = refusal<Shape>(forged("TestShape", {{"origin", Value::Dictionary{{"$class", "TestPoint"}}}}), {"TestShape"});
    EXPECT_TRUE(isArchiveError(e, KeyedArchiveErrorCode::Corrupt)) << e.debugDescription();
    // Integers are accepted where a double is asked for.
    auto shape = KeyedUnarchiver::unarchivedObjectOfClasses<Shape>(forged("TestShape", {{"scale", 3}}), {"TestShape"});
    ASSERT_TRUE(shape);
    EXPECT_EQ((*shape)->scale, 3.0);
}

TEST_F(KeyedArchiveTest, RefusesTruncatedAndForeignBytes) {
    auto bytes = *KeyedArchiver::archivedData(Point(1, 2, "a label"));
    // Tries every proper prefix, beginning with no bytes at all; the complete archive is left out
    // because it is valid.
    for (std::size_t n = 0; n < bytes.size(); ++n) {
        auto e = refusal(Data(bytes.begin(), bytes.begin() + static_cast<std::ptrdiff_t>(n)));
        EXPECT_TRUE(isArchiveError(e, KeyedArchiveErrorCode::Corrupt)) << e.debugDescription();
    }
    auto archive = [](Value v) { return *cbor::encode(v); };
    // Edits copies of a decoded valid archive, so each case has a single fault and the code can be
    // tied to it.
    Value valid = *cbor::decode(bytes);
    Value otherArchiver = valid, otherVersion = valid, noRoot = valid, rootNotObject = valid;
    otherArchiver["$archiver"] = "something else";
    otherVersion["$version"] = 2;
    noRoot["$top"] = Value::Dictionary{};
    rootNotObject["$top"]["root"] = "TestPoint";
    // A lone integer is valid CBOR, so this refusal comes from the archive's own check of its
    // envelope.
    EXPECT_TRUE(isArchiveError(refusal(archive(1)), KeyedArchiveErrorCode::Corrupt));
    EXPECT_TRUE(isArchiveError(refusal(archive(otherArchiver)), KeyedArchiveErrorCode::Corrupt));
    EXPECT_TRUE(isArchiveError(refusal(archive(otherVersion)), KeyedArchiveErrorCode::Corrupt));
    EXPECT_TRUE(isArchiveError(refusal(archive(noRoot)), KeyedArchiveErrorCode::NoObject));
    EXPECT_TRUE(isArchiveError(refusal(archive(rootNotObject)), KeyedArchiveErrorCode::TypeMismatch));
    // 0xFF is CBOR's break code, which cannot begin an item. The CBOR decoder's own error must
    // stay reachable beneath the archive's.
    auto e = refusal(outside::testing::fromHex("ff"));
    ASSERT_TRUE(e.underlyingError());
    EXPECT_EQ(e.underlyingError()->domain, kCodingErrorDomain);
}

TEST_F(KeyedArchiveTest, BoundsObjectNesting) {
    // Builds from the innermost link outwards. The count starts at 1 because the first link
    // already exists, so a length of 3 gives three objects, the outermost of them returned.
    auto chain = [](std::size_t length) {
        auto head = std::make_shared<Link>();
        for (std::size_t i = 1; i < length; ++i) {
            auto next = std::make_shared<Link>();
            next->child = head;
            head = next;
        }
        return head;
    };
    // The limit itself is still allowed on both sides; the first refused length is one more.
    auto ok = KeyedArchiver::archivedData(*chain(KeyedArchive::kMaxObjectDepth));
    ASSERT_TRUE(ok) << ok.error().debugDescription();
    EXPECT_TRUE(KeyedUnarchiver::unarchivedObjectOfClasses<Link>(*ok, {"TestLink"}));

    auto tooDeep = KeyedArchiver::archivedData(*chain(KeyedArchive::kMaxObjectDepth + 1));
    ASSERT_FALSE(tooDeep);
    EXPECT_TRUE(isArchiveError(tooDeep.error(), KeyedArchiveErrorCode::LimitExceeded));

    // The same archive built by hand must be refused by the reader too.
    Value object = Value::Dictionary{{"$class", "TestLink"}, {"$fields", Value::Dictionary{}}};
    // The innermost object exists before the loop, so this makes kMaxObjectDepth + 1 objects, one
    // more than the limit.
    for (std::size_t i = 0; i < KeyedArchive::kMaxObjectDepth; ++i)
        object = Value::Dictionary{{"$class", "TestLink"}, {"$fields", Value::Dictionary{{"child", object}}}};
    Value archive = *cbor::decode(*ok);
    // Puts the deep object into the envelope of the archive that was accepted, so that depth is
    // the only thing to refuse.
    archive["$top"]["root"] = object;
    auto e = refusal<Link>(*cbor::encode(archive), {"TestLink"});
    EXPECT_TRUE(isArchiveError(e, KeyedArchiveErrorCode::LimitExceeded)) << e.debugDescription();
}

TEST_F(KeyedArchiveTest, ArchiverRefusesWhatAnArchiveCannotCarry) {
    Forged withDescriptor;
    withDescriptor.name = "TestOther";
    // An open descriptor is a handle within a process and has no form in bytes, though a Value can
    // hold one.
    withDescriptor.fields["fd"] = Value(std::make_shared<const OwnedFd>());
    auto r = KeyedArchiver::archivedData(withDescriptor);
    ASSERT_FALSE(r);
    EXPECT_TRUE(isArchiveError(r.error(), KeyedArchiveErrorCode::Unencodable));

    KeyedArchiver archiver;
    // A null element is an error, unlike a null passed to encodeObject, which just leaves out its
    // key. The failure is kept and comes out of finish().
    archiver.encodeArrayOfObjects("points", std::vector<std::shared_ptr<Point>>{nullptr});
    auto finished = archiver.finish();
    ASSERT_FALSE(finished);
    EXPECT_TRUE(isArchiveError(finished.error(), KeyedArchiveErrorCode::Unencodable));
}
