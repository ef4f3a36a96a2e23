/*
 * Runs the store of generated extensions against real folders in a temporary directory and checks
 * both what it answers and what it leaves on disk. Local changes go onto the store's queue, so a
 * test drains the scheduler before it looks at their effect; the sync operations take effect in
 * the call. Stores opened over the same directory share nothing but its files, so a further one
 * stands for a restart or for another process. Failures are made with real files: a broken index,
 * a directory where the index belongs, folders with old times, and a forked process that is killed
 * while it holds a staging folder.
 */
#include <gtest/gtest.h>

#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <fstream>
#include <mutex>

#include "Outside/Base/Coding.h"
#include "Outside/Base/FileSystem.h"
#include "Outside/Base/NotificationCenter.h"
#include "Outside/Desktop/Extension.h"
#include "Outside/Dispatch/TestScheduler.h"
#include "Outside/Testing/TemporaryDirectory.h"
#include "Outside/Velloway/GeneratedExtensions/KRTVimbleExtensionsDatabaseController.h"
#include "Outside/WebEngine/WebExtension.h"

namespace fs = std::filesystem;
using outside::webengine::WebExtension;

namespace {

// Holds the directory and the scheduler that the helpers work on. GoogleTest builds a new fixture
// for each test, so no index or folder carries over from one test to the next.
class VimbleExtensionStoreTest : public ::testing::Test {
protected:
    // Makes an extension whose folder lies directly in the store, not in staging. The store does
    // not know it until a test adds or stages it. The manifest says "old" whatever `name` is, so a
    // test can tell the extension's own name from the one in its file.
    KRTVimbleExtensionPtr makeExtension(const std::string& folderName, const std::string& name) {
        // This also creates the store directory when no store has been opened yet. The folder is
        // new, so a store opened before the extension is added leaves it alone: it is within the
        // grace period for unlisted folders.
        fs::path folder = dir.path() / "store" / folderName;
        fs::create_directories(folder);
        // The stream is a temporary, closed at the end of the statement, so the manifest is
        // complete on disk before the extension is returned.
        std::ofstream(folder / "manifest.json")
            << R"({"manifest_version": 3, "name": "old", "version": "1.0", "content_scripts": [{"js": ["content.js"]}]})";
        return std::make_shared<KRTVimbleExtension>(1, outside::UUID::random(), outside::Date{10}, outside::Date{10}, name,
                                                    "desc", "usage", "star", KRTVimbleExtension::Color::teal, "make it teal",
                                                    folder / "");
    }
    // Whether the store kept `extension`, once its queue has run.
    bool keepIn(KRTVimbleExtensionsDatabaseController& database, const KRTVimbleExtensionPtr& extension) {
        // The outer optional tells whether the completion ran, the inner one whether it brought an
        // error.
        std::optional<std::optional<outside::Error>> answer;
        // The completion writes to a local by reference, so the queue has to be drained before
        // this function returns.
        database.addExtension(extension, [&](std::optional<outside::Error> error) { answer = std::move(error); });
        scheduler.runUntilIdle();
        // With no error this is true. If the completion never ran, value() throws, so a lost
        // answer fails the test and is not taken for a kept extension.
        return !answer.value();
    }
    // Each call constructs a new store, and constructing one sweeps the directory. Calling it is
    // therefore a step of the sweep tests, even where the result is dropped at once.
    std::shared_ptr<KRTVimbleExtensionsDatabaseController> openStore() {
        return std::make_shared<KRTVimbleExtensionsDatabaseController>(dir.path() / "store");
    }

