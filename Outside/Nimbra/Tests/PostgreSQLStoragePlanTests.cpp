// The PostgreSQL store's records table as the planner sees it while a first sync fills a zone:
// the lookup of one record must take the primary key, not read the whole zone, from the first
// few hundred records on; two server processes over one database write on while it is so.
#include <gtest/gtest.h>

#include <libpq-fe.h>

#include <memory>
#include <string>
#include <thread>
#include <vector>

#include "Outside/Nimbra/Server/NimbraStorageEngines.h"
#include "Outside/Nimbra/Tests/NimbraTestSupport.h"

using namespace outside::nimbra;
using namespace outside::nimbra::testing;

namespace {

using ConnPtr = std::unique_ptr<PGconn, void (*)(PGconn*)>;
using ResultPtr = std::unique_ptr<PGresult, void (*)(PGresult*)>;

// The plan of the store's single-record lookup, one line of text per plan line.
std::string lookupPlan(const std::string& conninfo, const std::string& recordName) {
    ConnPtr conn(PQconnectdb(conninfo.c_str()), PQfinish);
    if (PQstatus(conn.get()) != CONNECTION_OK) return "no connection";
    const char* values[] = {"com.zantic.bench", "1", "Bookmarks", recordName.c_str()};
    ResultPtr r(PQexecParams(conn.get(),
                             "EXPLAIN SELECT container, owner_id, zone_name, record_name, record_type, change_tag, sequence, deleted, "
                             "body, expires_at FROM records WHERE container = $1 AND owner_id = $2 AND zone_name = $3 AND record_name = $4",
                             4, nullptr, values, nullptr, nullptr, 0),
                PQclear);
    std::string plan;
    for (int i = 0; i < PQntuples(r.get()); ++i) plan += std::string(PQgetvalue(r.get(), i, 0)) + "\n";
    return plan;
}

// Writes `batches` batches of 100 records of one zone, each batch a transaction of its own, the
// record names starting with `prefix`; false at the first failure.
bool writeBatches(NimbraStorage& storage, const std::string& prefix, int batches) {
    for (int b = 0; b < batches; ++b) {
        auto txn = storage.begin();
        if (!txn) return false;
        for (int i = 0; i < 100; ++i) {
            RecordRow row;
            row.container = "com.zantic.bench";
            row.ownerID = 1;
            row.zoneName = "Bookmarks";
            row.recordName = prefix + std::to_string(b) + "-" + std::to_string(i);
            row.recordType = "BookmarkLeaf";
            row.changeTag = "t";
            row.sequence = b * 100 + i + 1;
            row.body = R"({"title":"A bookmark title of ordinary length","url":"https://www.example.com/some/path"})";
            if (!(*txn)->putRecord(row)) return false;
        }
        if (!(*txn)->commit()) return false;
    }
    return true;
}

TEST(PostgreSQLStoragePlan, ARecordIsLookedUpByItsKeyWhileTwoServersFillAZone) {
    auto conninfo = PostgresCluster::shared().createDatabase();
    if (!conninfo) GTEST_SKIP() << "PostgreSQL cannot run here: " << PostgresCluster::shared().unavailableReason();
    auto one = openStorage("postgresql:" + *conninfo);
    auto two = openStorage("postgresql:" + *conninfo);
    ASSERT_TRUE(one && two);

    bool oneWrote = false, twoWrote = false;
    std::thread other([&] { twoWrote = writeBatches(**two, "two-", 6); });
    oneWrote = writeBatches(**one, "one-", 6);
    other.join();
    EXPECT_TRUE(oneWrote);
    EXPECT_TRUE(twoWrote);

    const auto plan = lookupPlan(*conninfo, "one-3-50");
    EXPECT_NE(plan.find("records_pkey"), std::string::npos) << plan;
    EXPECT_EQ(plan.find("Filter"), std::string::npos) << "the lookup reads the zone and filters it:\n" << plan;
}

}  // namespace
