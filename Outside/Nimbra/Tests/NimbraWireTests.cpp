// The record text written straight from a record against the dump of the document the wire
// encoder builds for it, which is the form stored records and requests have always had; and
// records read straight from text against the documents parsed and decoded.
#include <gtest/gtest.h>

#include <bit>
#include <random>
#include <thread>

#include "Outside/Nimbra/QSRecordArchive.h"
#include "Outside/Nimbra/_NimbraWire.h"

using namespace outside;
using namespace outside::nimbra;

namespace {

// Checks that the fast text paths of the wire code (writing a record straight to text, reading
// records straight from text, splicing a record name into text) give what the slower route through
// a JSON document gives. The document route is the reference: a test builds a record or a text,
// runs both routes and compares text, errors and exception messages. Records come from a
// hand-built one with every member set, from a seeded generator, and from texts altered by hand or
// at random. The helpers turn each outcome into a string, so failures have to agree as closely as
// successes do.
QSShareParticipant participant(std::string id, bool everything) {
    QSShareParticipant p;
    p.participantID = std::move(id);
    p.userIdentity.lookupInfo.emailAddress = "someone@example.com";
    p.role = QSShareParticipantRole::PrivateUser;
    p.permission = QSShareParticipantPermission::ReadWrite;
    p.acceptanceStatus = QSShareParticipantAcceptanceStatus::Accepted;
    // These are the details a participant may lack. With `everything` false they keep their
    // defaults, so the two kinds together exercise both the written and the absent form. The names
    // carry a two-byte character, an apostrophe and quotes, so escaping is tested inside
    // participants too.
    if (everything) {
        p.userIdentity.userRecordName = "_user";
        p.userIdentity.lookupInfo.phoneNumber = "+1 555 0100";
        p.userIdentity.givenName = "Ren\xC3\xA9";
        p.userIdentity.familyName = "O'\"Brien\"";
        p.userIdentity.hasNimbraAccount = true;
        p.wantsNewInvitationToken = true;
        p.dateAddedToShare = Date{788918400.5};
    }
    return p;
}

// Every member a record can have, every kind of field value.
QSRecord everyMember() {
    // Record name, zone and owner each hold something awkward: a newline and quotes, a three-byte
    // character, and a backslash as the last character, where a missed escape would swallow the
    // closing quote.
    QSRecord r("Bookmark", QSRecordID("name\n\"quoted\"", QSRecordZoneID("zone\xE2\x82\xAC", "owner\\")));
    r.setRecordChangeTag("t42");
    // Negative zero compares equal to zero but is dumped with its sign, so a writer that tests for
    // zero or goes through an integer would differ here.
    r.setServerDates(Date{1.5}, Date{-0.0});
    r.setLastModifiedDevice("device");
    r.setLastModifiedUserRecordName("_account");
    r.setCreatorUserRecordName("_creator");
    r.setExpirationDate(Date{2.25});
    r.setExpirationAfterTimeInterval(86400);
    r.setParent(QSReference{QSRecordID("parent"), QSReferenceAction::DeleteSelf});
    r.setShare(QSReference{QSRecordID("qs.zoneShare", QSRecordZoneID("z")), QSReferenceAction::None});
    r.participants() = {participant("participant-1", true), participant("participant-2", false)};
    r.setShareURL("nimbra://zone-share/c/1/7a");
    r.setPublicPermission(QSShareParticipantPermission::ReadOnly);
    r.setOwner(participant("participant-0", false));
    r.setCurrentUserParticipant(participant("participant-1", true));
    QSAsset asset;
    asset.signature = std::string(64, 'a');
    // The largest unsigned 64-bit value does not fit a signed integer; a writer that went through
    // one would print -1.
    asset.size = std::numeric_limits<std::uint64_t>::max();
    asset.fileURL = "/never/sent";
    // The names mix upper case, lower case and non-ASCII because the document dumps members in
    // byte order: "Upper" comes before "asset", and the accented name comes last.
    // -9007199254740993 is one past what a double holds exactly, so a detour through floating
    // point would change its last digit. The empty bytes, the empty text and the empty inner list
    // check that empty values are still written.
    r.values() = {{"text", QSRecordValue("A bookmark \x01 title \xF0\x9F\x98\x80")},
                  {"Upper", QSRecordValue(std::int64_t{-9007199254740993})},
                  {"real", QSRecordValue(0.1)},
                  {"whole", QSRecordValue(1e16)},
                  {"tiny", QSRecordValue(1e-7)},
                  {"date", QSRecordValue(Date{788918400.25})},
                  {"bytes", QSRecordValue(Data{0, 0xFB, 0xFF})},
                  {"empty", QSRecordValue(Data{})},
                  {"asset", QSRecordValue(asset)},
                  {"list", QSRecordValue(QSRecordValue::List{QSRecordValue(1), QSRecordValue(QSRecordValue::List{}),
                                                             QSRecordValue(QSRecordValue::List{QSRecordValue("x")})})},
                  {"\xC3\xA9t\xC3\xA9", QSRecordValue("")}};
    r.encryptedValues() = {{"secret", QSRecordValue(Data{1, 2, 3, 4})}, {"n", QSRecordValue(std::numeric_limits<double>::max())}};
    return r;
}

void expectSameText(const QSRecord& record) {
    // The expected dump is also the failure message. Both encoders throw on text that is not
    // UTF-8, so a record meant to be refused must not be passed here.
    EXPECT_EQ(wire::encodeRecordText(record), wire::encodeRecord(record).dump()) << wire::encodeRecord(record).dump();
}

// Random records of every shape, their text full of characters that need escaping.
std::vector<QSRecord> generatedRecords(std::uint64_t seed, int count) {
    // A fixed seed makes a failure repeatable with the same build. Another standard library or
    // compiler may produce other records, since the distribution's algorithm and the order in
    // which arguments are evaluated are not fixed by the language.
    std::mt19937_64 random(seed);
    // Uniform over 0 to n - 1. `n` must be at least 1: for 0 the upper bound would wrap to the
    // largest 64-bit value.
    auto below = [&](std::uint64_t n) { return std::uniform_int_distribution<std::uint64_t>(0, n - 1)(random); };
    // The zero byte is built by count because the literal "\0" would convert to an empty string.
    // Every piece is complete UTF-8, so any joining of them is valid text that the encoders
    // accept.
    const std::string pieces[] = {"a", "Q", "7", " ", "\"", "\\", "\n", std::string(1, '\0'), "\x7f", "\xC3\xA9", "\xF0\x9F\x98\x80"};
    // Joins zero to four pieces, so the result can be empty. Callers that want a name that is not
    // empty append a letter to it.
    auto text = [&] {
        std::string s;
        for (auto n = below(5); n > 0; --n) s += pieces[below(std::size(pieces))];
        return s;
    };
    // Reinterprets 64 random bits as a double, which reaches subnormals, huge values and both
    // signs far more evenly than a numeric range would. Infinities and NaNs are drawn again,
    // because JSON has no form for them.
    auto finite = [&] {
        for (;;) {
            const double d = std::bit_cast<double>(random());
            if (std::isfinite(d)) return d;
        }
    };
    // Held in a std::function because the lambda calls itself for list elements.
    std::function<QSRecordValue(int)> value = [&](int depth) -> QSRecordValue {
        // Beyond depth 2 the draw is from 0 to 6, which leaves out the list case and ends the
        // recursion. Lists can start at depths 0, 1 and 2, so at most three are nested.
        switch (below(depth > 2 ? 7 : 8)) {
            case 0: return QSRecordValue(text());
            // The cast wraps the upper half of the unsigned range to negative numbers, so both
            // signs turn up equally often.
            case 1: return QSRecordValue(static_cast<std::int64_t>(random()));
            case 2: return QSRecordValue(finite());
            case 3: return QSRecordValue(Date{finite()});
            case 4: {
                Data d(below(6));
                for (auto& b : d) b = static_cast<std::uint8_t>(random());
                return QSRecordValue(std::move(d));
            }
            case 5: return QSRecordValue(QSReference{QSRecordID(text() + "r", QSRecordZoneID(text() + "z", text() + "o")),
                                                     below(2) ? QSReferenceAction::DeleteSelf : QSReferenceAction::None});
            case 6: {
                QSAsset a;
                a.signature = text();
                a.size = random();
                return QSRecordValue(a);
            }
            default: {
                QSRecordValue::List list;
                for (auto n = below(4); n > 0; --n) list.push_back(value(depth + 1));
                return QSRecordValue(std::move(list));
            }
        }
    };
    std::vector<QSRecord> records;
    for (int i = 0; i < count; ++i) {
        QSRecord r(text() + "T", QSRecordID(text() + "n", QSRecordZoneID(text() + "z", text() + "o")));
        // Two draws can give the same name, and the later value then replaces the earlier one; a
        // record may end up with fewer fields than `n`. An empty field name is possible as well.
        for (auto n = below(6); n > 0; --n) r.values().insert_or_assign(text(), value(0));
        for (auto n = below(3); n > 0; --n) r.encryptedValues().insert_or_assign(text(), value(0));
        if (below(2)) r.setServerDates(Date{finite()}, Date{finite()});
        if (below(2)) r.setRecordChangeTag(text());
        if (below(3) == 0) r.setParent(QSReference{QSRecordID(text() + "p")});
        records.push_back(std::move(r));
    }
    return records;
}

}  // namespace

