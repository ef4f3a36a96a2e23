/*
 * Carries extension stores over in a fixed order: adopt engine storage from its former place,
 * check two flags in the user defaults, copy every old extension folder, and only then delete the
 * old ones. The name mappings and folder paths that the copy and delete steps read are filled in
 * at the start of a run. A failed copy does not stop the run: the folder is noted in
 * failedFolders_, which the delete step consults. Failures are logged and not reported to the
 * caller, and the run is marked as done either way.
 */
#include "Panemoor/Extensions/KRTWebExtensionSQLiteStoreMigrator.h"

#include <algorithm>
#include <system_error>

#include "Outside/Base/Defaults.h"
#include "Outside/Base/FileSystem.h"
#include "Outside/Log/Log.h"

namespace fs = std::filesystem;

namespace {

const outside::log::Handle& storeMigratorLog() {
    static const outside::log::Handle handle("com.zantic.Marrowin", "Extensions");
    return handle;
}

// SQLite finds a database's companion files by name, so they must be renamed along with it:
// "local.db-wal" becomes "LocalStorage.db-wal".
constexpr std::string_view kStoreMigratorSuffixes[] = {"", "-journal", "-lock", "-shm", "-wal"};

// The immediate subfolders of `folder`, in name order; links are not followed, so a link
// planted among the extension folders is neither copied from nor deleted through.
std::vector<fs::path> storeMigratorTopLevelDirectories(const fs::path& folder) {
    std::vector<fs::path> out;
    // Errors land in ec instead of being thrown. A missing or unreadable folder gives an empty
    // list, and a failure midway ends the walk with what was found so far.
    std::error_code ec;
    for (fs::directory_iterator it(folder, ec), end; !ec && it != end; it.increment(ec))
        if (it->symlink_status(ec).type() == fs::file_type::directory) out.push_back(it->path());
    std::sort(out.begin(), out.end());
    return out;
}

// The link itself is examined, so a dangling link counts as existing. A path whose status can't be
// read counts as missing.
bool storeMigratorExists(const fs::path& path) {
    std::error_code ec;
    return fs::symlink_status(path, ec).type() != fs::file_type::not_found && !ec;
}

}  // namespace

KRTWebExtensionSQLiteStoreMigrator::KRTWebExtensionSQLiteStoreMigrator(std::shared_ptr<outside::Defaults> userDefaults,
                                                                       fs::path lumoraContainerSettingsDirectoryURL)
    : userDefaults_(std::move(userDefaults)), lumoraContainerSettings_(std::move(lumoraContainerSettingsDirectoryURL)) {}

void KRTWebExtensionSQLiteStoreMigrator::migrateSQLiteStorageToWevcoreIfNecessary() {
    // Goes before the flag checks because it also serves settings folders that were migrated long
    // ago. It must also precede the setting of the in-progress flag below, since it takes either
    // flag as proof that the settings folder is not new.
    _adoptWevcoreStorageFromBesideTheSettingsIfNecessary();
    if (userDefaults_->boolForKey(KRTDidMigrateWebExtensionSQLiteStorageToWevcoreKey)) {
        storeMigratorLog().notice(
            "Web Extension Storage Migration: Skipping web extension storage migration because it's already been done");
        return;
    }
    if (userDefaults_->boolForKey(KRTWebExtensionSQLiteStorageMigrationInProgressKey)) {
        storeMigratorLog().notice("Web Extension Storage Migration: Skipping web extension storage migration because it's in progress");
        return;
    }
    // Set before any file is touched, so a run that dies halfway leaves its mark.
    userDefaults_->setBool(true, KRTWebExtensionSQLiteStorageMigrationInProgressKey);
    _migrateAllLumoraSQLiteStoresToWevcore();
    // Done is set before in-progress is removed, so there is no moment at which both are unset and
    // another start would run the migration again.
    userDefaults_->setBool(true, KRTDidMigrateWebExtensionSQLiteStorageToWevcoreKey);
    userDefaults_->removeObject(KRTWebExtensionSQLiteStorageMigrationInProgressKey);
}