    outside::dispatch::TestScheduler scheduler;
    outside::testing::TemporaryDirectory dir;
};

// Lookups go by folder: a platform object is matched by its bundle's folder and an engine object
// by its resource folder. Both saved and staged extensions are found that way, but just the saved
// one counts as saved and reaches the index.
TEST_F(VimbleExtensionStoreTest, SavedExtensionsSurviveAndAreFoundByTheirPlatformOrEngineObject) {
    auto store = openStore();
    auto saved = makeExtension("Teal-1a2b", "Teal");
    auto staged = makeExtension("Other-0000", "Other");
    store->addExtension(saved);
    // The store holds the staged extension weakly; the local `staged` keeps it alive for the
    // lookups below.
    store->setStagedExtension(staged);
    scheduler.runUntilIdle();

    EXPECT_EQ(store->vimbleExtension(saved->desqExtension()), saved);
    EXPECT_TRUE(store->isSavedExtension(saved->desqExtension()));
    EXPECT_EQ(store->vimbleExtension(staged->desqExtension()), staged);
    EXPECT_FALSE(store->isSavedExtension(staged->desqExtension()));
    EXPECT_EQ(store->vimbleExtension(WebExtension::make(saved->baseURL()).value()), saved) << "a loaded extension's engine object";
    // An engine extension made from a dictionary has no resource folder, and an empty path matches
    // nothing.
    EXPECT_EQ(store->vimbleExtension(WebExtension::make(outside::Value::Dictionary{})), nullptr);
    EXPECT_EQ(store->vimbleExtension(KRTVimbleExtension::platformExtension(dir.path() / "elsewhere", "generated.x", "X")), nullptr);

    auto reopened = openStore();
    // The list has one entry because staging writes no record: the second store sees what was
    // added and not what was staged.
    auto all = reopened->extensions();
    ASSERT_EQ(all.size(), 1u);
    EXPECT_EQ(all[0]->id(), saved->id());
    EXPECT_EQ(all[0]->name(), "Teal");
    EXPECT_EQ(all[0]->selectedColor(), KRTVimbleExtension::Color::teal);
    EXPECT_EQ(all[0]->prompt(), "make it teal");
    // The platform object is built anew here from the saved folder, so the match cannot rest on
    // the identity of the object.
    EXPECT_TRUE(reopened->isSavedExtension(KRTVimbleExtension::platformExtension(saved->baseURL(), saved->nsExtensionIdentifier(), "Teal")));
}

TEST_F(VimbleExtensionStoreTest, DeleteRemovesRecordAndFolderButNeverOutsideTheStore) {
    auto store = openStore();
    auto inside = makeExtension("In-0001", "In");
    fs::path outsideFolder = dir.path() / "elsewhere";
    fs::create_directories(outsideFolder);
    // The folder is a sibling of the store directory, so its record holds an absolute path.
    // Deleting the extension has to drop that record while the folder stays.
    auto outsider = std::make_shared<KRTVimbleExtension>(1, outside::UUID::random(), outside::Date{}, outside::Date{}, "Out", "",
                                                         "", "star", KRTVimbleExtension::defaultColor, "", outsideFolder / "");
    // All four changes are queued before the scheduler runs. The queue keeps their order, so each
    // deletion finds its extension already saved.
    store->addExtension(inside);
    store->addExtension(outsider);
    store->deleteExtension(inside);
    store->deleteExtension(outsider);
    scheduler.runUntilIdle();

    EXPECT_FALSE(fs::exists(inside->baseURL()));
    EXPECT_TRUE(fs::exists(outsideFolder));
    EXPECT_TRUE(openStore()->extensions().empty());
}

// The broken index has to be moved aside before the first write; otherwise adding an extension
// would replace the bytes that someone might still recover.
TEST_F(VimbleExtensionStoreTest, UnreadableIndexIsKeptAsideNotOverwritten) {
    fs::create_directories(dir.path() / "store");
    std::ofstream(dir.path() / "store" / KRTVimbleExtensionsDatabaseController::kIndexFileName) << "{not json";
    auto store = openStore();
    EXPECT_TRUE(store->extensions().empty());
    store->addExtension(makeExtension("New-0002", "New"));
    scheduler.runUntilIdle();
    std::ifstream kept(dir.path() / "store" / (std::string(KRTVimbleExtensionsDatabaseController::kIndexFileName) + ".unreadable"));
    std::string text((std::istreambuf_iterator<char>(kept)), {});
    EXPECT_EQ(text, "{not json");
    // The add wrote a new index under the usual name, and a further store reads it normally.
    EXPECT_EQ(openStore()->extensions().size(), 1u);
}

// No store is involved: the extension rewrites the manifest in its own folder. Setting a field
// changes the object and signals; the file follows when updateManifest() has run.
TEST_F(VimbleExtensionStoreTest, UpdateManifestRewritesNameAndKeepsTheRest) {
    auto extension = makeExtension("Rename-0003", "Renamed");
    int changes = 0;
    auto subscription = extension->changes().subscribeToSignal([&] { ++changes; });
    extension->setName("Renamed");  // equal: no signal
    extension->setDescription("New description");
    // Two setters ran but one signal came, because setting the name to the value it already had is
    // not a change.
    EXPECT_EQ(changes, 1);

    bool done = false;
    extension->updateManifest([&] { done = true; });
    scheduler.runUntilIdle();
    ASSERT_TRUE(done);
    auto manifest = WebExtension::make(extension->baseURL()).value()->manifest();
    // The file said "old" until now. The new name comes from the extension's field, which was
    // "Renamed" from its construction.
    EXPECT_EQ(*manifest.at("name").asString(), "Renamed");
    EXPECT_EQ(*manifest.at("description").asString(), "New description");
    // The content scripts were in the file and were not passed to the extension, so their survival
    // shows that the manifest is edited in place and not written from the extension's fields
    // alone.
    EXPECT_TRUE(manifest.at("content_scripts").isArray());
}

// Follows one index through two store objects, `browser` making local changes and `service`
// syncing them. The steps build on each other: push, delete, change of account, then a full
// refresh.
TEST_F(VimbleExtensionStoreTest, LocalChangesAreOfferedInOrderUntilPushedAndTwoProcessesKeepEachOthersChanges) {
    using SyncState = KRTVimbleExtensionsDatabaseController::SyncState;
    auto browser = openStore();
    auto first = makeExtension("First-0001", "First");
    auto second = makeExtension("Second-0002", "Second");
    browser->addExtension(first);
    browser->addExtension(second);
    scheduler.runUntilIdle();

    // The sync service's copy of the store, as another process holds it.
    auto service = openStore();
    service->open();
    // The index holds no account hash yet, which counts as another account: the sync data is reset
    // and both extensions are on offer.
    ASSERT_TRUE(service->resetSyncDataIfNeeded({1, 2, 3}));
    auto changes = service->extensionsToSync(service->lastSyncedGeneration());
    ASSERT_EQ(changes.size(), 2u);
    EXPECT_EQ(changes[0].extensionID, first->id());
    EXPECT_EQ(changes[1].extensionID, second->id());
    // The generations must differ and rise in the order of the changes, since a push records its
    // progress as a single number.
    EXPECT_LT(changes[0].syncGeneration, changes[1].syncGeneration);
    ASSERT_TRUE(changes[0].crdtGeneration);
    // The extension was added through `browser`, yet the identifier equals the one `service`
    // reports, because it is kept in the index that both read.
    EXPECT_EQ(changes[0].crdtGeneration->deviceIdentifier(), service->deviceIdentifier());
    // The last change's generation marks everything up to it as pushed. If the two stood at 1 and
    // 2, this would store 2, and a later deletion at 3 would be the one change after it.
    service->setLastSyncedGeneration(changes[1].syncGeneration);
    service->setPreviousServerChangeToken(QSServerChangeToken{"t1"});

    // The browser deletes one while the service holds its copy; the service's next write keeps
    // the deletion, and the deletion is offered as a tombstone.
    browser->deleteExtension(first);
    scheduler.runUntilIdle();
    // The service's copy still lists the deleted extension. The write has to read the index again
    // first; writing the stale copy would bring the extension back and lose its tombstone.
    service->setPreviousServerChangeToken(QSServerChangeToken{"t2"});
    service->open();
    changes = service->extensionsToSync(service->lastSyncedGeneration());
    // The remaining extension is not offered, as its generation is not above the last one pushed.
    ASSERT_EQ(changes.size(), 1u);
    EXPECT_EQ(changes[0].syncState, SyncState::deleted);
    EXPECT_EQ(changes[0].extensionID, first->id());
    EXPECT_EQ(service->extensions().size(), 1u);
    EXPECT_EQ(service->previousServerChangeToken()->opaque, "t2");

    // The same account keeps the sync state; another one starts over and is offered everything.
    ASSERT_TRUE(service->resetSyncDataIfNeeded({1, 2, 3}));
    EXPECT_TRUE(service->previousServerChangeToken());
    // The hash differs, so the server token goes and the last synced generation no longer hides
    // the remaining extension.
    ASSERT_TRUE(service->resetSyncDataIfNeeded({9}));
    EXPECT_FALSE(service->previousServerChangeToken());
    changes = service->extensionsToSync(service->lastSyncedGeneration());
    // One change and not two: the deleted extension's tombstone went with the old account's sync
    // data.
    ASSERT_EQ(changes.size(), 1u);
    EXPECT_EQ(changes[0].extensionID, second->id());

    // A full refresh: what the server sends again stays, the rest goes with its folder.
    service->markAllExistingAsProvisional();
    // The folder is filled before the record is added, the order in which the sync service works.
    // The marks were set before this extension arrived, so it carries none.
    auto fromServer = makeExtension("Third-0003", "Third");
    service->addOrUpdateExtensionFromSync(fromServer, KRTCRDTGeneration("OTHER", 4), std::nullopt);
    // Just the marked extension goes. Its removal follows the server, so it must leave no
    // tombstone; the last check of this test, that nothing waits to be pushed, covers that as
    // well.
    EXPECT_EQ(service->deleteAllProvisionalRecords(), std::vector<outside::UUID>{second->id()});
    EXPECT_FALSE(fs::exists(second->baseURL()));
    auto reopened = openStore();
    ASSERT_EQ(reopened->extensions().size(), 1u);
    EXPECT_EQ(reopened->extensions()[0]->id(), fromServer->id());
    // What came from the server is not a local change.
    EXPECT_TRUE(reopened->extensionsToSync(reopened->lastSyncedGeneration()).empty());
}

// The raw values are what selects a colour when it is read back, so each must map to its own case.
// Matching is case-sensitive: "Red" gives nothing although "red" is a colour.
TEST(VimbleExtensionColorTest, RawValuesRoundTripInSwatchOrder) {
    const auto& all = KRTVimbleExtension::allCases();
    ASSERT_EQ(all.size(), 12u);
    EXPECT_EQ(KRTVimbleExtension::rawValue(all.front()), "red");
    EXPECT_EQ(KRTVimbleExtension::rawValue(all.back()), "black");
    for (auto color : all) EXPECT_EQ(KRTVimbleExtension::colorFromRawValue(KRTVimbleExtension::rawValue(color)), color);
    EXPECT_EQ(KRTVimbleExtension::colorFromRawValue("Red"), std::nullopt);
    EXPECT_EQ(KRTVimbleExtension::localizedAccessibilityLabel(KRTVimbleExtension::Color::gray), "Gray");
}

}  // namespace