// Builds 34 records: one with nothing optional, the full one, and two for each of the 16 entries
// in the table below.
TEST(NimbraWire, WritesRecordsAsTheirDocumentDumps) {
    std::vector<QSRecord> cases;
    cases.emplace_back("T", QSRecordID("n"));
    cases.push_back(everyMember());
    // Each optional member alone, then every member but it.
    auto all = everyMember();
    // Each entry copies one member from `all` when `on` is true; otherwise it mostly assigns that
    // member's empty value. A new optional member of a record needs an entry here, and a value in
    // everyMember(), to be covered.
    const std::vector<std::function<void(QSRecord&, bool)>> members = {
        [&](QSRecord& r, bool on) { r.setRecordChangeTag(on ? all.recordChangeTag() : std::nullopt); },
        [&](QSRecord& r, bool on) { if (on) r.setServerDates(*all.creationDate(), *all.modificationDate()); },
        [&](QSRecord& r, bool on) { r.setLastModifiedDevice(on ? all.lastModifiedDevice() : ""); },
        [&](QSRecord& r, bool on) { r.setLastModifiedUserRecordName(on ? all.lastModifiedUserRecordName() : ""); },
        [&](QSRecord& r, bool on) { r.setCreatorUserRecordName(on ? all.creatorUserRecordName() : ""); },
        [&](QSRecord& r, bool on) { r.setExpirationDate(on ? all.expirationDate() : std::nullopt); },
        [&](QSRecord& r, bool on) { r.setExpirationAfterTimeInterval(on ? all.expirationAfterTimeInterval() : std::nullopt); },
        [&](QSRecord& r, bool on) { r.setParent(on ? all.parent() : std::nullopt); },
        [&](QSRecord& r, bool on) { r.setShare(on ? all.share() : std::nullopt); },
        [&](QSRecord& r, bool on) { r.participants() = on ? all.participants() : std::vector<QSShareParticipant>{}; },
        [&](QSRecord& r, bool on) { r.setShareURL(on ? all.shareURL() : ""); },
        [&](QSRecord& r, bool on) { r.setPublicPermission(on ? all.publicPermission() : QSShareParticipantPermission::None); },
        [&](QSRecord& r, bool on) { r.setOwner(on ? all.owner() : std::nullopt); },
        [&](QSRecord& r, bool on) { r.setCurrentUserParticipant(on ? all.currentUserParticipant() : std::nullopt); },
        [&](QSRecord& r, bool on) { r.values() = on ? all.values() : QSRecord::Fields{}; },
        [&](QSRecord& r, bool on) { r.encryptedValues() = on ? all.encryptedValues() : QSRecord::Fields{}; },
    };
    for (const auto& member : members) {
        // A member that stands alone shows whether the writer places commas by what it has already
        // written and not by a fixed layout.
        QSRecord alone("T", QSRecordID("n"));
        member(alone, true);
        cases.push_back(alone);
        QSRecord without = everyMember();
        member(without, false);
        cases.push_back(without);
    }
    for (const auto& record : cases) expectSameText(record);
    // The archive is that text too.
    const auto archived = QSArchiveRecord(all);
    EXPECT_EQ(std::string(archived.begin(), archived.end()), wire::encodeRecord(all).dump());
}

