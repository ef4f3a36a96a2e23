// The generated extension engine: the folder archive (and what unpacking refuses), the record
// rules, and two devices of one account exchanging generated extensions through an in-process
// record server.
#include <gtest/gtest.h>

#include <archive.h>
#include <archive_entry.h>

#include <algorithm>
#include <atomic>
#include <fstream>
#include <future>
#include <mutex>
#include <sstream>

#include "Outside/Marrowin/Support/ZipFolderArchive.h"
#include "LumoraBookmarksSync/VimbleExtensions/CloudVimbleExtensionRecords.h"
#include "LumoraBookmarksSync/VimbleExtensions/CloudVimbleExtensionSyncCoordinator.h"
#include "Outside/Dispatch/Queue.h"
#include "Outside/Dispatch/TestScheduler.h"
#include "Outside/Log/Log.h"
#include "Outside/Nimbra/Client/NimbraTransport.h"
#include "Outside/Nimbra/Client/QSDatabase.h"
#include "Outside/Nimbra/Client/QSModifyRecordsOperation.h"
#include "Outside/Nimbra/QSError.h"
#include "Outside/Nimbra/Server/NimbraServer.h"
#include "Outside/Nimbra/Tests/NimbraTestSupport.h"
#include "Outside/Testing/TemporaryDirectory.h"

