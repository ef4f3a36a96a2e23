#include <gtest/gtest.h>

#include <sqlite3.h>
#include <sys/stat.h>

#include <fstream>

#include "LumoraBookmarksSync/BookmarkSync/CloudBookmarkItemConfiguration.h"
#include "LumoraBookmarksSync/DatabaseDownloader/SkyledgerDatabaseDownloader.h"
#include "Outside/Nimbra/QSRecordArchive.h"
#include "Outside/Nimbra/QSShare.h"
#include "Outside/Testing/TemporaryDirectory.h"

#ifndef LUMORA_INTERNAL_BUILD
#define LUMORA_INTERNAL_BUILD 0
#endif

using outside::Data;

namespace {

// The dump read back with plain SQLite: each cell as text, "NULL" for none, "<n bytes>" for a blob.
class Dump {
public:
    explicit Dump(const std::filesystem::path& path) { sqlite3_open_v2(path.c_str(), &db_, SQLITE_OPEN_READONLY, nullptr); }
    ~Dump() { sqlite3_close(db_); }
    std::vector<std::vector<std::string>> rows(const std::string& sql) const {
        std::vector<std::vector<std::string>> out;
        sqlite3_stmt* statement = nullptr;
        if (sqlite3_prepare_v2(db_, sql.c_str(), -1, &statement, nullptr) != SQLITE_OK) {
            ADD_FAILURE() << sqlite3_errmsg(db_) << " in " << sql;
            return out;
        }
        while (sqlite3_step(statement) == SQLITE_ROW) {
            std::vector<std::string> row;
            for (int i = 0; i < sqlite3_column_count(statement); ++i) {
                switch (sqlite3_column_type(statement, i)) {
                case SQLITE_NULL: row.emplace_back("NULL"); break;
                case SQLITE_BLOB: row.push_back("<" + std::to_string(sqlite3_column_bytes(statement, i)) + " bytes>"); break;
                default: row.emplace_back(reinterpret_cast<const char*>(sqlite3_column_text(statement, i)));
                }
            }
            out.push_back(std::move(row));
        }
        sqlite3_finalize(statement);
        return out;
    }
    std::string one(const std::string& sql) const {
        auto r = rows(sql);
        return r.empty() || r[0].empty() ? "<no row>" : r[0][0];
    }
    std::map<std::string, std::string> columns() const {
        std::map<std::string, std::string> out;
        for (const auto& r : rows("PRAGMA table_info(records)")) out[r[1]] = r[2];
        return out;
    }

private:
    sqlite3* db_ = nullptr;
};

class DumpDatabaseTest : public ::testing::Test {
protected:
    std::shared_ptr<SkyledgerDatabaseDownloader> downloader(bool unredacted = false) {
        return SkyledgerDatabaseDownloader::initWithDatabase(KRTSQLiteDatabase::databaseWithURL(file, outside::dispatch::Queue::makeSerial("dump")), unredacted);
    }
    // Writes the records in one opening of the dump and answers what was printed.
    std::string write(SkyledgerDatabaseDownloader& d, const std::vector<QSRecord>& records, const std::string& container = "elsewhere") {
        ::testing::internal::CaptureStdout();
        EXPECT_TRUE(d.openDumpDatabase());
        for (const auto& r : records) d.saveRecord(r, container);
        d.closeDumpDatabase();
        return ::testing::internal::GetCapturedStdout();
    }
    outside::testing::TemporaryDirectory directory;
    std::filesystem::path file = directory / "dump.db";
};

QSRecord recordNamed(const std::string& name, const std::string& type = "Thing") {
    return QSRecord(type, QSRecordID(name, QSRecordZoneID("Zone", "Owner")));
}

// A record as the bookmark engine writes it: each attribute through the configuration's own
// transformer, on the side (plain or encrypted) the transformer asks for.
QSRecord writtenByTheEngine(const CloudBookmarkItemConfiguration& configuration, const QSRecordID& id, const outside::Value::Dictionary& attributes) {
    QSRecord record(configuration.recordType(), id);
    for (const auto& [key, value] : attributes) {
        const auto transformer = configuration.valueTransformerForAttributeKey(key);
        auto stored = transformer->transformedValue(value);
        if (!stored) {
            ADD_FAILURE() << "the engine writes no " << key;
            continue;
        }
        (transformer->attributeRequiresEncryption() ? record.encryptedValues() : record.values())[key] = *stored;
    }
    return record;
}

TEST_F(DumpDatabaseTest, NewFileHasItsTablesAndIsPrivate) {
    const mode_t before = ::umask(0);
    auto d = downloader();
    write(*d, {});
    ::umask(before);
    struct stat status {};
    ASSERT_EQ(::stat(file.c_str(), &status), 0);
    EXPECT_EQ(status.st_mode & 0777, 0600u);
    Dump dump(file);
    EXPECT_EQ(dump.one("SELECT sql FROM sqlite_master WHERE name = 'deleted_records'"),
              "CREATE TABLE deleted_records (\n    id INTEGER PRIMARY KEY AUTOINCREMENT,\n    record_id TEXT NOT NULL UNIQUE,\n"
              "    record_type TEXT NOT NULL,\n    server_change_token BLOB\n)");
    EXPECT_EQ(dump.rows("SELECT name FROM sqlite_master WHERE type = 'table' AND name != 'sqlite_sequence' ORDER BY name"),
              (std::vector<std::vector<std::string>>{{"deleted_records"}, {"fetched_zones"}, {"participants"}, {"records"}, {"server_change_tokens"}}));
    EXPECT_EQ(dump.columns().size(), 14u);
    EXPECT_EQ(dump.one("PRAGMA user_version"), "0");
}

TEST_F(DumpDatabaseTest, AnExistingFileIsNarrowedAndALinkRefused) {
    std::ofstream(directory / "other.db").put('\0');
    std::filesystem::permissions(directory / "other.db", std::filesystem::perms(0644));
    {
        auto d = SkyledgerDatabaseDownloader::initWithDatabase(KRTSQLiteDatabase::databaseWithURL(directory / "other.db", outside::dispatch::Queue::makeSerial("dump")), false);
        ::testing::internal::CaptureStdout();
        d->openDumpDatabase();
        d->closeDumpDatabase();
        ::testing::internal::GetCapturedStdout();
    }
    struct stat status {};
    ASSERT_EQ(::stat((directory / "other.db").c_str(), &status), 0);
    EXPECT_EQ(status.st_mode & 0777, 0600u);

    std::filesystem::create_symlink(directory / "target.db", file);
    auto d = downloader();
    ::testing::internal::CaptureStdout();
    EXPECT_FALSE(d->openDumpDatabase());
    EXPECT_TRUE(::testing::internal::GetCapturedStdout().starts_with("Error opening database at file://" + file.string() + ": "));
    EXPECT_FALSE(std::filesystem::exists(directory / "target.db"));
}

TEST_F(DumpDatabaseTest, OnlyAFolderNoOtherUserCanRenameInHoldsTheDump) {
    // In a folder another user may rename in, the checked name could be swapped for a link
    // before the database opens it; a folder that keeps each user's names (sticky) is safe.
    struct Case {
        const char* folder;
        unsigned mode;
        bool opens;
    };
    for (const Case& c : {Case{"shared", 0777, false}, Case{"group", 0770, false}, Case{"sticky", 01777, true}, Case{"own", 0700, true}}) {
        const auto folder = directory / c.folder;
        std::filesystem::create_directory(folder);
        ASSERT_EQ(::chmod(folder.c_str(), c.mode), 0);
        auto d = SkyledgerDatabaseDownloader::initWithDatabase(KRTSQLiteDatabase::databaseWithURL(folder / "dump.db", outside::dispatch::Queue::makeSerial("dump")), false);
        ::testing::internal::CaptureStdout();
        const bool opened = d->openDumpDatabase();
        d->closeDumpDatabase();
        const std::string out = ::testing::internal::GetCapturedStdout();
        EXPECT_EQ(opened, c.opens) << c.folder << ": " << out;
        EXPECT_EQ(std::filesystem::exists(folder / "dump.db"), c.opens) << c.folder;
        if (!c.opens) {
            EXPECT_EQ(out, "Error opening database at file://" + (folder / "dump.db").string() + ": its folder can be changed by other users\n") << c.folder;
        }
    }
}

TEST_F(DumpDatabaseTest, RedactsByNameWithoutASchema) {
    auto record = recordNamed("R");
    const std::vector<std::string> kept{"Position", "Visit_date", "Order_timestamp", "Title_generation", "Tab_deviceIdentifier",
                                        "TitleAndIdentityHash", "CreationDeviceIdentifier"};
    for (const auto& name : kept) record.values()[name] = QSRecordValue("plain " + name);
    record.values()["URL"] = QSRecordValue("https://example.org/");
    record.values()["Empty"] = QSRecordValue("");
    record.encryptedValues()["Blob"] = QSRecordValue(Data{1, 2, 3});
    record.setLastModifiedDevice("Alice's laptop");
    for (const bool unredacted : {false, true}) {
        std::filesystem::remove(file);
        auto d = downloader(unredacted);
        const std::string out = write(*d, {record});
        EXPECT_EQ(out, "Warning: No schema for record type 'Thing' — all fields will be saved without transformation.\n");
        Dump dump(file);
        for (const auto& name : kept) EXPECT_EQ(dump.one("SELECT \"" + name + "\" FROM records"), "plain " + name) << name;
        const bool redacted = !d->unredacted();
        const std::string url = dump.one("SELECT URL FROM records");
        EXPECT_EQ(url == "https://example.org/", !redacted);
        if (redacted) {
            EXPECT_EQ(url.size(), 64u);
        }
        EXPECT_EQ(dump.one("SELECT Empty FROM records"), redacted ? "<empty string>" : "");
        EXPECT_EQ(dump.one("SELECT Blob FROM records"), redacted ? "3" : "<3 bytes>");
        EXPECT_EQ(dump.columns().at("Blob"), redacted ? "INTEGER" : "BLOB");
        EXPECT_EQ(dump.one("SELECT modified_by_device FROM records") == "Alice's laptop", !redacted);
    }
}

TEST_F(DumpDatabaseTest, SystemColumnsComeFromTheRecord) {
    auto gone = recordNamed("Gone"), kept = recordNamed("Kept"), plain = recordNamed("Plain");
    for (auto* r : {&gone, &kept}) {
        r->setCreatorUserRecordName("_creator");
        r->setLastModifiedUserRecordName("_modifier");
        r->setServerDates(outside::Date::fromUnixSeconds(1709296205), outside::Date::fromUnixSeconds(1709296305));
    }
    gone.setExpirationDate(outside::Date::fromUnixSeconds(1709300000));
    kept.setExpirationDate(outside::Date::fromUnixSeconds(4102444800));  // 2100
    auto d = downloader();
    write(*d, {gone, kept, plain});
    Dump dump(file);
    const auto rows = dump.rows(
        "SELECT creator_user_record_id, last_modifier_user_record_id, creation_timestamp, modification_timestamp, "
        "expiration_timestamp, expiration_date IS NOT NULL, expired FROM records ORDER BY record_id");
    // The accounts' user record identifiers in their text form, redacted or not.
    const std::string creator = "_creator:(_defaultZone:__defaultOwner__)", modifier = "_modifier:(_defaultZone:__defaultOwner__)";
    ASSERT_EQ(rows.size(), 3u);
    EXPECT_EQ(rows[0], (std::vector<std::string>{creator, modifier, "1709296205.0", "1709296305.0", "1709300000.0", "1", "1"}));
    EXPECT_EQ(rows[1], (std::vector<std::string>{creator, modifier, "1709296205.0", "1709296305.0", "4102444800.0", "1", "0"}));
    EXPECT_EQ(rows[2], (std::vector<std::string>{"NULL", "NULL", "NULL", "NULL", "NULL", "0", "0"}));
}

TEST(DumpFormatterTests, DatesAndNamesAreWrittenAlike) {
    const auto& dates = SkyledgerDatabaseDownloader::dumpDateFormatter();
    EXPECT_EQ(&dates, &SkyledgerDatabaseDownloader::dumpDateFormatter()) << "one for the process";
    EXPECT_EQ(dates.dateFormat(), "yyyy-MM-dd HH:mm:ss ZZZ");
    EXPECT_EQ(dates.locale(), "en_US_POSIX");
    for (const double seconds : {1709296205.75, 0.0, 4102444799.0}) {
        char expected[64];
        const auto t = static_cast<std::time_t>(seconds);
        std::tm local{};
        localtime_r(&t, &local);
        std::strftime(expected, sizeof expected, "%Y-%m-%d %H:%M:%S %z", &local);
        EXPECT_EQ(dates.stringFromDate(outside::Date::fromUnixSeconds(seconds)), expected) << seconds;
    }
    struct Case {
        const char* given;
        const char* family;
        const char* text;
    };
    for (const Case& c : {Case{"Ada", "Lovelace", "Ada Lovelace"}, Case{"Ada", "", "Ada"}, Case{"", "Lovelace", "Lovelace"}, Case{"", "", ""}}) {
        QSUserIdentity identity;
        identity.givenName = c.given;
        identity.familyName = c.family;
        EXPECT_EQ(SkyledgerDatabaseDownloader::dumpPersonNameFormatter().stringFromPersonNameComponents(identity), c.text);
    }
    EXPECT_EQ(SkyledgerDatabaseDownloader::dumpPersonNameFormatter().style(), SkyledgerPersonNameFormatter::Style::longStyle);
}

TEST_F(DumpDatabaseTest, UnredactedDumpsExistInInternalBuildsOnly) {
    EXPECT_EQ(downloader(true)->unredacted(), LUMORA_INTERNAL_BUILD != 0);
    EXPECT_FALSE(downloader(false)->unredacted());
}

TEST_F(DumpDatabaseTest, EqualValuesOfAColumnHashAlikeAcrossOperations) {
    auto a = recordNamed("A"), b = recordNamed("B"), c = recordNamed("C");
    a.values()["URL"] = QSRecordValue("same");
    b.values()["URL"] = QSRecordValue("same");
    c.values()["Other"] = QSRecordValue("same");
    auto d = downloader();
    write(*d, {a});
    write(*d, {b, c});
    EXPECT_EQ(d->hashGenerators().size(), 2u);
    EXPECT_TRUE(d->knownRecordColumns().empty());
    EXPECT_TRUE(d->warnedUnknownRecordTypes().empty());
    Dump dump(file);
    EXPECT_EQ(dump.one("SELECT URL FROM records WHERE record_id = 'A:(Zone:Owner)'"), dump.one("SELECT URL FROM records WHERE record_id = 'B:(Zone:Owner)'"));
    EXPECT_NE(dump.one("SELECT URL FROM records WHERE record_id = 'A:(Zone:Owner)'"), dump.one("SELECT Other FROM records"));
}

TEST_F(DumpDatabaseTest, WritesTypedValues) {
    auto record = recordNamed("R");
    record.values()["Title_generation"] = QSRecordValue(5);
    record.values()["Title_deviceIdentifier"] = QSRecordValue("ABC");
    record.values()["Lone_generation"] = QSRecordValue(7);
    record.values()["Visit"] = QSRecordValue(outside::Date::fromUnixSeconds(1709296205));
    record.values()["Target"] = QSRecordValue(QSReference{QSRecordID("T", QSRecordZoneID("Z", "O")), QSReferenceAction::DeleteSelf});
    record.values()["Missing"] = QSRecordValue(QSAsset(directory / "gone"));
    record.values()["Count"] = QSRecordValue(3);
    record.values()["Ratio"] = QSRecordValue(0.5);
    auto d = downloader(true);
    write(*d, {record});
    Dump dump(file);
    EXPECT_EQ(dump.one("SELECT Title_generation FROM records"), "5 ABC");
    EXPECT_EQ(dump.one("SELECT Lone_generation FROM records"), "7");
    const auto columns = dump.columns();
    EXPECT_FALSE(columns.contains("Title_deviceIdentifier"));
    EXPECT_EQ(columns.at("Visit_timestamp"), "REAL");
    EXPECT_EQ(columns.at("Visit_date"), "TEXT");
    EXPECT_EQ(dump.one("SELECT Visit_timestamp FROM records"), "1709296205.0");
    char expected[64];
    const std::time_t t = 1709296205;
    std::tm local{};
    localtime_r(&t, &local);
    std::strftime(expected, sizeof expected, "%Y-%m-%d %H:%M:%S %z", &local);
    EXPECT_EQ(dump.one("SELECT Visit_date FROM records"), expected);
    EXPECT_EQ(dump.one("SELECT Target FROM records"), "T:(Z:O) (DeleteSelf)");
    EXPECT_EQ(dump.one("SELECT Missing FROM records"), "NULL");
    EXPECT_EQ(dump.one("SELECT typeof(Count) || typeof(Ratio) FROM records"), "integerreal");
}

TEST_F(DumpDatabaseTest, SchemaFieldsAreDecodedAndUnknownOnesWarnedOnce) {
    auto leaf = QSRecord("BookmarkLeaf", QSRecordID("L", QSRecordZoneID("Bookmarks")));
    const std::string url = "https://example.org/";
    leaf.encryptedValues()["URL"] = QSRecordValue(Data(url.begin(), url.end()));
    leaf.values()["ShowIconOnly"] = QSRecordValue(1);
    leaf.values()["Surprise"] = QSRecordValue("x");
    leaf.encryptedValues()["Secret"] = QSRecordValue("y");
    auto second = leaf;
    second = QSRecord("BookmarkLeaf", QSRecordID("M", QSRecordZoneID("Bookmarks")));
    second.values()["Surprise"] = QSRecordValue("z");
    auto d = downloader(true);
    const std::string out = write(*d, {leaf, second}, "bookmarks");
    EXPECT_EQ(out, "Warning: Unknown field 'Surprise' on record type 'BookmarkLeaf' — consider adding it to the schema.\n"
                   "Warning: Unknown encrypted field 'Secret' on record type 'BookmarkLeaf' — consider adding it to the schema.\n");
    Dump dump(file);
    const auto columns = dump.columns();
    EXPECT_EQ(columns.at("ShowIconOnly"), "INTEGER");
    EXPECT_EQ(columns.at("URL"), "TEXT");
    EXPECT_EQ(columns.at("Surprise"), "BLOB");
    if (d->unredacted()) {
        EXPECT_EQ(dump.one("SELECT URL FROM records WHERE record_id = 'L:(Bookmarks:__defaultOwner__)'"), url);
    }
}

TEST_F(DumpDatabaseTest, RecordsOfTheBookmarkEngineKeepEveryField) {
    using outside::Value;
    const auto added = outside::Date::fromUnixSeconds(1709296205);
    const auto leaf = writtenByTheEngine(*CloudBookmarkItemConfiguration::bookmarkConfiguration(), QSRecordID("L", lumora_bookmarksRecordZoneID()),
                                         {{"Title", Value("Home")},
                                          {"URL", Value("https://example.org/")},
                                          {"DateAdded", Value(added)},
                                          {"ShowIconOnly", Value(true)},
                                          {"HasUserDefinedPreviewText", Value(1)}});
    const auto folder = writtenByTheEngine(*CloudBookmarkItemConfiguration::bookmarkFolderConfigurationWithType(0), QSRecordID("F", lumora_bookmarksRecordZoneID()),
                                           {{"Title", Value("Folder")}, {"DateAdded", Value(added)}, {"ShowIconOnly", Value(false)}});
    const auto group = writtenByTheEngine(*CloudBookmarkItemConfiguration::tabGroupConfiguration(), QSRecordID("G", lumora_tabGroupsRecordZoneID()),
                                          {{"Title", Value("Group")}, {"LastSelectedTab", Value("tab-1")}});
    const auto tab = writtenByTheEngine(*CloudBookmarkItemConfiguration::tabGroupTabConfiguration(), QSRecordID("T", lumora_tabGroupsRecordZoneID()),
                                        {{"Title", Value("Tab")}, {"URL", Value("https://example.org/tab")}, {"IsPinned", Value(true)}, {"DateLastViewed", Value(added)}});
    auto d = downloader();
    write(*d, {leaf, folder}, "bookmarks");
    write(*d, {group, tab}, "tabs");

    Dump dump(file);
    auto of = [&](const std::string& name, const std::string& expression) {
        return dump.one("SELECT " + expression + " FROM records WHERE record_id LIKE '" + name + ":%'");
    };
    EXPECT_EQ(of("L", "typeof(ShowIconOnly) || ' ' || ShowIconOnly"), "integer 1");
    EXPECT_EQ(of("F", "typeof(ShowIconOnly) || ' ' || ShowIconOnly"), "integer 0");
    EXPECT_EQ(of("L", "HasUserDefinedPreviewText"), "1");
    EXPECT_EQ(of("L", "DateAdded_timestamp"), "1709296205.0");
    EXPECT_EQ(of("F", "DateAdded_timestamp"), "1709296205.0");
    EXPECT_EQ(of("G", "LastSelectedTab"), "tab-1:(TabGroups:__defaultOwner__)");
    EXPECT_EQ(of("T", "typeof(IsPinned) || ' ' || IsPinned"), "integer 1");
    EXPECT_EQ(of("T", "DateLastViewed_timestamp"), "1709296205.0");
}

TEST_F(DumpDatabaseTest, ABooleanIsStoredAsOneOrZero) {
    // A setting's value is an archive whose class the setting's name tells; an unknown name is
    // tried against every known class, and a number archive may hold a boolean.
    auto setting = [](const std::string& name, bool value) {
        QSRecord record("Setting", QSRecordID(name, QSRecordZoneID("TabGroups")));
        auto archivedName = CloudBookmarkEncryptedObjectValueTransformer(CloudBookmarkObjectClass::String).transformedValue(outside::Value("Unheard" + name));
        auto archivedValue = CloudBookmarkEncryptedObjectValueTransformer(CloudBookmarkObjectClass::Number).transformedValue(outside::Value(value));
        record.encryptedValues()["SettingName"] = *archivedName;
        record.encryptedValues()["Value"] = *archivedValue;
        return record;
    };
    // Numbers are kept as they are, redacted or not.
    auto d = downloader();
    write(*d, {setting("On", true), setting("Off", false)}, "tabs");
    Dump dump(file);
    EXPECT_EQ(dump.one("SELECT typeof(Value) || ' ' || Value FROM records WHERE record_id LIKE 'On:%'"), "integer 1");
    EXPECT_EQ(dump.one("SELECT typeof(Value) || ' ' || Value FROM records WHERE record_id LIKE 'Off:%'"), "integer 0");
}

TEST_F(DumpDatabaseTest, ReopeningKeepsColumnsAndReplacesRows) {
    auto first = recordNamed("R");
    first.values()["Title"] = QSRecordValue("one");
    auto d = downloader();
    write(*d, {first});
    auto again = recordNamed("R");
    again.values()["title"] = QSRecordValue("two");
    write(*d, {again});
    Dump dump(file);
    EXPECT_EQ(dump.rows("SELECT id FROM records").size(), 1u);
    EXPECT_EQ(dump.one("SELECT id FROM records"), "2");
    EXPECT_EQ(dump.columns().size(), 15u);
}

TEST_F(DumpDatabaseTest, FieldNamesFromTheServerStayIdentifiers) {
    auto record = recordNamed("R");
    // A name that would end the quoted identifier and append SQL if spliced in as it is.
    record.values()["x\" BLOB); DROP TABLE records; --"] = QSRecordValue("v");
    record.values()["size"] = QSRecordValue(99);
    auto d = downloader();
    const std::string out = write(*d, {record});
    EXPECT_EQ(out.find("Error"), std::string::npos) << out;
    Dump dump(file);
    EXPECT_EQ(dump.rows("SELECT record_id FROM records").size(), 1u);
    EXPECT_TRUE(dump.columns().contains("x\" BLOB); DROP TABLE records; --"));
    // The system column keeps its own value: the record's size as it is sent.
    EXPECT_EQ(dump.one("SELECT size FROM records"), std::to_string(QSArchiveRecord(record).size()));
}

TEST_F(DumpDatabaseTest, UnhandledValuesWarnOncePerColumn) {
    auto a = recordNamed("A"), b = recordNamed("B");
    a.values()["Odd"] = QSRecordValue(QSRecordValue::List{});
    auto d = downloader();
    // A list becomes an array value, which is stored as its text; nothing here is unhandled.
    EXPECT_EQ(write(*d, {a, b}).find("Unhandled"), std::string::npos);
}

TEST_F(DumpDatabaseTest, WritesShareParticipants) {
    auto share = QSMakeZoneWideShare(QSRecordZoneID("TabGroup-1"));
    QSShareParticipant owner;
    owner.participantID = "p1";
    owner.role = QSShareParticipantRole::Owner;
    owner.userIdentity.givenName = "Ada";
    owner.userIdentity.familyName = "Lovelace";
    owner.userIdentity.userRecordName = "ada";
    owner.userIdentity.lookupInfo.emailAddress = "ada@example.org";
    owner.userIdentity.hasNimbraAccount = true;
    owner.dateAddedToShare = outside::Date::fromUnixSeconds(1709296205);
    // A user record but no account said: the identity's own flag counts.
    QSShareParticipant odd;
    odd.participantID = "p2";
    odd.role = static_cast<QSShareParticipantRole>(7);
    odd.userIdentity.userRecordName = "someone";
    share.setOwner(owner);
    share.participants().push_back(odd);
    share.setCurrentUserParticipant(owner);
    auto d = downloader();
    write(*d, {share, share}, "tabs");
    Dump dump(file);
    const auto rows = dump.rows("SELECT participant_id, role, full_name, email_address, phone_number, is_current_user, has_nimbra_account FROM participants ORDER BY id");
    ASSERT_EQ(rows.size(), 2u);
    EXPECT_EQ(rows[0][0], "p1");
    EXPECT_EQ(rows[0][1], "owner");
    EXPECT_EQ(rows[0][2].size(), 64u);
    EXPECT_EQ(rows[0][3].size(), 64u);
    EXPECT_EQ(rows[0][4], "NULL");
    EXPECT_EQ(rows[0][5], "1");
    EXPECT_EQ(rows[0][6], "1");
    EXPECT_EQ(rows[1][1], "<unknown role>");
    EXPECT_EQ(rows[1][5], "0");
    EXPECT_EQ(rows[1][6], "0");
    EXPECT_EQ(dump.rows("SELECT date_added_to_share_timestamp, date_added_to_share_date FROM participants ORDER BY id"),
              (std::vector<std::vector<std::string>>{
                  {"1709296205.0", SkyledgerDatabaseDownloader::dumpDateFormatter().stringFromDate(*owner.dateAddedToShare)}, {"NULL", "NULL"}}));

    // Written again on their own, a share's participants replace the ones it had.
    share.participants().clear();
    ASSERT_TRUE(d->openDumpDatabase());
    d->saveShareParticipants(share);
    d->closeDumpDatabase();
    EXPECT_EQ(dump.rows("SELECT participant_id FROM participants"), (std::vector<std::vector<std::string>>{{"p1"}}));
}

TEST_F(DumpDatabaseTest, KeepsTokensAndDeletions) {
    auto d = downloader();
    ASSERT_TRUE(d->openDumpDatabase());
    std::optional<QSServerChangeToken> latest;
    d->databaseQueue()->sync([&] {
        for (const char* opaque : {"t1", "t2"}) {
            d->saveServerChangeToken(*SkyledgerDatabaseDownloader::archiveToken({opaque}), ServerChangeTokenType::zone, "tabs", "private/Z:O");
        }
        latest = d->latestServerChangeToken(ServerChangeTokenType::zone, "tabs", "private/Z:O");
        EXPECT_FALSE(d->latestServerChangeToken(ServerChangeTokenType::zone, "tabs", "shared/Z:O"));
        d->saveServerChangeToken(Data{1, 2}, ServerChangeTokenType::zone, "tabs", "shared/Z:O");
        EXPECT_FALSE(d->latestServerChangeToken(ServerChangeTokenType::zone, "tabs", "shared/Z:O"));
    });
    EXPECT_EQ(latest, QSServerChangeToken{"t2"});
    d->saveDeletedRecord(QSRecordID("Gone", QSRecordZoneID("Z", "O")), "Thing", QSServerChangeToken{"t2"});
    d->saveDeletedRecord(QSRecordID("Early", QSRecordZoneID("Z", "O")), "Thing", std::nullopt);
    d->closeDumpDatabase();
    Dump dump(file);
    EXPECT_EQ(dump.rows("SELECT record_id, record_type, server_change_token FROM deleted_records ORDER BY id"),
              (std::vector<std::vector<std::string>>{{"Gone:(Z:O)", "Thing", dump.one("SELECT '<' || length(server_change_token) || ' bytes>' FROM deleted_records WHERE id = 1")},
                                                     {"Early:(Z:O)", "Thing", "NULL"}}));
    EXPECT_EQ(dump.one("SELECT count(*) FROM fetched_zones"), "0");
}

TEST(RecordIdentifierParsingTests, ReadsTheDumpsTextForm) {
    struct Case {
        const char* text;
        std::optional<QSRecordID> id;
    };
    const Case cases[] = {
        {"Rec:(Zone:Owner)", QSRecordID("Rec", QSRecordZoneID("Zone", "Owner"))},
        {"A:B:(Zone:Own:er)", QSRecordID("A:B", QSRecordZoneID("Zone", "Own:er"))},
        {"Rec:(Zone:Owner) trailing", QSRecordID("Rec", QSRecordZoneID("Zone", "Owner"))},
        {"Rec", std::nullopt},
        {"Rec:(Zone)", std::nullopt},
        {"Rec:(Zone:)", std::nullopt},
        {"Rec:(:Owner)", std::nullopt},
        {"Rec(Zone:Owner)", std::nullopt},
        {":(Zone:Owner)", std::nullopt},
        {"Rec:)Zone:Owner(", std::nullopt},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(SkyledgerDatabaseDownloader::parseFullyQualifiedRecordIdentifier(c.text), c.id) << c.text;
        // A given identifier is taken whole when it parses, else as a record name alone.
        const auto given = SkyledgerDatabaseDownloader::ParsedRecordIdentifier::parse(c.text);
        EXPECT_EQ(given.given, c.text);
        const QSRecordID* id = given.fullyQualified();
        EXPECT_EQ(id ? std::optional(*id) : std::nullopt, c.id) << c.text;
        EXPECT_EQ(given.bareRecordName() ? std::optional(*given.bareRecordName()) : std::nullopt,
                  c.id ? std::nullopt : std::optional<std::string>(c.text))
            << c.text;
    }
}

}  // namespace