TEST(NimbraWire, WritesGeneratedRecordsAsTheirDocumentDumps) {
    for (const auto& r : generatedRecords(1229, 500)) {
        expectSameText(r);
        // HasFailure() covers the whole test so far, so the loop ends at the first differing
        // record and does not fill the log with the rest.
        if (::testing::Test::HasFailure()) break;
    }
}

// The bad bytes sit in three places with separate writing steps: a field's value, a field's name
// and a participant's name.
TEST(NimbraWire, RefusesTextThatIsNotUTF8AsTheDocumentDumpDoes) {
    auto badValue = everyMember();
    // 0xC3 opens a two-byte character that never gets its second byte.
    badValue.values().insert_or_assign("text", QSRecordValue("bad \xC3"));
    auto badName = everyMember();
    // 0xFF cannot occur anywhere in UTF-8.
    badName.values().insert_or_assign("\xFF", QSRecordValue(1));
    auto badOwner = everyMember();
    // These three bytes would encode the surrogate U+D800, which looks like a well-formed sequence
    // but is not allowed in UTF-8.
    badOwner.participants()[0].userIdentity.givenName = "\xED\xA0\x80";
    for (const auto& record : {badValue, badName, badOwner}) {
        std::string expected;
        try {
            (void)wire::encodeRecord(record).dump();
            ADD_FAILURE() << "the dump took text that is not UTF-8";
        } catch (const wire::json::type_error& e) {
            expected = e.what();
        }
        try {
            (void)wire::encodeRecordText(record);
            ADD_FAILURE() << "the writer took text that is not UTF-8";
        } catch (const wire::json::type_error& e) {
            // The message must match, not only the exception type, so callers that log or forward
            // it see no difference between the two encoders.
            EXPECT_EQ(e.what(), expected);
        }
    }
}

// Each text is the record's own whatever the thread wrote before it: a refused record, one
// far larger, one smaller; on two threads at once.
TEST(NimbraWire, EachRecordsTextIsItsOwnWhateverWasWrittenBefore) {
    auto refused = everyMember();
    refused.values().insert_or_assign("text", QSRecordValue("bad \xC3"));
    auto large = everyMember();
    // Far larger than any other record here, so output kept from one write to the next would have
    // to grow for it and would hold a long leftover for the record that follows.
    large.values().insert_or_assign("text", QSRecordValue(std::string(200 * 1024, 'x')));
    large.encryptedValues().insert_or_assign("blob", QSRecordValue(Data(100 * 1024, 7)));
    QSRecord small("T", QSRecordID("n"));
    auto write = [&] {
        for (int round = 0; round < 3; ++round) {
            // The order matters. Small after large shows leftovers of a longer text, small after
            // refused shows the partial text of a write that threw, and large after small shows
            // growth. The next round then starts with large after large.
            for (const QSRecord* record : {&large, &small, &refused, &small, &large}) {
                if (record == &refused) {
                    EXPECT_THROW((void)QSArchiveRecord(refused), wire::json::type_error);
                    continue;
                }
                expectSameText(*record);
                const auto archived = QSArchiveRecord(*record);
                EXPECT_EQ(std::string(archived.begin(), archived.end()), wire::encodeRecord(*record).dump());
            }
        }
    };
    // Both threads read the same records through references and change none of them. The join must
    // come before the end of the test, as those records live on its stack.
    std::thread other(write);
    write();
    other.join();
}

