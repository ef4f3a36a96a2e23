#include "Outside/Velloway/History/KRTHistory.h"

#include <fcntl.h>
#include <unistd.h>

#include <algorithm>
#include <map>
#include <mutex>
#include <unordered_map>

#include "Outside/Base/FileSystem.h"
#include "Outside/Base/HighLevelDomain.h"
#include "Outside/Log/Log.h"
#include "Outside/SQLite/KRTSQLiteDatabase.h"
#include "Outside/SQLite/KRTSQLiteExecute.h"
#include "Outside/SQLite/KRTSQLiteStatement.h"

namespace {

constexpr int kSQLiteDone = 101;
constexpr std::int32_t kSchemaVersion = 1;

const outside::log::Handle& historyLog() {
    static const outside::log::Handle log{"com.zantic.Velloway", "History"};
    return log;
}

const char* const kSchema[] = {
    "CREATE TABLE history_items (id INTEGER PRIMARY KEY, url TEXT NOT NULL UNIQUE, title TEXT NOT NULL DEFAULT '')",
    "CREATE TABLE history_visits (id INTEGER PRIMARY KEY, "
    "history_item INTEGER NOT NULL REFERENCES history_items(id) ON DELETE CASCADE, visit_time REAL NOT NULL, "
    "was_failure INTEGER NOT NULL DEFAULT 0, was_http_non_get INTEGER NOT NULL DEFAULT 0, "
    "redirect_destination TEXT, from_this_device INTEGER NOT NULL DEFAULT 1)",
    "CREATE INDEX history_visits_by_item ON history_visits (history_item)",
    "CREATE INDEX history_visits_by_time ON history_visits (visit_time)",
    "CREATE TABLE history_tags (id INTEGER PRIMARY KEY, identifier TEXT NOT NULL UNIQUE, title TEXT NOT NULL, "
    "level INTEGER NOT NULL)",
    "CREATE TABLE history_items_to_tags (history_item INTEGER NOT NULL REFERENCES history_items(id) ON DELETE CASCADE, "
    "tag_id INTEGER NOT NULL REFERENCES history_tags(id) ON DELETE CASCADE, timestamp REAL NOT NULL, "
    "PRIMARY KEY (history_item, tag_id))",
};

outside::Error historyError(KRTHistoryErrorCode code, std::string description) {
    return outside::Error::withDescription(KRTHistoryErrorDomain, static_cast<std::int64_t>(code), std::move(description));
}

bool isHTTPFamily(const outside::URL& url) {
    return url.scheme() == "http" || url.scheme() == "https";
}

std::optional<std::string> highLevelDomainOf(const outside::URL& url) {
    if (!isHTTPFamily(url) || !url.host()) return std::nullopt;
    return outside::highLevelDomain(*url.host());
}

std::optional<std::set<std::string>> highLevelDomainsVisited(const std::shared_ptr<KRTSQLiteDatabase>& database, outside::Date startDate,
                                                             outside::Date endDate, bool onlyFromThisDevice) {
    auto rows = KRTSQLiteDatabaseFetch(database,
                                       "SELECT DISTINCT i.url FROM history_visits v JOIN history_items i "
                                       "ON i.id = v.history_item WHERE v.visit_time > ? AND v.visit_time < ? "
                                       "AND (v.from_this_device = 1 OR ? = 0)",
                                       {outside::Value(startDate.secondsSinceReferenceDate),
                                        outside::Value(endDate.secondsSinceReferenceDate), outside::Value(onlyFromThisDevice)});
    std::set<std::string> found;
    while (auto row = rows.nextObject()) {
        const auto url = outside::URL::parse(row->stringAtIndex(0).value_or(""));
        if (auto domain = url ? highLevelDomainOf(*url) : std::nullopt) found.insert(std::move(*domain));
    }
    std::optional<std::set<std::string>> domains;
    if (rows.lastResultCode() == kSQLiteDone) domains = std::move(found);
    if (rows.statement()) rows.statement()->invalidate();
    return domains;
}

std::filesystem::path nextCorruptPath(const std::filesystem::path& database) {
    std::filesystem::path candidate = database.string() + ".corrupt";
    for (int n = 2; std::filesystem::exists(candidate); ++n) candidate = database.string() + ".corrupt-" + std::to_string(n);
    return candidate;
}

// Sets a damaged file aside with its journal files, so that nothing of the user's is deleted.
void setDamagedFileAside(const std::filesystem::path& database) {
    const std::filesystem::path aside = nextCorruptPath(database);
    std::error_code ignored;
    std::filesystem::rename(database, aside, ignored);
    for (const char* suffix : {"-wal", "-shm"}) {
        const std::filesystem::path journal = database.string() + suffix;
        if (std::filesystem::exists(journal)) std::filesystem::rename(journal, aside.string() + suffix, ignored);
    }
    historyLog().error("Set a damaged history file aside as {}", {outside::log::Pub(aside.string())});
}

outside::Status createSchema(const std::shared_ptr<KRTSQLiteDatabase>& database) {
    const bool created = database->tryToPerformTransactionInBlock([&] {
        for (const char* statement : kSchema)
            if (_KRTSQLiteDatabaseExecuteAndReturnError(database, nullptr, statement) != kSQLiteDone) return false;
        return database->setUserVersion(kSchemaVersion).ok();
    });
    if (!created) return database->errorForCode(database->lastErrorCode());
    return {};
}

outside::Result<std::shared_ptr<KRTSQLiteDatabase>> openOnce(const std::filesystem::path& path) {
    // The history is the owner's alone: a new file is made 0600 before SQLite opens it (its
    // journal files take the same mode).
    if (const int fd = ::open(path.c_str(), O_CREAT | O_EXCL | O_WRONLY | O_CLOEXEC, 0600); fd >= 0) ::close(fd);
    auto database = KRTSQLiteDatabase::open(path);
    if (!database) return database.error();
    if (auto integrity = (*database)->checkIntegrity(); !integrity) return integrity.error();
    auto version = (*database)->userVersion();
    if (!version) return version.error();
    if (*version == 0) {
        if (auto created = createSchema(*database); !created) return created.error();
    } else if (*version > kSchemaVersion) {
        return historyError(KRTHistoryErrorCode::databaseError, "The history file comes from a newer version");
    }
    return database;
}

bool isDamage(const outside::Error& error) {
    return error.domain == outside::sqlite::errorDomain && (error.code == 26 /* SQLITE_NOTADB */ || error.code == 11 /* SQLITE_CORRUPT */);
}

struct ItemRecord {
    std::int64_t id = 0;
    std::shared_ptr<KRTHistoryItem> item;
    std::vector<KRTHistoryVisit> visits;
};

}  // namespace

