// Moving extensions' storage databases from the old per-extension folders into the engine's
// layout: which files move and under which names, existing stores winning, a failed copy
// leaving no half-filled folder (and the old data in place), the once-per-user guard, and the
// engine storage an older build kept beside the settings folder.
#include <gtest/gtest.h>

#include <fstream>

#include "Outside/Base/Defaults.h"
#include "Outside/Testing/TemporaryDirectory.h"
#include "Panemoor/Extensions/KRTWebExtensionSQLiteStoreMigrator.h"

namespace fs = std::filesystem;

namespace {

// Each test lays out old storage folders in a temporary directory, runs the migrator over them and
// then inspects the resulting files and the flags in the defaults. Old data for the default
// profile sits directly under the settings folder and other profiles under "Profiles"; both end up
// below one engine root, in a folder per profile and extension. The flags and the files on disk
// carry state from one run to the next, so tests that run the migrator repeatedly reset them on
// purpose.
struct StoreMigrationFixture : ::testing::Test {
    // Must stay the first member: the paths and the defaults below are initialised from it in
    // declaration order, and it is destroyed after them.
    outside::testing::TemporaryDirectory dir;
    fs::path settings = dir / "Container" / "Settings";
    fs::path oldDefault = settings / "WebExtensions";
    fs::path newRoot = settings / "Wevcore" / "WebExtensions";
    std::shared_ptr<outside::Defaults> defaults = *outside::Defaults::makeUnshared("com.zantic.Lumora.MigrationTest", dir / "defaults");

