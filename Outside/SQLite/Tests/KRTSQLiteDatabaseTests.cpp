/*
 * Checks the SQLite wrapper against real databases, through the same calls its users make:
 * one-shot execute and fetch, prepared statements, the statement cache, transaction blocks, custom
 * functions and the metadata table. The fixture tests share a small table t in an in-memory
 * database, while the later tests open files in a temporary directory to check journal mode,
 * locking and damage. Success of a statement that returns no rows is SQLITE_DONE, not SQLITE_OK,
 * so most expectations compare with that code. Failures are checked twice where it matters: by the
 * code returned and by the state left behind, usually the row count.
 */
#include <gtest/gtest.h>
#include <sqlite3.h>

#include <fstream>
#include <set>
#include <stdexcept>

#include "Outside/SQLite/KRTSQLiteDatabase.h"
#include "Outside/SQLite/KRTSQLiteExecute.h"
#include "Outside/SQLite/KRTSQLiteMetadataTableHandler.h"
#include "Outside/SQLite/KRTSQLiteStatement.h"
#include "Outside/SQLite/KRTSQLiteStatementCache.h"
#include "Outside/SQLite/SQLiteFunctionArguments.h"
#include "Outside/Testing/TemporaryDirectory.h"

using outside::Value;

namespace {

std::shared_ptr<KRTSQLiteDatabase> openMemory() {
    auto database = KRTSQLiteDatabase::open(KRTSQLiteDatabase::inMemoryDatabaseURL());
    EXPECT_TRUE(database.ok());
    return *database;
}

// GoogleTest builds a new fixture object for each test, so db is a new connection each time and no
// rows carry over. The member initializer opens it before SetUp creates the table.
class SQLiteDatabase : public ::testing::Test {
protected:
    void SetUp() override {
        // The columns serve different tests. v has no declared type, so SQLite stores a bound
        // value in the type it was given, which the typeof check relies on; name is UNIQUE so that
        // a repeated insert provokes a constraint failure.
        ASSERT_EQ(_KRTSQLiteDatabaseExecuteAndReturnError(db, nullptr, "CREATE TABLE t (id INTEGER PRIMARY KEY, v, name TEXT UNIQUE)"),
                  SQLITE_DONE);
    }
    // Answers -1 when no row comes back, so a failed query cannot pass for an empty table.
    std::int64_t count() {
        auto rows = KRTSQLiteDatabaseFetch(db, "SELECT COUNT(*) FROM t");
        auto row = rows.nextObject();
        return row ? row->int64AtIndex(0) : -1;
    }
    // False on any failure, such as a duplicate name. v is left NULL.
    bool insert(const std::string& name) {
        return _KRTSQLiteDatabaseExecuteAndReturnError(db, nullptr, "INSERT INTO t (name) VALUES (?)", {name}) == SQLITE_DONE;
    }

    std::shared_ptr<KRTSQLiteDatabase> db = openMemory();
};

}  // namespace

