/*
 * These tests pin down how a one-time code record matches page URLs, which of its two code strings
 * it offers, how it parses embedded domains, what its archive keeps, and what texts it shows. Most
 * records come from the bound() helper, which fills in a messaging code so that a case names only
 * the domain settings it is about. Table tests attach the case name to each expectation, so a
 * failure tells which row broke. Tests that depend on time create a TestScheduler first, because
 * records take their time of receipt from the clock it sets.
 */
#include "Plinthor/OneTimeCodes/XJAutoFillOneTimeCode.h"

#include <gtest/gtest.h>

#include "Outside/Desktop/OneTimeCodeInbox.h"
#include "Outside/Dispatch/TestScheduler.h"

namespace {

using Pairs = std::vector<XJAutoFillOneTimeCodeEmbeddedDomainPair>;

// Builds a messaging code with fixed text, GUID and sender. The machine-readable code defaults to
// "123456", so a code made without a domain still has one; a case about a fully unbound code must
// pass std::nullopt for the last argument as well as for the domain.
XJAutoFillOneTimeCodePtr bound(std::optional<std::string> domain, bool strict = false, std::optional<std::string> embedded = std::nullopt,
                               std::optional<Pairs> pairs = std::nullopt, std::optional<std::string> machineReadable = "123456") {
    return XJAutoFillOneTimeCode::initWithMessagesOneTimeCode("123456", "123456", std::nullopt, "guid", "+15550100", machineReadable,
                                                              domain, strict, embedded, pairs, outside::Date{100});
}

// Every literal passed in must parse, because the result is dereferenced without a check. The
// order is kept, and it matters to the matching: the innermost frame comes first and the top page
// last.
std::vector<outside::URL> urls(std::initializer_list<const char*> texts) {
    std::vector<outside::URL> out;
    for (auto t : texts) out.push_back(*outside::URL::parse(t));
    return out;
}

// One row of the matching table: the frame chain runs from the innermost frame to the top page,
// and expected is the level the whole chain must reach.
struct FrameCase {
    const char* name;
    XJAutoFillOneTimeCodePtr code;
    std::vector<outside::URL> frames;
    XJOneTimeCodeMatchLevel expected;
};

TEST(XJAutoFillOneTimeCodeTest, FrameChainsMatchTheBoundDomainsByOriginOrSite) {
    using L = XJOneTimeCodeMatchLevel;
    const FrameCase cases[] = {
        {"unbound code fits everywhere", bound(std::nullopt, false, std::nullopt, std::nullopt, std::nullopt), urls({"https://a.test/"}), L::sameOrigin},
        {"machine-readable code without domain but with embedded domain",
         bound(std::nullopt, false, "pay.example"), urls({"https://pay.example/", "https://shop.example/"}), L::none},
        {"no machine-readable code", bound("example.com", false, std::nullopt, std::nullopt, std::nullopt), urls({"https://example.com/"}), L::none},
        {"same origin", bound("login.example.com"), urls({"https://login.example.com/x"}), L::sameOrigin},
        {"sibling subdomain, not strict", bound("login.example.com"), urls({"https://www.example.com/"}), L::sameSite},
        {"sibling subdomain, strict", bound("login.example.com", true), urls({"https://www.example.com/"}), L::none},
        {"other registrable domain", bound("login.example.com"), urls({"https://login.example.org/"}), L::none},
        {"look-alike suffix", bound("example.com"), urls({"https://example.com.evil.test/"}), L::none},
        {"plain http is another origin and site", bound("example.com"), urls({"http://example.com/"}), L::none},
        {"embedded domain with one frame", bound("shop.example", false, "pay.example"), urls({"https://shop.example/"}), L::none},
        {"no frames", bound("shop.example"), {}, L::none},
        {"embedded frame inside the bound page", bound("shop.example", false, "pay.example"),
         urls({"https://pay.example/card", "https://shop.example/"}), L::sameOrigin},
        {"embedded frame of the same site only", bound("shop.example", false, "pay.example"),
         urls({"https://www.pay.example/", "https://shop.example/"}), L::sameSite},
        {"embedded frame on the wrong top page", bound("shop.example", false, "pay.example"),
         urls({"https://pay.example/", "https://other.example/"}), L::none},
        {"two frames without an embedded domain", bound("shop.example"), urls({"https://shop.example/", "https://shop.example/"}), L::none},
        {"several embedded domains, strict first pair refuses a sibling", bound("shop.example", false, std::nullopt, Pairs{{"pay.example", true}}),
         urls({"https://www.pay.example/", "https://shop.example/"}), L::none},
        {"several embedded domains, second pair holds the middle frame",
         bound("shop.example", false, std::nullopt, Pairs{{"pay.example", false}, {"bank.example", false}}),
         urls({"https://pay.example/", "https://bank.example/", "https://shop.example/"}), L::sameOrigin},
    };
    // EXPECT_EQ rather than ASSERT_EQ lets the remaining rows run after a mismatch, and the
    // streamed name identifies the row.
    for (const auto& c : cases) EXPECT_EQ(c.code->matchBoundDomainsWithFrameURLs(c.frames), c.expected) << c.name;
}

TEST(XJAutoFillOneTimeCodeTest, OnePageURLMatchesByTheStrictFlag) {
    // The page is a sibling of login.example.com: the origin differs but the registrable domain
    // example.com is shared. The strict flag alone therefore decides between sameSite and none.
    auto page = outside::URL::parse("https://www.example.com/");
    EXPECT_EQ(bound("login.example.com")->matchDomainWithURL(page), XJOneTimeCodeMatchLevel::sameSite);
    EXPECT_EQ(bound("login.example.com", true)->matchDomainWithURL(page), XJOneTimeCodeMatchLevel::none);
    // Without a domain there is nothing to compare, so even an absent URL counts as a full match.
    // With a domain, as in the next expectation, an absent URL matches nothing.
    EXPECT_EQ(bound(std::nullopt)->matchDomainWithURL(std::nullopt), XJOneTimeCodeMatchLevel::sameOrigin);
    EXPECT_EQ(bound("example.com")->matchDomainWithURL(std::nullopt), XJOneTimeCodeMatchLevel::none);
}

TEST(XJAutoFillOneTimeCodeTest, CodeIsTheMachineReadableOneOnlyWhenBound) {
    // The detected code "111" and the machine-readable code "222" differ on purpose, so that
    // code() shows which one it chose. The domain makes the difference: with example.com it
    // returns "222", without a domain it falls back to "111".
    auto withDomain = XJAutoFillOneTimeCode::initWithMessagesOneTimeCode("Your code is 111", "111", std::nullopt, "g", "h", "222",
                                                                         "example.com", false, std::nullopt, std::nullopt, outside::Date{1});
    auto withoutDomain = XJAutoFillOneTimeCode::initWithMessagesOneTimeCode("111", "111", std::nullopt, "g", "h", "222", std::nullopt, false,
                                                                            std::nullopt, std::nullopt, outside::Date{1});
    EXPECT_EQ(withDomain->code(), "222");
    EXPECT_EQ(withoutDomain->code(), "111");
    EXPECT_EQ(withDomain->sourceApplicationIdentifier(), "com.zantic.Messages");
}

TEST(XJAutoFillOneTimeCodeTest, EmbeddedDomainListsAreWholeOrNothing) {
    using V = outside::Value;
    // An expected value of std::nullopt means that the list was refused, which is different from
    // an empty list of pairs.
    struct Case {
        const char* name;
        std::optional<V::Array> list;
        std::optional<Pairs> expected;
    };
    // The source list is flat and alternates domain and strict flag, so four entries make two
    // pairs. An absent list is valid and gives no pairs, whereas an odd length or a wrong type in
    // either place refuses the whole list instead of keeping the pairs that could be read.
    const Case cases[] = {
        {"absent", std::nullopt, Pairs{}},
        {"pairs", V::Array{V("a.example"), V(1), V("b.example"), V(0)}, Pairs{{"a.example", true}, {"b.example", false}}},
        {"odd length", V::Array{V("a.example"), V(1), V("b.example")}, std::nullopt},
        {"number in domain place", V::Array{V(1), V(1)}, std::nullopt},
        {"string in flag place", V::Array{V("a.example"), V("yes")}, std::nullopt},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(XJAutoFillOneTimeCode::_embeddedDomainArrayFromMessagesEmbeddedDomains(c.list), c.expected) << c.name;
    }
    namespace k = outside::desktop::messages_code_key;
    // A refused list does not refuse the code. The three entries here have no flag for "b", so the
    // record is still made, but with no embedded domains, not even "a".
    auto code = XJAutoFillOneTimeCode::initWithMessagesDictionary(
        {{std::string(k::code), V("123456")}, {std::string(k::embeddedDomains), V(V::Array{V("a"), V(1), V("b")})}});
    ASSERT_TRUE(code);
    EXPECT_TRUE(code->embeddedDomains().empty());
}

TEST(XJAutoFillOneTimeCodeTest, GeneratedCodesAreEqualWhateverTheirLastUse) {
    // Fixes the wall clock, so the timestamp expected at the end can be compared exactly with the
    // current time.
    outside::dispatch::TestScheduler scheduler{outside::Date{800000000}};
    auto generator = KRTTOTPGenerator::initWithBase32EncodedKey("JBSWY3DPEHPK3PXP");
    ASSERT_TRUE(generator);
    // The two records differ only in their last use date. Both equality and hash must leave that
    // date out, or the same generator found twice would not be recognised as a duplicate.
    auto a = XJAutoFillOneTimeCode::initWithTOTPGenerator(*generator, "ann", "example.com", outside::Date{1});
    auto b = XJAutoFillOneTimeCode::initWithTOTPGenerator(*generator, "ann", "example.com", outside::Date{2});
    EXPECT_TRUE(a->isEqual(*b));
    EXPECT_EQ(a->hash(), b->hash());
    EXPECT_EQ(a->code(), generator->currentCode().value());
    // Type 1 marks a generated code. Delivered codes have type 0, which is the type that
    // silenceOneTimeCode accepts.
    EXPECT_EQ(a->type(), 1);
    EXPECT_EQ(a->timestamp(), outside::dispatch::wallNow());
}

TEST(XJAutoFillOneTimeCodeTest, ArchivesKeepEverythingButTheLocalFields) {
    outside::dispatch::TestScheduler scheduler{outside::Date{800000000}};
    // Nearly every field is given a value, so that a field lost in the round trip can show up in
    // the comparisons below.
    auto original = XJAutoFillOneTimeCode::initWithMessagesOneTimeCode("1", "1", "$5", "g", "h", "1", "shop.example", true, "pay.example",
                                                                       Pairs{{"pay.example", true}}, outside::Date{42});
    auto bytes = outside::KeyedArchiver::archivedData(*original);
    ASSERT_TRUE(bytes);
    auto back = XJAutoFillOneTimeCode::unarchive(*bytes);
    ASSERT_TRUE(back) << back.error().debugDescription();
    EXPECT_TRUE((*back)->isEqual(*original));
    // Embedded domains and the strict flag are compared on their own as well as through isEqual,
    // so their survival does not rest on what equality covers.
    EXPECT_EQ((*back)->embeddedDomains(), original->embeddedDomains());
    EXPECT_TRUE((*back)->domainStrictMatch());
    // The source application identifier is set on a fresh messaging code but is not written to the
    // archive, so it is absent after reading back.
    EXPECT_FALSE((*back)->sourceApplicationIdentifier());

    auto mail = XJAutoFillOneTimeCode::initWithMailOneTimeCode("777777", outside::Date{5}, 9);
    auto mailBack = XJAutoFillOneTimeCode::unarchive(*outside::KeyedArchiver::archivedData(*mail));
    ASSERT_TRUE(mailBack);
    // The message ID is local too: it goes in as 9 and comes back as 0.
    EXPECT_EQ((*mailBack)->messageID(), 0);

    // A generated code has to bring its generator through the archive, since code() is computed
    // from it; the last expectation of this test compares the two results.
    auto generated = XJAutoFillOneTimeCode::initWithTOTPGenerator(*KRTTOTPGenerator::initWithBase32EncodedKey("JBSWY3DPEHPK3PXP"), "ann",
                                                                 "example.com", std::nullopt);
    auto generatedBack = XJAutoFillOneTimeCode::unarchive(*outside::KeyedArchiver::archivedData(*generated));
    ASSERT_TRUE(generatedBack);
    EXPECT_TRUE((*generatedBack)->isEqual(*generated));
    EXPECT_EQ((*generatedBack)->code(), generated->code());
}

TEST(XJAutoFillOneTimeCodeTest, TitlesAndSubtitlesFollowSourceAndContext) {
    auto mail = XJAutoFillOneTimeCode::initWithMailOneTimeCode("424242", outside::Date{5}, 9);
    auto message = bound("example.com");
    // The context number moves the code between the lines. In context 1 the title holds the code
    // and the subtitle the source; in context 0 the title holds the source and the subtitle the
    // code; in context 3 a delivered code is the title itself.
    EXPECT_EQ(mail->localizedTitleForContext(1), "Fill code 424242");
    EXPECT_EQ(mail->localizedSubtitleForContext(1), "From Mail");
    EXPECT_EQ(message->localizedTitleForContext(0), "From Messages");
    EXPECT_EQ(message->localizedSubtitleForContext(0), "123456");
    EXPECT_EQ(message->localizedTitleForContext(3), "123456");
    auto generated = XJAutoFillOneTimeCode::initWithTOTPGenerator(*KRTTOTPGenerator::initWithBase32EncodedKey("JBSWY3DPEHPK3PXP"), "ann",
                                                                 "example.com", std::nullopt);
    // A generated code does not show its digits in context 3; domain and user name take the two
    // lines instead.
    EXPECT_EQ(generated->localizedTitleForContext(3), "verification code for example.com");
    EXPECT_EQ(generated->localizedSubtitleForContext(3), "ann");
    // Context 7 stands for a value without a title of its own and checks the general fallback
    // text.
    EXPECT_EQ(mail->localizedTitleForContext(7), "verification code");
}

// A messaging code its source did not date was received when it was made, so it lives its
// three minutes from then rather than counting as long expired.
TEST(XJAutoFillOneTimeCodeTest, ADeliveredCodeWithoutADateWasReceivedWhenItWasMade) {
    using namespace std::chrono_literals;
    using V = outside::Value;
    namespace k = outside::desktop::messages_code_key;
    outside::dispatch::TestScheduler scheduler{outside::Date{800000000}};
    auto undated = XJAutoFillOneTimeCode::initWithMessagesDictionary({{std::string(k::code), V("123456")}});
    auto dated = XJAutoFillOneTimeCode::initWithMessagesDictionary(
        {{std::string(k::code), V("123456")}, {std::string(k::timestamp), V(outside::Date{799999990})}});
    ASSERT_TRUE(undated);
    ASSERT_TRUE(dated);
    // Moving the clock shows that the time of receipt is fixed at creation. If timestamp() read
    // the clock when asked, the undated code would report 800000030 instead of 800000000.
    scheduler.advance(30s);
    EXPECT_FALSE(undated->storedTimestamp());
    EXPECT_EQ(undated->timestamp(), outside::Date{800000000});
    EXPECT_EQ(dated->timestamp(), outside::Date{799999990});
    // The record on the right is made 30 seconds later than the one on the left, so the two have
    // different times of receipt and must still be equal.
    EXPECT_TRUE(undated->isEqual(*XJAutoFillOneTimeCode::initWithMessagesDictionary({{std::string(k::code), V("123456")}})))
        << "the time of receipt is not part of the record's value";
}

// A record of a source this program does not know describes itself as a plain object.
TEST(XJAutoFillOneTimeCodeTest, AnUnknownSourceHasThePlainDescription) {
    // Writes an archive under the record's own class name, so that unarchive accepts it, but with
    // a source number the record has no name for. The initialisers cannot produce such a record,
    // hence the detour through the archive.
    class OtherSource : public outside::SecureCoding {
    public:
        std::string_view archiveClassName() const override { return XJAutoFillOneTimeCode::kArchiveClassName; }
        void encodeWithCoder(outside::KeyedArchiver& coder) const override {
            coder.encodeInt64("source", 5);
            coder.encodeString("detectedCode", "123456");
        }
    };
    auto other = XJAutoFillOneTimeCode::unarchive(*outside::KeyedArchiver::archivedData(OtherSource{}));
    ASSERT_TRUE(other);
    char address[32];
    // The plain description contains the object's address, so the expected text is built from the
    // pointer of this very record.
    std::snprintf(address, sizeof address, "%p", static_cast<const void*>(other->get()));
    EXPECT_EQ((*other)->description(), "<XJAutoFillOneTimeCode: " + std::string(address) + ">");
    auto mail = XJAutoFillOneTimeCode::initWithMailOneTimeCode("424242", outside::Date{5}, 9);
    // The contrast case: a known source puts its name and its fields into the description.
    EXPECT_NE(mail->description().find("; source = Mail; detectedCode = \"424242\""), std::string::npos) << mail->description();
}

}  // namespace