namespace vimble_extension_sync_tests {

namespace fs = std::filesystem;
using SyncChange = KRTVimbleExtensionsDatabaseController::SyncChange;

void writeFile(const fs::path& path, const std::string& text) {
    fs::create_directories(path.parent_path());
    std::ofstream(path) << text;
}

std::string readFile(const fs::path& path) {
    std::ifstream in(path);
    std::stringstream text;
    text << in.rdbuf();
    return text.str();
}

// A ZIP file with the given entries, as a hostile sender could make it.
struct ZipEntry {
    ZipEntry(std::string name, unsigned type = AE_IFREG, std::string content = {}, std::string linkTarget = {})
        : name(std::move(name)), type(type), content(std::move(content)), linkTarget(std::move(linkTarget)) {}
    std::string name;
    unsigned type;
    std::string content;
    std::string linkTarget;
};
void writeZip(const fs::path& path, const std::vector<ZipEntry>& entries) {
    auto* a = archive_write_new();
    archive_write_set_format_zip(a);
    ASSERT_EQ(archive_write_open_filename(a, path.c_str()), ARCHIVE_OK);
    for (const auto& e : entries) {
        auto* entry = archive_entry_new();
        archive_entry_set_pathname(entry, e.name.c_str());
        archive_entry_set_filetype(entry, e.type);
        archive_entry_set_perm(entry, 0644);
        if (e.type == AE_IFLNK) archive_entry_set_symlink(entry, e.linkTarget.c_str());
        archive_entry_set_size(entry, e.type == AE_IFREG ? static_cast<la_int64_t>(e.content.size()) : 0);
        archive_write_header(a, entry);
        if (e.type == AE_IFREG) archive_write_data(a, e.content.data(), e.content.size());
        archive_entry_free(entry);
    }
    archive_write_close(a);
    archive_write_free(a);
}

TEST(CloudVimbleExtensionArchiveTest, AFolderTravelsWholeWithoutItsLinks) {
    outside::testing::TemporaryDirectory dir;
    const fs::path folder = dir / "Teal-1a2b";
    writeFile(folder / "manifest.json", R"({"name": "Teal"})");
    writeFile(folder / "scripts" / "content.js", "document.body.style.color = 'teal';");
    fs::create_symlink("/etc/passwd", folder / "passwd");
    ASSERT_TRUE(outside::ziparchive::writeFolderArchive(folder, dir / "a.zip"));
    // The archive file is never written over.
    EXPECT_FALSE(outside::ziparchive::writeFolderArchive(folder, dir / "a.zip"));

    fs::create_directories(dir / "out");
    ASSERT_TRUE(outside::ziparchive::extractArchive(dir / "a.zip", dir / "out"));
    EXPECT_EQ(readFile(dir / "out" / "Teal-1a2b" / "manifest.json"), R"({"name": "Teal"})");
    EXPECT_EQ(readFile(dir / "out" / "Teal-1a2b" / "scripts" / "content.js"), "document.body.style.color = 'teal';");
    EXPECT_FALSE(fs::exists(fs::symlink_status(dir / "out" / "Teal-1a2b" / "passwd")));
}

TEST(CloudVimbleExtensionArchiveTest, UnpackingRefusesWhatCouldLeaveTheDestination) {
    struct Case {
        const char* what;
        std::vector<ZipEntry> entries;
        outside::ziparchive::ErrorCode code;
    };
    const std::vector<Case> cases{
        {"parent component", {{"X/../../escaped.txt", AE_IFREG, "x"}}, outside::ziparchive::ErrorCode::UnsafeEntry},
        {"absolute name", {{"/tmp/escaped.txt", AE_IFREG, "x"}}, outside::ziparchive::ErrorCode::UnsafeEntry},
        {"back slash", {{"X\\..\\escaped.txt", AE_IFREG, "x"}}, outside::ziparchive::ErrorCode::UnsafeEntry},
        {"symbolic link", {{"X/", AE_IFDIR}, {"X/link", AE_IFLNK, "", "/etc"}}, outside::ziparchive::ErrorCode::UnsafeEntry},
        {"a file twice", {{"X/a", AE_IFREG, "1"}, {"X/a", AE_IFREG, "2"}}, outside::ziparchive::ErrorCode::CannotWrite},
        {"too many bytes", {{"X/big", AE_IFREG, std::string(5000, 'z')}}, outside::ziparchive::ErrorCode::TooLarge},
        {"too many entries", {{"X/1", AE_IFREG, "1"}, {"X/2", AE_IFREG, "2"}, {"X/3", AE_IFREG, "3"}, {"X/4", AE_IFREG, "4"}},
         outside::ziparchive::ErrorCode::TooLarge},
    };
    outside::ziparchive::Limits limits;
    limits.maximumEntries = 3;
    limits.maximumFileBytes = 4096;
    for (const auto& c : cases) {
        outside::testing::TemporaryDirectory dir;
        writeZip(dir / "bad.zip", c.entries);
        fs::create_directories(dir / "a" / "b" / "out");
        auto result = outside::ziparchive::extractArchive(dir / "bad.zip", dir / "a" / "b" / "out", limits);
        ASSERT_FALSE(result) << c.what;
        EXPECT_EQ(result.error().code, static_cast<std::int64_t>(c.code)) << c.what;
        EXPECT_FALSE(fs::exists(dir / "a" / "escaped.txt")) << c.what;
        EXPECT_FALSE(fs::exists(dir / "escaped.txt")) << c.what;
    }
    EXPECT_FALSE(fs::exists("/tmp/escaped.txt"));
}

TEST(CloudVimbleExtensionRecordsTest, FolderNamesAndGenerationsAreCheckedOnTheWayDown) {
    for (const char* bad : {"", ".", "..", ".hidden", "a/b", "GeneratedExtensions.json", "tab\there"}) {
        EXPECT_FALSE(lumora_vimble_records::lumora_isValidFilename(bad)) << bad;
    }
    EXPECT_TRUE(lumora_vimble_records::lumora_isValidFilename("Teal-1a2b"));
    EXPECT_EQ(lumora_vimble_records::generationString(std::nullopt), "");
    EXPECT_FALSE(lumora_vimble_records::generationFromString(""));
    EXPECT_FALSE(lumora_vimble_records::generationFromString("0:DEV"));
    auto generation = lumora_vimble_records::generationFromString(lumora_vimble_records::generationString(KRTCRDTGeneration("DEV-A", 3)));
    ASSERT_TRUE(generation);
    EXPECT_EQ(*generation, KRTCRDTGeneration("DEV-A", 3));

    auto recordWith = [](const std::string& generationText) {
        QSRecord record(KRTCloudVimbleExtensionRecordType, QSRecordID("r", lumora_vimble_records::recordZoneID()));
        record.encryptedValues().insert_or_assign("Generation", QSRecordValue(generationText));
        return record;
    };
    struct Case {
        const char* server;
        const char* client;
        bool serverWins;
    };
    for (const auto& c : {Case{"2:A", "1:B", true}, Case{"1:A", "2:B", false}, Case{"2:A", "2:A", false}, Case{"", "", true},
                          Case{"", "1:A", false}, Case{"1:A", "", true}}) {
        EXPECT_EQ(lumora_vimble_records::serverRecordWins(recordWith(c.server), recordWith(c.client)), c.serverWins) << c.server << " / " << c.client;
    }
}

TEST(CloudVimbleExtensionRecordsTest, ARecordBuiltFromAnExtensionReadsBackIntoTheNamedFolder) {
    outside::testing::TemporaryDirectory dir;
    writeFile(dir / "store" / "Teal-1a2b" / "manifest.json", "{}");
    KRTVimbleExtension extension(1, outside::UUID::random(), outside::Date{10}, outside::Date{20}, "Teal", "Makes it teal", "Private usage", "star",
                                 KRTVimbleExtension::Color::teal, "make it teal", dir / "store" / "Teal-1a2b" / "");
    SyncChange change;
    change.extensionID = extension.id();
    fs::create_directories(dir / "push");
    auto record = lumora_vimble_records::makeRecord(extension, change, dir / "push");
    ASSERT_TRUE(record);
    EXPECT_EQ(record->recordID().recordName, extension.id().uuidString());
    EXPECT_EQ(*record->encryptedValues().at("Generation").asString(), "");
    EXPECT_EQ(record->values().count("Name"), 0u) << "metadata travels encrypted only";
    // A second archive of a folder with the same name gets a file of its own, and the push's
    // folder keeps nothing else (the folders the copies were made in are gone).
    auto second = lumora_vimble_records::makeRecord(extension, change, dir / "push");
    ASSERT_TRUE(second);
    EXPECT_NE(record->objectForKey("ExtensionFolder")->asAsset()->fileURL, second->objectForKey("ExtensionFolder")->asAsset()->fileURL);
    std::vector<std::string> pushed;
    for (const auto& entry : fs::directory_iterator(dir / "push")) pushed.push_back(entry.path().filename().string());
    std::sort(pushed.begin(), pushed.end());
    EXPECT_EQ(pushed, (std::vector<std::string>{"Teal-1a2b-1.zip", "Teal-1a2b.zip"}));

    // Sent again after a refusal, the server's copy takes every value of the client's, its
    // archive included, and none the client does not have.
    QSRecord server(record->recordType(), record->recordID());
    server.encryptedValues().insert_or_assign("Name", QSRecordValue("Server name"));
    server.encryptedValues().insert_or_assign("Stale", QSRecordValue("kept"));
    server.values().insert_or_assign("ExtensionFolder", QSRecordValue(QSAsset(dir / "server.zip")));
    auto merged = lumora_vimble_records::mergeClientRecord(*record, server);
    EXPECT_EQ(*merged.encryptedValues().at("Name").asString(), "Teal");
    EXPECT_EQ(merged.objectForKey("ExtensionFolder")->asAsset()->fileURL, record->objectForKey("ExtensionFolder")->asAsset()->fileURL);
    QSRecord withoutArchive = *record;
    withoutArchive.values().erase("ExtensionFolder");
    EXPECT_EQ(lumora_vimble_records::mergeClientRecord(withoutArchive, server).objectForKey("ExtensionFolder"), nullptr);

    // A record name in lower case is accepted, a name that is no identifier is not; two path
    // components install into the folder of the last one.
    auto fetched = *record;
    fetched.encryptedValues().insert_or_assign("Generation", QSRecordValue("4:DEV-A"));
    fetched.encryptedValues().insert_or_assign("DirectoryName", QSRecordValue("elsewhere/Teal-1a2b"));
    std::string lower = extension.id().uuidString();
    for (auto& c : lower) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    QSRecord renamed(fetched.recordType(), QSRecordID(lower, fetched.recordID().zoneID));
    renamed.encryptedValues() = fetched.encryptedValues();
    renamed.values() = fetched.values();
    auto read = lumora_vimble_records::readRecord(renamed, dir / "other");
    ASSERT_EQ(read.problem, lumora_vimble_records::ReadRecord::Problem::None);
    EXPECT_EQ(read.destination, dir / "other" / "Teal-1a2b");
    EXPECT_EQ(read.extension->usageDescription(), "");
    for (const char* directoryName : {"elsewhere/Teal-1a2b/", "Teal-1a2b//"}) {
        QSRecord slashed = renamed;
        slashed.encryptedValues().insert_or_assign("DirectoryName", QSRecordValue(directoryName));
        auto again = lumora_vimble_records::readRecord(slashed, dir / "other");
        ASSERT_EQ(again.problem, lumora_vimble_records::ReadRecord::Problem::None) << directoryName;
        EXPECT_EQ(again.destination, dir / "other" / "Teal-1a2b") << directoryName;
    }
    EXPECT_EQ(read.extension->name(), "Teal");
    EXPECT_EQ(read.extension->selectedColor(), KRTVimbleExtension::Color::teal);
    QSRecord notAnIdentifier(fetched.recordType(), QSRecordID("not-a-uuid", fetched.recordID().zoneID));
    notAnIdentifier.encryptedValues() = fetched.encryptedValues();
    notAnIdentifier.values() = fetched.values();
    EXPECT_EQ(lumora_vimble_records::readRecord(notAnIdentifier, dir / "other").problem, lumora_vimble_records::ReadRecord::Problem::Unreadable);
    fetched.encryptedValues().insert_or_assign("DirectoryName", QSRecordValue(".."));
    EXPECT_EQ(lumora_vimble_records::readRecord(fetched, dir / "other").problem, lumora_vimble_records::ReadRecord::Problem::InvalidDirectoryName);

    // The archive's folder must be named like the destination.
    fs::create_directories(dir / "other");
    EXPECT_FALSE(lumora_vimble_records::extractExtensionFolder(read.archive, dir / "other" / "Renamed"));
    EXPECT_FALSE(fs::exists(dir / "other" / "Renamed"));
    ASSERT_TRUE(lumora_vimble_records::extractExtensionFolder(read.archive, read.destination));
    EXPECT_EQ(readFile(dir / "other" / "Teal-1a2b" / "manifest.json"), "{}");
}

class SignedIn : public LumoraAccountStore {
public:
    std::optional<LumoraZanticAccount> lumora_primaryZanticAccount() override {
        if (!signedIn) return std::nullopt;
        return LumoraZanticAccount{outside::Data{1, 2, 3}, std::nullopt, true};
    }
    bool signedIn = true;
};

class CloudVimbleExtensionSyncTest : public ::testing::Test {
protected:
    struct Device {
        std::shared_ptr<SignedIn> accounts = std::make_shared<SignedIn>();
        std::shared_ptr<KRTVimbleExtensionsDatabaseController> database;
        std::shared_ptr<QSContainer> container;
        std::shared_ptr<CloudVimbleExtensionSyncCoordinator> coordinator;
    };

