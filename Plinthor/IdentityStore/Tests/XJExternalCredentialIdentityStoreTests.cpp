/*
 * Checks the identity store against real SQLite files: how old files migrate, which identities a
 * domain finds, what save, replace and remove leave behind, and in what order queued work runs.
 * Many tests drive the store through the shared helpers, close it, and then read the same file
 * over a second SQLite connection to see the rows as written. Old files are made by replaying the
 * SQL of versions 1 to 4 before the store opens them. Expected lists rely on id order, which is
 * the order of insertion. The last test needs no store and checks the matching rule by itself.
 */
#include <gtest/gtest.h>
#include <sqlite3.h>

#include <algorithm>

#include "Outside/Base/HighLevelDomain.h"
#include "Outside/Testing/TemporaryDirectory.h"
#include "Plinthor/IdentityStore/IdentityDomainMatching.h"
#include "Plinthor/IdentityStore/Tests/IdentityStoreTestSupport.h"

namespace {

using namespace identitytest;

// Direct access to a store file, for building old versions and checking what was written.
class RawDatabase {
public:
    // sqlite3_open creates a missing file but not a missing directory, so the directory has to
    // exist first; buildVersion makes it.
    explicit RawDatabase(const std::filesystem::path& path) { sqlite3_open(path.c_str(), &db_); }
    ~RawDatabase() { sqlite3_close(db_); }
    // A failed ASSERT leaves only this function, so the calling test carries on after a bad
    // statement, with the SQL in the failure message.
    void exec(const std::string& sql) { ASSERT_EQ(sqlite3_exec(db_, sql.c_str(), nullptr, nullptr, nullptr), SQLITE_OK) << sql; }
    // Gives the first column of the first row, or -999 when there is no row or the statement does
    // not prepare. A NULL column reads as 0.
    std::int64_t scalar(const std::string& sql) {
        sqlite3_stmt* s = nullptr;
        sqlite3_prepare_v2(db_, sql.c_str(), -1, &s, nullptr);
        std::int64_t v = sqlite3_step(s) == SQLITE_ROW ? sqlite3_column_int64(s, 0) : -999;
        sqlite3_finalize(s);
        return v;
    }
    // Ends every column with '|' and every row with a newline, and writes NULL as a word, so a row
    // ('a', NULL) becomes "a|NULL|\n". No rows give an empty string.
    std::string text(const std::string& sql) {
        sqlite3_stmt* s = nullptr;
        sqlite3_prepare_v2(db_, sql.c_str(), -1, &s, nullptr);
        std::string out;
        while (sqlite3_step(s) == SQLITE_ROW) {
            for (int i = 0; i < sqlite3_column_count(s); ++i) {
                auto* t = sqlite3_column_text(s, i);
                out += t ? reinterpret_cast<const char*>(t) : "NULL";
                out += '|';
            }
            out += '\n';
        }
        sqlite3_finalize(s);
        return out;
    }

private:
    sqlite3* db_ = nullptr;
};

// The statements an older version of the store ran to reach each version.
const char* kVersion1[] = {
    "CREATE TABLE credential_identities (id INTEGER PRIMARY KEY AUTOINCREMENT,identity_type INTEGER DEFAULT 0,"
    "service_id TEXT NOT NULL,service_id_type INTEGER NOT NULL DEFAULT 0,external_record_id TEXT DEFAULT NULL,"
    "user TEXT DEFAULT NULL,rank INTEGER NOT NULL DEFAULT 0,"
    "UNIQUE(service_id, service_id_type, external_record_id, user, identity_type) ON CONFLICT REPLACE)",
    "CREATE INDEX credential_identities__service_id ON credential_identities (service_id)",
    "PRAGMA user_version = 1"};
// Each list builds on the tables the one before it left and ends by stamping user_version, so they
// have to run in order.
const char* kVersion2[] = {"ALTER TABLE credential_identities ADD COLUMN credential_id TEXT DEFAULT NULL",
                           "ALTER TABLE credential_identities ADD COLUMN user_handle TEXT DEFAULT NULL",
                           "PRAGMA user_version = 2"};
// Version 3 adds no column. The step from 2 to 3 repairs rows instead, which is why a file stamped
// 3 keeps its untyped rows.
const char* kVersion3[] = {"PRAGMA user_version = 3"};
const char* kVersion4[] = {"ALTER TABLE credential_identities ADD COLUMN service_display_name TEXT DEFAULT NULL",
                           "PRAGMA user_version = 4"};
// Every column a version-4 file has, in table order.
constexpr const char* kVersion4Columns =
    "SELECT id, identity_type, service_id, service_id_type, external_record_id, user, rank, credential_id, user_handle, "
    "service_display_name FROM credential_identities ORDER BY id";

// GoogleTest makes a new fixture object for each test, so each one starts with its own directory
// and no store file.
class IdentityStoreTest : public ::testing::Test {
protected:
    // The file sits in a subdirectory that does not exist at first, so opening a new store also
    // covers creating the directory.
    std::filesystem::path file() const { return dir_ / "Identities" / "Identities.db"; }
    std::shared_ptr<XJExternalCredentialIdentityStore> makeStore() {
        return std::make_shared<XJExternalCredentialIdentityStore>(file());
    }
    // Uses EXPECT because ASSERT cannot be used in a function that returns a value. The store is
    // returned even when the open failed.
    std::shared_ptr<XJExternalCredentialIdentityStore> openStore() {
        auto store = makeStore();
        EXPECT_EQ(open(store), 0);
        return store;
    }
    // Replays the steps cumulatively: buildVersion(3) runs lists 1, 2 and 3. The raw connection
    // closes on return, before the store opens the file.
    void buildVersion(int version) {
        std::filesystem::create_directories(file().parent_path());
        RawDatabase raw(file());
        for (auto sql : kVersion1) raw.exec(sql);
        if (version >= 2) for (auto sql : kVersion2) raw.exec(sql);
        if (version >= 3) for (auto sql : kVersion3) raw.exec(sql);
        if (version >= 4) for (auto sql : kVersion4) raw.exec(sql);
    }

