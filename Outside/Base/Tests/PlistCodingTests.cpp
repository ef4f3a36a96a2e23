/*
 * Checks the encoding and decoding of property lists in their XML and binary forms. Values are
 * taken there and back, compared with exact known bytes, and built from hand-written input that an
 * encoder would not produce. decode() is given no format: it picks one from the bytes, and its
 * error messages name the form it settled on. The later tests feed damaged, oversized or cyclic
 * input and expect a particular error code: Malformed for broken data, Unsupported for what cannot
 * be represented, LimitExceeded for too much of it.
 */
#include <gtest/gtest.h>

#include <cmath>

#include "Outside/Base/Coding.h"
#include "Outside/Base/Error.h"
#include "Outside/Base/Tests/CodingTestSupport.h"

using namespace outside;
using outside::testing::fromHex;
using outside::testing::isCodingError;
using outside::testing::toHex;

namespace {

Data bytesOf(std::string_view s) { return Data(s.begin(), s.end()); }
std::string textOf(const Data& d) { return std::string(d.begin(), d.end()); }

// A binary property list from hand-written objects: one- or two-byte offsets, the given
// reference size.
Data bplist(const std::vector<std::string>& objectsHex, std::uint64_t top = 0, std::uint8_t refSize = 1) {
    // The result is the 8-byte header, the objects, the offset table and a 32-byte trailer. For
    // the single object a0 that gives the object at byte 8, the table at byte 9 and 42 bytes in
    // total. The tests that patch single bytes rely on these positions.
    Data out = bytesOf("bplist00");
    std::vector<std::size_t> offsets;
    for (const auto& hex : objectsHex) {
        offsets.push_back(out.size());
        auto o = fromHex(hex);
        out.insert(out.end(), o.begin(), o.end());
    }
    std::uint64_t table = out.size();
    // Objects all lie before the table, so if the table's own position fits in one byte, so does
    // each offset.
    std::uint8_t offsetSize = table > 0xFF ? 2 : 1;
    for (auto o : offsets) {
        // Numbers in the format are stored high byte first.
        if (offsetSize == 2) out.push_back(static_cast<std::uint8_t>(o >> 8));
        out.push_back(static_cast<std::uint8_t>(o));
    }
    // The trailer starts with six unused bytes, then the offset size and the reference size, then
    // three 8-byte numbers: object count, index of the top object and position of the table.
    out.insert(out.end(), 6, 0);
    out.push_back(offsetSize);
    out.push_back(refSize);
    for (std::uint64_t v : {std::uint64_t(objectsHex.size()), top, table})
        for (int i = 7; i >= 0; --i) out.push_back(static_cast<std::uint8_t>(v >> (8 * i)));
    return out;
}

}  // namespace

TEST(PlistCoding, RoundTripsEveryTypeInBothFormats) {
    Value v = outside::testing::samplePlistValue();
    // XML readers turn a bare carriage return into a line feed, so both the key and the text
    // survive only if the encoder writes it as a character reference.
    v["carriage\rreturn"] = "line\r\nend\ttab";
    v["infinity"] = -std::numeric_limits<double>::infinity();
    // The low four bits of a binary marker hold a count up to 14; 15 means that an integer with
    // the real length follows. This text and the 300 bytes below both need that longer form, and
    // 300 also needs more than one byte for the length itself.
    v["long"] = std::string(40, 'x') + "\xC3\xA9";  // lengths beyond the marker nibble
    v["longData"] = Data(300, 7);
    for (auto format : {plist::Format::XML, plist::Format::Binary}) {
        SCOPED_TRACE(format == plist::Format::XML ? "XML" : "binary");
        auto bytes = plist::encode(v, format);
        ASSERT_TRUE(bytes) << bytes.error().debugDescription();
        auto back = plist::decode(*bytes);
        ASSERT_TRUE(back) << back.error().debugDescription();
        EXPECT_EQ(*back, v) << back->debugDescription();
        EXPECT_EQ(back->find("unsigned")->type(), Value::Type::Unsigned);
    }
    // NaN is not equal to itself, so it cannot be part of the value compared above and is tested
    // with isnan instead.
    auto nan = plist::decode(*plist::encode(Value::Array{std::nan("")}, plist::Format::XML));
    ASSERT_TRUE(nan);
    EXPECT_TRUE(std::isnan(*(*nan->asArray())[0].asDouble()));
}