// dumpWith() takes some members as a document and others as finished JSON text, and has to weave
// the two into one sorted object.
TEST(NimbraWire, DumpsMembersWithTextMembersInSortedOrder) {
    struct Case {
        wire::json members;
        std::map<std::string, std::string, std::less<>> text;
    };
    // Text members fall before, between and after the document's own. With {"b":1} and the texts a
    // and c, the result is {"a":0,"b":1,"c":"x"}. In the third case "save" must come just before
    // "savePolicy", of which it is a prefix; in the last, "a" falls between "Z" and "z".
    const Case cases[] = {
        {wire::json::object(), {}},
        {wire::json::object(), {{"save", "[]"}}},
        {{{"atomic", true}, {"delete", wire::json::array()}, {"savePolicy", "allKeys"}}, {{"save", R"([{"a":1},{"b":[2.5]}])"}}},
        {{{"b", 1}}, {{"a", "0"}, {"c", "\"x\""}}},
        {{{"Z", nullptr}, {"z", "\xC3\xA9"}}, {{"a", "{}"}}},
    };
    for (const auto& c : cases) {
        auto merged = c.members;
        // Parsing and dumping again would normalise spacing, so the comparison holds only for
        // texts already in the compact form dump() writes, as those above are.
        for (const auto& [name, text] : c.text) merged[name] = wire::json::parse(text);
        EXPECT_EQ(wire::dumpWith(c.members, c.text), merged.dump());
    }
}

namespace {

// What reading came to: each record's text, or the error, or the exception.
std::string outcomeOf(const std::function<std::vector<Result<QSRecord>>()>& read) {
    try {
        std::string out;
        for (const auto& r : read()) {
            // Encoding the record again turns it into comparable text, so every member the writer
            // emits takes part in the comparison.
            if (r) out += "record " + wire::encodeRecordText(*r) + "\n";
            else out += "error " + r.error().domain + " " + std::to_string(r.error().code) + " " + r.error().localizedDescription() + "\n";
        }
        return out;
    } catch (const std::exception& e) {
        // An exception becomes part of the outcome, so two routes agree only if both throw with
        // the same message.
        return std::string("exception ") + e.what();
    }
}

// Reading a record's text, alone and as the records of a save, gives what parsing and
// decoding give; and splicing a record name into it, when done, what parsing, setting and
// dumping give.
void expectSameReading(const std::string& text) {
    // The reference outcome: parse the text, then decode the document. A parse error stands in for
    // the record's own error.
    const auto alone = outcomeOf([&] {
        auto j = wire::parse(text);
        return std::vector<Result<QSRecord>>{j ? wire::decodeRecord(*j) : Result<QSRecord>(j.error())};
    });
    EXPECT_EQ(outcomeOf([&] { return std::vector<Result<QSRecord>>{wire::decodeRecordText(text)}; }), alone) << text;
    // The text is pasted in as it is, so broken text breaks the whole document. It appears twice
    // to show that one record's reading does not disturb the next, and the 7 is an element that is
    // no record. This outcome is compared with a parse of the same document, not with `alone`,
    // since a text can mean something else between commas.
    const std::string document = R"({"atomic":true,"save":[)" + text + "," + text + R"(,7],"savePolicy":"allKeys"})";
    const auto parsed = outcomeOf([&] {
        std::vector<Result<QSRecord>> out;
        auto j = wire::parse(document);
        // If the document does not parse there are no elements to compare, and its single error is
        // the whole outcome.
        if (!j) return std::vector<Result<QSRecord>>{j.error()};
        for (const auto& item : (*j)["save"]) out.push_back(wire::decodeRecord(item));
        return out;
    });
    EXPECT_EQ(outcomeOf([&] {
                  std::vector<Result<QSRecord>> out;
                  auto read = wire::parseWithRecords(document, {"save"});
                  if (!read) return std::vector<Result<QSRecord>>{read.error()};
                  // take() accepts whatever stands in the array, whether the record was read
                  // directly or the element remained ordinary JSON.
                  for (const auto& item : read->document["save"]) out.push_back(read->records.take(item));
                  return out;
              }),
              parsed)
        << document;
    const QSRecordID renamed("asked", QSRecordZoneID("zone", "__defaultOwner__"));
    // The bracket stands for text already in the buffer. It shows that the splice appends to what
    // is there and that a refusal leaves the buffer as it was.
    std::string spliced = "[";
    if (wire::appendWithRecordID(spliced, text, renamed)) {
        auto j = wire::json::parse(text);
        j["recordID"] = wire::encodeRecordID(renamed);
        EXPECT_EQ(spliced, "[" + j.dump()) << text;
    } else {
        EXPECT_EQ(spliced, "[");
    }
}

// Every value's place in a document.
void placesIn(const wire::json& j, const wire::json::json_pointer& here, std::vector<wire::json::json_pointer>& out) {
    // The place itself comes before its children, so the first entry is the empty pointer of the
    // root.
    out.push_back(here);
    if (j.is_object()) {
        for (const auto& [k, v] : j.items()) placesIn(v, here / k, out);
    } else if (j.is_array()) {
        for (std::size_t i = 0; i < j.size(); ++i) placesIn(j[i], here / i, out);
    }
}

// The dump of `j`, with `extra` as a further member `key` of the object at `at`, before its
// members or after them; members in reverse order when `reversed`.
std::string dumpWithMember(const wire::json& j, const wire::json::json_pointer& here, const wire::json::json_pointer* at,
                           const std::string& key, const wire::json& extra, bool before, bool reversed = false) {
    // The text is put together by hand because a JSON document cannot hold the same key twice or
    // keep its members out of order.
    if (j.is_array()) {
        std::string out = "[";
        for (std::size_t i = 0; i < j.size(); ++i) out += (i ? "," : "") + dumpWithMember(j[i], here / i, at, key, extra, before, reversed);
        return out + "]";
    }
    if (!j.is_object()) return j.dump();
    std::vector<std::string> members;
    // Dumping the key as a JSON string applies the same escaping as for any other text.
    for (const auto& [k, v] : j.items()) members.push_back(wire::json(k).dump() + ":" + dumpWithMember(v, here / k, at, key, extra, before, reversed));
    if (reversed) std::reverse(members.begin(), members.end());
    const std::string added = wire::json(key).dump() + ":" + extra.dump();
    // Added after the reversal, so first and last keep their meaning either way. For {"a":1} with
    // a null `extra` under "a", `before` gives {"a":null,"a":1}, where 1 wins; otherwise the
    // result is {"a":1,"a":null}, where null wins. With `at` null nothing is added.
    if (at && *at == here) members.insert(before ? members.begin() : members.end(), added);
    std::string out = "{";
    for (std::size_t i = 0; i < members.size(); ++i) out += (i ? "," : "") + members[i];
    return out + "}";
}

}  // namespace