    outside::testing::TemporaryDirectory dir_;
};

TEST_F(IdentityStoreTest, NewFileEndsAtVersionSixWithElevenColumnsAndBothIndexes) {
    auto store = openStore();
    close(store);
    RawDatabase raw(file());
    EXPECT_EQ(raw.scalar("PRAGMA user_version"), 6);
    // The expected text is one row with one column, so a second recorded list would fail here too.
    EXPECT_EQ(raw.text("SELECT suffix_list FROM match_key_source"), outside::publicSuffixListVersion() + "|\n");
    // Eleven is the ten columns of a version 4 file plus match_domain.
    EXPECT_EQ(raw.scalar("SELECT COUNT(*) FROM pragma_table_info('credential_identities')"), 11);
    EXPECT_EQ(raw.scalar("SELECT COUNT(*) FROM sqlite_master WHERE name = 'credential_identities__service_id'"), 1);
    EXPECT_EQ(raw.scalar("SELECT COUNT(*) FROM sqlite_master WHERE name = 'credential_identities__match_domain'"), 1);
}

// The rows are read before the migration and again after it with the same column list, so a
// changed id, value or order fails. That list leaves out match_domain, which a version 4 file does
// not have.
TEST_F(IdentityStoreTest, AVersionFourFileKeepsEveryRowAndGainsItsMatchDomains) {
    buildVersion(4);
    std::string before;
    {
        RawDatabase raw(file());
        // The nine rows get ids 1 to 9 in this order, and the expected lists below depend on it.
        // They mix domains, URLs, an app identifier, two services that yield no web domain, and a
        // row with an unknown service kind and a NULL user. The Unicode host is split into two
        // literals because the "c" of "cher" would otherwise be read as part of the hex escape.
        raw.exec("INSERT INTO credential_identities (identity_type, service_id, service_id_type, external_record_id, user, "
                 "rank, credential_id, user_handle, service_display_name) VALUES "
                 "(1, 'Login.Example.CO.uk', 0, 'a', 'domain', 3, NULL, NULL, 'Example'),"
                 "(1, 'https://www.example.co.uk/x', 1, 'b', 'url', 0, NULL, NULL, NULL),"
                 "(1, 'app://TEAM.com.example.App?name=E', 2, 'c', 'app', 0, NULL, NULL, NULL),"
                 "(2, 'example.co.uk', 0, 'd', 'passkey', 0, 'cid', 'uh', NULL),"
                 "(3, 'example.co.uk', 0, 'e', 'code', 0, NULL, NULL, NULL),"
                 "(1, 'https://www.B\xC3\xBC" "cher.de/', 1, 'f', 'unicode', 0, NULL, NULL, NULL),"
                 "(1, 'not a url', 1, 'g', 'no host', 0, NULL, NULL, NULL),"
                 "(0, 'not a site', 0, 'h', 'untyped', 0, NULL, NULL, NULL),"
                 "(1, 'example.com', 7, NULL, NULL, 0, NULL, NULL, NULL)");
        before = raw.text(kVersion4Columns);
    }
    auto store = openStore();
    auto users = [](const List& list) {
        std::vector<std::string> out;
        for (const auto& i : list) out.push_back(i->user());
        return out;
    };
    using V = std::vector<std::string>;
    // The request is reduced to example.co.uk, the key of four rows. Only the two rows of identity
    // type 1 come back; types 2 and 3 share the key but are not passwords.
    EXPECT_EQ(users(passwords(*store, {"shop.example.co.uk"})), (V{"domain", "url"}));
    EXPECT_EQ(users(passwords(*store, {"team.com.example.app"})), V{"app"});
    EXPECT_EQ(users(passwords(*store, {"xn--bcher-kva.de"})), V{"unicode"});
    // This finds the row with service kind 7, which is treated as a domain. Its NULL user reads
    // back as an empty string.
    EXPECT_EQ(users(passwords(*store, {"www.example.com"})), V{""});
    close(store);

    RawDatabase raw(file());
    EXPECT_EQ(raw.scalar("PRAGMA user_version"), 6);
    EXPECT_EQ(raw.text(kVersion4Columns), before);
    // A URL without a host gets no key at all, while a plain domain entry that is no real site
    // keeps its own text as key. The untyped row is given a key as well, although the fetches do
    // not return it.
    EXPECT_EQ(raw.text("SELECT IFNULL(user, '-'), IFNULL(match_domain, '-') FROM credential_identities ORDER BY id"),
              "domain|example.co.uk|\nurl|example.co.uk|\napp|team.com.example.app|\npasskey|example.co.uk|\n"
              "code|example.co.uk|\nunicode|xn--bcher-kva.de|\nno host|-|\nuntyped|not a site|\n-|example.com|\n");
}

// The plan checked is that of the query spelled out here, not of a statement captured from the
// store, so a change to the store's lookup has to be repeated here by hand.
TEST_F(IdentityStoreTest, LookupsByDomainReadTheMatchDomainIndex) {
    auto store = openStore();
    ASSERT_TRUE(save(*store, {password("example.com", "u")}));
    close(store);
    RawDatabase raw(file());
    // The plan's description is one of the columns that text() joins, so searching the whole
    // string for the index name is enough.
    auto plan = raw.text("EXPLAIN QUERY PLAN SELECT * FROM credential_identities WHERE match_domain IN ('a', 'b') "
                         "AND service_id_type >= 0 ORDER BY id");
    EXPECT_NE(plan.find("USING INDEX credential_identities__match_domain"), std::string::npos) << plan;
}

// Keys computed with another public suffix list (an older file, a list updated since) are
// computed again when the store opens, so that lookups by domain find their rows.
TEST_F(IdentityStoreTest, MatchKeysOfAnotherSuffixListAreComputedAgainOnOpen) {
    ASSERT_FALSE(outside::publicSuffixListVersion().empty());
    auto store = openStore();
    ASSERT_TRUE(save(*store, {password("login.example.co.uk", "domain"), password("https://www.example.co.uk/", "url", "r2", 1),
                              password("not a url", "no host", "r3", 1)}));
    close(store);
    struct Case {
        const char* what;
        const char* recorded;  // nullptr: no row
    } cases[] = {{"another list", "an older list"}, {"no list recorded", nullptr}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        {
            RawDatabase raw(file());
            // What an older list gave: "co.uk" taken for a registrable domain, and a key for a
            // row that has none now.
            raw.exec("UPDATE credential_identities SET match_domain = 'co.uk'");
            // Emptying the table first leaves exactly one recorded list in the first case and none
            // in the second.
            raw.exec("DELETE FROM match_key_source");
            if (c.recorded) raw.exec(std::string("INSERT INTO match_key_source VALUES ('") + c.recorded + "')");
        }
        // The store was closed before the loop and is closed again in each pass, so every open
        // here meets a file that was altered while no store had it.
        store = openStore();
        std::vector<std::string> found;
        // The request reduces to example.co.uk. If the rows still carried the planted key 'co.uk',
        // nothing would be found.
        for (const auto& i : passwords(*store, {"shop.example.co.uk"})) found.push_back(i->user());
        EXPECT_EQ(found, (std::vector<std::string>{"domain", "url"}));
        EXPECT_TRUE(passwords(*store, {"other.co.uk"}).empty());
        close(store);
        RawDatabase raw(file());
        // The row without a host was also given 'co.uk' above and must be back to NULL, so
        // computing again has to clear keys as well as set them.
        EXPECT_EQ(raw.text("SELECT user, IFNULL(match_domain, '-') FROM credential_identities ORDER BY id"),
                  "domain|example.co.uk|\nurl|example.co.uk|\nno host|-|\n");
        EXPECT_EQ(raw.text("SELECT suffix_list FROM match_key_source"), outside::publicSuffixListVersion() + "|\n");
    }
}

// A row's match_domain is derived from its service, so an update that changes the service has to
// rewrite both. A stale key would keep the row findable under the old domain and hide it under the
// new one.
TEST_F(IdentityStoreTest, SavesAndUpdatesKeepTheMatchDomainInStep) {
    auto store = openStore();
    // Saved, then saved again under the same key with new contents: one row, found by the new key.
    auto moved = password("old.example.org", "u", "r");
    ASSERT_TRUE(save(*store, {moved, passkey("example.net", "pk"), oneTimeCode("example.info", "otp")}));
    // Service and service kind both differ from what was saved, so the row identifier taken from
    // the first identity is what ties this save to the same row.
    auto renamed = std::make_shared<XJPasswordCredentialIdentity>(moved->rowIdentifier(), "https://login.example.com/", 1,
                                                                  std::nullopt, "r", "u", 0);
    ASSERT_TRUE(save(*store, {renamed}));
    EXPECT_TRUE(passwords(*store, {"example.org"}).empty());
    EXPECT_EQ(passwords(*store, {"example.com"}).size(), 1u);
    close(store);
    RawDatabase raw(file());
    // "u" still comes first in id order, so the second save kept the row's id. The passkey and the
    // one-time code show that the key is filled in for those kinds as well.
    EXPECT_EQ(raw.text("SELECT user, match_domain FROM credential_identities ORDER BY id"),
              "u|example.com|\npk|example.net|\notp|example.info|\n");
}

TEST_F(IdentityStoreTest, OlderVersionsMigrateToSixAndTypeUntypedRows) {
    for (int version : {1, 2, 3}) {
        SCOPED_TRACE(version);
        // One fixture serves all three passes, so the previous file has to go; otherwise CREATE
        // TABLE would fail on the table already there. On the first pass there is nothing to
        // remove.
        std::filesystem::remove_all(file().parent_path());
        buildVersion(version);
        {
            RawDatabase raw(file());
            // An untyped row for a web address with a user; one with an empty user; one that is
            // not a web address.
            raw.exec("INSERT INTO credential_identities (identity_type, service_id, user, external_record_id) VALUES "
                     "(0, 'example.com', 'alice', 'a'), (0, 'example.org', '', 'b'), (0, 'not a site', 'carol', 'c')");
            // The credential_id and user_handle columns exist only from version 2 on, so a version
            // 1 file cannot hold this row.
            if (version >= 2) {
                // This row is typed 1 but carries a credential id and a user handle; the repair is
                // expected to turn it into type 2.
                raw.exec("INSERT INTO credential_identities (identity_type, service_id, user, external_record_id, "
                         "credential_id, user_handle) VALUES (1, 'example.net', 'dave', 'd', 'cid', 'uh')");
            }
        }
        auto store = openStore();
        auto rows = all(*store);
        close(store);
        RawDatabase raw(file());
        EXPECT_EQ(raw.scalar("PRAGMA user_version"), 6);
        EXPECT_EQ(raw.scalar("SELECT COUNT(*) FROM pragma_table_info('credential_identities')"), 11);
        // Versions before 3 are repaired; a file already at 3 keeps its rows as they are.
        const std::int64_t expectedAlice = version < 3 ? 1 : 0;
        EXPECT_EQ(raw.scalar("SELECT identity_type FROM credential_identities WHERE user = 'alice'"), expectedAlice);
        // The row with an empty user stays untyped at every version. It is looked up by service
        // because its user is blank.
        EXPECT_EQ(raw.scalar("SELECT identity_type FROM credential_identities WHERE service_id = 'example.org'"), 0);
        EXPECT_EQ(raw.scalar("SELECT identity_type FROM credential_identities WHERE user = 'carol'"), 0);
        // Only version 2 both holds this row and gets the repair: version 1 lacks the columns, and
        // version 3 is past that step.
        if (version == 2) {
            EXPECT_EQ(raw.scalar("SELECT identity_type FROM credential_identities WHERE user = 'dave'"), 2);
        }
        // Untyped rows are never handed out.
        for (const auto& identity : rows) EXPECT_NE(identity->user(), "carol");
    }
}

// Rank is not part of what identifies a row. Saving rank 1 and then rank 5 with the same service,
// kind, record identifier and user leaves one row with rank 5.
TEST_F(IdentityStoreTest, SavingTheSameIdentityTwiceUpdatesOneRow) {
    auto store = openStore();
    ASSERT_TRUE(save(*store, {password("example.com", "alice", "r", 0, 1)}));
    ASSERT_TRUE(save(*store, {password("example.com", "alice", "r", 0, 5)}));
    auto rows = all(*store);
    ASSERT_EQ(rows.size(), 1u);
    EXPECT_EQ(rows[0]->rank(), 5);
}

TEST_F(IdentityStoreTest, CredentialsDifferingOnlyInRecordIdentifierStayTwo) {
    auto store = openStore();
    ASSERT_TRUE(save(*store, {password("example.com", "alice", "first"), password("example.com", "alice", "second")}));
    // Saving the first one again must update its own row. A count of 3 would mean it was added
    // anew, and 1 that the record identifier was ignored.
    ASSERT_TRUE(save(*store, {password("example.com", "alice", "first")}));
    EXPECT_EQ(all(*store).size(), 2u);
}

// SQLite's UNIQUE treats NULL as different from an empty string and from another NULL, so the
// table's constraint alone would let a second row in beside the old one. The store has to treat
// the two as equal when it looks for the row.
TEST_F(IdentityStoreTest, AbsentAndEmptyStringsMatchAlikeForSaveAndRemove) {
    buildVersion(3);
    {
        RawDatabase raw(file());
        // Rows written by an older writer with NULL user and record identifier.
        raw.exec("INSERT INTO credential_identities (identity_type, service_id, service_id_type) VALUES (1, 'example.com', 0)");
    }
    auto store = openStore();
    // A new object is made for each call, so no row identifier carries over and the row has to be
    // found by its contents.
    auto blank = [] { return password("example.com", "", "", 0, 3); };
    ASSERT_TRUE(save(*store, {blank()}));
    auto rows = all(*store);
    ASSERT_EQ(rows.size(), 1u) << "save must find the stored row, not add a second";
    EXPECT_EQ(rows[0]->rank(), 3);
    ASSERT_TRUE(save(*store, {blank()}));
    EXPECT_EQ(all(*store).size(), 1u);
    // A record the provider gave no identifier is the same row, and reads back with an empty one.
    auto unnamed = std::make_shared<XJPasswordCredentialIdentity>("example.com", XJCredentialServiceIdentifierTypeDomain, std::nullopt,
                                                                  std::nullopt, "", 4);
    ASSERT_TRUE(save(*store, {unnamed}));
    rows = all(*store);
    ASSERT_EQ(rows.size(), 1u);
    EXPECT_EQ(rows[0]->rank(), 4);
    EXPECT_EQ(rows[0]->externalRecordIdentifier(), "");
    // The stored row was last written from an identity without a record identifier, and is removed
    // through one whose identifier is empty.
    ASSERT_TRUE(remove(*store, {blank()}));
    EXPECT_TRUE(all(*store).empty()) << "remove must delete what it reports removed";
}

TEST_F(IdentityStoreTest, SaveOfTheBaseKindFailsAndRollsBackTheBatch) {
    auto store = openStore();
    auto base = std::make_shared<XJCredentialIdentity>("example.com", 0, std::nullopt, "r", "u", 0);
    // The valid password comes first, so it is handled before the base identity fails. An empty
    // store afterwards shows that the earlier write was undone, not merely that the bad one was
    // refused.
    EXPECT_FALSE(save(*store, {password("a.com", "u"), base}));
    EXPECT_TRUE(all(*store).empty());
}

TEST_F(IdentityStoreTest, AFailedReplaceKeepsTheOldIdentities) {
    auto store = openStore();
    ASSERT_TRUE(save(*store, {password("old.com", "u")}));
    auto base = std::make_shared<XJCredentialIdentity>("example.com", 0, std::nullopt, "r", "u", 0);
    // A replace drops the old rows and writes the new ones as one step. With the failure at the
    // second identity, both the removal of old.com and the writing of new.com have to be undone.
    EXPECT_FALSE(replace(*store, {password("new.com", "u"), base}));
    auto rows = all(*store);
    ASSERT_EQ(rows.size(), 1u);
    EXPECT_EQ(rows[0]->serviceIdentifier(), "old.com");

    // The same call without the base identity succeeds, so the failed replace left the store
    // usable.
    EXPECT_TRUE(replace(*store, {password("new.com", "u")}));
    rows = all(*store);
    ASSERT_EQ(rows.size(), 1u);
    EXPECT_EQ(rows[0]->serviceIdentifier(), "new.com");
    // Replacing with an empty list is a valid request that clears the store, not an error.
    EXPECT_TRUE(replace(*store, {}));
    EXPECT_TRUE(all(*store).empty());
}

TEST_F(IdentityStoreTest, RemoveAllAndEmptyState) {
    auto store = openStore();
    auto isEmpty = [&] { return await<bool>([&](auto done) { store->fetchStoreEmptyStateWithCompletion(done); }); };
    EXPECT_TRUE(isEmpty());
    // The same service and user in two kinds, so the removal has to cover passkeys as well as
    // passwords.
    ASSERT_TRUE(save(*store, {password("a.com", "u"), passkey("a.com", "u")}));
    EXPECT_FALSE(isEmpty());
    EXPECT_TRUE(await<bool>([&](auto done) { store->removeAllCredentialIdentitiesWithCompletion(done); }));
    EXPECT_TRUE(isEmpty());
}

TEST_F(IdentityStoreTest, FetchesByKindAndDomain) {
    auto store = openStore();
    // The ten identities are stored in this order, and the expected lists follow it.
    ASSERT_TRUE(save(*store, {
                                 password("example.co.uk", "domain"),
                                 password("www.example.co.uk", "www"),
                                 password("https://login.example.co.uk/sign-in", "url", "r", 1),
                                 password("example.co.uk.evil.com", "evil"),
                                 password("other.co.uk", "other"),
                                 password("https://www.B\xC3\xBC" "cher.de/", "unicode", "r", 1),
                                 password("https://login.%65xample.co.uk/", "escaped", "r", 1),
                                 password("Mixed.EXAMPLE.co.UK", "mixed"),
                                 passkey("example.co.uk", "pk"),
                                 oneTimeCode("example.co.uk", "otp"),
                             }));
    {
        // Written through a second connection while the store is open. No fetch below may return
        // this row of type 3, not even the one-time code fetch for the same domain, and the full
        // list has to stay at ten.
        RawDatabase raw(file());
        raw.exec("INSERT INTO credential_identities (identity_type, service_id, user) VALUES (3, 'example.co.uk', 'three')");
    }
    auto users = [](const List& list) {
        std::vector<std::string> out;
        for (const auto& i : list) out.push_back(i->user());
        return out;
    };
    using V = std::vector<std::string>;
    // All five share the key example.co.uk: subdomains are cut off, %65 in the host is decoded to
    // "e", and case is ignored. The service example.co.uk.evil.com is left out because its key is
    // evil.com.
    EXPECT_EQ(users(passwords(*store, {"login.example.co.uk"})), (V{"domain", "www", "url", "escaped", "mixed"}));
    // Rows come back once each in saved order, not grouped by requested domain, so "other" stands
    // between "url" and "escaped".
    EXPECT_EQ(users(passwords(*store, {"WWW.EXAMPLE.CO.UK", "other.co.uk"})),
              (V{"domain", "www", "url", "other", "escaped", "mixed"}));
    // The Unicode host and its xn-- form lead to the same key, so either spelling in a request
    // finds the row.
    EXPECT_EQ(users(passwords(*store, {"xn--bcher-kva.de"})), V{"unicode"});
    EXPECT_EQ(users(passwords(*store, {"shop.b\xC3\xBC" "cher.de"})), V{"unicode"});
    // No domains means no matches, not every password.
    EXPECT_TRUE(passwords(*store, {}).empty());
    EXPECT_EQ(users(passwords(*store, {"evil.com"})), V{"evil"});
    EXPECT_EQ(users(await<List>([&](auto d) { store->fetchPasskeyCredentialIdentitiesMatchingDomains({"a.example.co.uk"}, d); })),
              V{"pk"});
    EXPECT_EQ(users(await<List>([&](auto d) { store->fetchOneTimeCodeCredentialIdentitiesMatchingDomains({"example.co.uk"}, d); })),
              V{"otp"});
    EXPECT_EQ(users(await<List>([&](auto d) { store->fetchAllPasskeyCredentialIdentitiesWithCompletion(d); })), V{"pk"});
    auto every = users(all(*store));
    EXPECT_EQ(every.size(), 10u);
    EXPECT_EQ(std::count(every.begin(), every.end(), "three"), 0);
}

// App identifiers are compared whole, against both the request as given and its registrable
// domain. A request for login.example.co.uk therefore finds the app example.co.uk through the
// shortened form.
TEST_F(IdentityStoreTest, AnAppIdentityMatchesItsOwnIdentifierAndTheRequestsHighLevelDomain) {
    auto store = openStore();
    ASSERT_TRUE(save(*store, {password("app://example.co.uk?name=E", "app", "r", XJCredentialServiceIdentifierTypeApp),
                              password("app://team.com.example.app?name=T", "team app", "t", XJCredentialServiceIdentifierTypeApp),
                              password("example.co.uk", "domain")}));
    auto users = [](const List& list) {
        std::vector<std::string> out;
        for (const auto& i : list) out.push_back(i->user());
        return out;
    };
    using V = std::vector<std::string>;
    EXPECT_EQ(users(passwords(*store, {"login.example.co.uk"})), (V{"app", "domain"}));
    EXPECT_EQ(users(passwords(*store, {"example.co.uk"})), (V{"app", "domain"}));
    EXPECT_EQ(users(passwords(*store, {"team.com.example.app"})), V{"team app"});
    // The stored team.com.example.app is not itself shortened to example.app, so a request for
    // that domain finds nothing.
    EXPECT_EQ(users(passwords(*store, {"example.app"})), V{});
}

TEST_F(IdentityStoreTest, DomainFetchesRunOnTheQueueAfterWorkAskedForBefore) {
    auto store = openStore();
    // Wraps a completion so that it also checks that it runs on the store's queue.
    auto onQueue = [&](auto done) {
        return [&store, done](List found) {
            EXPECT_TRUE(store->databaseQueue()->isCurrent());
            done(std::move(found));
        };
    };
    // The queue is idle: the fetch runs at once, as the queue's item.
    EXPECT_TRUE(await<List>([&](auto done) { store->fetchPasswordCredentialIdentitiesMatchingDomains({"a.com"}, onQueue(done)); })
                    .empty());
    std::vector<std::string> order;
    std::promise<std::size_t> nested;
    // The callbacks refer to locals of this test, so the test must not end before the nested fetch
    // has answered; waiting on the future below sees to that.
    store->saveCredentialIdentities({password("a.com", "u")}, [&](bool) {
        // Asked for inside another item: it runs after that item, not within it.
        store->fetchPasswordCredentialIdentitiesMatchingDomains({"a.com"}, [&](List found) {
            order.push_back("fetch");
            nested.set_value(found.size());
        });
        // Recorded after the nested fetch was asked for. Had that fetch run within this item,
        // "fetch" would come first in the list.
        order.push_back("save");
    });
    // Asked for while the save waits or runs: it sees the saved row.
    EXPECT_EQ(await<List>([&](auto done) { store->fetchPasswordCredentialIdentitiesMatchingDomains({"a.com"}, onQueue(done)); })
                  .size(),
              1u);
    // The wait also makes reading the order list below sound: both entries are added before the
    // promise is fulfilled.
    EXPECT_EQ(nested.get_future().get(), 1u);
    EXPECT_EQ(order, (std::vector<std::string>{"save", "fetch"}));
}

TEST_F(IdentityStoreTest, WorkAskedForBeforeTheOpenWaitsForIt) {
    auto store = makeStore();
    std::promise<bool> saved;
    // The store has not been opened yet. The save is held until the open below has finished, and
    // is neither dropped nor answered with a failure.
    store->saveCredentialIdentities({password("a.com", "u")}, [&](bool ok) { saved.set_value(ok); });
    EXPECT_EQ(open(store), 0);
    EXPECT_TRUE(saved.get_future().get());
    EXPECT_EQ(all(*store).size(), 1u);
}

TEST_F(IdentityStoreTest, AFailedOpenAnswersFalseAndEmptyLists) {
    auto store = makeStore();
    // With creation turned off and no file there, the open answers 1. Later calls still complete,
    // so their callers are not left waiting.
    EXPECT_EQ(open(store, /*create=*/false), 1);
    EXPECT_FALSE(save(*store, {password("a.com", "u")}));
    EXPECT_TRUE(all(*store).empty());
    // Neither the failed open nor the save and fetch after it may leave a file behind.
    EXPECT_FALSE(std::filesystem::exists(file()));
}

TEST(IdentityDomainMatching, MatchesByHighLevelDomainOfThePublicSuffixList) {
    // The kind tells how the service text is read: 0 as a domain, 1 as a URL, 2 as an app
    // identifier, and other values such as 9 or -3 as a domain.
    struct Case {
        const char* service;
        std::int64_t kind;
        const char* requested;
        bool matches;
    } cases[] = {
        {"example.co.uk", 0, "login.example.co.uk", true},
        {"example.co.uk", 0, "www.example.co.uk", true},
        {"example.co.uk.evil.com", 0, "example.co.uk", false},
        {"example.co.uk", 0, "example.co.uk.evil.com", false},
        {"evil-example.co.uk", 0, "example.co.uk", false},
        {"co.uk", 0, "example.co.uk", false},
        {"https://a.b.example.co.uk:8443/x", 1, "example.co.uk", true},
        {"https://example.co.uk.evil.com/", 1, "example.co.uk", false},
        {"not a url", 1, "example.co.uk", false},
        {"alice.github.io", 0, "bob.github.io", false},
        {"alice.github.io", 0, "www.alice.github.io", true},
        {"Example.COM", 0, "example.com", true},
        {"example.com", 9, "www.example.com", true},
        {"example.com", -3, "www.example.com", true},
        {"app://TEAM.com.example.App?name=Example", 2, "team.com.example.app", true},
        {"app://TEAM.com.example.App", 2, "TEAM.com.example.App", true},
        {"TEAM.com.example.App", 2, "TEAM.com.example.App", false},
        {"app://TEAM.com.example.App", 2, "app://team.com.example.app?name=E", true},
        {"app://TEAM.com.example.App", 2, "example.app", false},
        {"localhost", 0, "localhost", true},
    };
    for (const auto& c : cases) {
        auto set = outside::plinthor::makeIdentityDomainSet({c.requested});
        EXPECT_EQ(outside::plinthor::identityMatchesDomains(c.service, c.kind, set), c.matches)
            << c.service << " / " << c.requested;
    }
}

}  // namespace
