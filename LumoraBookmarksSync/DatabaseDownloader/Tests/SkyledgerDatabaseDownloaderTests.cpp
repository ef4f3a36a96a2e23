#include <gtest/gtest.h>

#include <algorithm>
#include <sstream>

#include "LumoraBookmarksSync/DatabaseDownloader/SkyledgerDatabaseDownloader.h"
#include "Outside/Marrowin/SyncAgent/KRTLumoraBookmarksSyncAgentProtocol.h"
#include "Outside/Nimbra/Client/NimbraTransport.h"
#include "Outside/Nimbra/QSError.h"
#include "Outside/Nimbra/Tests/NimbraTestSupport.h"
#include "Outside/SQLite/KRTSQLiteExecute.h"
#include "Outside/SQLite/KRTSQLiteStatement.h"

namespace nt = outside::nimbra::testing;

namespace {

// A downloader over a record server in this process, account "alice", into a dump file.
class DownloaderTest : public ::testing::Test {
protected:
    void SetUp() override {
        ASSERT_TRUE(fixture.ok());
        // The downloader's containers are the browser's, over the process's transport.
        outside::nimbra::setProcessTransport(outside::nimbra::makeInProcessTransport(fixture.server, fixture.tokens.at("alice/phone")));
    }
    void TearDown() override { outside::nimbra::setProcessTransport(nullptr); }

    std::shared_ptr<QSContainer> container(const std::string& identifier) {
        QSContainerOptions options;
        options.assetCacheDirectory = fixture.home / "cache" / identifier;
        return QSContainer::make(identifier, outside::nimbra::makeInProcessTransport(fixture.server, fixture.tokens.at("alice/phone")), options);
    }
    std::shared_ptr<SkyledgerDatabaseDownloader> downloader() {
        return SkyledgerDatabaseDownloader::initWithDatabase(KRTSQLiteDatabase::databaseWithURL(dump, outside::dispatch::Queue::makeSerial("dump")), false);
    }
    // Runs `work` and answers the lines it printed.
    std::vector<std::string> lines(const std::function<void()>& work) {
        ::testing::internal::CaptureStdout();
        work();
        std::vector<std::string> out;
        std::istringstream text(::testing::internal::GetCapturedStdout());
        for (std::string line; std::getline(text, line);) out.push_back(line);
        return out;
    }
    std::int64_t count(const std::string& sql) {
        auto db = KRTSQLiteDatabase::open(dump);
        EXPECT_TRUE(db.ok());
        auto rows = KRTSQLiteDatabaseFetch(*db, sql);
        auto row = rows.nextObject();
        const std::int64_t n = row ? row->int64AtIndex(0) : -1;
        rows.statement()->invalidate();
        return n;
    }