// Six queued changes give four notifications. Adding the same extension twice announces it as
// added and then as updated, and updating or deleting one that is not saved announces nothing.
TEST_F(VimbleExtensionStoreTest, EveryChangeOfTheSavedExtensionsIsAnnouncedWithTheExtensionsIdentifiers) {
    using Store = KRTVimbleExtensionsDatabaseController;
    auto store = openStore();
    // The observer runs on the thread of the change, which is the store's queue, so the list it
    // fills is guarded.
    std::mutex mutex;
    std::vector<outside::Value::Dictionary> heard;
    auto observation = outside::NotificationCenter::defaultCenter().addObserver(
        Store::vimbleExtensionsDidUpdateNotification, store.get(), nullptr, [&](const outside::Notification& notification) {
            std::lock_guard lock(mutex);
            heard.push_back(notification.details);
        });
    auto teal = makeExtension("Teal-1a2b", "Teal");
    auto unsaved = makeExtension("Other-0000", "Other");
    const outside::Value ids{outside::Value::Array{outside::Value(teal->nsExtensionIdentifier())}};

    store->addExtension(teal);
    store->addExtension(teal);
    store->updateExtension(teal);
    store->updateExtension(unsaved);
    store->deleteExtension(unsaved);
    store->deleteExtension(teal);
    scheduler.runUntilIdle();

    // Each dictionary must hold exactly one key. A key with an empty list would fail the
    // comparison, since keys without extensions are left out.
    const std::vector<outside::Value::Dictionary> expected{{{Store::addedExtensionsUserInfoKey, ids}},
                                                           {{Store::updatedExtensionsUserInfoKey, ids}},
                                                           {{Store::updatedExtensionsUserInfoKey, ids}},
                                                           {{Store::deletedExtensionsUserInfoKey, ids}}};
    std::lock_guard lock(mutex);
    EXPECT_EQ(heard, expected);
}

