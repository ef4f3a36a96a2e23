/*
 * Feeds raw answer bodies to the response parser and checks which are accepted, what error is
 * logged for the others, and what update comes out. A log sink set up by the fixture collects
 * error records, and parse clears them first so that each case sees only its own. Required members
 * are checked in a fixed order: response type, state, checksum, then duration. An accepted answer
 * hands over its update once, and that update is applied to stored rules in the test that compares
 * full lists with differences. The last test covers the number reader on its own.
 */
#include <gtest/gtest.h>

#include "Cloakwise/Base64Helpers.h"
#include "Outside/Dispatch/TestScheduler.h"
#include "Outside/Log/Log.h"
#include "Listkeeper/DateTimeHelpers.h"
#include "Listkeeper/ListUpdateResponse.h"

namespace {

using Backend::ListUpdateResponse;
using Backend::RemoteList;

std::string b64(std::size_t count, std::uint8_t byte) {
    return Platform::dataToBase64String(outside::Data(count, byte));
}

// The sizes are the ones the parser accepts: 14 bytes of state and 32 of checksum. The tables
// below try 15 and 31 to hit the size checks.
const std::string kState = b64(14, 7);
const std::string kChecksum = b64(32, 9);

// An answer with every required member valid, plus `extra` members (raw JSON, leading comma).
// Each member is raw JSON; an empty one takes the valid default.
std::string answer(std::string type = {}, std::string state = {}, std::string checksum = {}, std::string duration = {},
                   std::string extra = {}) {
    // Since an empty argument means the default, this can't build an answer that lacks a member;
    // the cases for missing members write their JSON by hand.
    if (type.empty()) type = "\"DIFF_LIST\"";
    if (state.empty()) state = "\"" + kState + "\"";
    if (checksum.empty()) checksum = "\"" + kChecksum + "\"";
    if (duration.empty()) duration = "\"3600s\"";
    return "{\"responseType\":" + type + ",\"newListState\":" + state + ",\"checksum\":" + checksum +
           ",\"nextUpdateDuration\":" + duration + extra + "}";
}

outside::Data bytes(const std::string& text) { return outside::Data(text.begin(), text.end()); }

class ListUpdateResponseTest : public ::testing::Test {
protected:
    // The clock starts at a fixed time, so expiry times can be compared with exact offsets.
    outside::dispatch::TestScheduler scheduler{outside::Date{1'700'000'000}};
    std::vector<outside::log::Record> log;

    void SetUp() override {
        outside::log::setSinkForTesting([this](const outside::log::Record& r) {
            // Only errors are kept; records of other levels are dropped and don't count towards
            // the number of lines a case expects.
            if (r.level == outside::log::Level::Error) log.push_back(r);
        });
    }
    // The sink captures this fixture, so it has to be removed before the fixture is destroyed, or
    // later log calls would reach a dead object.
    void TearDown() override { outside::log::setSinkForTesting(nullptr); }

    ListUpdateResponse parse(const std::string& text) {
        log.clear();
        return ListUpdateResponse(RemoteList::TRACKING_DOMAINS, bytes(text));
    }
};

TEST_F(ListUpdateResponseTest, RefusesEveryMalformedAnswerWithTheFirstFailingCheck) {
    // Some cases hold several faults to pin down the order of checks. The answer with only a
    // response type is reported for its state, though checksum and duration are missing too. A
    // checksum that is absent or not a string is refused without any error line, hence the 0 in
    // those cases.
    struct Case {
        const char* name;
        std::string body;
        std::string message;  // the one error logged; empty: none checked
        std::size_t lines = 1;  // error lines logged
    } cases[] = {
        {"empty body", "", ""},
        {"HTML error page", "<html><body>502 Bad Gateway</body></html>", ""},
        {"top-level number", "42", ""},
        {"top-level array", "[1,2]", "Response object has unexpected type: array"},
        {"no response type", "{}", "Failed to parse response type."},
        {"lower-case type", answer("\"full_list\""), "Failed to parse response type."},
        {"numeric type", answer("1"), "Failed to parse response type."},
        {"bad type beats bad checksum", answer("\"X\"", "\"" + kState + "\"", "\"!!\""), "Failed to parse response type."},
        {"state missing", "{\"responseType\":\"DIFF_LIST\"}", "Missing key for list state"},
        {"state a number", answer("\"DIFF_LIST\"", "14"), "Missing key for list state"},
        {"state not Base64", answer("\"DIFF_LIST\"", "\"a b\""), "Failed to convert list state from Base64 to data."},
        {"state 15 bytes", answer("\"DIFF_LIST\"", "\"" + b64(15, 1) + "\""),
         "Failed to set list state (size mismatch: 15, expected 14)."},
        {"checksum an array", answer("\"DIFF_LIST\"", "\"" + kState + "\"", "[]"), "", 0},
        {"checksum missing", "{\"responseType\":\"DIFF_LIST\",\"newListState\":\"" + kState + "\"}", "", 0},
        {"checksum not Base64", answer("\"DIFF_LIST\"", "\"" + kState + "\"", "\"%%%%\""),
         "Failed to convert checksum from Base64 to data."},
        {"checksum 31 bytes", answer("\"DIFF_LIST\"", "\"" + kState + "\"", "\"" + b64(31, 1) + "\""),
         "Failed to set checksum (size: 31)."},
        {"duration 0s", answer({}, {}, {}, "\"0s\""), "Next update duration specifies an invalid integer."},
        {"duration text", answer({}, {}, {}, "\"soon\""), "Next update duration specifies an invalid integer."},
        {"duration s alone", answer({}, {}, {}, "\"s\""), "Missing next update duration"},
        {"duration a number", answer({}, {}, {}, "86400"), "Missing next update duration"},
        {"duration missing", "{\"responseType\":\"DIFF_LIST\",\"newListState\":\"" + kState + "\",\"checksum\":\"" +
                                 kChecksum + "\"}",
         "Missing next update duration"},
        {"duration freezes the list", answer({}, {}, {}, "\"315360000s\""),
         "Next update duration specifies an invalid integer."},
        {"duration overflows", answer({}, {}, {}, "\"99999999999999999999999s\""),
         "Next update duration specifies an invalid integer."},
        {"duration far in the past", answer({}, {}, {}, "\"-9223372036854775808\""),
         "Next update duration specifies an invalid integer."},
        {"deletion a string", answer({}, {}, {}, {}, ",\"deletes\":[1,\"2\"]"), "Failed to parse deletion index: string"},
        {"deletion negative", answer({}, {}, {}, {}, ",\"deletes\":[-1]"), "Failed to parse deletion index: integer"},
        {"deletion past 32 bits", answer({}, {}, {}, {}, ",\"deletes\":[4294967296]"),
         "Failed to parse deletion index: integer"},
        {"deletion a fraction", answer({}, {}, {}, {}, ",\"deletes\":[1.5]"), "Failed to parse deletion index: real"},
        {"deletion huge real", answer({}, {}, {}, {}, ",\"deletes\":[1e300]"), "Failed to parse deletion index: real"},
        {"addition a number", answer({}, {}, {}, {}, ",\"additions\":[\"a\",3]"), "Failed to parse new rule: integer"},
        {"addition with a line break", answer({}, {}, {}, {}, ",\"additions\":[\"a\\nb\"]"),
         "Failed to parse new rule: a rule that cannot be stored"},
        {"unpaired surrogate", answer({}, {}, {}, {}, ",\"additions\":[\"\\ud800\"]"), ""},
        {"nested too deep", std::string(500, '[') + std::string(500, ']'), ""},
    };
    // Durations are limited on both sides: 315360000 seconds is refused while 2592000 is accepted
    // in a later test, and the lowest 64-bit number is refused while -60 is accepted. Zero is
    // refused as well, and "soon" gets the same message because text without leading digits reads
    // as 0. A lone "s" counts as missing instead.
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        ListUpdateResponse response = parse(c.body);
        EXPECT_FALSE(response.isValid());
        // This has to stop the test on a mismatch, because the next check reads the first record
        // and there may be none.
        ASSERT_EQ(log.size(), c.lines);
        if (!c.message.empty()) {
            EXPECT_EQ(log[0].message, c.message);
        }
    }
}

TEST_F(ListUpdateResponseTest, NoBodyIsInvalidWithoutALog) {
    ListUpdateResponse response(RemoteList::URL_FILTER, std::nullopt);
    EXPECT_FALSE(response.isValid());
    EXPECT_TRUE(log.empty());
}

TEST_F(ListUpdateResponseTest, ABodyOverTheCapIsNotParsed) {
    // The body is one byte over the limit. Unlike the absent body above, it does leave an error
    // line.
    ListUpdateResponse response(RemoteList::URL_FILTER, outside::Data(Backend::kMaximumResponseBytes + 1, ' '));
    EXPECT_FALSE(response.isValid());
    ASSERT_EQ(log.size(), 1u);
}

TEST_F(ListUpdateResponseTest, AcceptedAnswersBuildTheirUpdate) {
    // The expiry is compared almost exactly further down, so the clock must stand still between
    // this reading and the parsing of each case.
    const double now = Platform::secondsSince1970InGMT();
    struct Case {
        const char* name;
        std::string body;
        bool full;
        double expiryOffset;
        std::vector<std::uint32_t> deletes;
        std::vector<std::string> additions;
    } cases[] = {
        {"diff without changes", answer(), false, 3600, {}, {}},
        {"full list", answer("\"FULL_LIST\"", {}, {}, "\"86400s\"", ",\"additions\":[\"b\",\"a\"]"), true, 86400, {}, {"b", "a"}},
        {"negative duration expires at once", answer({}, {}, {}, "\"-60\""), false, -60, {}, {}},
        {"leading number of the text", answer({}, {}, {}, "\" 12abc\""), false, 12, {}, {}},
        {"longest duration", answer({}, {}, {}, "\"2592000s\""), false, 2592000, {}, {}},
        {"wrongly typed lists count as empty", answer({}, {}, {}, {}, ",\"deletes\":5,\"additions\":\"x\""), false, 3600, {}, {}},
        {"positions and rules in order", answer({}, {}, {}, {}, ",\"deletes\":[4294967295,0,2.0],\"additions\":[\"x\\u0000tail\",\"y\"]"),
         false, 3600, {4294967295u, 0, 2}, {"x", "y"}},
        {"unknown members ignored", answer({}, {}, {}, {}, ",\"extra\":{\"a\":[1]}"), false, 3600, {}, {}},
        {"empty and comment rules are rules", answer({}, {}, {}, {}, ",\"additions\":[\"\",\"#x\",\"\\u0000tail\"]"),
         false, 3600, {}, {"", "#x", ""}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        ListUpdateResponse response = parse(c.body);
        ASSERT_TRUE(response.isValid());
        EXPECT_TRUE(log.empty());
        EXPECT_EQ(response.responseType(), c.full ? ListUpdateResponse::ResponseType::Full : ListUpdateResponse::ResponseType::Diff);
        // Taking the update leaves the response invalid, so validity and type are read before this
        // call and the update can't be taken for a fresh one twice.
        Backend::DatabaseUpdate update = response.takeUpdate();
        EXPECT_FALSE(response.isValid());
        EXPECT_EQ(update.header.remoteList, static_cast<std::uint8_t>(RemoteList::TRACKING_DOMAINS));
        EXPECT_EQ(update.header.variant, 1);
        EXPECT_EQ(outside::Data(update.header.state.begin(), update.header.state.end()), outside::Data(14, 7));
        EXPECT_EQ(outside::Data(update.header.checksum.begin(), update.header.checksum.end()), outside::Data(32, 9));
        // The expiry is an absolute time, the moment of parsing plus the duration. With -60 it
        // lies a minute in the past, so such a list is due at once.
        EXPECT_DOUBLE_EQ(update.header.expiry, now + c.expiryOffset);
        EXPECT_EQ(update.indexesToRemove, c.deletes);
        EXPECT_EQ(update.newRules, c.additions);
    }
}

TEST_F(ListUpdateResponseTest, AFullListIsAppliedLikeADifference) {
    // The server's checksum covers the stored rules minus the deletes plus the additions, for
    // either kind: stored rules a full answer does not remove stay.
    struct Case {
        const char* name;
        std::string type;
    } cases[] = {{"full", "\"FULL_LIST\""}, {"difference", "\"DIFF_LIST\""}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // Position 0 is a, so b stays and c is added, whichever type the answer names. If a full
        // list replaced the stored rules, the first case would give c alone.
        ListUpdateResponse response = parse(answer(c.type, {}, {}, {}, ",\"deletes\":[0],\"additions\":[\"c\"]"));
        ASSERT_TRUE(response.isValid());
        Backend::DatabaseUpdate update = response.takeUpdate();
        std::vector<std::string> rules = {"a", "b"};
        ASSERT_TRUE(update.apply(rules));
        EXPECT_EQ(rules, (std::vector<std::string>{"b", "c"}));
    }
}

// No value means the number doesn't fit 64 bits, while text without digits gives 0, so a caller
// can't tell "abc" from a real zero. Both ends of the range are tried: 9223372036854775807 is read
// and one more is refused, and the lowest number is read although its positive counterpart would
// not fit.
TEST(ListUpdateResponseNumbers, LeadingIntegerStopsAtTheFirstNonDigitAndNeverOverflows) {
    struct Case {
        const char* text;
        std::optional<std::int64_t> value;
    } cases[] = {
        {"86400", 86400}, {"  -60", -60}, {"+7", 7}, {"abc", 0}, {"", 0}, {"-", 0}, {"12abc", 12},
        {"9223372036854775807", INT64_MAX}, {"9223372036854775808", std::nullopt},
        {"-9223372036854775808", INT64_MIN}, {"-9223372036854775809", std::nullopt},
    };
    for (const Case& c : cases) EXPECT_EQ(ListUpdateResponse::leadingInteger(c.text), c.value) << c.text;
}

}  // namespace