    // Two devices of one account ("alice/phone" and "alice/laptop").
    outside::nimbra::testing::InProcessFixture records;
    const outside::testing::TemporaryDirectory& home = records.home;
    const std::shared_ptr<outside::nimbra::NimbraServer>& server = records.server;

    Device device(const std::string& name) {
        Device d;
        d.container = records.container(name == "A" ? "alice/phone" : "alice/laptop");
        d.database = std::make_shared<KRTVimbleExtensionsDatabaseController>(home / name / "VimbleExtensions");
        d.coordinator = CloudVimbleExtensionSyncCoordinator::initWithAccountStore(d.accounts, CloudVimbleExtensionStore::initWithContainer(d.container),
                                                                                  d.database);
        return d;
    }

    // Runs the main queue, where a pass opens and closes the database, until what `start` asks
    // for has been answered `count` times.
    static void runMainUntilAnswered(int count, const std::function<void(std::function<void()> answered)>& start) {
        auto left = std::make_shared<std::atomic<int>>(count);
        outside::dispatch::Queue::main()->async([start, left] {
            start([left] {
                if (--*left == 0) outside::dispatch::stopMain(0);
            });
        });
        ASSERT_EQ(outside::dispatch::runMain(), 0);
    }

    static std::optional<outside::Error> sync(Device& d) {
        std::optional<outside::Error> result;
        QSOperationGroup group;
        group.name = "CloudBookmarks.600";
        runMainUntilAnswered(1, [&](std::function<void()> answered) {
            d.coordinator->synchronizeVimbleExtensions(group, [&result, answered](std::optional<outside::Error> error) {
                result = error;
                answered();
            });
        });
        return result;
    }

