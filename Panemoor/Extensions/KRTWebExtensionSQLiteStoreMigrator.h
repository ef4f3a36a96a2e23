// Moves web extensions' storage databases (local and synchronised storage, dynamic network
// request rules) once from the browser's old per-extension settings folders into the web
// engine's layout under "Wevcore/WebExtensions", then deletes the old folders.
//
// Files are copied byte for byte; no database is opened. The run happens once per user: a
// run that was cut off is not started again. Runs on the caller's thread.
#pragma once

#include <filesystem>
#include <memory>
#include <set>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace outside {
class Defaults;
}

inline constexpr std::string_view KRTDidMigrateWebExtensionSQLiteStorageToWevcoreKey = "DidMigrateWebExtensionSQLiteStorageToWevcore";
inline constexpr std::string_view KRTWebExtensionSQLiteStorageMigrationInProgressKey = "WebExtensionSQLiteStorageMigrationInProgress";

class KRTWebExtensionSQLiteStoreMigrator {
public:
    // `lumoraContainerSettingsDirectoryURL` is the browser's settings folder; the old default
    // profile's extension folders are in its "WebExtensions", named profiles in its "Profiles",
    // and the new layout goes into its "Wevcore/WebExtensions".
    KRTWebExtensionSQLiteStoreMigrator(std::shared_ptr<outside::Defaults> userDefaults,
                                       std::filesystem::path lumoraContainerSettingsDirectoryURL);

    void migrateSQLiteStorageToWevcoreIfNecessary();

    const std::filesystem::path& lumoraWebExtensionSettingsDirectoryURLForDefaultProfile() const { return lumoraDefault_; }
    const std::filesystem::path& lumoraProfilesDirectoryURL() const { return lumoraProfiles_; }
    const std::filesystem::path& wevcoreProfilesDirectoryURL() const { return wevcoreProfiles_; }
    const std::filesystem::path& wevcoreWebExtensionSettingsDirectoryURLForDefaultProfile() const { return wevcoreDefault_; }

private:
    void _adoptWevcoreStorageFromBesideTheSettingsIfNecessary();
    void _migrateAllLumoraSQLiteStoresToWevcore();
    void _initialize();
    void _migrateExtensionSQLiteStoresForDefaultProfile();
    void _migrateExtensionSQLiteStoresForNamedProfiles();
    void _migrateExtensionSQLiteStoresForNamedProfileFolderURL(const std::filesystem::path& profileFolder);
    void _migrateExtensionFolder(const std::filesystem::path& lumoraFolder, const std::filesystem::path& wevcoreFolder);
    void _deleteLegacyLumoraWebExtensionDataForDefaultProfile();
    void _deleteLegacyLumoraWebExtensionDataForNamedProfiles();
    void _removeDirectories(const std::vector<std::filesystem::path>& directories);
    bool _anyWevcoreSQLiteStoresExistInFolder(const std::filesystem::path& folder) const;
    bool _copySQLiteStoresFromLumoraExtensionFolder(const std::filesystem::path& lumoraFolder, const std::filesystem::path& wevcoreFolder);
    bool _copyLumoraSQLiteStoreAndAssociatedFiles(const std::filesystem::path& lumoraStore, const std::filesystem::path& wevcoreStore,
                                                  const std::filesystem::path& wevcoreWebExtensionFolder);

    std::shared_ptr<outside::Defaults> userDefaults_;
    std::filesystem::path lumoraContainerSettings_;
    std::vector<std::pair<std::string, std::string>> storeFileNameMappings_;
    std::filesystem::path lumoraDefault_;
    std::filesystem::path wevcoreDefault_;
    std::filesystem::path lumoraProfiles_;
    std::filesystem::path wevcoreProfiles_;
    // Old extension folders whose copy failed: kept so that their data is not lost.
    std::set<std::filesystem::path> failedFolders_;
};