TEST_F(SQLiteDatabase, BindsEveryValueTypeAndReadsItBack) {
    struct Case {
        Value value;
        const char* storedType;
    };
    // SQLite has no boolean type, so true is stored as the integer 1. Empty data must stay a blob
    // of length zero and not turn into NULL.
    const std::vector<Case> cases = {
        {Value("text with 'quotes' and ?"), "text"},
        {Value(2.5), "real"},
        {Value(true), "integer"},
        {Value(std::int64_t{-9'000'000'000}), "integer"},
        {Value(std::uint64_t{7}), "integer"},
        {Value(outside::Data{0, 1, 255}), "blob"},
        {Value(outside::Data{}), "blob"},
        {Value(), "null"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.value.debugDescription());
        ASSERT_EQ(_KRTSQLiteDatabaseExecuteAndReturnError(db, nullptr, "INSERT INTO t (v) VALUES (?)", {c.value}), SQLITE_DONE);
        // id is the INTEGER PRIMARY KEY and therefore an alias of the rowid, so the last insert's
        // row id selects exactly the row just written.
        auto rows = KRTSQLiteDatabaseFetch(db, "SELECT typeof(v), v FROM t WHERE id = ?", {db->lastInsertRowID()});
        auto row = rows.nextObject();
        ASSERT_TRUE(row);
        EXPECT_EQ(row->stringAtIndex(0), c.storedType);
        switch (c.value.type()) {
        case Value::Type::String: EXPECT_EQ(row->stringAtIndex(1), *c.value.asString()); break;
        // 2.5 has an exact binary representation, so plain equality is enough.
        case Value::Type::Real: EXPECT_EQ(row->doubleAtIndex(1), 2.5); break;
        case Value::Type::Bool: EXPECT_TRUE(row->boolAtIndex(1)); EXPECT_EQ(row->intAtIndex(1), 1); break;
        case Value::Type::Integer:
        case Value::Type::Unsigned: EXPECT_EQ(row->int64AtIndex(1), *c.value.asInt64()); break;
        case Value::Type::Data: EXPECT_EQ(row->dataAtIndex(1), *c.value.asData()); break;
        // Reached by the null value. The text and data readers can answer nothing, but the integer
        // reader gives 0, so only the null check tells NULL from a stored 0.
        default:
            EXPECT_TRUE(row->isNullAtIndex(1));
            EXPECT_EQ(row->stringAtIndex(1), std::nullopt);
            EXPECT_EQ(row->dataAtIndex(1), std::nullopt);
            EXPECT_EQ(row->int64AtIndex(1), 0);
        }
        // One step past the single row must give no row and leave SQLITE_DONE; that code is what
        // separates the end of the results from an error.
        EXPECT_FALSE(rows.nextObject());
        EXPECT_EQ(rows.lastResultCode(), SQLITE_DONE);
    }
}

TEST_F(SQLiteDatabase, ValuesNeverBecomeSQL) {
    // Spliced into the statement text, this would close the VALUES list, drop the table and
    // comment out the rest. Bound as a parameter it is just a name.
    const std::string hostile = "x'); DROP TABLE t; --";
    ASSERT_TRUE(insert(hostile));
    EXPECT_EQ(KRTSQLiteDatabaseExecuteWithParameterArray(db, "INSERT INTO t (name) VALUES (?)", {"' OR 1=1 --"}), SQLITE_DONE);
    auto rows = KRTSQLiteDatabaseFetch(db, "SELECT name FROM t WHERE name = ?", {hostile});
    auto row = rows.nextObject();
    ASSERT_TRUE(row);
    EXPECT_EQ(row->stringAtIndex(0), hostile);
    EXPECT_FALSE(rows.nextObject());
    // Two rows prove both that the table still exists and that each text was stored as one
    // ordinary value.
    EXPECT_EQ(count(), 2);
}

TEST_F(SQLiteDatabase, FailuresAnswerTheirCodeAndReachErrorReporting) {
    outside::Error error;
    // The same code must arrive by both routes, as the return value and in the caller's error
    // object; the calls below pass nullptr where only the return value matters.
    EXPECT_EQ(_KRTSQLiteDatabaseExecuteAndReturnError(db, &error, "INSERT INTO missing VALUES (1)"), SQLITE_ERROR);
    EXPECT_EQ(error.code, SQLITE_ERROR);
    EXPECT_NE(db->lastErrorMessage().find("missing"), std::string::npos);

    ASSERT_TRUE(insert("a"));
    // The primary code is expected here, not the extended SQLITE_CONSTRAINT_UNIQUE; the message
    // check below is what identifies the kind of constraint.
    EXPECT_EQ(_KRTSQLiteDatabaseExecuteAndReturnError(db, nullptr, "INSERT INTO t (name) VALUES (?)", {"a"}), SQLITE_CONSTRAINT);
    EXPECT_NE(db->lastErrorMessage().find("UNIQUE"), std::string::npos);

    // A value SQL cannot hold is refused rather than bound as something else.
    EXPECT_EQ(_KRTSQLiteDatabaseExecuteAndReturnError(db, nullptr, "INSERT INTO t (v) VALUES (?)", {Value(Value::Array{1})}),
              SQLITE_MISMATCH);
    // This is 18446744073709551615, above the largest signed 64-bit integer, 9223372036854775807,
    // that SQLite can store. An unsigned 7 fits and is accepted.
    EXPECT_EQ(_KRTSQLiteDatabaseExecuteAndReturnError(db, nullptr, "INSERT INTO t (v) VALUES (?)", {Value(std::uint64_t(-1))}),
              SQLITE_MISMATCH);
    // Two values for one placeholder. The statement must not run with the surplus value dropped.
    EXPECT_EQ(_KRTSQLiteDatabaseExecuteAndReturnError(db, nullptr, "INSERT INTO t (v) VALUES (?)", {1, 2}), SQLITE_RANGE);
    EXPECT_EQ(count(), 1);

    // A second statement in one text would silently never run.
    EXPECT_EQ(_KRTSQLiteDatabaseExecuteAndReturnError(db, nullptr, "DELETE FROM t; DROP TABLE t"), SQLITE_MISUSE);
    // The row is still there, so the text was refused before its first statement, the DELETE, had
    // any effect.
    EXPECT_EQ(count(), 1);

    // A query that cannot be prepared gives an enumerator with no statement, and asking it for
    // rows is allowed and yields none.
    auto none = KRTSQLiteDatabaseFetch(db, "SELECT nothing FROM nowhere");
    EXPECT_FALSE(none.statement());
    EXPECT_FALSE(none.nextObject());
}

TEST_F(SQLiteDatabase, TransactionsCommitOnlyOnTrue) {
    EXPECT_TRUE(db->tryToPerformTransactionInBlock([&] { return insert("kept"); }));
    EXPECT_FALSE(db->tryToPerformTransactionInBlock([&] {
        insert("dropped");
        return false;
    }));
    // The exception must reach the caller unchanged, with the inserted row undone on the way; the
    // final count checks the second part.
    EXPECT_THROW(db->tryToPerformTransactionInBlock([&]() -> bool {
        insert("thrown");
        throw std::runtime_error("boom");
    }),
                 std::runtime_error);
    // SQLite ending the transaction itself (ON CONFLICT ROLLBACK) is not a commit.
    EXPECT_FALSE(db->tryToPerformTransactionInBlock([&] {
        insert("rolled back by SQLite");
        // "kept" was committed by the first block, so this insert conflicts and SQLite rolls back
        // the whole transaction, including the row inserted just before. Returning true afterwards
        // must still be answered with false.
        _KRTSQLiteDatabaseExecuteAndReturnError(db, nullptr, "INSERT OR ROLLBACK INTO t (name) VALUES (?)", {"kept"});
        return true;
    }));
    EXPECT_FALSE(db->isInTransaction());
    // Only "kept" is left; the rows of the false, throwing and self-ended blocks are gone.
    EXPECT_EQ(count(), 1);
}

TEST_F(SQLiteDatabase, NestedTransactionsUseSavepoints) {
    EXPECT_TRUE(db->tryToPerformTransactionInBlock([&] {
        insert("outer");
        // A false inner block undoes its own row only; the outer transaction goes on and can still
        // commit.
        EXPECT_FALSE(db->tryToPerformTransactionInBlock([&] {
            insert("inner, rolled back");
            return false;
        }));
        EXPECT_TRUE(db->tryToPerformTransactionInBlock([&] { return insert("inner, kept"); }));
        return true;
    }));
    // "outer" and "inner, kept" remain.
    EXPECT_EQ(count(), 2);

    EXPECT_FALSE(db->tryToPerformTransactionInBlock([&] {
        // True from an inner block means its savepoint was released, not that the row is durable.
        // The outer block returns false below and takes the row with it.
        EXPECT_TRUE(db->tryToPerformTransactionInBlock([&] { return insert("released, then rolled back with the outer"); }));
        return false;
    }));
    EXPECT_EQ(count(), 2);
    EXPECT_FALSE(db->isInTransaction());

    // Mixed with hand-written BEGIN: a raw BEGIN inside is refused clearly; a transaction block
    // inside a raw BEGIN nests as a savepoint and leaves the commit to the outer one.
    EXPECT_FALSE(db->tryToPerformTransactionInBlock([&] {
        return _KRTSQLiteDatabaseExecuteAndReturnError(db, nullptr, "BEGIN TRANSACTION") == SQLITE_DONE;
    }));
    // Read after the block has ended, so the message of the refused BEGIN has to outlast the
    // rollback that follows it.
    EXPECT_NE(db->lastErrorMessage().find("within a transaction"), std::string::npos);
    ASSERT_EQ(_KRTSQLiteDatabaseExecuteAndReturnError(db, nullptr, "BEGIN TRANSACTION"), SQLITE_DONE);
    EXPECT_TRUE(db->tryToPerformTransactionInBlock([&] { return insert("inside a hand-made transaction"); }));
    // The block answered true, yet the hand-made transaction is still open. The ROLLBACK below
    // discards the row, which is why the count stays at 2.
    EXPECT_TRUE(db->isInTransaction());
    ASSERT_EQ(_KRTSQLiteDatabaseExecuteAndReturnError(db, nullptr, "ROLLBACK TRANSACTION"), SQLITE_DONE);
    EXPECT_EQ(count(), 2);
}

TEST_F(SQLiteDatabase, StatementCacheReusesPreparedStatementsWithFreshBindings) {
    KRTSQLiteStatementCache cache(db);
    // Parameter indexes in the bind calls start at 1, while column indexes of a row start at 0.
    // Here 1 is name and 2 is v.
    auto first = cache.statementForQuery("INSERT INTO t (name, v) VALUES (?, ?)");
    ASSERT_TRUE(first);
    (*first)->bindString("a", 1);
    (*first)->bindInt64(5, 2);
    EXPECT_EQ((*first)->execute(), SQLITE_DONE);

    auto again = cache.statementForQuery("INSERT INTO t (name, v) VALUES (?, ?)");
    ASSERT_TRUE(again);
    // The same statement object comes back, which shows the text was not prepared a second time.
    EXPECT_EQ(again->get(), first->get());
    (*again)->bindString("b", 1);  // v is not bound again: it must be NULL, not 5
    EXPECT_EQ((*again)->execute(), SQLITE_DONE);
    auto rows = KRTSQLiteDatabaseFetch(db, "SELECT v FROM t WHERE name = 'b'");
    EXPECT_TRUE(rows.nextObject()->isNullAtIndex(0));

    // A statement left in the middle of its rows starts over when handed out again.
    auto select = *cache.statementForQuery("SELECT name FROM t ORDER BY name");
    // This enumerator is deliberately left on its first row. Without a restart, the next fetch of
    // the shared statement would continue with "b".
    auto enumerator = select->fetch();
    EXPECT_EQ(enumerator.nextObject()->stringAtIndex(0), "a");
    auto restarted = (*cache.statementForQuery("SELECT name FROM t ORDER BY name"))->fetch();
    EXPECT_EQ(restarted.nextObject()->stringAtIndex(0), "a");

    EXPECT_FALSE(cache.statementForQuery("SELECT * FROM nowhere"));
    // Two query texts are held, the insert and the ordered select; the one that failed to prepare
    // is not counted.
    EXPECT_EQ(cache.count(), 2u);
    cache.invalidate();
    // Invalidating reaches statements callers still hold. They turn invalid and answer
    // SQLITE_MISUSE, while the cache itself stays usable and prepares again on request.
    EXPECT_FALSE(select->isValid());
    EXPECT_EQ(select->execute(), SQLITE_MISUSE);
    EXPECT_TRUE(cache.statementForQuery("SELECT name FROM t"));
}

TEST_F(SQLiteDatabase, CustomFunctionReadsABoundPointer) {
    // The statement is given the address of this set, so the set has to stay alive for as long as
    // the function may run.
    std::set<std::string> wanted = {"b", "c"};
    ASSERT_TRUE(db->registerFunction("in_set", 2, [](const outside::sqlite::FunctionArguments& args) -> Value {
        auto name = args.text(0);
        auto* set = static_cast<std::set<std::string>*>(args.pointer(1, "nameSet"));
        // A pointer bound under another type name arrives as null. Answering false then filters
        // the row out instead of failing the query.
        if (!name || !set) return false;
        // The bool becomes the SQL integer 1 or 0, which is what the query compares with.
        return set->count(std::string(*name)) == 1;
    }));
    for (auto name : {"a", "b", "c"}) ASSERT_TRUE(insert(name));

    auto statement = *KRTSQLiteStatement::initWithDatabase(db, "SELECT name FROM t WHERE in_set(name, ?) == 1 ORDER BY name");
    ASSERT_EQ(statement->bindPointer(&wanted, "nameSet", 1), SQLITE_OK);
    std::vector<std::string> found;
    auto rows = statement->fetch();
    while (auto row = rows.nextObject()) found.push_back(*row->stringAtIndex(0));
    EXPECT_EQ(found, (std::vector<std::string>{"b", "c"}));

    // A pointer of another type does not reach the function.
    ASSERT_EQ(statement->bindPointer(&wanted, "otherType", 1), SQLITE_OK);
    auto none = statement->fetch();
    EXPECT_FALSE(none.nextObject());
    // SQLITE_DONE shows that the query ran to its end and matched nothing, rather than failing.
    EXPECT_EQ(none.lastResultCode(), SQLITE_DONE);

    // A C++ exception must not unwind through SQLite's C code, so it has to come out as
    // SQLITE_ERROR with its text as the message.
    ASSERT_TRUE(db->registerFunction("fails", 0, [](const auto&) -> Value { throw std::runtime_error("function broke"); }));
    auto failing = KRTSQLiteDatabaseFetch(db, "SELECT fails()");
    EXPECT_FALSE(failing.nextObject());
    EXPECT_EQ(failing.lastResultCode(), SQLITE_ERROR);
    EXPECT_NE(db->lastErrorMessage().find("function broke"), std::string::npos);
}

TEST_F(SQLiteDatabase, ConnectionFacts) {
    EXPECT_GE(db->maximumParameterCount(), 999);
    ASSERT_TRUE(db->setUserVersion(7));
    EXPECT_EQ(*db->userVersion(), 7);
    EXPECT_TRUE(db->checkIntegrity());
    // Every in-memory database is a private one.
    auto other = openMemory();
    // The table t exists only on the first connection, so selecting from it here fails.
    EXPECT_EQ(_KRTSQLiteDatabaseExecuteAndReturnError(other, nullptr, "SELECT * FROM t"), SQLITE_ERROR);

    // Prepared before the close and kept past it, to check that a leftover statement answers
    // SQLITE_MISUSE instead of using the closed connection.
    auto statement = *KRTSQLiteStatement::initWithDatabase(db, "SELECT 1");
    db->close();
    EXPECT_EQ(statement->execute(), SQLITE_MISUSE);
    EXPECT_EQ(_KRTSQLiteDatabaseExecuteAndReturnError(db, nullptr, "SELECT 1"), SQLITE_MISUSE);
    // The block would return true, but no transaction can start on a closed connection.
    EXPECT_FALSE(db->tryToPerformTransactionInBlock([] { return true; }));
}

// The metadata table keeps a number or data per key, absent keys read as 0 or none, no data
// deletes the key, and a dropped table is made again on demand; writes without the table fail.
TEST_F(SQLiteDatabase, MetadataTableKeepsNumbersAndDataByKey) {
    KRTSQLiteMetadataTableHandler metadata(db);
    EXPECT_NE(metadata.setInt64Value(1, "count"), SQLITE_DONE);
    // The second round starts after the table was dropped under the same handler, so the handler
    // cannot rely on having created it once.
    for (int round = 0; round < 2; ++round) {
        SCOPED_TRACE(round);
        outside::Error error;
        ASSERT_TRUE(metadata.createTableIfNeeded(&error)) << error.debugDescription();
        ASSERT_TRUE(metadata.createTableIfNeeded());
        EXPECT_EQ(metadata.int64ValueForKey("count"), 0);
        int status = 0;
        EXPECT_FALSE(metadata.dataValueForKey("token", &status));
        // The status tells a missing key from a failure: SQLITE_DONE means no row was found,
        // SQLITE_ROW that one was.
        EXPECT_EQ(status, SQLITE_DONE);

        // -1099511627776 does not fit in 32 bits. The next write uses the same key and must
        // replace it, not add a second row.
        EXPECT_EQ(metadata.setInt64Value(-(std::int64_t{1} << 40), "count"), SQLITE_DONE);
        EXPECT_EQ(metadata.setInt64Value(7, "count"), SQLITE_DONE);
        const outside::Data token{0, 1, 2, 255};
        EXPECT_EQ(metadata.setDataValue(token, "token"), SQLITE_DONE);
        EXPECT_EQ(metadata.int64ValueForKey("count"), 7);
        EXPECT_EQ(metadata.dataValueForKey("token", &status), token);
        EXPECT_EQ(status, SQLITE_ROW);

        EXPECT_EQ(metadata.setDataValue(std::nullopt, "token"), SQLITE_DONE);
        EXPECT_FALSE(metadata.dataValueForKey("token"));
        // Deleting "token" leaves the other key alone.
        EXPECT_EQ(metadata.int64ValueForKey("count"), 7);
        ASSERT_EQ(_KRTSQLiteDatabaseExecuteAndReturnError(db, nullptr, "DROP TABLE IF EXISTS metadata"), SQLITE_DONE);
    }
}

TEST(SQLiteDatabaseFile, OpensInWriteAheadModeAndHonoursCreateIfNeeded) {
    outside::testing::TemporaryDirectory home;
    KRTSQLiteDatabase::OpenOptions noCreate;
    noCreate.createIfNeeded = false;
    auto missing = KRTSQLiteDatabase::open(home / "a.db", noCreate);
    ASSERT_FALSE(missing);
    EXPECT_EQ(missing.error().code, SQLITE_CANTOPEN);

    auto db = KRTSQLiteDatabase::open(home / "a.db");
    ASSERT_TRUE(db);
    auto mode = KRTSQLiteDatabaseFetch(*db, "PRAGMA journal_mode");
    // These are the defaults of an open with no options. Foreign key enforcement is a setting of
    // the connection, so it is checked on the connection itself.
    EXPECT_EQ(mode.nextObject()->stringAtIndex(0), "wal");
    auto keys = KRTSQLiteDatabaseFetch(*db, "PRAGMA foreign_keys");
    EXPECT_EQ(keys.nextObject()->intAtIndex(0), 1);
    (*db)->close();

    // Without the switch an open reads nothing: a file that is not a database opens, and
    // shows what it is only to the first statement that reads it.
    std::ofstream(home / "other.db") << std::string(4096, 'o');
    KRTSQLiteDatabase::OpenOptions asFound;
    asFound.writeAheadLog = false;
    auto other = KRTSQLiteDatabase::open(home / "other.db", asFound);
    ASSERT_TRUE(other) << other.error().debugDescription();
    EXPECT_EQ(_KRTSQLiteDatabaseExecuteAndReturnError(*other, nullptr, "PRAGMA application_id"), SQLITE_NOTADB);
    auto kept = KRTSQLiteDatabase::open(home / "a.db", asFound);
    ASSERT_TRUE(kept);
    // Write-ahead mode is recorded in the database file, so it is still on although this open did
    // not ask for it.
    EXPECT_EQ(KRTSQLiteDatabaseFetch(*kept, "PRAGMA journal_mode").nextObject()->stringAtIndex(0), "wal");
}

TEST(SQLiteDatabaseFile, ExclusiveLockKeepsOtherConnectionsOut) {
    outside::testing::TemporaryDirectory home;
    KRTSQLiteDatabase::OpenOptions exclusive;
    exclusive.exclusiveLock = true;
    // With no waiting time the second open reports the lock at once instead of retrying.
    exclusive.busyTimeout = std::chrono::milliseconds(0);
    auto first = KRTSQLiteDatabase::open(home / "a.db", exclusive);
    ASSERT_TRUE(first);
    auto second = KRTSQLiteDatabase::open(home / "a.db", exclusive);
    ASSERT_FALSE(second);
    EXPECT_EQ(second.error().code, SQLITE_BUSY);
    (*first)->close();
    EXPECT_TRUE(KRTSQLiteDatabase::open(home / "a.db", exclusive));
}

TEST(SQLiteDatabaseFile, DamagedFilesAreDetected) {
    outside::testing::TemporaryDirectory home;
    {
        std::ofstream(home / "garbage.db") << std::string(4096, 'g');
    }
    auto garbage = KRTSQLiteDatabase::open(home / "garbage.db");
    ASSERT_FALSE(garbage);
    // A default open switches the journal mode and so has to read the file, which is why garbage
    // is refused here and not at the first statement.
    EXPECT_EQ(garbage.error().code, SQLITE_NOTADB);

    // A valid header over damaged pages: opens, but fails the check.
    {
        auto db = *KRTSQLiteDatabase::open(home / "pages.db");
        ASSERT_EQ(_KRTSQLiteDatabaseExecuteAndReturnError(db, nullptr, "PRAGMA journal_mode=DELETE"), SQLITE_ROW);
        ASSERT_EQ(_KRTSQLiteDatabaseExecuteAndReturnError(db, nullptr, "CREATE TABLE t (v TEXT)"), SQLITE_DONE);
        ASSERT_EQ(_KRTSQLiteDatabaseExecuteAndReturnError(db, nullptr, "CREATE INDEX i ON t (v)"), SQLITE_DONE);
        for (int i = 0; i < 200; ++i)
            _KRTSQLiteDatabaseExecuteAndReturnError(db, nullptr, "INSERT INTO t VALUES (?)", {std::string(100, char('a' + i % 26))});
    }
    {
        std::fstream file(home / "pages.db", std::fstream::in | std::fstream::out | std::fstream::binary);
        // With 4096-byte pages, offset 8202 lies 10 bytes into the third page, and 2000 bytes stay
        // inside it. The first page, which holds the header, is untouched.
        file.seekp(4096 * 2 + 10);
        file << std::string(2000, '\xff');
    }
    auto damaged = KRTSQLiteDatabase::open(home / "pages.db");
    // The damage may be noticed by the open or only by the check; both must name it
    // SQLITE_CORRUPT.
    if (damaged) {
        auto check = (*damaged)->checkIntegrity();
        ASSERT_FALSE(check);
        EXPECT_EQ(check.error().code, SQLITE_CORRUPT);
    } else {
        EXPECT_EQ(damaged.error().code, SQLITE_CORRUPT);
    }
}