// Compares the whole output, so indentation and line breaks count too. Keys come out sorted, with
// s before t although t was set first, an empty array collapses to one tag, and AQID is the Base64
// form of the bytes 1, 2, 3.
TEST(PlistCoding, WritesTheKnownXMLLayout) {
    Value v;
    v["a"] = Value::Array{1, true, Value::Array{}};
    v["d"] = Data{1, 2, 3};
    v["t"] = Date::fromUnixSeconds(0);
    v["s"] = "x<y&z";
    EXPECT_EQ(textOf(*plist::encode(v, plist::Format::XML)),
              "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n"
              "<plist version=\"1.0\">\n"
              "<dict>\n"
              "\t<key>a</key>\n"
              "\t<array>\n"
              "\t\t<integer>1</integer>\n"
              "\t\t<true/>\n"
              "\t\t<array/>\n"
              "\t</array>\n"
              "\t<key>d</key>\n"
              "\t<data>AQID</data>\n"
              "\t<key>s</key>\n"
              "\t<string>x&lt;y&amp;z</string>\n"
              "\t<key>t</key>\n"
              "\t<date>1970-01-01T00:00:00Z</date>\n"
              "</dict>\n"
              "</plist>\n");
}

TEST(PlistCoding, ReadsXMLWithTheUsualDecorations) {
    // Gathers what other writers may produce: a byte order mark, a DOCTYPE, comments, CDATA,
    // numeric character references, an empty key, an explicit end tag for false, and blanks around
    // integers and inside Base64.
    const char* text =
        "\xEF\xBB\xBF<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n"
        "<!DOCTYPE plist PUBLIC \"-//Example//DTD PLIST 1.0//EN\" \"http://example.com/plist.dtd\">\n"
        "<!-- written by hand -->\n"
        "<plist version=\"1.0\"><dict>\n"
        "  <key>s</key><string>a&#x1F511;&#233;<![CDATA[<raw>]]>&quot;<!-- c --></string>\n"
        "  <key/><integer> -9223372036854775808 </integer>\n"
        "  <key>r</key><real>+1.5e3</real>\n"
        "  <key>f</key><false></false>\n"
        "  <key>d</key><data>\n AQ\n ID\n</data>\n"
        "  <key>t</key><date>2001-01-01T00:00:10Z</date>\n"
        "  <key>e</key><string/>\n"
        "</dict></plist>\n";
    auto v = plist::decode(bytesOf(text));
    ASSERT_TRUE(v) << v.error().debugDescription();
    // &#x1F511; becomes the four bytes F0 9F 94 91 and &#233; becomes C3 A9. The CDATA markers and
    // the comment vanish, and the text around them joins into one string.
    EXPECT_EQ(*v->find("s")->asString(), "a\xF0\x9F\x94\x91\xC3\xA9<raw>\"");
    EXPECT_EQ(*v->find("")->asInt64(), std::numeric_limits<std::int64_t>::min());
    EXPECT_EQ(*v->find("r"), Value(1500.0));
    EXPECT_EQ(*v->find("f"), Value(false));
    EXPECT_EQ(*v->find("d"), Value(Data{1, 2, 3}));
    // A Date counts seconds from the start of 2001, so ten seconds past that midnight is Date{10}.
    EXPECT_EQ(*v->find("t"), Value(Date{10}));
    EXPECT_EQ(*v->find("e"), Value(""));
}

TEST(PlistCoding, WritesAndReadsAKnownBinaryList) {
    Value v = Value::Dictionary{{"a", 1}};
    // The object d1 01 02 is a dictionary with one pair, its key being object 1 and its value
    // object 2. 51 61 is the one-letter string a, and 10 01 is the integer 1. They start at bytes
    // 8, 11 and 13, which is the table 08 0b 0d, and the table itself starts at byte 15, the final
    // 0f.
    const char* known =
        "62706c6973743030"  // bplist00
        "d10102" "5161" "1001"
        "080b0d"
        "000000000000" "0101" "0000000000000003" "0000000000000000" "000000000000000f";
    EXPECT_EQ(toHex(*plist::encode(v, plist::Format::Binary)), known);
    EXPECT_EQ(*plist::decode(fromHex(known)), v);
}