// Uses a real second process, because what protects a staging folder is a lock that the system
// drops when its holder dies, even when no destructor runs.
TEST_F(VimbleExtensionStoreTest, ACreationKilledMidwayLeavesNothingListedAndTheNextStartSweepsIt) {
    const fs::path store = dir.path() / "store";
    // The child sends one byte through the pipe once its folder is made and filled, so the parent
    // does not look too early.
    int ready[2];
    ASSERT_EQ(::pipe(ready), 0);
    const pid_t child = ::fork();
    ASSERT_GE(child, 0);
    if (child == 0) {
        // A creation in another process: it has written files and is killed before it ends.
        auto folder = KRTVimbleExtensionStagingFolder::make(store, "RedStar-1A2B");
        // The temporary stream is closed here, so the file is complete before the child reports.
        if (folder) std::ofstream((*folder)->path() / "content.js") << "document.body.style.color = 'red';";
        // A failure is reported too, so the parent gets an answer either way and does not wait for
        // it.
        char done = folder ? 'y' : 'n';
        (void)!::write(ready[1], &done, 1);
        // The child must neither return into the test runner nor leave this scope: `folder` stays
        // alive, and the lock with it, until the process is killed.
        for (;;) ::pause();
    }
    ::close(ready[1]);
    char done = 0;
    // The parent has closed its own write end, so if the child died early this would read 0 bytes
    // and fail instead of blocking.
    ASSERT_EQ(::read(ready[0], &done, 1), 1);
    ::close(ready[0]);
    const fs::path staged = store / KRTVimbleExtensionStagingFolder::kDirectoryName / "RedStar-1A2B";
    // A failed EXPECT does not end the test, so the child is still killed and reaped below.
    EXPECT_EQ(done, 'y');
    // While it runs, a start of the store leaves its folder alone.
    EXPECT_TRUE(openStore()->extensions().empty());
    EXPECT_TRUE(fs::exists(staged / "content.js"));

    ::kill(child, SIGKILL);
    ::waitpid(child, nullptr, 0);
    // The child has been waited for, so its descriptors are closed and its lock is gone before
    // this store starts. A staging folder gets no grace period: it goes although it was written
    // moments ago.
    EXPECT_TRUE(openStore()->extensions().empty());
    EXPECT_FALSE(fs::exists(staged));
}