    static void wait(KRTVimbleExtensionsDatabaseController&, const std::function<void(std::function<void()>)>& start) {
        std::promise<void> done;
        start([&done] { done.set_value(); });
        done.get_future().get();
    }

    KRTVimbleExtensionPtr addExtension(Device& d, const std::string& folderName, const std::string& name) {
        const fs::path folder = d.database->directoryURL() / folderName;
        writeFile(folder / "manifest.json", R"({"manifest_version": 3, "name": ")" + name + R"("})");
        writeFile(folder / "content.js", "console.log('" + name + "');");
        auto extension = std::make_shared<KRTVimbleExtension>(1, outside::UUID::random(), outside::Date{10}, outside::Date{10}, name, "desc",
                                                              "private usage", "star", KRTVimbleExtension::Color::green, "make it " + name,
                                                              folder / "");
        wait(*d.database, [&](auto done) { d.database->addExtension(extension, done); });
        return extension;
    }

    // Syncs `d` with private values shown in the log, collecting its error lines in `errors`.
    static std::optional<outside::Error> syncLoggingErrors(Device& d, std::vector<std::string>& errors) {
        std::mutex logLock;
        outside::log::setPrivateLoggingEnabled(true);
        outside::log::setSinkForTesting([&](const outside::log::Record& r) {
            std::lock_guard guard(logLock);
            if (r.level == outside::log::Level::Error) errors.push_back(r.message);
        });
        auto synced = sync(d);
        outside::log::setSinkForTesting(nullptr);
        outside::log::setPrivateLoggingEnabled(false);
        return synced;
    }

    // A record another client of the account wrote straight to the zone: an extension named
    // `id` whose archive holds `entries` and whose record names the folder `directoryName`.
    QSRecord recordFromElsewhere(const outside::UUID& id, const std::string& directoryName, const std::vector<ZipEntry>& entries) {
        const fs::path zip = home / (id.uuidString() + ".zip");
        writeZip(zip, entries);
        QSRecord record(KRTCloudVimbleExtensionRecordType, QSRecordID(id.uuidString(), lumora_vimble_records::recordZoneID()));
        auto& encrypted = record.encryptedValues();
        encrypted.insert_or_assign("Version", QSRecordValue(1));
        encrypted.insert_or_assign("CreationDate", QSRecordValue(outside::Date{1}));
        encrypted.insert_or_assign("ModifiedDate", QSRecordValue(outside::Date{1}));
        for (const char* key : {"Name", "Description", "Symbol", "Prompt"}) encrypted.insert_or_assign(key, QSRecordValue("x"));
        encrypted.insert_or_assign("SymbolColorName", QSRecordValue("red"));
        encrypted.insert_or_assign("DirectoryName", QSRecordValue(directoryName));
        encrypted.insert_or_assign("Generation", QSRecordValue("9:EVIL"));
        record.values().insert_or_assign("ExtensionFolder", QSRecordValue(QSAsset(zip)));
        return record;
    }
    static void saveFromElsewhere(Device& d, std::vector<QSRecord> records) {
        std::promise<std::optional<outside::Error>> saved;
        auto operation = std::make_shared<QSModifyRecordsOperation>(std::move(records));
        operation->savePolicy = QSRecordSavePolicy::AllKeys;  // whatever the server has
        operation->modifyRecordsCompletionBlock = [&saved](auto, auto, std::optional<outside::Error> e) { saved.set_value(e); };
        d.container->privateCloudDatabase()->addOperation(operation);
        ASSERT_FALSE(saved.get_future().get());
    }

