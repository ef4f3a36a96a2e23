#include "Outside/SQLite/KRTSQLiteStatementCache.h"

#include <sqlite3.h>

#include "Outside/SQLite/KRTSQLiteDatabase.h"
#include "Outside/SQLite/KRTSQLiteStatement.h"

KRTSQLiteStatementCache::KRTSQLiteStatementCache(std::shared_ptr<KRTSQLiteDatabase> database)
    : database_(std::move(database)) {}

KRTSQLiteStatementCache::~KRTSQLiteStatementCache() { invalidate(); }

outside::Result<std::shared_ptr<KRTSQLiteStatement>> KRTSQLiteStatementCache::statementForQuery(std::string_view query) {
    if (auto found = statements_.find(query); found != statements_.end()) {
        if (found->second->isValid()) {
            found->second->reset();
            found->second->clearBindings();
            return found->second;
        }
        // Invalidated by a caller: prepare a fresh one.
        statements_.erase(found);
    }
    auto statement = KRTSQLiteStatement::initWithDatabase(database_, query);
    if (!statement) return statement.error();
    statements_.emplace(std::string(query), *statement);
    return statement;
}

void KRTSQLiteStatementCache::invalidate() {
    for (auto& [query, statement] : statements_) statement->invalidate();
    statements_.clear();
}