// Both copy passes finish before the first deletion, because the deletions depend on the complete
// set of failed folders.
void KRTWebExtensionSQLiteStoreMigrator::_migrateAllLumoraSQLiteStoresToWevcore() {
    _initialize();
    _migrateExtensionSQLiteStoresForDefaultProfile();
    _migrateExtensionSQLiteStoresForNamedProfiles();
    _deleteLegacyLumoraWebExtensionDataForDefaultProfile();
    _deleteLegacyLumoraWebExtensionDataForNamedProfiles();
}

// Until a run gets here the folder paths are empty, and so are the results of the public getters;
// a skipped migration never fills them. Only the stores listed here are carried over. Whatever
// else an old extension folder holds goes when that folder is deleted.
void KRTWebExtensionSQLiteStoreMigrator::_initialize() {
    storeFileNameMappings_ = {
        {"local.db", "LocalStorage.db"},
        {"sync.db", "SyncStorage.db"},
        {"dnr-dynamic-rules.db", "DeclarativeNetRequestRules.db"},
    };
    // For settings folder S and extension E, S/WebExtensions/E/local.db becomes
    // S/Wevcore/WebExtensions/Default/E/LocalStorage.db. For a named profile P,
    // S/Profiles/P/WebExtensions/E/local.db becomes S/Wevcore/WebExtensions/P/E/LocalStorage.db.
    lumoraDefault_ = lumoraContainerSettings_ / "WebExtensions";
    lumoraProfiles_ = lumoraContainerSettings_ / "Profiles";
    wevcoreProfiles_ = lumoraContainerSettings_ / "Wevcore" / "WebExtensions";
    wevcoreDefault_ = wevcoreProfiles_ / "Default";
    failedFolders_.clear();
}

// The engine's storage once lay beside the settings folder, where every settings folder with the
// same parent found the same one, so that one profile's deletions took another's data. It now lies
// inside the settings folder. Which profile wrote what in the old shared folder cannot be told, so
// a settings folder that existed before (it has been through the migration) gets its own copy of
// it, once, and the old folder is left for the other settings folders beside it. The new folder,
// made even when there is nothing to copy, marks the copy as done: extension data deleted later
// never comes back from the old place, and a settings folder made later starts empty.
void KRTWebExtensionSQLiteStoreMigrator::_adoptWevcoreStorageFromBesideTheSettingsIfNecessary() {
    const auto wevcore = lumoraContainerSettings_ / "Wevcore";
    // The outer folder is tested, which is also the one that a failed copy removes, so the two
    // must stay the same for the retry to work.
    if (storeMigratorExists(wevcore)) return;
    const auto newRoot = wevcore / "WebExtensions";
    // For settings folder U/S the old root is U/Wevcore/WebExtensions and the new one
    // U/S/Wevcore/WebExtensions.
    const auto oldRoot = lumoraContainerSettings_.parent_path() / "Wevcore" / "WebExtensions";
    const bool existedBefore = userDefaults_->boolForKey(KRTDidMigrateWebExtensionSQLiteStorageToWevcoreKey) ||
                               userDefaults_->boolForKey(KRTWebExtensionSQLiteStorageMigrationInProgressKey);
    if (existedBefore && storeMigratorExists(oldRoot)) {
        storeMigratorLog().notice("Web Extension Storage Migration: Copying web extension storage from '{}' into the settings folder",
                                  {outside::log::Priv(oldRoot.string())});
        // Links are skipped, never followed: a link would bring in whatever it points at.
        std::error_code ec;
        // fs::copy creates the target folder but not its missing parents, so the parent is made
        // first. Its failure is turned into an error code to share the cleanup below.
        if (!outside::createDirectories(wevcore)) ec = std::make_error_code(std::errc::io_error);
        if (!ec) fs::copy(oldRoot, newRoot, fs::copy_options::recursive | fs::copy_options::skip_symlinks, ec);
        if (ec) {
            // Nothing half-copied stays: the next start tries again, and the old data is untouched.
            storeMigratorLog().error("Failed to copy web extension storage: {}", {outside::log::Pub(ec.message())});
            std::error_code removeError;
            fs::remove_all(wevcore, removeError);
            // Going on would create the new folder and so mark the copy as done. One of the two
            // flags is set on this path, so the caller stops right after this too and nothing
            // recreates the folder.
            return;
        }
    }
    if (!outside::createDirectories(newRoot))
        storeMigratorLog().error("Couldn't create folder for web extension storage: '{}'", {outside::log::Priv(newRoot.string())});
}

