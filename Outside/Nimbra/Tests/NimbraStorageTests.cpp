// The record store's transactions on both engines, as the server uses them: a record written is
// read back within its transaction however it is read, the later of two writes of one record
// is the one kept, several records are looked up at once, and only a commit keeps anything.
#include <gtest/gtest.h>

#include <algorithm>
#include <map>
#include <string>
#include <vector>

#include "Outside/Nimbra/Server/NimbraStorageEngines.h"
#include "Outside/Nimbra/Tests/NimbraTestSupport.h"
#include "Outside/Testing/TemporaryDirectory.h"

using namespace outside;
using namespace outside::nimbra;
using namespace outside::nimbra::testing;

namespace {

constexpr const char* kContainer = "com.zantic.settings";

RecordRow recordRow(const std::string& zone, const std::string& name, std::int64_t sequence, const std::string& body) {
    RecordRow row;
    row.container = kContainer;
    row.ownerID = 1;
    row.zoneName = zone;
    row.recordName = name;
    row.recordType = "Setting";
    row.changeTag = "t" + std::to_string(sequence);
    row.sequence = sequence;
    row.body = body;
    return row;
}

class NimbraStorageTest : public ::testing::TestWithParam<std::string> {
protected:
    outside::testing::TemporaryDirectory dir;
    std::shared_ptr<NimbraStorage> storage;

    void SetUp() override {
        auto description = freshStorage(GetParam(), dir.path());
        ASSERT_TRUE(description) << GetParam() << " storage cannot run here: " << PostgresCluster::shared().unavailableReason();
        auto opened = openStorage(*description);
        ASSERT_TRUE(opened) << opened.error().debugDescription();
        storage = *opened;
    }
    std::unique_ptr<StorageTransaction> begin() {
        auto txn = storage->begin();
        EXPECT_TRUE(txn);
        return txn ? std::move(*txn) : nullptr;
    }
};

// More records than one statement of the PostgreSQL engine writes, one of them written twice.
TEST_P(NimbraStorageTest, WrittenRecordsAreReadBackInTheirTransactionAndKeptByCommitAlone) {
    constexpr int kRecords = 1201;
    for (const bool commit : {false, true}) {
        auto txn = begin();
        ASSERT_TRUE(txn);
        for (int i = 0; i < kRecords; ++i) ASSERT_TRUE(txn->putRecord(recordRow("Z", "n" + std::to_string(i), i + 1, "{}")));
        ASSERT_TRUE(txn->putRecord(recordRow("Z", "n7", kRecords + 1, R"({"second":true})")));
        auto seven = txn->record(kContainer, 1, "Z", "n7");
        ASSERT_TRUE(seven && *seven);
        EXPECT_EQ((*seven)->body, R"({"second":true})");
        EXPECT_EQ((*seven)->sequence, kRecords + 1);
        auto changed = txn->recordsChangedSince(kContainer, 1, "Z", 0, 5000);
        ASSERT_TRUE(changed);
        EXPECT_EQ(changed->size(), static_cast<std::size_t>(kRecords));
        EXPECT_EQ(changed->back().recordName, "n7");
        if (commit) ASSERT_TRUE(txn->commit());
        txn.reset();

        auto after = begin();
        ASSERT_TRUE(after);
        auto last = after->record(kContainer, 1, "Z", "n" + std::to_string(kRecords - 1));
        ASSERT_TRUE(last);
        EXPECT_EQ(last->has_value(), commit) << (commit ? "a commit keeps every record" : "a transaction not committed leaves none");
        if (commit) {
            auto kept = after->record(kContainer, 1, "Z", "n7");
            ASSERT_TRUE(kept && *kept);
            EXPECT_EQ((*kept)->body, R"({"second":true})");
            auto all = after->recordsChangedSince(kContainer, 1, "Z", 0, 5000);
            ASSERT_TRUE(all);
            EXPECT_EQ(all->size(), static_cast<std::size_t>(kRecords));
        }
    }
}

// Names a list of text could misread (quotes, backslashes, separators, braces, a word the
// database reads as none), asked for with names not there, one twice, beside a record of the
// same name in another zone, written in the same transaction and in an earlier one.
TEST_P(NimbraStorageTest, SeveralRecordsAreLookedUpAtOnceInTheOrderAsked) {
    const std::vector<std::string> stored{R"(quote"d)", R"(back\slash)", "comma,and{brace}", "two words", "NULL", "ünïcödé", "plain"};
    {
        auto txn = begin();
        ASSERT_TRUE(txn);
        for (std::size_t i = 0; i < 3; ++i) ASSERT_TRUE(txn->putRecord(recordRow("Z", stored[i], static_cast<std::int64_t>(i) + 1, stored[i])));
        ASSERT_TRUE(txn->commit());
    }
    auto txn = begin();
    ASSERT_TRUE(txn);
    for (std::size_t i = 3; i < stored.size(); ++i) ASSERT_TRUE(txn->putRecord(recordRow("Z", stored[i], static_cast<std::int64_t>(i) + 1, stored[i])));
    ASSERT_TRUE(txn->putRecord(recordRow("Other", "missing", 20, "elsewhere")));
    const std::vector<std::string> asked{"plain", "missing", R"(quote"d)", "NULL", R"(back\slash)", "", "two words", "plain", "comma,and{brace}", "ünïcödé"};
    auto rows = txn->records(kContainer, 1, "Z", asked);
    ASSERT_TRUE(rows) << rows.error().debugDescription();
    ASSERT_EQ(rows->size(), asked.size());
    for (std::size_t i = 0; i < asked.size(); ++i) {
        const bool there = std::find(stored.begin(), stored.end(), asked[i]) != stored.end();
        ASSERT_EQ((*rows)[i].has_value(), there) << asked[i];
        if (!there) continue;
        EXPECT_EQ((*rows)[i]->recordName, asked[i]);
        EXPECT_EQ((*rows)[i]->zoneName, "Z");
        EXPECT_EQ((*rows)[i]->body, asked[i]);
    }
    auto none = txn->records(kContainer, 1, "Z", {});
    ASSERT_TRUE(none);
    EXPECT_TRUE(none->empty());
}

INSTANTIATE_TEST_SUITE_P(Engines, NimbraStorageTest, ::testing::Values("sqlite", "postgresql"),
                         [](const ::testing::TestParamInfo<std::string>& info) { return info.param; });

}  // namespace