TEST(PlistCoding, ReadsBinaryIntegerWidthsStringsAndSharedObjects) {
    auto v = plist::decode(bplist({"a8 01 02 03 04 05 06 07 08", "1180 00", "13ffffffffffffffff",
                                   "14 0000000000000000 ffffffffffffffff", "14 ffffffffffffffff fffffffffffffffe",
                                   "62 00e9 d83d", "22 3fc00000", "33 4024000000000000", "01"}));
    ASSERT_FALSE(v);  // the last reference points at a malformed object (0x01)
    // The first object is an array of eight references, the last two both to object 7, so one
    // stored date appears twice in the result.
    v = plist::decode(bplist({"a8 01 02 03 04 05 06 07 07", "1180 00", "13ffffffffffffffff",
                              "14 0000000000000000 ffffffffffffffff", "14 ffffffffffffffff fffffffffffffffe",
                              "63 00e9 d83d dd11", "22 3fc00000", "33 4024000000000000"}));
    ASSERT_TRUE(v) << v.error().debugDescription();
    // One- to four-byte integers are unsigned, so 80 00 is 32768, while eight-byte ones are
    // signed, so all ones is -1. Sixteen-byte integers are accepted if the value fits in 64 bits:
    // a zero upper half gives the largest unsigned number, and a sign-filled one gives -2. The
    // units d83d dd11 form a surrogate pair and become a single four-byte UTF-8 character.
    EXPECT_EQ(*v, (Value::Array{0x8000, -1, std::numeric_limits<std::uint64_t>::max(), -2,
                                "\xC3\xA9\xF0\x9F\x94\x91", 1.5, Value(Date{10}), Value(Date{10})}));
}

TEST(PlistCoding, RefusesWhatPropertyListsCannotCarry) {
    // Null, descriptors and errors have no property list type. The byte FF can't occur in UTF-8,
    // and the bell character is not allowed in XML 1.0 even as a reference.
    const Value cases[] = {Value(nullptr), Value(Value::Descriptor()), Value(Error("d", 1)),
                           Value(std::string("\xFF")), Value(std::string("bell\a"))};
    for (const auto& v : cases) {
        for (auto format : {plist::Format::XML, plist::Format::Binary}) {
            auto r = plist::encode(Value::Dictionary{{"k", v}}, format);
            if (format == plist::Format::Binary && v.isString() && *v.asString() == "bell\a") {
                EXPECT_TRUE(r);  // binary lists carry any text
                continue;
            }
            ASSERT_FALSE(r) << v.debugDescription();
            EXPECT_TRUE(isCodingError(r.error(), CodingErrorCode::Unsupported));
        }
    }
}