TEST(NimbraWire, ParticipantsComeBackWithTheirDateAddedAndAccount) {
    const QSRecord share = everyMember();
    const std::string text = wire::encodeRecordText(share);
    auto read = wire::decodeRecordText(text);
    auto decoded = wire::decodeRecord(wire::json::parse(text));
    // Both results are dereferenced below, so the test has to stop here if either failed.
    ASSERT_TRUE(read && decoded);
    for (const QSRecord* r : {&*read, &*decoded}) {
        EXPECT_EQ(r->participants(), share.participants());
        EXPECT_EQ(r->currentUserParticipant(), share.currentUserParticipant());
    }
    // A participant as servers of before wrote it: no date, no account said.
    auto before = wire::decodeParticipant(wire::json::parse(R"({"acceptance":2,"email":"a@example.org","participantID":"participant-3","permission":2,"role":3})"));
    // The missing members are optional on reading: the participant is accepted, with no date and
    // the account flag false.
    ASSERT_TRUE(before);
    EXPECT_FALSE(before->dateAddedToShare);
    EXPECT_FALSE(before->userIdentity.hasNimbraAccount);
}

TEST(NimbraWire, ReadsRecordsFromTextAsParsedDocumentsDecode) {
    const auto base = wire::encodeRecord(everyMember());
    // One or more values of each JSON type, including whole numbers that may or may not be valid
    // codes, a fraction and a number too large for a signed integer. The duplicate-member cases
    // below pick entries by position, so new values belong at the end.
    const std::vector<wire::json> odd = {nullptr, "", "x", 0, wire::json::parse("-0"), 1, 2, -1, 1.5,
                                         std::numeric_limits<std::uint64_t>::max(), true, wire::json::array(), wire::json::object()};
    std::vector<wire::json::json_pointer> places;
    placesIn(base, wire::json::json_pointer(), places);
    // The compact dump, the same document with line breaks and indentation, and the smallest text
    // used here as a record.
    std::vector<std::string> texts = {base.dump(), base.dump(1), R"({"recordID":{"name":"n","zoneID":{"owner":"o","zone":"z"}},"type":"T"})"};
    // Every member missing, or of every type.
    for (const auto& place : places) {
        // The root has no parent to be removed from.
        if (place.empty()) continue;
        auto without = base;
        // Objects erase by key and arrays by index, and the pointer keeps both as text. The casts
        // give the two branches one type, since the two erase() overloads return different things.
        without[place.parent_pointer()].is_object() ? (void)without[place.parent_pointer()].erase(place.back())
                                                    : (void)without[place.parent_pointer()].erase(std::stoul(place.back()));
        texts.push_back(without.dump());
        for (const auto& value : odd) {
            auto changed = base;
            changed[place] = value;
            texts.push_back(changed.dump());
        }
    }
    // Duplicate members, the later overriding the earlier; members out of order.
    for (const auto& place : places) {
        if (!base[place].is_object()) continue;
        for (const auto& [key, _] : base[place].items()) {
            // These are null, 1 and an empty object: a missing-like value, a plain number and a
            // container of the wrong shape.
            for (const auto& value : {odd[0], odd[5], odd[12]}) {
                texts.push_back(dumpWithMember(base, wire::json::json_pointer(), &place, key, value, true));
                texts.push_back(dumpWithMember(base, wire::json::json_pointer(), &place, key, value, false));
            }
        }
    }
    // No member is added here; the whole document is written with its members in reverse at every
    // level.
    texts.push_back(dumpWithMember(base, wire::json::json_pointer(), nullptr, "", nullptr, false, true));
    // Value lists nested to the limit and past it, and deep nesting where nothing is read.
    for (int depth : {7, 8, 9, 12}) {
        wire::json value = {{"t", "string"}, {"v", "deep"}};
        // Each turn wraps the value in one more list, so depth 7 means seven lists around the
        // string.
        for (int i = 0; i < depth; ++i) value = {{"t", "list"}, {"v", wire::json::array({value})}};
        auto deep = base;
        deep["fields"]["deep"] = value;
        texts.push_back(deep.dump());
    }
    // 20000 open brackets followed by as many closing ones. A reader that recursed once per
    // bracket would need that many stack frames, even in a member it has no use for.
    const std::string pit = std::string(20000, '[') + std::string(20000, ']');
    texts.push_back(R"({"deep":)" + pit + R"(,"recordID":{"name":"n","zoneID":{"owner":"o","zone":"z"}},"type":"T"})");
    texts.push_back(pit);
    // Text that is not UTF-8, or not JSON at all.
    const std::string minimal = texts[2];
    // Raw bytes first: a cut-off character, an overlong slash, a surrogate and a code point above
    // U+10FFFF. Then escapes: a lone high surrogate, a lone low one and a valid pair, which must
    // be accepted. Last comes a raw control character, which JSON does not allow inside a string.
    for (const std::string bad : {"\xC3", "\xC0\xAF", "\xED\xA0\x80", "\xF4\x90\x80\x80", "\\ud800", "\\udc00x", "\\ud83d\\ude00", "\x01"}) {
        texts.push_back(R"({"recordID":{"name":")" + bad + R"(","zoneID":{"owner":"o","zone":"z"}},"type":"T"})");
    }
    // 1e400 is past the range of a double, 18446744073709551616 is one above the unsigned 64-bit
    // range, and -9223372036854775809 is one below the signed range. 01, 1. and a bare minus are
    // not JSON numbers, while the last two are valid. Each is tried where an interval and where a
    // date is expected.
    for (const std::string number : {"1e400", "-1e400", "01", "1.", "-", "18446744073709551616", "-9223372036854775809", "1E2", "0.5e-3"}) {
        texts.push_back(R"({"expiresAfter":)" + number + R"(,"recordID":{"name":"n","zoneID":{"owner":"o","zone":"z"}},"type":"T"})");
        texts.push_back(R"({"created":)" + number + R"(,"modified":2.0,"recordID":{"name":"n","zoneID":{"owner":"o","zone":"z"}},"type":"T"})");
    }
    const std::string full = base.dump();
    // Cuts the text every 11 bytes, starting with the empty text, so it ends inside names,
    // strings, numbers and between members.
    for (std::size_t n = 0; n < full.size(); n += 11) texts.push_back(full.substr(0, n));
    // Trailing white space is still valid JSON; the comma and the second object that follow are
    // not.
    texts.push_back(full + " ");
    texts.push_back(full + ",");
    texts.push_back(full + "{}");
    for (const auto& text : texts) {
        expectSameReading(text);
        if (::testing::Test::HasFailure()) break;
    }
}