// Three folders, each with one thing that decides its fate: the orphan is unlisted and old, the
// fresh one unlisted but new, and the kept one old but listed.
TEST_F(VimbleExtensionStoreTest, AStartSweepsTheOldLayoutsOrphansButNeverAnIndexedOrFreshFolder) {
    auto kept = makeExtension("Kept-0001", "Kept");
    openStore()->addExtension(kept);
    scheduler.runUntilIdle();
    const fs::path store = dir.path() / "store";
    for (const char* name : {"Orphan-0002", "Fresh-0003"}) {
        fs::create_directories(store / name);
        std::ofstream(store / name / "content.js") << "x";
    }
    // Six minutes back, one more than the grace period of five.
    const auto old = fs::file_time_type::clock::now() - KRTVimbleExtensionsDatabaseController::kOrphanGracePeriod - std::chrono::minutes(1);
    // The time is set after the file was written, as creating an entry renews the folder's own
    // time. The file inside keeps its new time, so the sweep expected below goes by the folder's.
    fs::last_write_time(store / "Orphan-0002", old);
    // With its folder as old as the orphan's, the index record is what saves this extension.
    fs::last_write_time(store / "Kept-0001", old);

    auto started = openStore();
    EXPECT_FALSE(fs::exists(store / "Orphan-0002"));
    // A folder just written (the sync service fills one before it indexes it) stays.
    EXPECT_TRUE(fs::exists(store / "Fresh-0003" / "content.js"));
    EXPECT_TRUE(fs::exists(store / "Kept-0001" / "manifest.json"));
    // The fresh folder stays on disk but is not taken for an extension; the list comes from the
    // index.
    ASSERT_EQ(started->extensions().size(), 1u);
    EXPECT_EQ(started->extensions()[0]->id(), kept->id());
}