struct KRTHistory::Impl {
    std::mutex mutex;
    // Guarded by mutex.
    std::shared_ptr<KRTSQLiteDatabase> database;
    bool loaded = false;
    std::vector<std::shared_ptr<KRTHistoryItem>> items;  // order of first visit
    std::unordered_map<std::string, ItemRecord> records;  // by URL string

    void loadLocked();
    ItemRecord* recordForURLLocked(const std::string& urlString) {
        auto found = records.find(urlString);
        return found == records.end() ? nullptr : &found->second;
    }
};

void KRTHistory::Impl::loadLocked() {
    if (loaded) return;
    loaded = true;
    std::map<std::int64_t, std::pair<outside::URL, std::string>> itemRows;
    {
        auto rows = KRTSQLiteDatabaseFetch(database, "SELECT id, url, title FROM history_items ORDER BY id");
        while (auto row = rows.nextObject()) {
            auto url = outside::URL::parse(row->stringAtIndex(1).value_or(""));
            if (url) itemRows.emplace(row->int64AtIndex(0), std::pair{std::move(*url), row->stringAtIndex(2).value_or("")});
        }
        if (rows.statement()) rows.statement()->invalidate();
    }
    std::map<std::int64_t, std::vector<KRTHistoryVisit>> visitsByItem;
    {
        auto rows = KRTSQLiteDatabaseFetch(database,
                                           "SELECT history_item, visit_time, was_failure, was_http_non_get, "
                                           "redirect_destination, from_this_device FROM history_visits ORDER BY id");
        while (auto row = rows.nextObject()) {
            KRTHistoryVisitAttributes attributes;
            attributes.wasFailure = row->boolAtIndex(2);
            attributes.wasHTTPNonGet = row->boolAtIndex(3);
            if (auto destination = row->stringAtIndex(4)) attributes.redirectDestination = outside::URL::parse(*destination);
            attributes.fromThisDevice = row->boolAtIndex(5);
            visitsByItem[row->int64AtIndex(0)].emplace_back(outside::Date{row->doubleAtIndex(1)}, std::move(attributes));
        }
        if (rows.statement()) rows.statement()->invalidate();
    }
    for (auto& [id, row] : itemRows) {
        auto& visits = visitsByItem[id];
        auto item = std::make_shared<KRTHistoryItem>(KRTHistoryItem::fieldsFromVisits(row.first, row.second, visits));
        items.push_back(item);
        records.emplace(row.first.absoluteString(), ItemRecord{id, item, std::move(visits)});
    }
    historyLog().info("Loaded {} history items", {outside::log::Pub(items.size())});
}