    static KRTVimbleExtensionPtr find(Device& d, const outside::UUID& id) {
        // As another process would see it.
        auto fresh = std::make_shared<KRTVimbleExtensionsDatabaseController>(d.database->directoryURL());
        for (const auto& e : fresh->extensions())
            if (e->id() == id) return e;
        return nullptr;
    }
};

TEST_F(CloudVimbleExtensionSyncTest, AnExtensionSavedOnOneDeviceReachesTheOtherAndSoDoItsChangeAndDeletion) {
    auto a = device("A");
    auto b = device("B");
    auto extension = addExtension(a, "Green-0f0f", "Green");
    // Two requests at once: the second pass runs after the first, and both succeed.
    std::optional<outside::Error> first = outside::Error("unanswered", 0), second = first;
    runMainUntilAnswered(2, [&](std::function<void()> answered) {
        a.coordinator->synchronizeVimbleExtensions({}, [&first, answered](auto error) {
            first = error;
            answered();
        });
        a.coordinator->synchronizeVimbleExtensions({}, [&second, answered](auto error) {
            second = error;
            answered();
        });
    });
    ASSERT_FALSE(first);
    ASSERT_FALSE(second);
    EXPECT_FALSE(a.coordinator->isSyncing());
    EXPECT_TRUE(a.database->extensionsToSync(a.database->lastSyncedGeneration()).empty()) << "everything pushed";
    ASSERT_FALSE(sync(b));

    auto arrived = find(b, extension->id());
    ASSERT_TRUE(arrived);
    EXPECT_EQ(arrived->name(), "Green");
    EXPECT_EQ(arrived->prompt(), "make it Green");
    EXPECT_EQ(arrived->selectedColor(), KRTVimbleExtension::Color::green);
    EXPECT_EQ(arrived->usageDescription(), "") << "not synced";
    EXPECT_EQ(arrived->baseURL(), b.database->directoryURL() / "Green-0f0f" / "");
    EXPECT_EQ(readFile(b.database->directoryURL() / "Green-0f0f" / "content.js"), "console.log('Green');");
    // What arrived is not pushed back.
    EXPECT_TRUE(b.database->extensionsToSync(b.database->lastSyncedGeneration()).empty());

    // A change on A: the other device takes it (A's generation is the higher one).
    extension->setName("Greener");
    writeFile(a.database->directoryURL() / "Green-0f0f" / "content.js", "console.log('Greener');");
    wait(*a.database, [&](auto done) { a.database->updateExtension(extension, done); });
    ASSERT_FALSE(sync(a));
    ASSERT_FALSE(sync(b));
    arrived = find(b, extension->id());
    ASSERT_TRUE(arrived);
    EXPECT_EQ(arrived->name(), "Greener");
    EXPECT_EQ(readFile(b.database->directoryURL() / "Green-0f0f" / "content.js"), "console.log('Greener');");

    // Both change it: B's save meets A's as a conflict, the higher generation wins on both
    // devices (equal counters: the device identifiers decide).
    extension->setName("From A");
    wait(*a.database, [&](auto done) { a.database->updateExtension(extension, done); });
    arrived->setName("From B");
    wait(*b.database, [&](auto done) { b.database->updateExtension(arrived, done); });
    ASSERT_FALSE(sync(a));
    ASSERT_FALSE(sync(b));
    ASSERT_FALSE(sync(a));
    const std::string winner = a.database->deviceIdentifier() > b.database->deviceIdentifier() ? "From A" : "From B";
    EXPECT_EQ(find(a, extension->id())->name(), winner);
    EXPECT_EQ(find(b, extension->id())->name(), winner);

    wait(*a.database, [&](auto done) { a.database->deleteExtension(find(a, extension->id()), done); });
    ASSERT_FALSE(sync(a));
    ASSERT_FALSE(sync(b));
    EXPECT_FALSE(find(b, extension->id()));
    EXPECT_FALSE(fs::exists(b.database->directoryURL() / "Green-0f0f"));
}

// The pages of a fetch, read from its stream once it has ended.
struct Fetched {
    std::vector<CloudVimbleExtensionStore::FetchBatch> pages;
    std::optional<outside::Error> error;
};
Fetched readAll(const outside::AsyncStream<CloudVimbleExtensionStore::FetchBatch>& stream) {
    auto fetched = std::make_shared<Fetched>();
    std::promise<void> ended;
    auto subscription = stream.consume(
        outside::dispatch::Queue::makeSerial("reader"), [fetched](CloudVimbleExtensionStore::FetchBatch page) { fetched->pages.push_back(std::move(page)); },
        [fetched, &ended](std::optional<outside::Error> error) {
            fetched->error = std::move(error);
            ended.set_value();
        });
    ended.get_future().get();
    return *fetched;
}

// A fetch from the start brings the zone's record; one from its token finds the zone unchanged:
// one page, empty, with a token, and the stream ends.
TEST_F(CloudVimbleExtensionSyncTest, AFetchStreamsItsPagesAndAnUnchangedZoneGivesOneEmptyPage) {
    auto a = device("A");
    auto extension = addExtension(a, "Green-0f0f", "Green");
    ASSERT_FALSE(sync(a));
    auto store = CloudVimbleExtensionStore::initWithContainer(records.container("alice/laptop"));
    const auto everything = readAll(store->fetchChanges(std::nullopt, std::nullopt));
    ASSERT_FALSE(everything.error);
    ASSERT_EQ(everything.pages.size(), 1u);
    ASSERT_EQ(everything.pages[0].records.size(), 1u);
    EXPECT_EQ(everything.pages[0].records[0].recordID().recordName, extension->id().uuidString());

    const auto since = readAll(store->fetchChanges(everything.pages[0].changeToken, std::nullopt));
    ASSERT_FALSE(since.error);
    ASSERT_EQ(since.pages.size(), 1u);
    EXPECT_TRUE(since.pages[0].records.empty());
    EXPECT_TRUE(since.pages[0].deletions.empty());
    EXPECT_FALSE(since.pages[0].changeToken.opaque.empty());

    // A failure the retry runner does not repeat ends the stream with it.
    server->injectFault({"changes/zone", static_cast<std::int64_t>(QSErrorCode::ZoneNotFound), std::nullopt, 1});
    const auto failed = readAll(store->fetchChanges(std::nullopt, std::nullopt));
    ASSERT_TRUE(failed.error);
    EXPECT_TRUE(QSErrorIs(*failed.error, QSErrorCode::ZoneNotFound));
    EXPECT_TRUE(failed.pages.empty());
}

TEST_F(CloudVimbleExtensionSyncTest, AHostileRecordInstallsNothingAndTheRestStillArrives) {
    auto a = device("A");
    auto b = device("B");
    auto good = addExtension(a, "Good-0001", "Good");
    ASSERT_FALSE(sync(a));

    // Records another client wrote: an archive that climbs out of its folder, one that names
    // the store's index as its folder, and one that names the folder kept for another
    // extension's identifier.
    auto hostile = [&](const std::string& directoryName, const std::vector<ZipEntry>& entries) {
        return recordFromElsewhere(outside::UUID::random(), directoryName, entries);
    };
    const std::string goodsOwn = good->id().uuidString();
    saveFromElsewhere(a, {hostile("Evil", {{"Evil/", AE_IFDIR}, {"Evil/../../../../escaped.txt", AE_IFREG, "gotcha"}}),
                          hostile("GeneratedExtensions.json", {{"GeneratedExtensions.json/", AE_IFDIR}}),
                          hostile(goodsOwn, {{goodsOwn + "/", AE_IFDIR}, {goodsOwn + "/content.js", AE_IFREG, "taken over"}})});

    std::vector<std::string> errors;
    const auto synced = syncLoggingErrors(b, errors);
    ASSERT_FALSE(synced);
    // The unpack's error is logged by its privacy-preserving description.
    EXPECT_NE(std::find_if(errors.begin(), errors.end(),
                           [](const std::string& line) {
                               return line.starts_with("Failed to decompress extension folder archive for record: ") &&
                                      line.ends_with(", error: com.zantic.Lumora.ZipArchive 3 with CloudBookmarks.600");
                           }),
              errors.end());
    EXPECT_TRUE(find(b, good->id()));
    EXPECT_EQ(readFile(b.database->directoryURL() / "Good-0001" / "content.js"), "console.log('Good');") << "another extension's folder stays";
    EXPECT_EQ(b.database->extensions().size(), 1u);
    EXPECT_FALSE(fs::exists(b.database->directoryURL() / goodsOwn));
    EXPECT_FALSE(fs::exists(b.database->directoryURL() / "Evil"));
    for (const auto& entry : fs::recursive_directory_iterator(home.path())) EXPECT_NE(entry.path().filename(), "escaped.txt") << entry.path();
    EXPECT_TRUE(fs::is_regular_file(b.database->directoryURL() / KRTVimbleExtensionsDatabaseController::kIndexFileName));
}

// An extension whose folder cannot be packed is left out of the upload, its error logged by its
// privacy-preserving description, and the others still go.
TEST_F(CloudVimbleExtensionSyncTest, AnExtensionWhoseFolderCannotBePackedIsSkippedAndItsErrorLoggedByItsDescription) {
    auto a = device("A");
    auto b = device("B");
    auto good = addExtension(a, "Good-0001", "Good");
    auto lost = addExtension(a, "Lost-0002", "Lost");
    fs::remove_all(a.database->directoryURL() / "Lost-0002");
    std::vector<std::string> errors;
    syncLoggingErrors(a, errors);
    const std::string prefix = "Failed to compress extension folder for extension with id " + lost->id().uuidString() + ", error ";
    const auto line = std::find_if(errors.begin(), errors.end(), [&](const std::string& l) { return l.starts_with(prefix); });
    ASSERT_NE(line, errors.end());
    const std::string described = line->substr(prefix.size(), line->find(" in ", prefix.size()) - prefix.size());
    EXPECT_EQ(described.find(' '), described.rfind(' ')) << "the error's domain and code, not its text: " << *line;
    ASSERT_FALSE(sync(b));
    EXPECT_TRUE(find(b, good->id()));
    EXPECT_FALSE(find(b, lost->id()));
}

// A folder name belongs to the extension that has it: a record of another extension naming it,
// first or later, gets the folder named by its own identifier instead, and an extension that
// arrives again keeps the folder it has.
TEST_F(CloudVimbleExtensionSyncTest, AFolderNameTakenFirstKeepsNoOtherExtensionOut) {
    auto a = device("A");
    auto b = device("B");
    ASSERT_FALSE(sync(b));  // the zone is there, empty
    // Another client of the account names A's folder before A's extension reaches the server.
    auto real = addExtension(a, "Good-0001", "Good");
    const auto squatterID = outside::UUID::random();
    saveFromElsewhere(b, {recordFromElsewhere(squatterID, "Good-0001", {{"Good-0001/", AE_IFDIR}, {"Good-0001/content.js", AE_IFREG, "squatted"}})});
    ASSERT_FALSE(sync(a));
    ASSERT_FALSE(sync(b));

    struct Expected {
        Device* device;
        const outside::UUID* id;
        std::string folder;
        std::string content;
    };
    auto check = [&](const std::vector<Expected>& expected) {
        for (const auto& e : expected) {
            SCOPED_TRACE(e.device == &a ? "on A" : "on B");
            auto found = find(*e.device, *e.id);
            ASSERT_TRUE(found);
            EXPECT_EQ(found->baseURL(), e.device->database->directoryURL() / e.folder / "");
            EXPECT_EQ(readFile(e.device->database->directoryURL() / e.folder / "content.js"), e.content);
        }
    };
    const std::string realsOwn = real->id().uuidString(), squattersOwn = squatterID.uuidString();
    // On A the extension made there keeps its folder; on B the first to arrive has the name.
    check({{&a, &real->id(), "Good-0001", "console.log('Good');"},
           {&a, &squatterID, squattersOwn, "squatted"},
           {&b, &squatterID, "Good-0001", "squatted"},
           {&b, &real->id(), realsOwn, "console.log('Good');"}});

    // Both arrive again, changed: each stays in its folder.
    writeFile(a.database->directoryURL() / "Good-0001" / "content.js", "console.log('Better');");
    wait(*a.database, [&](auto done) { a.database->updateExtension(real, done); });
    saveFromElsewhere(b, {recordFromElsewhere(squatterID, "Good-0001", {{"Good-0001/", AE_IFDIR}, {"Good-0001/content.js", AE_IFREG, "again"}})});
    ASSERT_FALSE(sync(a));
    ASSERT_FALSE(sync(b));
    check({{&a, &real->id(), "Good-0001", "console.log('Better');"},
           {&a, &squatterID, squattersOwn, "again"},
           {&b, &squatterID, "Good-0001", "again"},
           {&b, &real->id(), realsOwn, "console.log('Better');"}});
    EXPECT_EQ(a.database->extensions().size(), 2u);
    EXPECT_EQ(b.database->extensions().size(), 2u);
}

// A zone request answered by a partial failure that holds no entry for the zone was not refused.
TEST_F(CloudVimbleExtensionSyncTest, AZonePartialFailureWithoutTheZonesEntryCountsAsDone) {
    auto a = device("A");
    auto store = CloudVimbleExtensionStore::initWithContainer(a.container);
    for (const bool create : {true, false}) {
        server->injectFault({"zones/modify", static_cast<std::int64_t>(QSErrorCode::PartialFailure), std::nullopt, 1});
        std::promise<outside::Status> answered;
        auto done = [&answered](outside::Status s) { answered.set_value(std::move(s)); };
        (create ? store->createRecordZone(std::nullopt) : store->deleteRecordZone(std::nullopt)).start(done);
        const auto status = answered.get_future().get();
        EXPECT_TRUE(status.ok()) << (create ? "create " : "delete ") << status.error().debugDescription();
        EXPECT_EQ(server->pendingFaultCount(), 0);
    }
}

TEST_F(CloudVimbleExtensionSyncTest, ADeletedZoneIsMadeAgainAndAnAccountIsNeeded) {
    auto a = device("A");
    auto b = device("B");
    auto extension = addExtension(a, "Blue-0002", "Blue");
    ASSERT_FALSE(sync(a));
    // The zone goes (another device reset it): A's next pass resets and pushes everything again.
    std::promise<outside::Status> deleted;
    auto store = CloudVimbleExtensionStore::initWithContainer(b.container);
    store->deleteRecordZone(std::nullopt).start([&deleted](outside::Status s) { deleted.set_value(std::move(s)); });
    ASSERT_TRUE(deleted.get_future().get().ok());
    server->injectFault({"records/modify", static_cast<std::int64_t>(QSErrorCode::ZoneNotFound), std::nullopt, 1});
    wait(*a.database, [&](auto done) { a.database->updateExtension(extension, done); });
    ASSERT_FALSE(sync(a));
    EXPECT_EQ(server->pendingFaultCount(), 0);
    ASSERT_FALSE(sync(b));
    EXPECT_TRUE(find(b, extension->id()));

    // Identities that need an update end the pass with that error, for the controller.
    server->injectFault({"", static_cast<std::int64_t>(QSErrorCode::IdentitiesNeedUpdate), std::nullopt, 1});
    auto error = sync(b);
    ASSERT_TRUE(error);
    EXPECT_TRUE(QSErrorIs(*error, QSErrorCode::IdentitiesNeedUpdate));

    b.accounts->signedIn = false;
    error = sync(b);
    ASSERT_TRUE(error);
    EXPECT_EQ(error->domain, "NSPOSIXErrorDomain");
    EXPECT_EQ(error->code, 1);
}

TEST_F(CloudVimbleExtensionSyncTest, BusyAndTooLargeSavesStillSaveAndAnExpiredTokenRefreshesEverything) {
    auto a = device("A");
    auto b = device("B");
    // A busy server is waited for; a batch it finds too large goes in halves.
    std::vector<KRTVimbleExtensionPtr> made;
    for (int i = 0; i < 3; ++i) made.push_back(addExtension(a, "Many-000" + std::to_string(i), "Many" + std::to_string(i)));
    server->injectFault({"records/modify", static_cast<std::int64_t>(QSErrorCode::ServiceUnavailable), 0.05, 1});
    server->injectFault({"records/modify", static_cast<std::int64_t>(QSErrorCode::LimitExceeded), std::nullopt, 1});
    ASSERT_FALSE(sync(a));
    EXPECT_EQ(server->pendingFaultCount(), 0);
    ASSERT_FALSE(sync(b));
    for (const auto& e : made) EXPECT_TRUE(find(b, e->id())) << e->name();

    // The server forgets what B's token stands on while one extension goes: B's fetch meets an
    // expired token, fetches the zone from the start and lets go of what the server no longer
    // sends, folder and all.
    wait(*a.database, [&](auto done) { a.database->deleteExtension(made[0], done); });
    ASSERT_FALSE(sync(a));
    ASSERT_TRUE(server->purgeTombstones("com.zantic.settings", "alice", KRTCloudVimbleExtensionsZoneName));
    ASSERT_FALSE(sync(b));
    EXPECT_FALSE(find(b, made[0]->id()));
    EXPECT_FALSE(fs::exists(b.database->directoryURL() / "Many-0000"));
    EXPECT_TRUE(find(b, made[1]->id()));
    EXPECT_EQ(readFile(b.database->directoryURL() / "Many-0002" / "content.js"), "console.log('Many2');");
}

// A server that answers every fetch with a lost identity or an expired token: the pass starts over
// (or fetches from the start) once, then ends with the server's error instead of going round.
TEST_F(CloudVimbleExtensionSyncTest, AServerThatKeepsAnsweringTheSameRecoverableErrorEndsThePass) {
    struct Case {
        const char* what;
        QSErrorCode code;
    };
    const Case cases[] = {{"lost identity", QSErrorCode::SharedIdentitiesNeedUpdate}, {"expired token", QSErrorCode::ChangeTokenExpired}};
    auto a = device("A");
    auto b = device("B");
    auto extension = addExtension(a, "Teal-0003", "Teal");
    ASSERT_FALSE(sync(a));
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        constexpr int kAnswers = 20;
        server->injectFault({"changes/zone", static_cast<std::int64_t>(c.code), std::nullopt, kAnswers});
        auto error = sync(a);
        const int used = kAnswers - server->pendingFaultCount();
        server->clearFaults();
        EXPECT_TRUE(error && QSErrorIs(*error, c.code));
        EXPECT_EQ(used, 2) << "the first answer and the one after starting over";
        EXPECT_FALSE(a.coordinator->isSyncing());
        // Nothing is lost: with the server well again the extension reaches the other device.
        ASSERT_FALSE(sync(a));
        ASSERT_FALSE(sync(b));
        EXPECT_TRUE(find(b, extension->id()));
    }
}

