// The touch icon cache's settings store: the table cache_settings (schema version 4) of
// KRTTouchIconCacheSettingsEntry rows, one per host, in "TouchIconCacheSettings.db".
// Thread-safety as its base.
#pragma once

#include <filesystem>
#include <memory>

#include "Panemoor/SiteMetadata/KRTSiteMetadataImageCacheSettingsSQLiteStore.h"
#include "Panemoor/SiteMetadata/KRTTouchIconCacheSettingsEntry.h"

// Fills in the base's hooks with this table's SQL and entry class. The hooks that take a base
// entry cast it down without a check, so entries of this class alone may be stored here.
class KRTTouchIconCacheSettingsSQLiteStore : public KRTSiteMetadataImageCacheSettingsSQLiteStore {
public:
    // Raising this calls for a matching branch in _statementsForMigrationToSchemaVersion, and for
    // a new column also changes to the CREATE TABLE text, the bindings and initWithSQLiteRow.
    static constexpr std::int64_t kDatabaseSchemaVersion = 4;
    // None when the file cannot be opened, checked or migrated.
    static std::shared_ptr<KRTTouchIconCacheSettingsSQLiteStore> initWithDatabaseURL(const std::filesystem::path& url,
                                                                                     std::int64_t protectionType = 0);

    // The unchecked cast relies on cacheSettingsEntryClass naming the same entry type. A null
    // result from entryWithHost stays null.
    KRTTouchIconCacheSettingsEntryPtr touchIconEntryWithHost(const std::string& host) {
        return std::static_pointer_cast<const KRTTouchIconCacheSettingsEntry>(entryWithHost(host));
    }

    // Public because make_shared needs it, but it does not open the database: initWithDatabaseURL
    // also calls openAndMigrate and should be used instead.
    KRTTouchIconCacheSettingsSQLiteStore(std::filesystem::path url, std::int64_t protectionType)
        : KRTSiteMetadataImageCacheSettingsSQLiteStore(std::move(url), protectionType) {}

protected:
    std::string storeClassName() const override { return "KRTTouchIconCacheSettingsSQLiteStore"; }
    std::int64_t databaseSchemaVersion() const override { return kDatabaseSchemaVersion; }
    // Must name the type that touchIconEntryWithHost and the statement hooks cast to.
    const KRTSiteMetadataImageCacheSettingsEntryClass* cacheSettingsEntryClass() const override {
        return &KRTSiteMetadataImageCacheSettingsEntryClassOf<KRTTouchIconCacheSettingsEntry>::shared();
    }
    KRTSQLiteStatementPtr _createNewDatabaseSQLiteStatement() override;
    KRTSQLiteStatementPtr _selectAllEntriesSQLiteStatement() override;
    KRTSQLiteStatementPtr _selectEntrySQLiteStatementWithHost(const std::string& host) override;
    KRTSQLiteStatementPtr _insertEntrySQLiteStatementWithEntry(const KRTSiteMetadataImageCacheSettingsEntry& entry) override;
    KRTSQLiteStatementPtr _updateEntrySQLiteStatementWithEntry(const KRTSiteMetadataImageCacheSettingsEntry& entry) override;
    KRTSQLiteStatementPtr _deleteEntrySQLiteStatementWithHost(const std::string& host) override;
    KRTSQLiteStatementPtr _deleteAllEntriesSQLiteStatement() override;
    std::vector<KRTSQLiteStatementPtr> _statementsForMigrationToSchemaVersion(std::int64_t version) override;
    std::string hostOfEntry(const KRTSiteMetadataImageCacheSettingsEntry& entry) const override;
};
