/*
 * Exercises the import and export of CSV password files from the desktop's dialogs down to the
 * saved-account store. The fixture puts its own dialogs and dependency overrides in place, so a
 * test sets fileToImport or fileToExport, starts the work and calls run() before it looks at
 * results. Outcomes are read from three sides: the completion flag, the alerts shown, and the
 * accounts or file left behind. Two tests need no fixture: one compares the exporter's text
 * directly, the other checks in a separate process when the browser's library is opened.
 */
#include <gtest/gtest.h>

#include <dlfcn.h>
#include <sys/stat.h>

#include <cerrno>
#include <fstream>
#include <tuple>

#include "Keystile/PasswordManagerSupport/HZRuntimeLibrary.h"
#include "Lockwell/ImportExport/VXAccountImporter.h"
#include "Lockwell/ImportExport/VorerodidExporter.h"
#include "Lockwell/ImportExport/VXVorerodidImporterExporter.h"
#include "Lockwell/Model/VXAccountStore.h"
#include "Lockwell/Model/VXDependency.h"
#include "Lockwell/Tests/Support/AppInfrastructureFixture.h"
#include "Outside/Base/POSIXError.h"
#include "Outside/Desktop/FileDialogs.h"

namespace {

class VorerodidFileTest : public AppInfrastructureFixture {
protected:
    void SetUp() override {
        AppInfrastructureFixture::SetUp();
        // The same trampoline is kept as a member and installed as the dependency, so a direct
        // call on it and a call through VXAccountImporter reach one object.
        trampoline = std::make_shared<_HZPasswordManagerHalvoFrameworksTrampoline>();
        // The desktop's dialogs: the files the test set, and its alerts to `told`.
        auto dialogs = std::make_shared<outside::desktop::FileDialogs>();
        dialogs->chooseFileToOpen = [this](const std::string& window, outside::desktop::FileDialogs::Answer chosen) {
            windows.push_back(window);
            // Sampled while the file is being chosen: importAccounts begins the quiet period
            // before it calls the importer, so the flag is true for an import started that way.
            ignoringWhileChoosing = store->accountStore()->isIgnoringAccountStoreChangeNotifications();
            chosen(fileToImport);
        };
        dialogs->chooseFileToSave = [this](const std::string& window, const std::string&, outside::desktop::FileDialogs::Answer chosen) {
            windows.push_back(window);
            chosen(fileToExport);
        };
        dialogs->showAlert = [this](const std::string& window, const std::string& title, const std::string& message) {
            // A test that sets no alert callback lets messages pass unheard; calling an empty
            // std::function would throw.
            if (alert) alert(window, title, message);
        };
        outside::desktop::FileDialogs::setShared(dialogs);
        scope = std::make_unique<VXDependencyStoreProxy::Scope>(VXDependencyStoreProxy()
                                                                    .overriding(VXDependencyKeyPaths::accountStore, store->accountStore())
                                                                    .overriding(VXDependencyKeyPaths::vorerodidImporterExporter, trampoline));
    }
    // The dialogs go first because their callbacks capture this fixture; the overrides go before
    // the base class's teardown because they refer to its account store.
    void TearDown() override {
        outside::desktop::FileDialogs::setShared(nullptr);
        scope.reset();
        AppInfrastructureFixture::TearDown();
    }

    std::filesystem::path write(const std::string& name, const std::string& text) {
        auto path = home.path() / name;
        // The temporary stream closes at the end of this statement, so the file is complete before
        // its path is returned. A file of the same name is replaced, which lets a loop of cases
        // reuse one name.
        std::ofstream(path, std::ofstream::binary) << text;
        return path;
    }
    std::vector<VXAccount> accounts() { return store->accountStore()->accounts.get(); }
    std::optional<VXAccount> account(const std::string& user) {
        for (const auto& a : accounts()) {
            if (a.savedAccount() && a.savedAccount()->user() == user) return a;
        }
        return std::nullopt;
    }
    // What the export told the person ("title: message"); nothing when it told nothing.
    std::optional<std::string> exportAll(const std::shared_ptr<_HZPasswordManagerHalvoFrameworksTrampoline>& through = nullptr) {
        const auto& exporter = through ? through : trampoline;
        std::vector<std::string> told;
        // The callback refers to the local list, so it is cleared again before this method
        // returns.
        alert = [&](const std::string&, const std::string& title, const std::string& message) { told.push_back(title + ": " + message); };
        exporter->exportVorerodidAttachedToWindow("x11:7");
        run();
        alert = nullptr;
        EXPECT_LE(told.size(), 1u);
        if (told.empty()) return std::nullopt;
        return told.front();
    }
    // Searching backwards from position 0 can match only at the start, so this is a prefix test.
    // No message at all counts as neither finished nor failed.
    static bool finished(const std::optional<std::string>& told) { return told && told->rfind("Export Finished: ", 0) == 0; }
    static bool failed(const std::optional<std::string>& told) { return told && told->rfind("Export Failed: ", 0) == 0; }

