// The tab group sync debugger: events made from the coordinator's reports, nested where they
// belong, the last 20 kept in a private file a new debugger starts from.
#include <gtest/gtest.h>

#include <sys/stat.h>

#include <fstream>

#include "LumoraBookmarksSync/BookmarkSync/Tests/BookmarkSyncTestSupport.h"
#include "LumoraBookmarksSync/TabGroups/CloudTabGroupSyncCoordinator.h"
#include "LumoraBookmarksSync/TabGroups/CloudTabGroupSyncDebugger.h"
#include "Outside/Nimbra/Client/NimbraTransport.h"
#include "Outside/Base/Coding.h"
#include "Outside/Base/FileSystem.h"
#include "Outside/Testing/TemporaryDirectory.h"

namespace tab_group_sync_debugger_tests {

using outside::Value;

// Drives a tab group sync debugger by calling its coordinator callbacks by hand and reads back the
// tree of events it builds. A begin callback opens an event, batches and fetched records attach to
// what is open, and the matching finish closes it, so the order of the calls decides the tree. The
// debuggers work on the fixture's home folder, which lets a later one in the same test read what
// an earlier one wrote. A coordinator is passed only where a record's own fields are to be read;
// elsewhere the callbacks get null.
const QSRecordZoneID kZone("TabGroups", "__defaultOwner__");
const QSRecordZoneID kSharedZone("TabGroup-abc", "someone");

// The title goes in through the tab group configuration, not straight into the record, so that it
// is stored in the form the configuration later reads back. For "g1" the record gets the title
// "Trip g1" and the change tag "tag-g1".
QSRecord tabGroupRecord(const std::string& name, const QSRecordZoneID& zone = kZone) {
    QSRecord record("TabGroup", QSRecordID(name, zone));
    CloudBookmarkItemConfiguration::tabGroupConfiguration()->setLocalValue(Value("Trip " + name), "Title", record);
    record.setRecordChangeTag(std::string("tag-") + name);
    return record;
}

// Takes one level only: child events need a call of their own on childEvents().
std::vector<std::string> titles(const std::vector<std::shared_ptr<CloudTabGroupSyncEvent>>& events) {
    std::vector<std::string> out;
    for (const auto& event : events) out.push_back(event->title());
    return out;
}

class CloudTabGroupSyncDebuggerTest : public bookmark_sync_testing::RecordServerTest {
protected:
    // The second argument turns the file on. With false a debugger still collects events in memory
    // but writes nothing, as the last test checks.
    CloudTabGroupSyncDebugger make() { return CloudTabGroupSyncDebugger(home.path(), true); }
    // Records are described as this coordinator reads them.
    std::shared_ptr<CloudTabGroupSyncCoordinator> coordinator() {
        // Built on first use and then kept, so a test that never asks for it provisions no device.
        if (coordinator_) return coordinator_;
        auto configuration = QNCollectionConfiguration::lumoraTabCollectionConfiguration();
        // Keeps the collection in the test's own folder instead of the configuration's usual
        // place.
        configuration.setDatabasePathOverride(home / "TabCollection.db");
        auto container = QSContainer::make("com.zantic.Lumora.Bookmarks",
                                           outside::nimbra::makeInProcessTransport(server, *server->provisionDevice("alice", "debugger")), {});
        auto store = CloudBookmarkStore::make(CloudBookmarkStoreType::CloudBookmarkStoreTypeTabGroups, container);
        coordinator_ = CloudTabGroupSyncCoordinator::make(store, configuration, std::make_shared<bookmark_sync_testing::SyncTestAccounts>());
        return coordinator_;
    }

private:
    std::shared_ptr<CloudTabGroupSyncCoordinator> coordinator_;
};

TEST_F(CloudTabGroupSyncDebuggerTest, BatchesAndFetchedRecordsNestUnderTheOpenEvents) {
    auto debugger = make();
    EXPECT_TRUE(debugger.events().empty()) << "no file yet";

    // Nothing is open: the finish, the batch and the fetched record leave nothing behind.
    debugger.syncCoordinatorDidFinishSyncUp(nullptr);
    debugger.syncCoordinatorDidSendRecordBatch(nullptr, {tabGroupRecord("lost")}, {});
    debugger.syncCoordinatorDidFetchRecord(nullptr, tabGroupRecord("lost"), "", false);
    debugger.syncCoordinatorDidFinishSyncDown(nullptr);
    EXPECT_TRUE(debugger.events().empty());

    // A batch sent while a deletion run is open belongs to that run.
    debugger.syncCoordinatorDidBeginDeletingAuxiliaryRecords(nullptr);
    // The coordinator is needed here for the "Title" entry checked below; with null the saved
    // record would be described without its own fields.
    debugger.syncCoordinatorDidSendRecordBatch(coordinator().get(), {tabGroupRecord("g1")}, {QSRecordID("gone", kZone)});
    debugger.syncCoordinatorDidFinishDeletingAuxiliaryRecords(nullptr);
    ASSERT_EQ(titles(debugger.events()), std::vector<std::string>{"Auxiliary Record Deletion"});
    const auto& deletion = *debugger.events()[0];
    EXPECT_EQ(deletion.symbolName(), "bolt.horizontal.nimbra");
    EXPECT_TRUE(deletion.beginDate() && deletion.endDate());
    ASSERT_EQ(titles(deletion.childEvents()), std::vector<std::string>{"Send Batch"});
    const auto batch = deletion.childEvents()[0]->childEvents();
    // Saved records come before deleted ones, in the order of the callback's two lists.
    ASSERT_EQ(titles(batch), (std::vector<std::string>{"Save Record", "Delete Record"}));
    EXPECT_EQ(batch[0]->symbolName(), "square.on.square");
    EXPECT_EQ(batch[0]->subtitle(), QSRecordID("g1", kZone).description());
    const auto& metadata = batch[0]->metadata();
    EXPECT_EQ(*metadata.at("Change Tag").asString(), "tag-g1");
    EXPECT_EQ(*metadata.at("Record Type").asString(), "TabGroup");
    EXPECT_EQ(*metadata.at("Title").asString(), "Trip g1") << "read as the configuration reads it";
    // A deletion brings only a record ID, so that is what its metadata can show.
    EXPECT_EQ(*batch[1]->metadata().at("Record ID").asString(), QSRecordID("gone", kZone).description());
    EXPECT_EQ(batch[1]->symbolName(), "trash.circle");

    // Sync down: one zone fetch per configured zone; a record of another zone is not recorded.
    std::map<QSRecordZoneID, QSFetchRecordZoneChangesConfiguration> zones{{kZone, {QSServerChangeToken{"t-7"}}}, {kSharedZone, {}}};
    // kSharedZone has a configuration without a change token, which shows up below as the text
    // "nil" and not as a missing entry.
    debugger.syncCoordinatorDidBeginSyncDown(nullptr, zones);
    debugger.syncCoordinatorDidFetchRecord(coordinator().get(), tabGroupRecord("g2", kSharedZone), "uuid", true);
    debugger.syncCoordinatorDidFetchRecord(nullptr, tabGroupRecord("elsewhere", QSRecordZoneID("Other", "__defaultOwner__")), "", false);
    debugger.syncCoordinatorDidFinishSyncDown(nullptr);
    // The deletion run from before and this sync down; the finished run was kept as a separate
    // event.
    ASSERT_EQ(debugger.events().size(), 2u);
    const auto fetches = debugger.events()[1]->childEvents();
    ASSERT_EQ(titles(fetches), (std::vector<std::string>{"Fetch Zone Changes", "Fetch Zone Changes"}));
    std::map<std::string, std::shared_ptr<CloudTabGroupSyncEvent>> bySubtitle;
    // Both fetches have the same title, so they are told apart by their subtitle, the zone's
    // description. The map also makes the checks independent of the order of the fetches.
    for (const auto& fetch : fetches) bySubtitle[fetch->subtitle().value_or("")] = fetch;
    EXPECT_EQ(*bySubtitle.at(kZone.description())->metadata().at("Last Server Change Token").asString(), "t-7");
    EXPECT_EQ(*bySubtitle.at(kSharedZone.description())->metadata().at("Last Server Change Token").asString(), "nil");
    EXPECT_TRUE(bySubtitle.at(kZone.description())->childEvents().empty());
    ASSERT_EQ(titles(bySubtitle.at(kSharedZone.description())->childEvents()), std::vector<std::string>{"Fetched Record"});

    EXPECT_EQ(CloudTabGroupSyncDebugger::symbolNameForRecordType("TabGroupTabParticipantPresence"), "person.crop.circle");
    EXPECT_EQ(CloudTabGroupSyncDebugger::symbolNameForRecordType("Setting"), "record.circle");
    // Three entries is also what a known record gives without a coordinator, as the last check of
    // this test shows.
    EXPECT_EQ(debugger.dictionaryRepresentationForRecord(QSRecord("Mystery", QSRecordID("m", kZone)), coordinator().get()).size(), 3u)
        << "no configuration reads an unknown record's fields";
    const auto fetched = bySubtitle.at(kSharedZone.description())->childEvents()[0]->metadata();
    EXPECT_EQ(*fetched.at("Title").asString(), "Trip g2") << "read as the coordinator reads it";
    // A field whose stored value the configuration cannot read back is left out; without a
    // coordinator nothing is read.
    auto unreadable = tabGroupRecord("g3");
    // Overwrites what tabGroupRecord stored: a plain insert would keep a value already present
    // under "Title". An integer is not what the configuration wrote there.
    unreadable.encryptedValues().insert_or_assign("Title", QSRecordValue(std::int64_t{42}));
    EXPECT_FALSE(CloudTabGroupSyncDebugger::dictionaryRepresentationForRecord(unreadable, coordinator().get()).contains("Title"));
    EXPECT_EQ(CloudTabGroupSyncDebugger::dictionaryRepresentationForRecord(tabGroupRecord("g4"), nullptr).size(), 3u);
}

// The file keeps the newest 20, is private, and a new debugger starts from it: dates are gone,
// the subtitle that held them stays.
TEST_F(CloudTabGroupSyncDebuggerTest, TheLastTwentyEventsSurviveInAPrivateFile) {
    {
        auto debugger = make();
        // One event more than the file keeps, so "Event 1" falls out and the list runs from "Event
        // 2" to "Event 21".
        for (int i = 1; i <= 21; ++i) {
            auto event = CloudTabGroupSyncDebugger::createSyncUpEvent();
            event->setTitle("Event " + std::to_string(i));
            // Reads the begin date without a check, so createSyncUpEvent has to set one. With both
            // dates present the event can show its time span in the subtitle.
            event->setEndDate(event->beginDate()->addingSeconds(2));
            debugger.appendEvent(event);
        }
        // A null event is ignored: it neither counts nor pushes out an older one.
        debugger.appendEvent(nullptr);
        ASSERT_EQ(debugger.events().size(), 20u);
    }
    struct stat info {};
    // This debugger only tells the path of the file; being disabled, it cannot change the file it
    // is asked about.
    ASSERT_EQ(::stat(CloudTabGroupSyncDebugger(home.path(), false).fileURL().c_str(), &info), 0);
    EXPECT_EQ(info.st_mode & 0777, 0600u);

    // The first debugger is gone by now, so whatever this one holds came from the file.
    auto reread = make();
    ASSERT_EQ(reread.events().size(), 20u);
    EXPECT_EQ(reread.events().front()->title(), "Event 2");
    EXPECT_EQ(reread.events().back()->title(), "Event 21");
    EXPECT_FALSE(reread.events().back()->beginDate());
    const auto subtitle = reread.events().back()->subtitle().value_or("");
    // The " - " stands between the begin and end dates, so finding it shows that the text was made
    // from them before they were dropped.
    EXPECT_NE(subtitle.find(" - "), std::string::npos) << subtitle;
    // The kept subtitle is also what would be written next, so saving a reread event again does
    // not lose the time span.
    EXPECT_EQ(reread.events().back()->dictionaryRepresentation().at("Subtitle"), Value(subtitle));
}

TEST_F(CloudTabGroupSyncDebuggerTest, AFileThatIsNoPropertyListOrADisabledDebuggerLeavesNothing) {
    {
        // The unnamed stream is closed at the end of this statement, so the text is on disk before
        // a debugger looks for it.
        std::ofstream(home / CloudTabGroupSyncDebugger::kFileName) << "not a property list";
    }
    EXPECT_TRUE(make().events().empty());

    // Without this the unreadable file would still be there and the check for a missing file would
    // fail.
    std::filesystem::remove(home / CloudTabGroupSyncDebugger::kFileName);
    CloudTabGroupSyncDebugger disabled(home.path(), false);
    disabled.appendEvent(CloudTabGroupSyncDebugger::createSyncDownEvent());
    EXPECT_EQ(disabled.events().size(), 1u);
    EXPECT_FALSE(std::filesystem::exists(disabled.fileURL()));
}

}  // namespace tab_group_sync_debugger_tests