void KRTWebExtensionSQLiteStoreMigrator::_migrateExtensionSQLiteStoresForDefaultProfile() {
    storeMigratorLog().notice("Web Extension Storage Migration: Migrating web extension store files for default profile");
    for (const auto& extension : storeMigratorTopLevelDirectories(lumoraDefault_))
        _migrateExtensionFolder(extension, wevcoreDefault_ / extension.filename());
}

void KRTWebExtensionSQLiteStoreMigrator::_migrateExtensionSQLiteStoresForNamedProfiles() {
    storeMigratorLog().notice("Web Extension Storage Migration: Migrating web extension store files for all profiles");
    for (const auto& profile : storeMigratorTopLevelDirectories(lumoraProfiles_)) _migrateExtensionSQLiteStoresForNamedProfileFolderURL(profile);
}

// The profile's folder name is kept as its name in the new layout. A profile without a
// "WebExtensions" folder gives an empty list and is passed over.
void KRTWebExtensionSQLiteStoreMigrator::_migrateExtensionSQLiteStoresForNamedProfileFolderURL(const fs::path& profileFolder) {
    storeMigratorLog().notice("Web Extension Storage Migration: Migrating web extension store files for profile {}",
                              {outside::log::Pub(profileFolder.filename().string())});
    for (const auto& extension : storeMigratorTopLevelDirectories(profileFolder / "WebExtensions"))
        _migrateExtensionFolder(extension, wevcoreProfiles_ / profileFolder.filename() / extension.filename());
}

// Only a failed copy is recorded. An extension that is skipped here, or that has no stores to
// copy, loses its old folder in the delete step just like one that was copied.
void KRTWebExtensionSQLiteStoreMigrator::_migrateExtensionFolder(const fs::path& lumoraFolder, const fs::path& wevcoreFolder) {
    // Stores the engine already has win: such an extension is left as it is.
    if (_anyWevcoreSQLiteStoresExistInFolder(wevcoreFolder)) return;
    if (!_copySQLiteStoresFromLumoraExtensionFolder(lumoraFolder, wevcoreFolder)) failedFolders_.insert(lumoraFolder);
}

bool KRTWebExtensionSQLiteStoreMigrator::_anyWevcoreSQLiteStoresExistInFolder(const fs::path& folder) const {
    if (!storeMigratorExists(folder)) return false;
    for (const auto& [oldName, newName] : storeFileNameMappings_) {
        const auto store = folder / newName;
        if (!storeMigratorExists(store)) continue;
        storeMigratorLog().debug(
            "Web Extension Storage Migration: Not migrating web extension store file because file already exists at '{}'",
            {outside::log::Priv(store.string())});
        return true;
    }
    return false;
}

// All or nothing for one extension. If local.db was copied and sync.db then fails, the new folder
// is removed together with the fresh LocalStorage.db, and the false result makes the caller keep
// the old folder. Missing stores are no failure, so a folder with none of them returns true.
bool KRTWebExtensionSQLiteStoreMigrator::_copySQLiteStoresFromLumoraExtensionFolder(const fs::path& lumoraFolder,
                                                                                    const fs::path& wevcoreFolder) {
    for (const auto& [oldName, newName] : storeFileNameMappings_) {
        const auto lumoraStore = lumoraFolder / oldName;
        if (!storeMigratorExists(lumoraStore)) {
            storeMigratorLog().debug("Not migrating web extension store file from '{}' because file doesn't exist",
                                     {outside::log::Priv(lumoraStore.string())});
            continue;
        }
        if (!_copyLumoraSQLiteStoreAndAssociatedFiles(lumoraStore, wevcoreFolder / newName, wevcoreFolder)) {
            storeMigratorLog().error("Failed to migrate '{}', deleting destination Wevcore extension folder",
                                     {outside::log::Priv(lumoraStore.string())});
            std::error_code ec;
            // The whole folder can go because the caller has checked that none of the listed
            // stores was in it before the copy began.
            fs::remove_all(wevcoreFolder, ec);
            return false;
        }
    }
    return true;
}