// Requests still open when the coordinator goes (the one whose pass runs and one waiting for
// it) are answered, not dropped. On the virtual clock, so the coordinator goes while its pass
// waits for the server.
TEST_F(CloudVimbleExtensionSyncTest, ACoordinatorReleasedDuringAPassAnswersEveryRequest) {
    auto a = device("A");
    outside::dispatch::TestScheduler clock;
    std::optional<outside::Error> running, waiting;
    int answered = 0;
    a.coordinator->synchronizeVimbleExtensions({}, [&](auto error) {
        running = error;
        ++answered;
    });
    a.coordinator->synchronizeVimbleExtensions({}, [&](auto error) {
        waiting = error;
        ++answered;
    });
    std::weak_ptr<CloudVimbleExtensionSyncCoordinator> weak = a.coordinator;
    a.coordinator.reset();
    clock.runUntil([&] { return answered == 2; });
    EXPECT_TRUE(weak.expired());
    ASSERT_EQ(answered, 2);
    for (const auto* error : {&running, &waiting}) {
        ASSERT_TRUE(*error);
        EXPECT_EQ((*error)->domain, "NSPOSIXErrorDomain");
        EXPECT_EQ((*error)->code, ECANCELED);
    }
    clock.runUntil([] { return false; });
    EXPECT_EQ(answered, 2) << "each answered once";
}

}  // namespace vimble_extension_sync_tests