outside::Result<std::shared_ptr<KRTHistory>> KRTHistory::openInProfileFolder(const std::filesystem::path& profileFolder) {
    if (auto made = outside::createDirectories(profileFolder); !made) return made.error();
    const std::filesystem::path path = profileFolder / databaseFileName;
    auto database = openOnce(path);
    if (!database && isDamage(database.error())) {
        setDamagedFileAside(path);
        database = openOnce(path);
    }
    if (!database) {
        historyLog().error("Could not open the history: {}", {outside::log::Pub(database.error().debugDescription())});
        return database.error();
    }
    auto impl = std::make_unique<Impl>();
    impl->database = std::move(*database);
    std::shared_ptr<KRTHistory> history(new KRTHistory(path, std::move(impl)));
    history->queue_->async([weak = std::weak_ptr<KRTHistory>(history)] {
        if (auto strong = weak.lock()) strong->waitUntilHistoryHasLoaded();
    });
    return history;
}

namespace {
std::mutex sharedHistoryMutex;
std::shared_ptr<KRTHistory> sharedHistory;
}  // namespace

std::shared_ptr<KRTHistory> KRTHistory::existingSharedHistory() {
    std::lock_guard lock(sharedHistoryMutex);
    return sharedHistory;
}

void KRTHistory::setExistingSharedHistory(std::shared_ptr<KRTHistory> history) {
    std::lock_guard lock(sharedHistoryMutex);
    sharedHistory = std::move(history);
}

KRTHistory::KRTHistory(std::filesystem::path databaseURL, std::unique_ptr<Impl> impl)
    : databaseURL_(std::move(databaseURL)),
      queue_(outside::dispatch::Queue::makeSerial("com.zantic.Velloway.KRTHistory")),
      impl_(std::move(impl)) {}

KRTHistory::~KRTHistory() {
    std::lock_guard lock(impl_->mutex);
    if (impl_->database) impl_->database->close();
}

void KRTHistory::waitUntilHistoryHasLoaded() {
    std::lock_guard lock(impl_->mutex);
    impl_->loadLocked();
}

std::size_t KRTHistory::numberOfItems() {
    std::lock_guard lock(impl_->mutex);
    impl_->loadLocked();
    return impl_->items.size();
}

void KRTHistory::enumerateItemsUsingBlock(
    const std::function<void(const std::shared_ptr<KRTHistoryItem>& item, bool& stop)>& block) {
    std::vector<std::shared_ptr<KRTHistoryItem>> items;
    {
        std::lock_guard lock(impl_->mutex);
        impl_->loadLocked();
        items = impl_->items;
    }
    bool stop = false;
    for (const auto& item : items) {
        block(item, stop);
        if (stop) return;
    }
}

std::shared_ptr<KRTHistoryItem> KRTHistory::itemForURL(const outside::URL& url) {
    std::lock_guard lock(impl_->mutex);
    impl_->loadLocked();
    const ItemRecord* record = impl_->recordForURLLocked(url.absoluteString());
    return record ? record->item : nullptr;
}

