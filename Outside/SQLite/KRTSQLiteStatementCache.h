// Prepared statements kept per query text for a store that runs the same statements often.
// Each hand-out is the same statement, reset and with its bindings cleared, so a caller must be
// done with a statement before asking for the same query again.
// Used on the database's queue only.
#pragma once

#include <map>
#include <memory>
#include <string>
#include <string_view>

#include "Outside/Base/Result.h"

class KRTSQLiteDatabase;
class KRTSQLiteStatement;

class KRTSQLiteStatementCache {
public:
    explicit KRTSQLiteStatementCache(std::shared_ptr<KRTSQLiteDatabase> database);
    ~KRTSQLiteStatementCache();
    KRTSQLiteStatementCache(const KRTSQLiteStatementCache&) = delete;
    KRTSQLiteStatementCache& operator=(const KRTSQLiteStatementCache&) = delete;

    // The statement for `query`, prepared on first use. A preparation failure is not cached.
    outside::Result<std::shared_ptr<KRTSQLiteStatement>> statementForQuery(std::string_view query);
    // Finalises every cached statement; later requests prepare again.
    void invalidate();
    std::size_t count() const { return statements_.size(); }

private:
    std::shared_ptr<KRTSQLiteDatabase> database_;
    std::map<std::string, std::shared_ptr<KRTSQLiteStatement>, std::less<>> statements_;
};