// A start reads the index for its sweep; its first use reads the index as it is then, the
// changes another store made meanwhile included, and every form a record's folder may take
// resolves (or is refused) as it always has.
TEST_F(VimbleExtensionStoreTest, AStartsFirstUseReadsTheIndexAsItIsThenAndEveryFormOfItsFolders) {
    const fs::path store = dir.path() / "store";
    auto plain = makeExtension("Plain-0001", "Plain");
    openStore()->addExtension(plain);
    scheduler.runUntilIdle();
    const fs::path indexPath = store / KRTVimbleExtensionsDatabaseController::kIndexFileName;
    auto index = outside::readFile(indexPath, 1u << 20);
    ASSERT_TRUE(index);
    auto decoded = outside::json::decode(std::string_view(reinterpret_cast<const char*>(index->data()), index->size()));
    ASSERT_TRUE(decoded);
    // A reference into the decoded document, so the records appended below become part of what is
    // encoded again.
    auto& records = *decoded->asDictionary()->at("extensions").asArray();
    ASSERT_EQ(records.size(), 1u);
    const auto old = fs::file_time_type::clock::now() - KRTVimbleExtensionsDatabaseController::kOrphanGracePeriod - std::chrono::minutes(1);
    // Each written folder, and where it resolves (nothing: refused).
    const std::vector<std::pair<std::string, std::optional<fs::path>>> forms = {
        {"./Dot-0002", store / "Dot-0002" / ""},      {"Slash-0003/", store / "Slash-0003" / ""},
        {"sub/../Climb-0004", store / "Climb-0004" / ""}, {"nested/Inner-0005", store / "nested" / "Inner-0005" / ""},
        {"../Outside-0006", std::nullopt},           {"..", std::nullopt}};
    for (const auto& [folder, resolved] : forms) {
        // A copy of the saved record, given an identifier and a folder of its own.
        outside::Value record = records[0];
        (*record.asDictionary())["id"] = outside::Value(outside::UUID::random().uuidString());
        (*record.asDictionary())["folder"] = outside::Value(folder);
        records.push_back(std::move(record));
        // No folder is made for the two refused forms, both of which lead out of the store.
        if (resolved) fs::create_directories(*resolved);
    }
    // Made after the folders exist and older than the grace period, so just their listing protects
    // them. "nested" is not itself a record's folder, but sweeping it would take the listed folder
    // inside it.
    for (const char* folder : {"Dot-0002", "Slash-0003", "Climb-0004", "nested"}) fs::last_write_time(store / folder, old);
    auto text = outside::json::encode(*decoded, true);
    ASSERT_TRUE(text);
    std::ofstream(indexPath, std::ofstream::binary | std::ofstream::trunc) << *text;

    // Both stores sweep, and so read the index, at this point. `unchanged` is first used while the
    // index still holds the same bytes and may take that read; `started` is first used after
    // another store has changed it.
    auto started = openStore();
    auto unchanged = openStore();
    // The expected list follows the order of the records: the saved extension, then the four forms
    // that resolve, five in all. The two refused records give no extension.
    std::vector<fs::path> expected = {plain->baseURL()};
    for (const auto& [folder, resolved] : forms)
        if (resolved) expected.push_back(*resolved);
    std::vector<fs::path> folders;
    for (const auto& e : unchanged->extensions()) folders.push_back(e->baseURL());
    EXPECT_EQ(folders, expected);
    // No listed folder was swept, whatever its form in the index.
    for (const char* folder : {"Dot-0002", "Slash-0003", "Climb-0004", "nested/Inner-0005"}) EXPECT_TRUE(fs::exists(store / folder)) << folder;

    auto later = makeExtension("Later-0007", "Later");
    openStore()->addExtension(later);
    scheduler.runUntilIdle();
    // The index has changed since this store's sweep, so the earlier read must be dropped. Taking
    // it would give five extensions and miss the sixth.
    auto all = started->extensions();
    ASSERT_EQ(all.size(), expected.size() + 1);
    EXPECT_EQ(all.back()->id(), later->id());
    for (std::size_t i = 0; i < expected.size(); ++i) EXPECT_EQ(all[i]->baseURL(), expected[i]);
    EXPECT_EQ(all[0]->id(), plain->id());
    EXPECT_EQ(all[0]->name(), "Plain");
}