TEST(NimbraWire, ReadsGeneratedAndGarbledRecordsAsParsedDocumentsDecode) {
    std::mt19937_64 random(4021);
    auto below = [&](std::size_t n) { return static_cast<std::size_t>(std::uniform_int_distribution<std::uint64_t>(0, n - 1)(random)); };
    // Brackets, separators, digits, the letters of the literals, the backslash and bytes that are
    // wrong in a string, so that a single edit often lands near valid JSON.
    const std::string alphabet = "{}[]\":,0123456789-+.eEtrufalsn \\u\x01\x80\xC3\xFF";
    for (const auto& record : generatedRecords(77, 300)) {
        const auto text = wire::encodeRecordText(record);
        expectSameReading(text);
        // What the writer wrote is read without a document and spliced without one.
        auto doc = wire::parseWithRecords(R"({"save":[)" + text + "]}", {"save"});
        ASSERT_TRUE(doc);
        const bool decodes = static_cast<bool>(wire::decodeRecord(wire::json::parse(text)));
        // A binary element marks a record that was read directly and is kept outside the document.
        // One that does not decode must remain as ordinary JSON, so the marker has to match
        // exactly what the decoder accepts.
        EXPECT_EQ(doc->document["save"][0].is_binary(), decodes) << text;
        // Member names written with escapes are not compared as text, so not spliced.
        const auto escaped = [](const QSRecord::Fields& fields) {
            return std::any_of(fields.begin(), fields.end(), [](const auto& f) {
                // Where char is signed, the bytes of non-ASCII characters are negative; without
                // the check for c >= 0 they would count as control characters, and names the
                // splice does handle would be skipped.
                return std::any_of(f.first.begin(), f.first.end(), [](char c) { return c == '"' || c == '\\' || (c >= 0 && c < 0x20); });
            });
        };
        if (!escaped(record.values()) && !escaped(record.encryptedValues())) {
            std::string spliced;
            // Splicing in the record's own identifier has to reproduce the text byte for byte,
            // which also shows that the other members are copied unchanged.
            EXPECT_TRUE(wire::appendWithRecordID(spliced, text, record.recordID())) << text;
            EXPECT_EQ(spliced, text);
        }
        for (int edit = 0; edit < 6; ++edit) {
            auto garbled = text;
            // One to three edits, each replacing, removing or inserting one byte. A record's text
            // is much longer than that, so it cannot become empty and below() never receives 0.
            for (auto n = below(3) + 1; n > 0; --n) {
                const auto at = below(garbled.size());
                switch (below(3)) {
                    case 0: garbled[at] = alphabet[below(alphabet.size())]; break;
                    case 1: garbled.erase(at, 1); break;
                    default: garbled.insert(at, 1, alphabet[below(alphabet.size())]); break;
                }
            }
            // A garbled text may still be valid, for instance when only a digit changed, so this
            // compares successful readings as well as errors.
            expectSameReading(garbled);
        }
        if (::testing::Test::HasFailure()) break;
    }
}