outside::Result<std::shared_ptr<KRTHistoryItem>> KRTHistory::recordVisit(const outside::URL& url, const std::string& title,
                                                                         std::optional<outside::Date> visitTime,
                                                                         KRTHistoryVisitAttributes attributes) {
    const KRTHistoryVisit visit(visitTime.value_or(outside::dispatch::wallNow()), std::move(attributes));
    std::lock_guard lock(impl_->mutex);
    impl_->loadLocked();
    const auto& database = impl_->database;
    ItemRecord* existing = impl_->recordForURLLocked(url.absoluteString());
    std::int64_t itemID = existing ? existing->id : 0;
    const std::string newTitle = title.empty() && existing ? existing->item->title() : title;
    const bool written = database->tryToPerformTransactionInBlock([&] {
        if (!existing) {
            if (_KRTSQLiteDatabaseExecuteAndReturnError(database, nullptr, "INSERT INTO history_items (url, title) VALUES (?, ?)",
                                                        {outside::Value(url.absoluteString()), outside::Value(newTitle)}) != kSQLiteDone)
                return false;
            itemID = database->lastInsertRowID();
        } else if (!title.empty() &&
                   _KRTSQLiteDatabaseExecuteAndReturnError(database, nullptr, "UPDATE history_items SET title = ? WHERE id = ?",
                                                           {outside::Value(title), outside::Value(itemID)}) != kSQLiteDone) {
            return false;
        }
        const auto& destination = visit.redirectDestination();
        return _KRTSQLiteDatabaseExecuteAndReturnError(
                   database, nullptr,
                   "INSERT INTO history_visits (history_item, visit_time, was_failure, was_http_non_get, "
                   "redirect_destination, from_this_device) VALUES (?, ?, ?, ?, ?, ?)",
                   {outside::Value(itemID), outside::Value(visit.visitTime().secondsSinceReferenceDate),
                    outside::Value(visit.wasFailure()), outside::Value(visit.wasHTTPNonGet()),
                    destination ? outside::Value(destination->absoluteString()) : outside::Value(),
                    outside::Value(visit.fromThisDevice())}) == kSQLiteDone;
    });
    if (!written) {
        auto error = historyError(KRTHistoryErrorCode::databaseError, database->lastErrorMessage());
        historyLog().error("Could not record a visit: {}", {outside::log::Pub(error.debugDescription())});
        return error;
    }
    if (!existing) {
        auto item = std::make_shared<KRTHistoryItem>(KRTHistoryItem::fieldsFromVisits(url, newTitle, {visit}));
        impl_->items.push_back(item);
        impl_->records.emplace(url.absoluteString(), ItemRecord{itemID, item, {visit}});
        return item;
    }
    existing->visits.push_back(visit);
    existing->item->_update(KRTHistoryItem::fieldsFromVisits(url, newTitle, existing->visits));
    return existing->item;
}

void KRTHistory::addTagWithIdentifier(std::string identifier, std::string title, outside::URL url, std::int64_t level,
                                      std::function<void(outside::Status)> completionHandler) {
    queue_->async([self = shared_from_this(), identifier = std::move(identifier), title = std::move(title),
                   url = std::move(url), level, completionHandler = std::move(completionHandler)] {
        outside::Status status;
        {
            std::lock_guard lock(self->impl_->mutex);
            self->impl_->loadLocked();
            const ItemRecord* record = self->impl_->recordForURLLocked(url.absoluteString());
            const auto& database = self->impl_->database;
            if (!record) {
                status = historyError(KRTHistoryErrorCode::noItemForURL, "The history has no item for this URL");
            } else if (!database->tryToPerformTransactionInBlock([&] {
                           if (_KRTSQLiteDatabaseExecuteAndReturnError(
                                   database, nullptr,
                                   "INSERT INTO history_tags (identifier, title, level) VALUES (?, ?, ?) "
                                   "ON CONFLICT (identifier) DO UPDATE SET title = excluded.title, level = excluded.level",
                                   {outside::Value(identifier), outside::Value(title), outside::Value(level)}) != kSQLiteDone)
                               return false;
                           return _KRTSQLiteDatabaseExecuteAndReturnError(
                                      database, nullptr,
                                      "INSERT INTO history_items_to_tags (history_item, tag_id, timestamp) "
                                      "SELECT ?, id, ? FROM history_tags WHERE identifier = ? "
                                      "ON CONFLICT (history_item, tag_id) DO UPDATE SET timestamp = excluded.timestamp",
                                      {outside::Value(record->id),
                                       outside::Value(outside::dispatch::wallNow().secondsSinceReferenceDate),
                                       outside::Value(identifier)}) == kSQLiteDone;
                       })) {
                status = historyError(KRTHistoryErrorCode::databaseError, database->lastErrorMessage());
            }
        }
        if (completionHandler) completionHandler(std::move(status));
    });
}

