#include "Keystile/PasswordManagerSupport/KRTPasswordManagerWebsiteMetadataStore.h"

#include <system_error>

#include "Outside/Base/FileSystem.h"
#include "Outside/Base/UUID.h"
#include "Outside/Log/Log.h"
#include "Outside/SQLite/KRTSQLiteDatabase.h"
#include "Outside/SQLite/KRTSQLiteExecute.h"
#include "Outside/SQLite/KRTSQLiteRow.h"
#include "Outside/SQLite/KRTSQLiteRowEnumerator.h"
#include "Outside/SQLite/KRTSQLiteStatement.h"

#include <sqlite3.h>

namespace {

const outside::log::Handle& storeLog() {
    static const outside::log::Handle log("com.zantic.Keystile", "WebsiteMetadata");
    return log;
}

constexpr std::string_view kCreateTable =
    "CREATE TABLE IF NOT EXISTS website_metadata (domain TEXT PRIMARY KEY NOT NULL, website_name TEXT, date_last_refreshed REAL)";

KRTPasswordManagerWebsiteMetadataStore::EntryPtr entryFromRow(const KRTSQLiteRow& row) {
    std::optional<outside::Date> date;
    if (!row.isNullAtIndex(2)) date = outside::Date{row.doubleAtIndex(2)};
    return std::make_shared<const KRTPasswordManagerWebsiteMetadataEntry>(row.stringAtIndex(1), date);
}

}  // namespace

void KRTPasswordManagerWebsiteMetadataEntry::updateWebsiteName(std::optional<std::string> name) {
    websiteName_ = std::move(name);
    dateLastRefreshed_ = outside::dispatch::wallNow();
}

std::shared_ptr<KRTPasswordManagerWebsiteMetadataStore> KRTPasswordManagerWebsiteMetadataEntry::store(bool forTesting) {
    if (!forTesting) return std::make_shared<KRTPasswordManagerWebsiteMetadataStore>();
    return std::make_shared<KRTPasswordManagerWebsiteMetadataStore>(std::filesystem::temp_directory_path() /
                                                                    ("WebsiteMetadata-" + outside::UUID::random().uuidString()));
}

std::filesystem::path KRTPasswordManagerWebsiteMetadataStore::defaultDirectory() {
    return outside::xdg::dataHome() / "lumora" / "PasswordManager";
}

KRTPasswordManagerWebsiteMetadataStore::KRTPasswordManagerWebsiteMetadataStore(std::filesystem::path directory)
    : directory_(directory.empty() ? defaultDirectory() : std::move(directory)),
      queue_(outside::dispatch::Queue::makeSerial("com.zantic.Keystile.KRTPasswordManagerWebsiteMetadataStore",
                                                  outside::dispatch::QoS::Utility)) {}

KRTPasswordManagerWebsiteMetadataStore::~KRTPasswordManagerWebsiteMetadataStore() = default;

std::shared_ptr<KRTSQLiteDatabase> KRTPasswordManagerWebsiteMetadataStore::database() {
    if (database_) return database_;
    if (auto made = outside::createDirectories(directory_); !made) {
        storeLog().error("Could not make the website metadata folder: {}", {outside::log::Pub(made.error().debugDescription())});
        return nullptr;
    }
    const auto url = directory_ / "WebsiteMetadata.db";
    auto opened = KRTSQLiteDatabase::open(url);
    if (!opened) {
        storeLog().error("Could not open the website metadata store: {}", {outside::log::Pub(opened.error().debugDescription())});
        return nullptr;
    }
    std::error_code ignored;
    std::filesystem::permissions(url, std::filesystem::perms::owner_read | std::filesystem::perms::owner_write,
                                 std::filesystem::perm_options::replace, ignored);
    if (_KRTSQLiteDatabaseExecuteAndReturnError(*opened, nullptr, kCreateTable) != SQLITE_DONE) return nullptr;
    database_ = *opened;
    return database_;
}

void KRTPasswordManagerWebsiteMetadataStore::allMetadataWithCompletionHandler(std::function<void(std::map<std::string, EntryPtr>)> completion) {
    queue_->async([this, self = shared_from_this(), completion = std::move(completion)] {
        std::map<std::string, EntryPtr> entries;
        if (auto db = database()) {
            auto rows = KRTSQLiteDatabaseFetch(db, "SELECT domain, website_name, date_last_refreshed FROM website_metadata");
            while (auto row = rows.nextObject()) {
                if (auto domain = row->stringAtIndex(0)) entries.emplace(*domain, entryFromRow(*row));
            }
            if (rows.statement()) rows.statement()->invalidate();
        }
        completion(std::move(entries));
    });
}

void KRTPasswordManagerWebsiteMetadataStore::metadataForDomain(std::string domain, std::function<void(EntryPtr)> completion) {
    queue_->async([this, self = shared_from_this(), domain = std::move(domain), completion = std::move(completion)] {
        EntryPtr entry;
        if (auto db = database()) {
            auto rows = KRTSQLiteDatabaseFetch(db, "SELECT domain, website_name, date_last_refreshed FROM website_metadata WHERE domain = ?",
                                               {outside::Value(domain)});
            if (auto row = rows.nextObject()) entry = entryFromRow(*row);
            if (rows.statement()) rows.statement()->invalidate();
        }
        completion(entry ? entry : std::make_shared<const KRTPasswordManagerWebsiteMetadataEntry>());
    });
}

void KRTPasswordManagerWebsiteMetadataStore::saveMetadataEntry(KRTPasswordManagerWebsiteMetadataEntry entry, std::string domain,
                                                               std::function<void(bool)> completion) {
    queue_->async([this, self = shared_from_this(), entry = std::move(entry), domain = std::move(domain), completion = std::move(completion)] {
        bool saved = false;
        if (auto db = database()) {
            const auto& date = entry.websiteNameDateLastRefreshed();
            saved = _KRTSQLiteDatabaseExecuteAndReturnError(
                        db, nullptr,
                        "INSERT OR REPLACE INTO website_metadata (domain, website_name, date_last_refreshed) VALUES (?, ?, ?)",
                        {outside::Value(domain), entry.websiteName() ? outside::Value(*entry.websiteName()) : outside::Value(),
                         date ? outside::Value(date->secondsSinceReferenceDate) : outside::Value()}) == SQLITE_DONE;
        }
        if (completion) completion(saved);
    });
}

void KRTPasswordManagerWebsiteMetadataStore::debug_deleteAllPersistedDataWithCompletionHandler(std::function<void(bool)> completion) {
    queue_->async([this, self = shared_from_this(), completion = std::move(completion)] {
        bool deleted = false;
        if (auto db = database()) deleted = _KRTSQLiteDatabaseExecuteAndReturnError(db, nullptr, "DELETE FROM website_metadata") == SQLITE_DONE;
        if (completion) completion(deleted);
    });
}