// Keeping is two steps, moving the folder and writing the index, and they must succeed or be
// undone together: in memory, on disk and in the extension's own path.
TEST_F(VimbleExtensionStoreTest, KeepingMovesTheStagedFolderIntoPlaceAndBackWhenTheIndexCannotBeWritten) {
    const fs::path store = dir.path() / "store";
    // Makes an extension as an agent leaves it: files in a held folder under the staging area,
    // nothing in the index.
    auto stage = [&](const std::string& name) {
        auto folder = KRTVimbleExtensionStagingFolder::make(store, name).value();
        std::ofstream(folder->path() / "content.js") << "x";
        auto extension = std::make_shared<KRTVimbleExtension>(1, outside::UUID::random(), outside::Date{10}, outside::Date{10}, name, "desc",
                                                              "usage", "star", KRTVimbleExtension::Color::teal, "p", folder->path());
        // The local pointer ends with this function; from then on the extension's reference keeps
        // the folder held.
        extension->setStagingFolder(folder);
        return extension;
    };
    auto database = openStore();
    auto keep = [&](const KRTVimbleExtensionPtr& extension) { return keepIn(*database, extension); };
    auto kept = stage("Blue-0A0A");
    ASSERT_TRUE(keep(kept));
    EXPECT_EQ(kept->baseURL(), store / "Blue-0A0A" / "") << "the staged extension itself is kept, in the folder it moved to";
    // The same object is expected, not a copy, so callers that hold the staged extension now hold
    // the saved one.
    EXPECT_EQ(database->extensions().at(0), kept);
    EXPECT_FALSE(kept->stagingFolder());
    EXPECT_TRUE(fs::exists(store / "Blue-0A0A" / "content.js"));
    EXPECT_FALSE(fs::exists(store / KRTVimbleExtensionStagingFolder::kDirectoryName / "Blue-0A0A"));
    EXPECT_EQ(openStore()->extensions().at(0)->baseURL(), store / "Blue-0A0A" / "");

    // The index cannot be replaced: the folder is not left in the store unlisted.
    auto failing = stage("Red-0B0B");
    fs::remove(store / KRTVimbleExtensionsDatabaseController::kIndexFileName);
    // A directory with something in it stands where the index belongs, so a file cannot be renamed
    // over it and the write fails.
    fs::create_directories(store / KRTVimbleExtensionsDatabaseController::kIndexFileName / "blocker");
    // Copied before the attempt, because keeping changes the extension's base URL.
    const auto failingFolder = failing->baseURL();
    EXPECT_FALSE(keep(failing));
    EXPECT_EQ(failing->baseURL(), failingFolder) << "not kept, it keeps its staging folder";
    EXPECT_TRUE(failing->stagingFolder());
    ASSERT_EQ(database->extensions().size(), 1u) << "nothing of the extension it could not keep stays listed";
    EXPECT_EQ(database->extensions()[0]->baseURL(), store / "Blue-0A0A" / "");
    EXPECT_FALSE(fs::exists(store / "Red-0B0B"));
    EXPECT_TRUE(fs::exists(store / KRTVimbleExtensionStagingFolder::kDirectoryName / "Red-0B0B" / "content.js"));
}

// Here no folder moves, so undoing concerns the saved list alone: a new extension must leave it,
// and a replaced one must come back.
TEST_F(VimbleExtensionStoreTest, KeepingAnExtensionOutsideStagingAnswersTheErrorWhenTheIndexCannotBeWritten) {
    const fs::path store = dir.path() / "store";
    auto database = openStore();
    auto keep = [&](const KRTVimbleExtensionPtr& extension) { return keepIn(*database, extension); };
    auto listed = makeExtension("Listed-0001", "Listed");
    ASSERT_TRUE(keep(listed));
    // It has the identifier and folder of the listed extension but another name, so adding it is a
    // replacement and the name tells which of the two the store holds.
    const auto renamed = std::make_shared<KRTVimbleExtension>(1, listed->id(), outside::Date{10}, outside::Date{20}, "Renamed", "desc", "usage",
                                                              "star", KRTVimbleExtension::Color::teal, "make it teal", listed->baseURL());
    struct Case {
        const char* what;
        KRTVimbleExtensionPtr extension;
    };
    const Case cases[] = {{"a new extension", makeExtension("New-0002", "New")}, {"a saved extension replaced", renamed}};
    fs::remove(store / KRTVimbleExtensionsDatabaseController::kIndexFileName);
    fs::create_directories(store / KRTVimbleExtensionsDatabaseController::kIndexFileName / "blocker");
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        int announced = 0;
        // With no object given, the observer hears the notification from any store. It is made
        // anew for each case, as is its count.
        auto watch = outside::NotificationCenter::defaultCenter().addObserver(
            std::string(KRTVimbleExtensionsDatabaseController::vimbleExtensionsDidUpdateNotification), nullptr, nullptr,
            [&](const outside::Notification&) { ++announced; });
        EXPECT_FALSE(keep(c.extension)) << "an index that was not written is not a kept extension";
        EXPECT_EQ(announced, 0);
        ASSERT_EQ(database->extensions().size(), 1u);
        // In the second case the replacement already had the same identifier, so the name shows
        // that the old object is back in the list.
        EXPECT_EQ(database->extensions()[0]->name(), "Listed");
    }
}