bool KRTWebExtensionSQLiteStoreMigrator::_copyLumoraSQLiteStoreAndAssociatedFiles(const fs::path& lumoraStore, const fs::path& wevcoreStore,
                                                                                  const fs::path& wevcoreWebExtensionFolder) {
    // The new folder is made just before the first copy, so an extension without stores leaves no
    // empty folder behind.
    bool folderReady = false;
    for (std::string_view suffix : kStoreMigratorSuffixes) {
        const fs::path from = lumoraStore.string() + std::string(suffix);
        const fs::path to = wevcoreStore.string() + std::string(suffix);
        // Companion files are optional. The store itself was found by the caller; should it have
        // vanished since, it is not skipped here but fails the file type check below.
        if (!suffix.empty() && !storeMigratorExists(from)) continue;
        storeMigratorLog().notice("Web Extension Storage Migration: Migrating web extension store file from '{}' to '{}'",
                                  {outside::log::Priv(from.string()), outside::log::Priv(to.string())});
        if (!folderReady) {
            if (!outside::createDirectories(wevcoreWebExtensionFolder)) {
                storeMigratorLog().error("Couldn't create folder for migration: '{}'", {outside::log::Priv(wevcoreWebExtensionFolder.string())});
                return false;
            }
            folderReady = true;
        }
        // Only a plain file is copied: a link would bring in whatever it points at.
        std::error_code ec;
        // With copy_options::none a file already at the destination is an error and is not
        // overwritten.
        if (fs::symlink_status(from, ec).type() != fs::file_type::regular)
            ec = std::make_error_code(std::errc::invalid_argument);
        else
            fs::copy_file(from, to, fs::copy_options::none, ec);
        // A companion file that can't be copied fails the whole store, since a database without
        // its "-wal" file may lack its latest committed changes.
        if (ec) {
            storeMigratorLog().error("Failed to migrate web extension store file: {}", {outside::log::Pub(ec.message())});
            return false;
        }
    }
    return true;
}

// Only the extension subfolders go. The "WebExtensions" folder itself and any loose files or links
// in it stay.
void KRTWebExtensionSQLiteStoreMigrator::_deleteLegacyLumoraWebExtensionDataForDefaultProfile() {
    storeMigratorLog().notice("Web Extension Storage Migration: Deleting legacy web extension data for default profile");
    _removeDirectories(storeMigratorTopLevelDirectories(lumoraDefault_));
}

void KRTWebExtensionSQLiteStoreMigrator::_deleteLegacyLumoraWebExtensionDataForNamedProfiles() {
    storeMigratorLog().notice("Web Extension Storage Migration: Deleting legacy web extension data for all profiles");
    for (const auto& profile : storeMigratorTopLevelDirectories(lumoraProfiles_))
        _removeDirectories(storeMigratorTopLevelDirectories(profile / "WebExtensions"));
}

// The lookup in failedFolders_ compares paths, so it works only while the copy and delete steps
// list the same base folders through the same helper.
void KRTWebExtensionSQLiteStoreMigrator::_removeDirectories(const std::vector<fs::path>& directories) {
    for (const auto& directory : directories) {
        // An extension whose copy failed keeps its old folder: its data exists nowhere else.
        if (failedFolders_.contains(directory)) continue;
        std::error_code ec;
        // A folder that can't be removed is logged and the next one is still tried. The run is
        // marked as done afterwards, so no later start deletes what was left.
        fs::remove_all(directory, ec);
        if (ec)
            storeMigratorLog().error("Failed to delete legacy Lumora web extension data at '{}': {}",
                                     {outside::log::Priv(directory.string()), outside::log::Pub(ec.message())});
        else
            storeMigratorLog().notice("Web Extension Storage Migration: Deleting legacy web extension data at: '{}'",
                                      {outside::log::Priv(directory.string())});
    }
}