TEST(PlistCoding, RefusesHostileBinaryInput) {
    struct Case {
        const char* name;
        Data bytes;
        CodingErrorCode code;
    };
    // Builds nested arrays: a1 is an array of one element, which refers to the next object, and
    // the last is a0, the empty array. References are one byte, so depth must stay at 256 or below
    // for the chain to be a straight line.
    auto chain = [](int depth) {
        std::vector<std::string> objects;
        char buf[16];
        for (int i = 0; i + 1 < depth; ++i) {
            std::snprintf(buf, sizeof buf, "a1%02x", (i + 1) & 0xff);
            objects.emplace_back(buf);
        }
        objects.emplace_back("a0");
        return objects;
    };
    // Eight levels of fourteen references to the next level: about 1.5e9 elements once expanded.
    std::vector<std::string> fanOut;
    // An array of level i repeats the reference to object i + 1. The objects take only 122 bytes,
    // so neither input size nor object count gives the expansion away: elements have to be counted
    // each time they are reached.
    for (int i = 0; i < 8; ++i) {
        std::string o = "ae";
        char buf[4];
        for (int k = 0; k < 14; ++k) {
            std::snprintf(buf, sizeof buf, "%02x", i + 1);
            o += buf;
        }
        fanOut.push_back(o);
    }
    fanOut.emplace_back("5161");
    Data hugeCount = bplist({"a0"});
    hugeCount[hugeCount.size() - 17] = 0x40;  // object count 2^62 in the trailer
    Data badSizes = bplist({"a0"});
    // The trailer is the last 32 bytes and the offset size follows its six unused bytes, hence 26
    // from the end.
    badSizes[badSizes.size() - 26] = 9;  // offset size 9
    // Some rows need decoding. In "offset into the table" the only offset sits at byte 9 and is
    // changed from 8 to 9, its own position. The huge data length is 2^63 - 1, which would
    // overflow if added to a position before being checked, and the huge array length is 2^60.
    // "Integer beyond 64 bits" is 2^64, well formed but too large for a Value. The duplicate key
    // row is a dictionary of two pairs whose keys are both object 1.
    const Case cases[] = {
        {"short", bytesOf("bplist00"), CodingErrorCode::Malformed},
        {"other version", [] { auto b = bplist({"a0"}); b[7] = '1'; return b; }(), CodingErrorCode::Unsupported},
        {"array holding itself", bplist({"a100"}), CodingErrorCode::Malformed},
        {"indirect cycle", bplist({"a101", "a102", "a100"}), CodingErrorCode::Malformed},
        {"reference out of range", bplist({"a105"}), CodingErrorCode::Malformed},
        {"top out of range", bplist({"a0"}, 3), CodingErrorCode::Malformed},
        {"huge object count", hugeCount, CodingErrorCode::Malformed},
        {"bad offset size", badSizes, CodingErrorCode::Malformed},
        {"offset into the table", [] { auto b = bplist({"a0"}); b[9] = 9; return b; }(), CodingErrorCode::Malformed},
        {"huge data length", bplist({"4f137fffffffffffffff"}), CodingErrorCode::Malformed},
        {"huge array length", bplist({"af13100000000000000000"}), CodingErrorCode::Malformed},
        {"truncated integer", bplist({"13ffff"}), CodingErrorCode::Malformed},
        {"null object", bplist({"a101", "00"}), CodingErrorCode::Unsupported},
        {"UID object", bplist({"8001"}), CodingErrorCode::Unsupported},
        {"integer key", bplist({"d10102", "1001", "1002"}), CodingErrorCode::Unsupported},
        {"duplicate key", bplist({"d201010202", "5161", "1001"}), CodingErrorCode::Malformed},
        {"non-ASCII ASCII string", bplist({"51ff"}), CodingErrorCode::Malformed},
        {"lone surrogate", bplist({"61d800"}), CodingErrorCode::Malformed},
        {"reversed surrogates", bplist({"62dc00d800"}), CodingErrorCode::Malformed},
        {"integer beyond 64 bits", bplist({"1400000000000000010000000000000000"}), CodingErrorCode::Unsupported},
        {"deep nesting", bplist(chain(200)), CodingErrorCode::LimitExceeded},
        {"shared fan-out", bplist(fanOut), CodingErrorCode::LimitExceeded},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        auto r = plist::decode(c.bytes);
        ASSERT_FALSE(r) << r->debugDescription();
        EXPECT_TRUE(isCodingError(r.error(), c.code)) << r.error().debugDescription();
        EXPECT_NE(r.error().localizedDescription().find("binary property list: "), std::string::npos);
    }
    // Nesting of 100 decodes while 200 above does not, so the default depth limit lies between
    // them, and the refusal is not aimed at nesting as such.
    EXPECT_TRUE(plist::decode(bplist(chain(100))));
}