// A staged extension the store has not saved stands as the browser's tried (unpacked)
// extension of its folder, made when it is first asked for (staging reads nothing); one the
// store saved, or once kept, stands as the generated extension of the folder it is kept in, and
// the store's update of the keeping lists the tried object among the deleted.
TEST_F(VimbleExtensionStoreTest, AStagedExtensionIsTriedFromItsFolderUntilItIsKept) {
    const fs::path store = dir.path() / "store";
    auto database = openStore();
    // True when the object carries the generated identifier, points at the extension's present
    // folder and is marked as a generated one. Asked after keeping, it fails if the object of the
    // staging folder is still in use.
    auto isGenerated = [](const KRTVimbleExtension& extension) {
        auto object = extension.desqExtension();
        return object->identifier() == extension.nsExtensionIdentifier() && object->bundleURL() == extension.baseURL() &&
               object->record().boolAttribute(KRTVimbleExtension::kPlatformExtensionAttribute);
    };
    auto folder = KRTVimbleExtensionStagingFolder::make(store, "Green-0C0C").value();
    auto staged = std::make_shared<KRTVimbleExtension>(1, outside::UUID::random(), outside::Date{10}, outside::Date{10}, "Green", "desc", "usage",
                                                       "star", KRTVimbleExtension::Color::green, "p", folder->path());
    staged->setStagingFolder(folder);
    database->setStagedExtension(staged);
    // Its files come after it was staged: an object made then would not be the tried one.
    std::ofstream(folder->path() / "manifest.json") << R"({"manifest_version": 3, "name": "Green", "version": "1.0"})";
    const auto tried = staged->desqExtension();
    const auto unpacked = KRTVimbleExtension::unpackedPlatformExtension(folder->path());
    ASSERT_TRUE(unpacked);
    EXPECT_EQ(tried->identifier(), unpacked->identifier()) << "staging reads nothing";
    // The identifier is derived from the folder, its name included, so it cannot outlast the move
    // out of staging.
    EXPECT_TRUE(tried->identifier().starts_with("unpacked.Green-0C0C."));
    EXPECT_TRUE(tried->record().boolAttribute(KRTVimbleExtension::kUnpackedPlatformExtensionAttribute));
    EXPECT_EQ(staged->desqExtension(), tried) << "one object while it is tried";

    std::vector<outside::Value::Dictionary> updates;
    auto watch = outside::NotificationCenter::defaultCenter().addObserver(
        std::string(KRTVimbleExtensionsDatabaseController::vimbleExtensionsDidUpdateNotification), database.get(), nullptr,
        [&](const outside::Notification& n) { updates.push_back(n.details); });
    ASSERT_TRUE(keepIn(*database, staged));
    EXPECT_TRUE(isGenerated(*staged)) << "kept, it is the generated extension of the store's folder";
    EXPECT_EQ(staged->baseURL(), store / "Green-0C0C" / "");
    EXPECT_TRUE(database->isSavedExtension(staged->desqExtension()));
    using Value = outside::Value;
    // The add and the removal of the tried object come in one notification, so an observer does
    // not see a state between them.
    ASSERT_EQ(updates.size(), 1u);
    EXPECT_EQ(updates[0], (Value::Dictionary{{KRTVimbleExtensionsDatabaseController::addedExtensionsUserInfoKey, Value(Value::Array{Value(staged->nsExtensionIdentifier())})},
                                             {KRTVimbleExtensionsDatabaseController::deletedExtensionsUserInfoKey, Value(Value::Array{Value(tried->identifier())})}}))
        << "the tried object of the staging folder, which is gone, goes as the kept one comes";

    // Opened again for customizing, a saved extension stays the store's, and saving it again
    // deletes nothing.
    database->setStagedExtension(staged);
    // The store already has this extension saved, so staging it does not turn it into a tried one.
    EXPECT_TRUE(isGenerated(*staged));
    ASSERT_TRUE(keepIn(*database, staged));
    ASSERT_EQ(updates.size(), 2u);
    // There is no deleted key this time: the extension did not stand as another object before it
    // was saved again.
    EXPECT_EQ(updates[1], (Value::Dictionary{{KRTVimbleExtensionsDatabaseController::updatedExtensionsUserInfoKey, Value(Value::Array{Value(staged->nsExtensionIdentifier())})}}));
    // A tried extension whose folder holds no web extension stands as the generated one.
    auto unsaved = makeExtension("Loose-0D0D", "Loose");
    // Without a manifest the folder cannot be loaded as an unpacked extension, which leaves the
    // generated object to fall back on.
    fs::remove(unsaved->baseURL() / "manifest.json");
    database->setStagedExtension(unsaved);
    EXPECT_TRUE(isGenerated(*unsaved));
}