void KRTHistory::fetchTopicsFromStartDate(
    outside::Date startDate, outside::Date endDate, std::uint64_t limit, std::uint64_t minimumItemCount, std::int64_t sortOrder,
    std::function<void(std::vector<KRTHistoryTag> tags, std::optional<outside::Error> error)> completionHandler) {
    queue_->async([self = shared_from_this(), startDate, endDate, limit, minimumItemCount, sortOrder,
                   completionHandler = std::move(completionHandler)] {
        std::vector<KRTHistoryTag> tags;
        std::optional<outside::Error> error;
        {
            std::lock_guard lock(self->impl_->mutex);
            self->impl_->loadLocked();
            std::map<std::string, KRTHistoryTag> byIdentifier;
            auto rows = KRTSQLiteDatabaseFetch(self->impl_->database,
                                               "SELECT t.identifier, t.title, t.level, i.url FROM history_tags t "
                                               "JOIN history_items_to_tags m ON m.tag_id = t.id "
                                               "JOIN history_items i ON i.id = m.history_item");
            while (auto row = rows.nextObject()) {
                const ItemRecord* record = self->impl_->recordForURLLocked(row->stringAtIndex(3).value_or(""));
                if (!record) continue;
                const auto visited = record->item->lastVisitedDate();
                if (!visited || visited->secondsSinceReferenceDate < startDate.secondsSinceReferenceDate ||
                    visited->secondsSinceReferenceDate > endDate.secondsSinceReferenceDate)
                    continue;
                const std::string identifier = row->stringAtIndex(0).value_or("");
                KRTHistoryTag& tag = byIdentifier[identifier];
                tag.identifier = identifier;
                tag.title = row->stringAtIndex(1).value_or("");
                tag.level = row->int64AtIndex(2);
                tag.historyItems.push_back(record->item);
            }
            if (rows.lastResultCode() != kSQLiteDone)
                error = historyError(KRTHistoryErrorCode::databaseError, self->impl_->database->lastErrorMessage());
            if (rows.statement()) rows.statement()->invalidate();
            for (auto& [identifier, tag] : byIdentifier) {
                if (tag.historyItems.size() < std::max<std::uint64_t>(minimumItemCount, 1)) continue;
                std::stable_sort(tag.historyItems.begin(), tag.historyItems.end(), [](const auto& a, const auto& b) {
                    return a->lastVisitedTimeInterval() > b->lastVisitedTimeInterval();
                });
                tags.push_back(std::move(tag));
            }
        }
        if (sortOrder == static_cast<std::int64_t>(KRTHistoryTopicSortOrder::byNumberOfItems)) {
            std::stable_sort(tags.begin(), tags.end(),
                             [](const auto& a, const auto& b) { return a.historyItems.size() > b.historyItems.size(); });
        } else if (sortOrder == static_cast<std::int64_t>(KRTHistoryTopicSortOrder::byLastVisit)) {
            std::stable_sort(tags.begin(), tags.end(), [](const auto& a, const auto& b) {
                return a.historyItems.front()->lastVisitedTimeInterval() > b.historyItems.front()->lastVisitedTimeInterval();
            });
        }
        if (limit > 0 && tags.size() > limit) tags.resize(limit);
        if (error) tags.clear();
        if (completionHandler) completionHandler(std::move(tags), std::move(error));
    });
}

void KRTHistory::getHighLevelDomainsVisitedFromStartDate(
    outside::Date startDate, outside::Date endDate, bool onlyFromThisDevice,
    std::function<void(std::optional<std::set<std::string>>)> completionHandler) {
    queue_->async([self = shared_from_this(), startDate, endDate, onlyFromThisDevice,
                   completionHandler = std::move(completionHandler)] {
        std::optional<std::set<std::string>> domains;
        {
            std::lock_guard lock(self->impl_->mutex);
            domains = highLevelDomainsVisited(self->impl_->database, startDate, endDate, onlyFromThisDevice);
        }
        if (completionHandler) completionHandler(std::move(domains));
    });
}

std::optional<std::set<std::string>> KRTHistory::highLevelDomainsVisitedInProfileFolder(const std::filesystem::path& profileFolder,
                                                                                        outside::Date startDate, outside::Date endDate,
                                                                                        bool onlyFromThisDevice) {
    const auto file = profileFolder / databaseFileName;
    std::error_code error;
    if (!std::filesystem::exists(file, error)) return error ? std::nullopt : std::optional<std::set<std::string>>(std::in_place);
    KRTSQLiteDatabase::OpenOptions options;
    options.readOnly = true;
    auto database = KRTSQLiteDatabase::open(file, options);
    if (!database) return std::nullopt;
    return highLevelDomainsVisited(*database, startDate, endDate, onlyFromThisDevice);
}

void KRTHistory::getLatestVisitOfHighLevelDomain(std::string highLevelDomain,
                                                 std::function<void(std::optional<KRTHistoryVisit>)> completionHandler) {
    queue_->async([self = shared_from_this(), domain = std::move(highLevelDomain),
                   completionHandler = std::move(completionHandler)] {
        std::optional<KRTHistoryVisit> latest;
        {
            std::lock_guard lock(self->impl_->mutex);
            self->impl_->loadLocked();
            for (const auto& item : self->impl_->items) {
                auto visit = item->lastVisit();
                if (!visit || highLevelDomainOf(item->url()) != domain) continue;
                if (!latest || visit->visitTime().secondsSinceReferenceDate > latest->visitTime().secondsSinceReferenceDate)
                    latest = std::move(visit);
            }
        }
        if (completionHandler) completionHandler(std::move(latest));
    });
}