TEST(PlistCoding, RefusesHostileXMLInput) {
    struct Case {
        const char* name;
        std::string text;
        CodingErrorCode code;
    };
    // Supplies a correct root element, so that a row using it can fail only because of its body.
    auto wrap = [](std::string body) { return "<plist version=\"1.0\">" + body + "</plist>"; };
    std::string deep;
    for (int i = 0; i < 200; ++i) deep += "<array>";
    for (int i = 0; i < 200; ++i) deep += "</array>";
    // The code tells broken text from valid text that has no place in a Value.
    // 18446744073709551616 is 2^64 and counts as Malformed, while -9223372036854775809, one below
    // the smallest signed value, is Unsupported. "<plistx>" guards against matching the root name
    // by prefix alone, AQI lacks its Base64 padding, and in the invalid UTF-8 row C3 announces a
    // second byte that 28 cannot be.
    const Case cases[] = {
        {"empty", "", CodingErrorCode::Malformed},
        {"not XML", "hello", CodingErrorCode::Malformed},
        {"no plist element", "<dict/>", CodingErrorCode::Malformed},
        {"longer root name", "<plistx><true/></plistx>", CodingErrorCode::Malformed},
        {"empty plist", wrap(""), CodingErrorCode::Malformed},
        {"trailing content", wrap("<true/>") + "<true/>", CodingErrorCode::Malformed},
        {"two values", wrap("<true/><false/>"), CodingErrorCode::Malformed},
        {"entity definitions", "<!DOCTYPE plist [<!ENTITY a \"aaaa\">]>" + wrap("<string>&a;</string>"),
         CodingErrorCode::Unsupported},
        {"unknown entity", wrap("<string>&nbsp;</string>"), CodingErrorCode::Malformed},
        {"reference to NUL", wrap("<string>&#0;</string>"), CodingErrorCode::Malformed},
        {"reference to surrogate", wrap("<string>&#xD800;</string>"), CodingErrorCode::Malformed},
        {"invalid UTF-8", wrap("<string>\xC3\x28</string>"), CodingErrorCode::Malformed},
        {"duplicate key", wrap("<dict><key>a</key><true/><key>a</key><false/></dict>"), CodingErrorCode::Malformed},
        {"key without value", wrap("<dict><key>a</key></dict>"), CodingErrorCode::Malformed},
        {"value without key", wrap("<dict><true/></dict>"), CodingErrorCode::Malformed},
        {"mismatched end", wrap("<array></dict>"), CodingErrorCode::Malformed},
        {"nested element in string", wrap("<string>a<b/></string>"), CodingErrorCode::Malformed},
        {"unknown element", wrap("<null/>"), CodingErrorCode::Malformed},
        {"integer overflow", wrap("<integer>18446744073709551616</integer>"), CodingErrorCode::Malformed},
        {"integer below int64", wrap("<integer>-9223372036854775809</integer>"), CodingErrorCode::Unsupported},
        {"integer with junk", wrap("<integer>12a</integer>"), CodingErrorCode::Malformed},
        {"bad real", wrap("<real>1.5.5</real>"), CodingErrorCode::Malformed},
        {"bad Base64", wrap("<data>AQI</data>"), CodingErrorCode::Malformed},
        {"bad date", wrap("<date>yesterday</date>"), CodingErrorCode::Malformed},
        {"deep nesting", wrap(deep), CodingErrorCode::LimitExceeded},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        auto r = plist::decode(bytesOf(c.text));
        ASSERT_FALSE(r) << r->debugDescription();
        EXPECT_TRUE(isCodingError(r.error(), c.code)) << r.error().debugDescription();
        // Input that resembles neither form, even the empty text, is reported by the XML reader.
        EXPECT_NE(r.error().localizedDescription().find("XML property list: "), std::string::npos);
    }
}

TEST(PlistCoding, RefusesEveryTruncationOfAValidEncoding) {
    Value v = outside::testing::samplePlistValue();
    for (auto format : {plist::Format::XML, plist::Format::Binary}) {
        auto bytes = *plist::encode(v, format);
        // The XML form is complete without its final line break.
        std::size_t complete = bytes.size() - (format == plist::Format::XML ? 1 : 0);
        // Starts at 0, so empty input is covered, and stops one byte short of a complete encoding.
        for (std::size_t n = 0; n < complete; ++n) {
            auto r = plist::decode(std::span(bytes.data(), n));
            ASSERT_FALSE(r) << "prefix of " << n << " bytes decoded";
        }
    }
}

TEST(PlistCoding, EnforcesTheLimits) {
    // Five elements are counted: the three in the array and the two dictionary values. The
    // outermost array and the keys are not. Depth is 2, one for the array and one for the
    // dictionary inside it, as plain values add no level. Each limit is tried at the exact figure
    // and one below, so an off-by-one shows up in either form.
    Value v = Value::Array{1, 2, Value::Dictionary{{"a", 1}, {"b", 2}}};
    for (auto format : {plist::Format::XML, plist::Format::Binary}) {
        auto bytes = *plist::encode(v, format);
        EXPECT_TRUE(plist::decode(bytes, {.maxElements = 5}));
        EXPECT_TRUE(isCodingError(plist::decode(bytes, {.maxElements = 4}).error(), CodingErrorCode::LimitExceeded));
        EXPECT_TRUE(plist::decode(bytes, {.maxDepth = 2}));
        EXPECT_TRUE(isCodingError(plist::decode(bytes, {.maxDepth = 1}).error(), CodingErrorCode::LimitExceeded));
        EXPECT_TRUE(isCodingError(plist::decode(bytes, {.maxInputBytes = 16}).error(), CodingErrorCode::LimitExceeded));
    }
}

TEST(PlistCoding, ReportsWhereTheFaultIs) {
    auto r = plist::decode(bytesOf("<plist><dict><key>a</key><integer>x</integer></dict></plist>"));
    ASSERT_FALSE(r);
    // The position is the start of the integer element, counted from 0: 7 bytes for the plist tag,
    // 6 for dict and 12 for the key make 25.
    EXPECT_EQ(r.error().localizedDescription(), "XML property list: bad integer at byte 25");
}