    nt::InProcessFixture fixture;
    std::filesystem::path dump = fixture.home / "dump.db";
};

bool has(const std::vector<std::string>& lines, const std::string& line) { return std::find(lines.begin(), lines.end(), line) != lines.end(); }

TEST_F(DownloaderTest, ListsItsTables) {
    EXPECT_EQ(SkyledgerDatabaseDownloader::allServiceNames(),
              (std::vector<std::string>{"bookmarks", "tabGroups", "cloudTabs", "cloudTabsLegacy", "settings", "extensions", "vimbleExtensions", "history",
                                        "historyLegacy"}));
    EXPECT_EQ(SkyledgerDatabaseDownloader::allContainerNames().size(), 5u);
    const auto printed = lines([] { SkyledgerDatabaseDownloader::printAllServices(); });
    EXPECT_TRUE(has(printed, "    cloudTabs  zone: CloudTabs  container: tabs"));
    EXPECT_TRUE(has(printed, "    tabGroups  zone: TabGroups, TabGroup-*  container: tabs (+ shared)"));
    auto d = downloader();
    EXPECT_FALSE(d->containerForName("CloudBookmarks"));
    ASSERT_TRUE(d->containerForName("cloudBookmarks"));
    EXPECT_EQ(SkyledgerDatabaseDownloader::containerDisplayName(*d->containerForName("cloudBookmarks")), "bookmarks");
}

TEST_F(DownloaderTest, RefusesUnknownNamesWithoutTouchingTheDump) {
    auto d = downloader();
    EXPECT_EQ(lines([&] { d->fetchContainerNamed("nosuch"); }), std::vector<std::string>{"Unknown container named nosuch"});
    bool done = true;
    EXPECT_EQ(lines([&] { done = d->fetchServiceNamed("nosuch"); }), std::vector<std::string>{"Unknown service: nosuch"});
    EXPECT_FALSE(done);
    EXPECT_EQ(lines([&] { done = d->fetchRecordsForServiceNamed("nosuch", {}); }), std::vector<std::string>{"Unknown service: nosuch"});
    EXPECT_EQ(lines([&] { done = d->fetchRecordsForServiceNamed("bookmarks", {}); }),
              std::vector<std::string>{"No record identifiers specified."});
    EXPECT_FALSE(done);
    EXPECT_FALSE(std::filesystem::exists(dump));
}

TEST_F(DownloaderTest, DownloadsTheZonesOfAServiceAndThenOnlyWhatChanged) {
    auto tabs = container(KRTCloudTabMorwenContainerIdentifier);
    auto db = tabs->privateCloudDatabase();
    for (const char* zone : {"TabGroups", "TabGroup-A", "Other", "Another"}) ASSERT_FALSE(nt::createZone(*db, zone));
    QSRecord group("TabGroup", QSRecordID("G1", QSRecordZoneID("TabGroup-A")));
    group.values()["LastSelectedTab"] = QSRecordValue("tab-1");
    QSRecord gone("TabGroupTab", QSRecordID("T1", QSRecordZoneID("TabGroup-A")));
    ASSERT_FALSE(nt::save(*db, {group, gone}).error);

    auto d = downloader();
    bool done = false;
    auto first = lines([&] { done = d->fetchServiceNamed("TABGROUPS"); });
    EXPECT_TRUE(done);
    EXPECT_TRUE(has(first, "Fetching service \"tabGroups\" from container \"tabs\"..."));
    // Zones are taken in the order the server lists them (the order they were made).
    auto ignored = [&](const char* zone) {
        return std::find(first.begin(), first.end(), std::string("Ignoring zone ") + zone + ":__defaultOwner__ in tabs private database.");
    };
    EXPECT_NE(ignored("Other"), first.end());
    EXPECT_NE(ignored("Another"), first.end());
    EXPECT_LT(ignored("Other"), ignored("Another"));
    EXPECT_TRUE(has(first, "Fetching 3 matching zone(s) in tabs private database."));
    EXPECT_TRUE(has(first, "Zone TabGroup-A:__defaultOwner__  2 modified, 0 deleted"));
    EXPECT_TRUE(has(first, "No matching zones found in tabs shared database."));
    EXPECT_EQ(count("SELECT count(*) FROM records"), 2);
    EXPECT_EQ(count("SELECT count(*) FROM records WHERE LastSelectedTab = 'tab-1'"), 1);

    ASSERT_FALSE(nt::save(*db, {}, {gone.recordID()}).error);
    auto second = lines([&] { d->fetchServiceNamed("tabGroups"); });
    EXPECT_TRUE(has(second, "Zone TabGroup-A:__defaultOwner__  0 modified, 1 deleted")) << ::testing::PrintToString(second);
    EXPECT_EQ(count("SELECT count(*) FROM deleted_records WHERE record_id = 'T1:(TabGroup-A:__defaultOwner__)' AND server_change_token IS NOT NULL"), 1);
    // The deleted record keeps its row.
    EXPECT_EQ(count("SELECT count(*) FROM records"), 2);
    auto third = lines([&] { d->fetchServiceNamed("tabGroups"); });
    EXPECT_TRUE(has(third, "Zone TabGroup-A:__defaultOwner__  0 modified, 0 deleted"));
}

TEST_F(DownloaderTest, FetchesRecordsByIdentifier) {
    auto tabs = container(KRTCloudTabMorwenContainerIdentifier);
    auto db = tabs->privateCloudDatabase();
    for (const char* zone : {"TabGroups", "TabGroup-A", "TabGroup-B"}) ASSERT_FALSE(nt::createZone(*db, zone));
    QSRecord inB("TabGroup", QSRecordID("G", QSRecordZoneID("TabGroup-B")));
    QSRecord exact("TabGroup", QSRecordID("H", QSRecordZoneID("TabGroup-A")));
    ASSERT_FALSE(nt::save(*db, {inB, exact}).error);

    auto d = downloader();
    bool done = false;
    const std::vector<std::string> asked{"G", "H:(TabGroup-A:__defaultOwner__)", "missing", "missing", "X:(TabGroup-A:someoneElse)"};
    auto printed = lines([&] { done = d->fetchRecordsForServiceNamed("tabGroups", asked); });
    EXPECT_TRUE(done);
    EXPECT_TRUE(has(printed, "Fetching 5 record(s) for service \"tabGroups\" from container \"tabs\"..."));
    const std::vector<std::string> missing(printed.end() - 3, printed.end());
    EXPECT_EQ(missing, (std::vector<std::string>{"No record found for identifier: missing", "No record found for identifier: missing",
                                                 "No record found for identifier: X:(TabGroup-A:someoneElse)"}))
        << ::testing::PrintToString(printed);
    EXPECT_EQ(count("SELECT count(*) FROM records"), 2);
}

TEST_F(DownloaderTest, DownloadsAWholeContainer) {
    auto settings = container(KRTCloudSettingContainerIdentifier);
    auto db = settings->privateCloudDatabase();
    ASSERT_FALSE(nt::createZone(*db, "CloudSettings"));
    QSRecord setting("Setting", QSRecordID("S", QSRecordZoneID("CloudSettings")));
    setting.values()["recordName"] = QSRecordValue("HomePage");
    ASSERT_FALSE(nt::save(*db, {setting}).error);
    auto d = downloader();
    auto printed = lines([&] { d->fetchContainerNamed("cloudSettings"); });
    EXPECT_TRUE(has(printed, "Fetching all zones from private database..."));
    EXPECT_TRUE(has(printed, "No zones found in shared database."));
    EXPECT_TRUE(has(printed, "Zone CloudSettings:__defaultOwner__  1 modified, 0 deleted")) << ::testing::PrintToString(printed);
    EXPECT_EQ(count("SELECT count(*) FROM records WHERE record_type = 'Setting' AND length(recordName) = 64"), 1);
}

// A zone listing that ends in a partial failure ends that database's work with the error (both
// databases' listings fail here, in whichever order they run).
TEST_F(DownloaderTest, AZoneListingThatFailsInPartEndsThatDatabasesWork) {
    auto settings = container(KRTCloudSettingContainerIdentifier);
    ASSERT_FALSE(nt::createZone(*settings->privateCloudDatabase(), "CloudSettings"));
    fixture.server->injectFault({"zones/fetch", static_cast<std::int64_t>(QSErrorCode::PartialFailure), std::nullopt, 2});
    auto d = downloader();
    auto printed = lines([&] { d->fetchContainerNamed("cloudSettings"); });
    EXPECT_EQ(std::count_if(printed.begin(), printed.end(), [](const std::string& line) { return line.starts_with("Error fetching zones: "); }), 2)
        << ::testing::PrintToString(printed);
    EXPECT_FALSE(has(printed, "Zone CloudSettings:__defaultOwner__  0 modified, 0 deleted")) << ::testing::PrintToString(printed);
    EXPECT_EQ(fixture.server->pendingFaultCount(), 0);
}

// A new account has no metadata zone yet: its download reports no failure. The zone's key is
// stored as its length and the account's user record identifier as its text; each download
// appends the token it ended with, also when nothing was new.
TEST_F(DownloaderTest, ANewAccountDownloadsCleanlyWithItsSecretsRedactedAndEachDownloadKeepsItsToken) {
    auto settings = container(KRTCloudSettingContainerIdentifier);
    auto db = settings->privateCloudDatabase();
    ASSERT_FALSE(nt::createZone(*db, "CloudSettings"));
    QSRecord info("EncryptionInfo", QSRecordID("EncryptionInfo", QSRecordZoneID("CloudSettings")));
    info.encryptedValues()["Key"] = QSRecordValue(outside::Data(32, 0xab));
    ASSERT_FALSE(nt::save(*db, {info}).error);
    auto d = downloader();
    for (int run = 0; run < 2; ++run) {
        auto printed = lines([&] { d->fetchContainerNamed("cloudSettings"); });
        for (const auto& line : printed) {
            EXPECT_EQ(line.find("metadata_zone"), std::string::npos) << line;
            EXPECT_EQ(line.find("Error"), std::string::npos) << line;
        }
        EXPECT_TRUE(has(printed, "Fetched " + std::string(run == 0 ? "1" : "0") + " record(s) and 0 deletion(s) from settings private database."))
            << ::testing::PrintToString(printed);
    }
    EXPECT_EQ(count("SELECT count(*) FROM records WHERE record_type = 'EncryptionInfo' AND typeof(Key) = 'integer' AND Key = 32"), 1);
    EXPECT_EQ(count("SELECT count(*) FROM records WHERE last_modifier_user_record_id = 'alice:(_defaultZone:__defaultOwner__)'"), 1);
    EXPECT_EQ(count("SELECT count(*) FROM server_change_tokens"), 2);
    EXPECT_EQ(count("SELECT count(DISTINCT token) FROM server_change_tokens"), 1);
}

}  // namespace