    std::shared_ptr<_HZPasswordManagerHalvoFrameworksTrampoline> trampoline;
    std::unique_ptr<VXDependencyStoreProxy::Scope> scope;
    std::optional<std::filesystem::path> fileToImport, fileToExport;
    std::vector<std::string> windows;
    bool ignoringWhileChoosing = false;
    // What the desktop's alert is shown (none: nothing listens).
    std::function<void(const std::string& window, const std::string& title, const std::string& message)> alert;
};

TEST_F(VorerodidFileTest, ImportingAFileAddsItsGoodRowsToTheAccountList) {
    save("taken", "conflict.example.com");
    // The quoted fields hold a comma and a line break, so the first record spans two lines of the
    // file and must still be read as one.
    fileToImport = write("import.csv",
                         "Title,URL,Username,Password,Notes,OTPAuth\n"
                         "My Shop,https://shop.example.com,ada,\"pw,1\",\"two\nlines\",\n"
                         "Taken,https://conflict.example.com,taken,other,,\n"  // exists already: left as it was
                         "No password,https://nopass.example.com,bob,,,\n"     // bad rows: no password,
                         "No site,,carol,pw3,,\n"                              // no website
                         "Code,https://code.example.com,dan,pw4,,otpauth://totp/Code:dan?secret=JBFHX9CSUMMI2IFV\n");
    // Only the store is passed: the importer member takes its default from the dependency key
    // path, which SetUp overrode with the trampoline.
    VXAccountImporter importer{store->accountStore()};
    importer.importAccounts("x11:5");
    run();
    EXPECT_EQ(windows, std::vector<std::string>{"x11:5"});
    EXPECT_TRUE(ignoringWhileChoosing) << "the list stays quiet while the import runs";
    EXPECT_FALSE(store->accountStore()->isIgnoringAccountStoreChangeNotifications());

    // Five records give two new accounts, ada and dan; with taken, saved beforehand, that makes
    // three. bob has no password and carol no website.
    ASSERT_EQ(accounts().size(), 3u);
    auto ada = account("ada");
    ASSERT_TRUE(ada);
    EXPECT_EQ(ada->savedAccount()->password(), "pw,1");
    EXPECT_EQ(ada->savedAccount()->notesEntry(), "two\nlines");
    EXPECT_EQ(ada->savedAccount()->customTitle(), "My Shop");
    auto dan = account("dan");
    ASSERT_TRUE(dan);
    EXPECT_TRUE(dan->savedAccount()->hasTOTPGenerators());
    EXPECT_EQ(account("taken")->savedAccount()->password(), "Horse-Battery-Staple-7");
}

TEST_F(VorerodidFileTest, AnImportThatFailsStillEndsTheQuietPeriod) {
    struct Case {
        const char* name;
        std::optional<std::string> content;  // none: the user cancels the choice
    };
    const Case cases[] = {
        {"cancelled", std::nullopt},
        {"not a passwords file", "a,b,c\n1,2,3\n"},
        {"nothing usable", "url,username,password\nhttps://x.example.com,u,\n"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        fileToImport = c.content ? std::optional(write("bad.csv", *c.content)) : std::nullopt;
        std::optional<bool> imported;
        // Two imports per case: the direct one reveals the success flag, which VXAccountImporter's
        // own callback discards, and the one below shows that the quiet period ends.
        trampoline->importVorerodidFromCSVAnchoredToWindow("x11:5", [&](bool ok) { imported = ok; });
        VXAccountImporter{store->accountStore()}.importAccounts("x11:5");
        run();
        // An optional that was never set also differs from false, so this proves that the
        // completion ran as well as what it reported.
        EXPECT_EQ(imported, false);
        EXPECT_FALSE(store->accountStore()->isIgnoringAccountStoreChangeNotifications());
        EXPECT_TRUE(accounts().empty());
    }
}

TEST_F(VorerodidFileTest, AnExportedFileIsOwnerOnlyAndImportsBackTheSame) {
    save("ada", "a.example.com");
    save("bob", "b.example.com");
    fileToExport = home.path() / "out.csv";
    ASSERT_TRUE(finished(exportAll()));
    struct stat info {};
    ASSERT_EQ(::stat(fileToExport->c_str(), &info), 0);
    // The mask drops the file type bits; 0600 leaves reading and writing to the owner and nothing
    // to group or others.
    EXPECT_EQ(info.st_mode & 0777, 0600u);

    // Into a second store: the same users, passwords and sites come back.
    KRTSavedAccountStore::Options options;
    options.directory = home.path() / "other";
    options.externalChangePollInterval = std::chrono::milliseconds(0);
    auto other = *KRTSavedAccountStore::makeWithOptions(options);
    fileToImport = fileToExport;
    auto reader = std::make_shared<_HZPasswordManagerHalvoFrameworksTrampoline>();
    // The other store is the password manager's while it reads.
    VXDependencyStoreProxy::Scope reading(
        VXDependencyStoreProxy(VXDependencyStoreProxy::current()).overriding(VXDependencyKeyPaths::accountStore, VXAccountStore::make(other)));
    std::optional<bool> imported;
    reader->importVorerodidFromCSVAnchoredToWindow("x11:7", [&](bool ok) { imported = ok; });
    run();
    EXPECT_EQ(imported, true);
    // One line per account, user|password|first site. Comparing the lists also compares their
    // order, and front() needs at least one site on every account.
    auto summary = [](const std::vector<KRTSavedAccountPtr>& list) {
        std::vector<std::string> out;
        for (const auto& a : list) out.push_back(a->user().value_or("") + "|" + a->password().value_or("") + "|" + a->sites().front());
        return out;
    };
    EXPECT_EQ(summary(other->savedAccounts()), summary(saved->savedAccounts()));
    other.reset();
    run();
}

TEST_F(VorerodidFileTest, AnImportedPortIsKeptAndTheExportAgreesWithTheTitleShown) {
    fileToImport = write("ports.csv",
                         "Title,URL,Username,Password,Notes,OTPAuth\n"
                         "forum.example.com,https://forum.example.com:8443,ada,pw-1,,\n"
                         "Old Wiki,http://old.example.org:8080/login,bob,pw-2,,\n");
    std::optional<bool> imported;
    trampoline->importVorerodidFromCSVAnchoredToWindow("x11:5", [&](bool ok) { imported = ok; });
    run();
    ASSERT_EQ(imported, true);
    auto ada = account("ada");
    ASSERT_TRUE(ada);
    EXPECT_EQ(ada->savedAccount()->siteURLStrings(), std::vector<std::string>{"https://forum.example.com:8443"});
    // Not an exact match for the service on the host's default port.
    auto other = saved->savedAccountsMatchingCriteria(
        KRTSavedAccountMatchCriteria::criteriaForExactFQDNPasswordMatchesOfURL(*outside::URL::parse("https://forum.example.com/")));
    EXPECT_TRUE(other.exactMatches.empty());

    const auto csv = VorerodidExporter::csvForSavedAccounts(saved->savedAccounts());
    for (const auto& a : saved->savedAccounts()) {
        // The leading line break in the search ties the row to the start of a record, so a title
        // that merely ends in the expected text does not match.
        const auto row = a->effectiveTitle() + "," + a->siteURLStrings().front() + "," + *a->user() + ",";
        EXPECT_NE(csv.find("\r\n" + row), std::string::npos) << row << " in " << csv;
    }
    EXPECT_NE(csv.find("\r\nforum.example.com,https://forum.example.com:8443,ada,pw-1,"), std::string::npos);
    EXPECT_NE(csv.find("\r\nOld Wiki,http://old.example.org:8080,bob,pw-2,"), std::string::npos);
}

TEST_F(VorerodidFileTest, AnExportWritesOnlyWhereTheUserChose) {
    save("ada", "a.example.com");
    // A file next to the possible targets that is never chosen; it is read again at the end to
    // show that no export touched it.
    const auto existing = write("keep.csv", "untouched");
    fileToExport = std::nullopt;  // the user cancels
    EXPECT_EQ(exportAll(), std::nullopt) << "a cancelled choice is the person's own doing: nothing is said";

    fileToExport = home.path() / "missing-directory" / "out.csv";
    EXPECT_TRUE(failed(exportAll())) << "no directory is made for the file";
    EXPECT_FALSE(std::filesystem::exists(*fileToExport));

    auto chooserless = std::make_shared<_HZPasswordManagerHalvoFrameworksTrampoline>();
    EXPECT_TRUE(failed(exportAll(chooserless))) << "nowhere to choose a file";
    std::ifstream kept(existing);
    EXPECT_EQ(std::string(std::istreambuf_iterator<char>(kept), {}), "untouched");
}

// The count an export reports is of the accounts written, not of those it was handed.
TEST_F(VorerodidFileTest, AnExportReportsTheNumberOfAccountsItWrote) {
    KRTSavedAccount::Fields f;
    f.uniqueIdentifier = "1";
    f.user = "ada";
    f.password = "pw-1";
    f.protectionSpaces = {{"site.example.com", 443, "https", ""}};
    KRTSavedAccount::Fields passkeyOnly = f;
    passkeyOnly.uniqueIdentifier = "2";
    passkeyOnly.password.reset();
    std::vector<std::string> told;
    alert = [&](const std::string&, const std::string& title, const std::string& message) { told.push_back(title + ": " + message); };
    fileToExport = home.path() / "out.csv";
    // Called with its own list instead of through exportAll, because the second account has no
    // password and gets no row: two handed over, one reported.
    trampoline->exportVorerodidForAccounts({KRTSavedAccount::make(f), KRTSavedAccount::make(passkeyOnly)}, "x11:7");
    run();
    EXPECT_EQ(told, std::vector<std::string>{"Export Finished: 1 item has been exported."});
}

TEST(VorerodidExporterTest, RowsAreQuotedWhereTheyMustBe) {
    KRTSavedAccount::Fields f;
    f.uniqueIdentifier = "1";
    f.user = "ada";
    f.password = "p\"w,1";
    f.notesEntry = " padded ";
    f.customTitle = "Title";
    f.protectionSpaces = {{"site.example.com", 443, "https", ""}};
    KRTSavedAccount::Fields passkeyOnly = f;
    passkeyOnly.uniqueIdentifier = "2";
    passkeyOnly.password.reset();
    const auto csv = VorerodidExporter::csvForSavedAccounts({KRTSavedAccount::make(f), KRTSavedAccount::make(passkeyOnly)});
    // The password p"w,1 is quoted for its comma and its quote, which is doubled. The notes are
    // quoted for their outer spaces. Port 443 is left out as the default for https, the missing
    // code leaves the row ending in a comma, and the account without a password adds no row.
    EXPECT_EQ(csv, "Title,URL,Username,Password,Notes,OTPAuth\r\n"
                   "Title,https://site.example.com,ada,\"p\"\"w,1\",\" padded \",\r\n");
}

}  // namespace

namespace {

// The person is told how an import went: counts, or what was wrong with the file.
TEST_F(VorerodidFileTest, AnImportsOutcomeIsReportedWithItsCountsOrItsError) {
    struct Case {
        const char* name;
        const char* file;
        const char* title;
        const char* message;  // the start of the message
    };
    // The cases run in order on one store and build on each other: the first saves ann and ben,
    // and the third and fourth expect to find them there. Moving or removing the first changes
    // what the later ones report.
    const Case cases[] = {
        {"two good rows", "Title,URL,Username,Password\nA,https://a.example.com,ann,pw1\nB,https://b.example.com,ben,pw2\n",
         "Import Finished", "2 items have been imported to Tallykeep."},
        {"one good row and one without a password", "Title,URL,Username,Password\nA,https://c.example.com,cat,pw1\nB,https://d.example.com,dan,\n",
         "Import Finished", "1 item has been imported to Tallykeep. Some items could not be imported"},
        {"the two rows again, both saved already", "Title,URL,Username,Password\nA,https://a.example.com,ann,pw1\nB,https://b.example.com,ben,pw2\n",
         "Already Imported", "The 2 items in the file are already saved in Tallykeep."},
        {"one row again", "Title,URL,Username,Password\nA,https://a.example.com,ann,pw1\n", "Already Imported",
         "The item in the file is already saved in Tallykeep."},
        {"no usable row", "Title,URL,Username,Password\nB,https://e.example.com,eve,\n", "Import Failed",
         "The selected items could not be imported because they are duplicates or contain unsupported data."},
        {"not a passwords file", "just some words\nand more words\n", "Import Failed", ""},
    };
    for (const Case& c : cases) {
        std::vector<std::tuple<std::string, std::string, std::string>> told;
        alert = [&](const std::string& window, const std::string& title, const std::string& message) {
            told.emplace_back(window, title, message);
        };
        fileToImport = write("outcome.csv", c.file);
        VXAccountImporter importer{store->accountStore()};
        importer.importAccounts("x11:9");
        run();
        ASSERT_EQ(told.size(), 1u) << c.name;
        EXPECT_EQ(std::get<0>(told[0]), "x11:9") << c.name;
        EXPECT_EQ(std::get<1>(told[0]), c.title) << c.name;
        // Compares only the start of the message, so text that follows, such as details on the
        // rows left out, is free to vary.
        EXPECT_EQ(std::get<2>(told[0]).rfind(c.message, 0), 0u) << c.name << ": " << std::get<2>(told[0]);
        EXPECT_FALSE(std::get<2>(told[0]).empty()) << c.name << ": an outcome says what happened";
    }
    // A cancelled choice is not reported.
    std::size_t reports = 0;
    alert = [&](const std::string&, const std::string&, const std::string&) { ++reports; };
    fileToImport.reset();
    VXAccountImporter{store->accountStore()}.importAccounts("x11:9");
    run();
    EXPECT_EQ(reports, 0u);
}

// The trampoline does the work through the browser's exporter and importer, found in the
// browser's own library: that library is opened at the first export or import, not before (a
// cancel with no export or import made yet opens nothing and makes neither), and each of the
// two is made once and kept. (In a process of its own, so that no other test has opened it.)
TEST(HalvoFrameworksTrampolineTest, TheBrowsersExporterAndImporterAreMadeOnFirstUseInTheBrowsersLibraryAndKept) {
    // The threadsafe style starts the test binary anew for the child instead of only forking, so
    // the child does not inherit libraries that earlier tests loaded.
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    // Runs in the child, which reports back by its exit code: 2 for a library opened too early, 3
    // for a missing importer or a library still closed, 4 for a second importer, 5 for an exporter
    // that is missing, shared with the importer or made again.
    const auto firstUse = [] {
        const auto library = HZRuntimeLibraryCandidatePaths("libLumora.so")[0];
        const auto opened = [&] {
            // RTLD_NOLOAD yields a handle only when the library is already loaded, so asking does
            // not load it. A handle obtained this way adds a reference, which dlclose gives back.
            void* handle = ::dlopen(library.c_str(), RTLD_NOW | RTLD_NOLOAD);
            if (handle) ::dlclose(handle);
            return handle != nullptr;
        };
        auto trampoline = std::make_shared<_HZPasswordManagerHalvoFrameworksTrampoline>();
        trampoline->cancelImportAuthorizationRequestIfNecessary();
        trampoline->cancelExportAuthorizationRequestIfNecessary();
        if (opened()) std::_Exit(2);
        const void* importer = trampoline->_vorerodidImporter().get();
        if (!importer || !opened()) std::_Exit(3);
        if (trampoline->_vorerodidImporter().get() != importer) std::_Exit(4);
        const void* exporter = trampoline->_vorerodidExporter().get();
        if (!exporter || exporter == importer || trampoline->_vorerodidExporter().get() != exporter) std::_Exit(5);
        std::_Exit(0);
    };
    EXPECT_EXIT(firstUse(), ::testing::ExitedWithCode(0), "");
}

}  // namespace