    static void write(const fs::path& file, const std::string& content) {
        // An output stream does not create missing folders, so the parents are made first. The
        // temporary stream closes at the end of its statement, so the content is on disk before a
        // migration starts.
        fs::create_directories(file.parent_path());
        std::ofstream(file) << content;
    }
    // A missing file reads as an empty string, so comparing with non-empty text also proves that
    // the file exists.
    static std::string read(const fs::path& file) {
        std::ifstream in(file);
        return std::string(std::istreambuf_iterator<char>(in), {});
    }
    // A missing folder and an empty one both give an empty list. Sorting is needed because
    // directory iteration has no fixed order.
    static std::vector<std::string> names(const fs::path& folder) {
        std::vector<std::string> out;
        if (fs::exists(folder))
            for (const auto& entry : fs::directory_iterator(folder)) out.push_back(entry.path().filename().string());
        std::sort(out.begin(), out.end());
        return out;
    }
    void migrate() { KRTWebExtensionSQLiteStoreMigrator(defaults, settings).migrateSQLiteStorageToWevcoreIfNecessary(); }
};

TEST_F(StoreMigrationFixture, StoresAndTheirAssociatedFilesMoveUnderTheEngineNames) {
    // The store name is translated and the suffix kept: "local.db-wal" becomes
    // "LocalStorage.db-wal". SQLite looks for its side files under the database's own name, so
    // both have to change together.
    write(oldDefault / "ext.A" / "local.db", "local");
    write(oldDefault / "ext.A" / "local.db-wal", "wal");
    write(oldDefault / "ext.A" / "dnr-dynamic-rules.db", "rules");
    write(oldDefault / "ext.A" / "unrelated.txt", "x");
    write(oldDefault / "ext.Empty" / "other.txt", "x");
    write(settings / "Profiles" / "Work" / "WebExtensions" / "ext.B" / "sync.db", "sync");
    write(settings / "Profiles" / "Work" / "WebExtensions" / "ext.B" / "sync.db-journal", "journal");
    write(settings / "Profiles" / "NoExtensions" / "Other" / "local.db", "kept");

    migrate();

    // The full listing is compared, which also shows that unrelated.txt was not carried over. It
    // goes away with the old folder.
    EXPECT_EQ(names(newRoot / "Default" / "ext.A"),
              (std::vector<std::string>{"DeclarativeNetRequestRules.db", "LocalStorage.db", "LocalStorage.db-wal"}));
    EXPECT_EQ(read(newRoot / "Default" / "ext.A" / "LocalStorage.db-wal"), "wal");
    EXPECT_EQ(read(newRoot / "Default" / "ext.A" / "LocalStorage.db"), "local");
    // No store was found in ext.Empty, so no target folder is made for it, yet its old folder is
    // removed as well.
    EXPECT_FALSE(fs::exists(newRoot / "Default" / "ext.Empty"));
    EXPECT_EQ(names(newRoot / "Work" / "ext.B"), (std::vector<std::string>{"SyncStorage.db", "SyncStorage.db-journal"}));
    EXPECT_FALSE(fs::exists(newRoot / "NoExtensions"));
    // The old extension folders are gone; a profile without "WebExtensions" is not touched.
    EXPECT_TRUE(names(oldDefault).empty());
    EXPECT_TRUE(names(settings / "Profiles" / "Work" / "WebExtensions").empty());
    EXPECT_EQ(read(settings / "Profiles" / "NoExtensions" / "Other" / "local.db"), "kept");
    EXPECT_TRUE(defaults->boolForKey(KRTDidMigrateWebExtensionSQLiteStorageToWevcoreKey));
    // A finished run sets the done flag and also clears the in-progress one, which would otherwise
    // block later runs as an interrupted migration does.
    EXPECT_FALSE(defaults->objectForKey(KRTWebExtensionSQLiteStorageMigrationInProgressKey));
}

TEST_F(StoreMigrationFixture, AnExistingEngineStoreKeepsTheWholeExtensionFromMigrating) {
    write(oldDefault / "ext.A" / "local.db", "old local");
    write(oldDefault / "ext.A" / "sync.db", "old sync");
    write(newRoot / "Default" / "ext.A" / "SyncStorage.db", "new sync");

    migrate();

    // Only the sync store exists at the target, but the old local store is not brought in beside
    // it. The decision is made per extension, so old and new data are never mixed, and the old
    // folder is still deleted.
    EXPECT_EQ(names(newRoot / "Default" / "ext.A"), (std::vector<std::string>{"SyncStorage.db"}));
    EXPECT_EQ(read(newRoot / "Default" / "ext.A" / "SyncStorage.db"), "new sync");
    EXPECT_FALSE(fs::exists(oldDefault / "ext.A"));
}

TEST_F(StoreMigrationFixture, AFailedCopyRemovesTheNewFolderAndKeepsTheOldData) {
    write(oldDefault / "ext.A" / "local.db", "local");
    write(oldDefault / "ext.A" / "local.db-shm", "shm");
    write(oldDefault / "ext.A" / "sync.db", "sync");
    // An associated file already at the target (without its store, so the folder is not
    // taken as migrated) makes that copy fail.
    write(newRoot / "Default" / "ext.A" / "LocalStorage.db-shm", "stale");
    write(oldDefault / "ext.B" / "local.db", "b");

    migrate();

    // The whole target folder goes, including the stale file that was there before the run, so no
    // partial set of stores is left to pass for a migrated extension.
    EXPECT_FALSE(fs::exists(newRoot / "Default" / "ext.A"));
    EXPECT_EQ(read(oldDefault / "ext.A" / "local.db"), "local");
    // The failure stays with ext.A; the other extension is still moved and its old folder removed.
    EXPECT_EQ(read(newRoot / "Default" / "ext.B" / "LocalStorage.db"), "b");
    EXPECT_FALSE(fs::exists(oldDefault / "ext.B"));
    // The run counts as done despite the failure, so later runs do not try ext.A again and its
    // data stays in the old place.
    EXPECT_TRUE(defaults->boolForKey(KRTDidMigrateWebExtensionSQLiteStorageToWevcoreKey));
}

TEST_F(StoreMigrationFixture, RunsOncePerUserAndNeverAfterAnInterruptedRun) {
    struct Case {
        const char* name;
        std::string_view key;
    };
    for (const Case& c : {Case{"done", KRTDidMigrateWebExtensionSQLiteStorageToWevcoreKey},
                          Case{"in progress", KRTWebExtensionSQLiteStorageMigrationInProgressKey}}) {
        SCOPED_TRACE(c.name);
        // Both keys are cleared before one is set, so each pass shows that its key alone is enough
        // to stop the migration.
        defaults->removeObject(KRTDidMigrateWebExtensionSQLiteStorageToWevcoreKey);
        defaults->removeObject(KRTWebExtensionSQLiteStorageMigrationInProgressKey);
        defaults->setBool(true, c.key);
        write(oldDefault / "ext.A" / "local.db", "local");
        migrate();
        // Checks the profile folder rather than the engine root, because the root may be created
        // even when the done flag is set.
        EXPECT_FALSE(fs::exists(newRoot / "Default"));
        EXPECT_TRUE(fs::exists(oldDefault / "ext.A" / "local.db"));
        EXPECT_TRUE(defaults->boolForKey(c.key));
    }
}

TEST_F(StoreMigrationFixture, LinksAmongTheOldFoldersAreNotFollowed) {
    write(dir / "elsewhere" / "local.db", "outside");
    fs::create_directories(oldDefault);
    fs::create_directory_symlink(dir / "elsewhere", oldDefault / "ext.Link");
    // Writing the file and removing it again leaves an existing ext.A folder with the name free,
    // as creating the link requires.
    write(oldDefault / "ext.A" / "local.db", "unused");
    fs::remove(oldDefault / "ext.A" / "local.db");
    fs::create_symlink(dir / "elsewhere" / "local.db", oldDefault / "ext.A" / "local.db");

    migrate();

    EXPECT_FALSE(fs::exists(newRoot / "Default" / "ext.Link"));
    // The folder itself is real, but its only store is a link. That does not count as a store, so
    // no target folder appears.
    EXPECT_FALSE(fs::exists(newRoot / "Default" / "ext.A"));
    EXPECT_EQ(read(dir / "elsewhere" / "local.db"), "outside");
}

// Storage kept beside the settings folder is copied in once for a settings folder that existed
// before, and left in place for the others beside it; a new settings folder starts empty.
TEST_F(StoreMigrationFixture, EngineStorageBesideTheSettingsFolderIsCopiedInOnce) {
    const fs::path oldRoot = dir / "Container" / "Wevcore" / "WebExtensions";
    write(oldRoot / "Default" / "ext.A" / "LocalStorage.db", "a");
    write(oldRoot / "Work" / "ext.B" / "SyncStorage.db", "b");
    write(dir / "elsewhere" / "LocalStorage.db", "outside");
    fs::create_directory_symlink(dir / "elsewhere", oldRoot / "Default" / "ext.Link");
    struct Case {
        const char* name;
        bool existedBefore;
    };
    for (const Case& c : {Case{"new", false}, Case{"existed before", true}}) {
        SCOPED_TRACE(c.name);
        // Both passes start without an engine folder. The done flag then stands for a settings
        // folder that existed before: with it the storage is copied in, without it the new root
        // stays empty.
        fs::remove_all(settings / "Wevcore");
        defaults->removeObject(KRTDidMigrateWebExtensionSQLiteStorageToWevcoreKey);
        if (c.existedBefore) defaults->setBool(true, KRTDidMigrateWebExtensionSQLiteStorageToWevcoreKey);

        migrate();

        EXPECT_TRUE(fs::is_directory(newRoot));
        EXPECT_EQ(fs::exists(newRoot / "Default" / "ext.A" / "LocalStorage.db"), c.existedBefore);
        EXPECT_EQ(fs::exists(newRoot / "Work" / "ext.B" / "SyncStorage.db"), c.existedBefore);
        EXPECT_FALSE(fs::exists(newRoot / "Default" / "ext.Link"));
        // The source is copied, not moved, so it must still be readable after both passes.
        EXPECT_EQ(read(oldRoot / "Default" / "ext.A" / "LocalStorage.db"), "a");
    }
    // Deleted data does not come back from the old place.
    fs::remove_all(newRoot / "Default");
    // Only the profile folder was deleted; the engine root and the done flag remain from the last
    // pass. Another run must not take the missing data as a reason to copy again.
    migrate();
    EXPECT_FALSE(fs::exists(newRoot / "Default"));
    EXPECT_EQ(read(dir / "elsewhere" / "LocalStorage.db"), "outside");
}

}  // namespace