TEST(NimbraWire, ReadsRecordsOnlyWhereThePathLeads) {
    const std::string record = wire::encodeRecordText(everyMember());
    // Each R stands for a full record. Only the one directly in the array at ok, saved lies on the
    // path; the others sit under another name, one level too deep, in a nested array or in a
    // top-level member of the same name.
    const std::string text = R"({"deleted":[R],"ok":{"deleted":[R],"saved":[R,5,[R],"Q"],"x":{"saved":[R]}},"saved":[R]})";
    std::string document;
    for (char c : text) document += c == 'R' ? record : std::string(1, c);
    auto read = wire::parseWithRecords(document, {"ok", "saved"});
    ASSERT_TRUE(read);
    auto expected = wire::json::parse(document);
    const auto& saved = read->document["ok"]["saved"];
    ASSERT_EQ(saved.size(), 4u);
    // The record on the path is replaced by a binary marker; take() turns that marker into the
    // record.
    EXPECT_TRUE(saved[0].is_binary());
    EXPECT_EQ(outcomeOf([&] { return std::vector<Result<QSRecord>>{read->records.take(saved[0])}; }),
              outcomeOf([&] { return std::vector<Result<QSRecord>>{wire::decodeRecord(expected["ok"]["saved"][0])}; }));
    // The number, the nested array with its record and the string are ordinary JSON, just as
    // parsing gives them.
    for (std::size_t i = 1; i < 4; ++i) EXPECT_EQ(saved[i], expected["ok"]["saved"][i]);
    auto rest = read->document;
    rest["ok"].erase("saved");
    // This must follow the loop above, which still reads the expected array.
    expected["ok"].erase("saved");
    EXPECT_EQ(rest, expected);
    // Text after the document fails the whole reading, even though the record before it was read
    // without trouble.
    EXPECT_FALSE(wire::parseWithRecords(document + "x", {"ok", "saved"}));
    // A record not as the writers write it has the whole text parsed the old way.
    const auto odd = R"({"ok":{"saved":[)" + record + R"(,{"type":1}]}})";
    auto again = wire::parseWithRecords(odd, {"ok", "saved"});
    ASSERT_TRUE(again);
    // One element that is not in the writers' form is enough: the good record beside it also comes
    // back as ordinary JSON, not as a binary marker.
    EXPECT_EQ(again->document, wire::json::parse(odd));
}

// Two documents alike in every value and in every number's kind (a signed, an unsigned or a
// floating number of the same value compare equal as documents).
bool sameKinds(const wire::json& a, const wire::json& b) {
    // Comparing sizes first is what allows the loops below to step through both containers
    // together without running past the end of the shorter one.
    if (a.type() != b.type() || a.size() != b.size()) return false;
    if (a.is_object()) {
        // Members are kept sorted by key, so equal objects yield their members in the same order.
        for (auto i = a.begin(), j = b.begin(); i != a.end(); ++i, ++j) {
            if (i.key() != j.key() || !sameKinds(*i, *j)) return false;
        }
        return true;
    }
    if (a.is_array()) {
        for (std::size_t i = 0; i < a.size(); ++i) {
            if (!sameKinds(a[i], b[i])) return false;
        }
        return true;
    }
    // Comparing bits tells -0.0 from 0.0, which the ordinary comparison treats as equal.
    if (a.is_number_float()) return std::bit_cast<std::uint64_t>(a.get<double>()) == std::bit_cast<std::uint64_t>(b.get<double>());
    return a == b;
}

// Whatever the text, reading it for records gives the document parsing gives, or fails where
// parsing fails: the plain forms the writers write and every form beside them (escapes,
// control characters, UTF-8 well formed and not, numbers at and past their ranges, syntax
// errors, a byte order mark), alone, as members and as elements.
TEST(NimbraWire, ReadsAnyTextAsParsingDoes) {
    // The numbers include the smallest subnormal, the smallest normal and the largest double, and
    // integers on both sides of the 64-bit limits. The strings include the first and last code
    // points of several UTF-8 lengths next to overlong and out-of-range sequences.
    const std::vector<std::string> values{
        "0", "-0", "7", "-7", "1.5", "-0.0", "1e5", "1E+5", "-1e-5", "0.1", "2.5e-3", "4.9e-324", "2.2250738585072014e-308",
        "1.7976931348623157e308", "1e400", "-1e400", "1e-400", "18446744073709551615", "18446744073709551616",
        "9223372036854775807", "-9223372036854775808", "-9223372036854775809", "123456789012345678901234567890",
        "01", "-01", "1.", ".5", "-", "+1", "1e", "1e+", "0x10", "1.5.5", "--1", "1 2",
        "true", "false", "null", "tru", "nul", "falsey", "True", "nan",
        R"("")", R"("plain text")", R"("\" \\ \/ \b \f \n \r \t")", R"("\u00e9\u20AC")", R"("\ud83d\ude00")", R"("\ud800")",
        R"("\udc00x")", R"("\x")", R"("\")", "\"a\x01z\"", "\"tab\there\"", "\"del\x7F\"", "\"caf\xC3\xA9\"", "\"\xE2\x82\xAC\"",
        "\"\xF0\x9F\x98\x80\"", "\"\xF4\x8F\xBF\xBF\"", "\"\xC0\xAF\"", "\"\xC1\xBF\"", "\"\xE0\x80\x80\"", "\"\xE0\x9F\xBF\"",
        "\"\xED\x9F\xBF\"", "\"\xED\xA0\x80\"", "\"\xEF\xBF\xBF\"", "\"\xF0\x8F\xBF\xBF\"", "\"\xF4\x90\x80\x80\"", "\"\xF5\x80\x80\x80\"",
        "\"\xC3\"", "\"\xE2\x82\"", "\"\x80\"", "\"\xFF\"", R"("unterminated)",
        "{}", "[]", "[1,2,[3,[]]]", R"({"a":{"b":[{}]}})", "[1,]", "[,1]", R"({"a":1,})", R"({"a" 1})", R"({1:2})", R"({"a":1 "b":2})",
        "[", "]", "{", R"({"a")", R"({"a":)", "[1", R"({"a":1,"a":2})", R"({"b":1,"a":[true,null]})",
    };
    std::vector<std::string> texts;
    for (const auto& v : values) {
        // Each value is tried alone, between white space, as a member, as two elements, and with a
        // stray letter after it. The last form catches a reader that stops at the end of the value
        // without checking what follows.
        texts.push_back(v);
        texts.push_back(" \t\r\n" + v + "\n ");
        texts.push_back(R"({"k":)" + v + "}");
        texts.push_back("[" + v + "," + v + "]");
        texts.push_back(v + "x");
    }
    // The explicit lengths keep the zero byte in the text; without them the string would end
    // before it. Vertical tab and form feed are not white space in JSON, though the C library's
    // isspace() accepts them.
    texts.insert(texts.end(), {"", " ", "\xEF\xBB\xBF{}", "\xEF\xBB\xBF[1]", "{} {}", "[]]", "[1]\x01", std::string("[1]\0", 4), std::string("[\0]", 3),
                               "\v[1]", "[1]\f"});
    for (const auto& text : texts) {
        auto parsed = wire::parse(text);
        // None of the texts has a "save" member, so no record is read apart and the document must
        // equal the parsed one in full.
        auto read = wire::parseWithRecords(text, {"save"});
        ASSERT_EQ(static_cast<bool>(read), static_cast<bool>(parsed)) << text;
        if (parsed) EXPECT_TRUE(sameKinds(read->document, *parsed)) << text << " read as " << read->document.dump() << ", parsed as " << parsed->dump();
    }
}

