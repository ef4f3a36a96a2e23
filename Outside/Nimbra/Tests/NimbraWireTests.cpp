// The record text written straight from a record against the dump of the document the wire
// encoder builds for it, which is the form stored records and requests have always had.
#include <gtest/gtest.h>

#include <bit>
#include <random>

#include "Outside/Nimbra/QSRecordArchive.h"
#include "Outside/Nimbra/_NimbraWire.h"

using namespace outside;
using namespace outside::nimbra;

namespace {

QSShareParticipant participant(std::string id, bool everything) {
    QSShareParticipant p;
    p.participantID = std::move(id);
    p.userIdentity.lookupInfo.emailAddress = "someone@example.com";
    p.role = QSShareParticipantRole::PrivateUser;
    p.permission = QSShareParticipantPermission::ReadWrite;
    p.acceptanceStatus = QSShareParticipantAcceptanceStatus::Accepted;
    if (everything) {
        p.userIdentity.userRecordName = "_user";
        p.userIdentity.lookupInfo.phoneNumber = "+1 555 0100";
        p.userIdentity.givenName = "Ren\xC3\xA9";
        p.userIdentity.familyName = "O'\"Brien\"";
        p.wantsNewInvitationToken = true;
    }
    return p;
}

// Every member a record can have, every kind of field value.
QSRecord everyMember() {
    QSRecord r("Bookmark", QSRecordID("name\n\"quoted\"", QSRecordZoneID("zone\xE2\x82\xAC", "owner\\")));
    r.setRecordChangeTag("t42");
    r.setServerDates(Date{1.5}, Date{-0.0});
    r.setLastModifiedDevice("device");
    r.setLastModifiedUserRecordName("_account");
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
    asset.size = std::numeric_limits<std::uint64_t>::max();
    asset.fileURL = "/never/sent";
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
    EXPECT_EQ(wire::encodeRecordText(record), wire::encodeRecord(record).dump()) << wire::encodeRecord(record).dump();
}

}  // namespace

TEST(NimbraWire, WritesRecordsAsTheirDocumentDumps) {
    std::vector<QSRecord> cases;
    cases.emplace_back("T", QSRecordID("n"));
    cases.push_back(everyMember());
    // Each optional member alone, then every member but it.
    auto all = everyMember();
    const std::vector<std::function<void(QSRecord&, bool)>> members = {
        [&](QSRecord& r, bool on) { r.setRecordChangeTag(on ? all.recordChangeTag() : std::nullopt); },
        [&](QSRecord& r, bool on) { if (on) r.setServerDates(*all.creationDate(), *all.modificationDate()); },
        [&](QSRecord& r, bool on) { r.setLastModifiedDevice(on ? all.lastModifiedDevice() : ""); },
        [&](QSRecord& r, bool on) { r.setLastModifiedUserRecordName(on ? all.lastModifiedUserRecordName() : ""); },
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
    std::mt19937_64 random(1229);
    auto below = [&](std::uint64_t n) { return std::uniform_int_distribution<std::uint64_t>(0, n - 1)(random); };
    const std::string pieces[] = {"a", "Q", "7", " ", "\"", "\\", "\n", std::string(1, '\0'), "\x7f", "\xC3\xA9", "\xF0\x9F\x98\x80"};
    auto text = [&] {
        std::string s;
        for (auto n = below(5); n > 0; --n) s += pieces[below(std::size(pieces))];
        return s;
    };
    auto finite = [&] {
        for (;;) {
            const double d = std::bit_cast<double>(random());
            if (std::isfinite(d)) return d;
        }
    };
    std::function<QSRecordValue(int)> value = [&](int depth) -> QSRecordValue {
        switch (below(depth > 2 ? 7 : 8)) {
            case 0: return QSRecordValue(text());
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
    for (int i = 0; i < 500; ++i) {
        QSRecord r(text() + "T", QSRecordID(text() + "n", QSRecordZoneID(text() + "z", text() + "o")));
        for (auto n = below(6); n > 0; --n) r.values().insert_or_assign(text(), value(0));
        for (auto n = below(3); n > 0; --n) r.encryptedValues().insert_or_assign(text(), value(0));
        if (below(2)) r.setServerDates(Date{finite()}, Date{finite()});
        if (below(2)) r.setRecordChangeTag(text());
        if (below(3) == 0) r.setParent(QSReference{QSRecordID(text() + "p")});
        expectSameText(r);
        if (::testing::Test::HasFailure()) break;
    }
}

TEST(NimbraWire, RefusesTextThatIsNotUTF8AsTheDocumentDumpDoes) {
    auto badValue = everyMember();
    badValue.values().insert_or_assign("text", QSRecordValue("bad \xC3"));
    auto badName = everyMember();
    badName.values().insert_or_assign("\xFF", QSRecordValue(1));
    auto badOwner = everyMember();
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
            EXPECT_EQ(e.what(), expected);
        }
    }
}

TEST(NimbraWire, DumpsMembersWithTextMembersInSortedOrder) {
    struct Case {
        wire::json members;
        std::map<std::string, std::string, std::less<>> text;
    };
    const Case cases[] = {
        {wire::json::object(), {}},
        {wire::json::object(), {{"save", "[]"}}},
        {{{"atomic", true}, {"delete", wire::json::array()}, {"savePolicy", "allKeys"}}, {{"save", R"([{"a":1},{"b":[2.5]}])"}}},
        {{{"b", 1}}, {{"a", "0"}, {"c", "\"x\""}}},
        {{{"Z", nullptr}, {"z", "\xC3\xA9"}}, {{"a", "{}"}}},
    };
    for (const auto& c : cases) {
        auto merged = c.members;
        for (const auto& [name, text] : c.text) merged[name] = wire::json::parse(text);
        EXPECT_EQ(wire::dumpWith(c.members, c.text), merged.dump());
    }
}