// A reference's action and an asset's size are whole numbers as written; any other number (a
// fraction, one out of range, a negative size) or another type is refused, never converted.
TEST(NimbraWire, ReferenceActionsAndAssetSizesAreWholeNumbers) {
    // Without its opening brace, so that a case can put "action" in front and still keep the
    // members in sorted order.
    const std::string reference = R"("t":"reference","v":{"name":"p","zoneID":{"owner":"o","zone":"z"}})";
    const std::string asset = R"("signature":"s","t":"asset")";
    auto sized = [](std::uint64_t size) {
        QSAsset a;
        a.signature = "s";
        a.size = size;
        return QSRecordValue(a);
    };
    // A missing action means None and a missing size means 0, but a null in either place is
    // refused. 1.0 is refused although its value is whole, because its written form is a floating
    // number. 18446744073709551615 as an action would turn into -1 if it were narrowed, and
    // converting 1e300 to an integer is undefined in C++, so the range has to be checked before
    // any conversion.
    const struct {
        std::string value;
        std::optional<QSRecordValue> decoded;  // none: refused
    } cases[] = {
        {"{" + reference + "}", QSRecordValue(QSReference{QSRecordID("p", QSRecordZoneID("z", "o")), QSReferenceAction::None})},
        {R"({"action":0,)" + reference + "}", QSRecordValue(QSReference{QSRecordID("p", QSRecordZoneID("z", "o")), QSReferenceAction::None})},
        {R"({"action":1,)" + reference + "}", QSRecordValue(QSReference{QSRecordID("p", QSRecordZoneID("z", "o")), QSReferenceAction::DeleteSelf})},
        {R"({"action":2,)" + reference + "}", std::nullopt},
        {R"({"action":-1,)" + reference + "}", std::nullopt},
        {R"({"action":1.0,)" + reference + "}", std::nullopt},
        {R"({"action":1e300,)" + reference + "}", std::nullopt},
        {R"({"action":-1e300,)" + reference + "}", std::nullopt},
        {R"({"action":"1",)" + reference + "}", std::nullopt},
        {R"({"action":null,)" + reference + "}", std::nullopt},
        {R"({"action":18446744073709551615,)" + reference + "}", std::nullopt},
        {"{" + asset + "}", sized(0)},
        {R"({"signature":"s","size":0,"t":"asset"})", sized(0)},
        {R"({"signature":"s","size":18446744073709551615,"t":"asset"})", sized(18446744073709551615u)},
        {R"({"signature":"s","size":-1,"t":"asset"})", std::nullopt},
        {R"({"signature":"s","size":2.5,"t":"asset"})", std::nullopt},
        {R"({"signature":"s","size":1e30,"t":"asset"})", std::nullopt},
        {R"({"signature":"s","size":-1e30,"t":"asset"})", std::nullopt},
        {R"({"signature":"s","size":"7","t":"asset"})", std::nullopt},
        {R"({"signature":"s","size":null,"t":"asset"})", std::nullopt},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.value);
        // Alone, and as a field of a record read from its text.
        auto decoded = wire::decodeValue(wire::json::parse(c.value));
        auto record = wire::decodeRecordText(R"({"fields":{"f":)" + c.value + R"(},"recordID":{"name":"n","zoneID":{"owner":"o","zone":"z"}},"type":"T"})");
        // Both readers must accept or refuse together; stopping here keeps the lines below from
        // using a value or an error that is not there.
        ASSERT_EQ(decoded.ok(), c.decoded.has_value());
        ASSERT_EQ(record.ok(), c.decoded.has_value());
        if (!c.decoded) {
            EXPECT_EQ(decoded.error().code, static_cast<std::int64_t>(QSErrorCode::InvalidArguments));
            EXPECT_EQ(record.error().code, static_cast<std::int64_t>(QSErrorCode::InvalidArguments));
            continue;
        }
        EXPECT_EQ(*decoded, *c.decoded);
        EXPECT_EQ(record->values().at("f"), *c.decoded);
        // The size is compared on its own, so the check does not depend on what equality of two
        // assets takes into account.
        if (const auto* a = c.decoded->asAsset()) {
            EXPECT_EQ(decoded->asAsset()->size, a->size);
            EXPECT_EQ(record->values().at("f").asAsset()->size, a->size);
        }
    }
}
