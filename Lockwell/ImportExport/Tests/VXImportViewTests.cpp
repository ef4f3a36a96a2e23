#include <gtest/gtest.h>

#include "Lockwell/ImportExport/VXCredentialExchangeDataImportModel.h"
#include "Lockwell/ImportExport/VXImportView.h"
#include "Lockwell/Tests/Support/PrivateSavedAccountStore.h"
#include "Lockwell/Tests/Support/TranslatedLibraryBundle.h"
#include "Outside/Base/PluralRules.h"
#include "Outside/Dispatch/TestScheduler.h"
#include "Outside/Marrowin/Support/KRTLookUpLocalizedString.h"
#include "Outside/Testing/TemporaryDirectory.h"
#include "Outside/UI/Inspector.h"

using namespace outside::ui;

namespace {

using Model = VXCredentialExchangeDataImportModel;

HZEditableField field(const std::string& value) {
    return HZImportableEditableField{std::nullopt, HZImportableEditableField::FieldType::string, value, std::nullopt};
}

HZImportableItem loginItem(const std::string& title, const std::string& user, const std::string& site) {
    HZImportableItem item;
    item.title = title;
    item.scope = HZImportableCredentialScope{{*outside::URL::parse("https://" + site)}, {}};
    item.credentials.push_back({HZImportableCredential::BasicAuthentication{field(user), field("pw")}});
    return item;
}
// An item without a password: the store refuses it, and it has neither site nor user.
HZImportableItem noteItem(const std::string& title) {
    HZImportableItem item;
    item.title = title;
    item.credentials.push_back({HZImportableCredential::Note{*field("text")}});
    return item;
}

bool dismissDisabled(const NodeRef& node) {
    const bool* value = node.style("interactiveDismissDisabled").get<bool>();
    return value && *value;
}

class ImportViewTest : public ::testing::Test {
protected:
    void SetUp() override { store = lockwell::testing::openPrivateSavedAccountStore(home.path()); }
    void TearDown() override {
        store.reset();
        scheduler.runUntilIdle();
        outside::xdg::setHomeOverrideForTesting(std::nullopt);
    }
    std::shared_ptr<Model> model(std::vector<HZImportableItem> items) {
        HZExportedCredentialData data;
        data.accounts.push_back({});
        data.accounts.back().items = std::move(items);
        return Model::make(std::move(data), store);
    }
    void run(Inspector& ui) {
        scheduler.runUntilIdle();
        ui.update();
    }

    outside::dispatch::TestScheduler scheduler;
    outside::testing::TemporaryDirectory home;
    std::shared_ptr<KRTSavedAccountStore> store;
};

// The item of a screen's toolbar with this identifier.
NodeRef toolbarItem(const NodeRef& screen, const std::string& identifier) {
    for (const auto& item : screen.toolbar()) {
        if (item.identifier() == identifier) return item;
        if (auto inside = item.byId(identifier)) return inside;
    }
    return {};
}

TEST_F(ImportViewTest, AppearingStartsTheImportAndLocksTheSheetWhileItRuns) {
    auto shown = model({loginItem("One", "a", "one.example.com"), loginItem("Two", "b", "two.example.com")});
    Inspector ui(VXImportView{shown});
    EXPECT_TRUE(shown->importInProgress.get());
    EXPECT_TRUE(ui.byText("Importing 2 Items"));
    EXPECT_TRUE(ui.byId("ImportProgress")) << "the bar shows while the import runs";
    EXPECT_FALSE(ui.byId("ImportCancelButton").isEnabled());
    EXPECT_FALSE(ui.byId("ImportContinueButton").isEnabled());
    EXPECT_FALSE(ui.byId("ImportDoneButton"));
    EXPECT_TRUE(dismissDisabled(ui.byId("ImportProgressScreen"))) << "the sheet cannot be swiped away mid-import";

    run(ui);
    EXPECT_TRUE(ui.byId("ImportSuccessScreen"));
    EXPECT_TRUE(ui.byText("Import Finished"));
    EXPECT_TRUE(ui.byText("2 items have been imported to Tallykeep."));
    EXPECT_FALSE(ui.byId("ImportCancelButton"));
    // The root under the result page has the same toolbar, Done alone; the page's Done closes.
    EXPECT_TRUE(toolbarItem(ui.byId("ImportProgressScreen"), "ImportDoneButton"));
    EXPECT_FALSE(toolbarItem(ui.byId("ImportProgressScreen"), "ImportContinueButton"));
    ASSERT_TRUE(toolbarItem(ui.byId("ImportResultScreen"), "ImportDoneButton").press());
    EXPECT_EQ(ui.dismissRequests(), 1);
}

TEST_F(ImportViewTest, ReturnPressesTheConfirmingButtonOnceItIsEnabled) {
    auto shown = model({loginItem("One", "a", "one.example.com")});
    Inspector ui(VXImportView{shown});
    EXPECT_FALSE(ui.shortcut(KeyboardShortcut::defaultAction())) << "not while the import runs";
    run(ui);
    EXPECT_TRUE(ui.shortcut(KeyboardShortcut::defaultAction()));
    EXPECT_EQ(ui.dismissRequests(), 1);
}

TEST_F(ImportViewTest, TheResultPageFollowsWhatFailed) {
    struct Case {
        const char* name;
        std::vector<HZImportableItem> items;
        const char* title;
        std::string subtitle;
        std::optional<std::string> errorsHeader;  // none: no list
    };
    const Case cases[] = {
        {"nothing failed", {loginItem("A", "a", "a.example.com"), loginItem("B", "b", "b.example.com"), loginItem("C", "c", "c.example.com")},
         "Import Finished", "3 items have been imported to Tallykeep.", std::nullopt},
        {"an empty batch", {}, "Import Finished", "0 items have been imported to Tallykeep.", std::nullopt},
        {"some failed",
         {loginItem("D", "d", "d.example.com"), noteItem("Only a note"), loginItem("E", "e", "e.example.com"), noteItem("Another note"),
          loginItem("F", "f", "f.example.com")},
         "Import Finished",
         "3 items have been imported to Tallykeep. Some items could not be imported because they are duplicates or contain unsupported data.",
         "2 errors"},
        {"all failed", {noteItem("1"), noteItem("2"), noteItem("3"), noteItem("4")}, "Import Failed",
         "The selected items could not be imported because they are duplicates or contain unsupported data.", std::nullopt},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        Inspector ui(VXImportView{model(c.items)});
        run(ui);
        EXPECT_TRUE(ui.byText(c.title));
        EXPECT_TRUE(ui.byText(c.subtitle));
        EXPECT_EQ(static_cast<bool>(ui.byText(c.errorsHeader.value_or("<none>"))), c.errorsHeader.has_value());
        EXPECT_TRUE(ui.byId("ImportDoneButton"));
    }
}

// A translation words each counted text as the form of its plural variable for the count.
TEST_F(ImportViewTest, TheCountedTextsAreTheFormsOfTheirPluralVariables) {
    const std::string someFailed =
        "%ld items have been imported to Tallykeep. Some items could not be imported because they are duplicates or contain unsupported data.";
    const lockwell::testing::TranslatedLibraryBundle german(
        "de",
        {{"Importing %ld Items", "%#@numberOfItems@"},
         {"%ld items have been imported to Tallykeep.", "%#@numberOfItems@"},
         {someFailed, "%#@numberOfItemsImported@ importiert, andere nicht."},
         {"%ld errors", "%#@numberOfErrors@"}},
        {{"Importing %ld Items#numberOfItems", {{"one", "%ld Objekt wird importiert"}, {"other", "%ld Objekte werden importiert"}}},
         {"%ld items have been imported to Tallykeep.#numberOfItems", {{"one", "%lu Objekt importiert."}, {"other", "%ld Objekte importiert."}}},
         {someFailed + "#numberOfItemsImported", {{"one", "%lu Objekt wurde"}, {"other", "%ld Objekte wurden"}}},
         {"%ld errors#numberOfErrors", {{"one", "%ld Fehler"}, {"other", "%ld Fehlschläge"}}}});
    struct Case {
        const char* name;
        std::vector<HZImportableItem> items;
        const char* whileRunning;
        std::vector<std::string> afterwards;
    };
    const Case cases[] = {
        {"one item", {loginItem("A", "a", "a.example.com")}, "1 Objekt wird importiert", {"1 Objekt importiert."}},
        {"two items", {loginItem("B", "b", "b.example.com"), loginItem("F", "f", "f.example.com")}, "2 Objekte werden importiert",
         {"2 Objekte importiert."}},
        {"one of three failed", {loginItem("C", "c", "c.example.com"), noteItem("Note"), loginItem("D", "d", "d.example.com")},
         "3 Objekte werden importiert", {"2 Objekte wurden importiert, andere nicht.", "1 Fehler"}},
        {"two of three failed", {loginItem("E", "e", "e.example.com"), noteItem("Note"), noteItem("Other")}, "3 Objekte werden importiert",
         {"1 Objekt wurde importiert, andere nicht.", "2 Fehlschläge"}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        Inspector ui(VXImportView{model(c.items)});
        EXPECT_TRUE(ui.byText(c.whileRunning));
        run(ui);
        for (const auto& text : c.afterwards) EXPECT_TRUE(ui.byText(text)) << text;
    }
}

// The import and export counts are declared in the library's own table as formats of one
// plural variable each, so that every language words the count on its own.
TEST(ImportExportTexts, TheCountedTextsAreDeclaredByTheirPluralVariables) {
    struct Case {
        const char* key;
        const char* format;
        const char* variable;
        const char* one;
        const char* other;
    };
    const Case cases[] = {
        {"Export %lu Selected Vorerodid to File…", "Export %#@numberOfAccounts@ to File…", "numberOfAccounts", "%lu Selected Password",
         "%lu Selected Vorerodid"},
        {"Importing %ld Items", "%#@numberOfItems@", "numberOfItems", "Importing %ld Item", "Importing %ld Items"},
        {"%ld items have been imported to Tallykeep.", "%#@numberOfItems@", "numberOfItems", "%lu item has been imported to Tallykeep.",
         "%ld items have been imported to Tallykeep."},
        {"%ld items have been imported to Tallykeep. Some items could not be imported because they are duplicates or contain unsupported data.",
         "%#@numberOfItemsImported@ imported to Tallykeep. Some items could not be imported because they are duplicates or contain unsupported data.",
         "numberOfItemsImported", "%lu item has been", "%ld items have been"},
        {"%ld errors", "%#@numberOfErrors@", "numberOfErrors", "%ld error", "%ld errors"},
        {"Export %lu items to “%@”?", "%#@numberOfItems@", "numberOfItems", "Export %lu item to “%@”?", "Export %lu items to “%@”?"},
        {"Export %ld Items", "%#@numberOfItems@", "numberOfItems", "Export %lu Item", "Export %lu Items"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.key);
        const auto entry = KRTLookUpLocalizedFormat(c.key, KRTLibraryHandle{"Lockwell"});
        EXPECT_EQ(entry.format, c.format);
        const auto forms = entry.variables.find(c.variable);
        ASSERT_NE(forms, entry.variables.end());
        EXPECT_EQ(forms->second[static_cast<std::size_t>(outside::PluralCategory::one)], std::optional<std::string>(c.one));
        EXPECT_EQ(forms->second[static_cast<std::size_t>(outside::PluralCategory::other)], std::optional<std::string>(c.other));
    }
}

// Failed records of two walks over the same model add up; the page still counts the items of
// the batch, never fewer than none imported.
TEST_F(ImportViewTest, ASecondWalkWhoseItemsAllFailAgainReadsAsAllFailed) {
    auto shown = model({noteItem("1"), noteItem("2")});
    Inspector ui(VXImportView{shown});
    run(ui);
    shown->startImport();
    run(ui);
    ASSERT_EQ(shown->failedItems.get().size(), 4u);
    EXPECT_TRUE(ui.byText("Import Failed"));
    EXPECT_FALSE(ui.byText("18446744073709551614 items have been imported to Tallykeep. Some items could not be imported because they are "
                           "duplicates or contain unsupported data."));
}

TEST_F(ImportViewTest, AFailedRowNamesTheDomainOrTitleAndTheUser) {
    store->saveUser("taken", "old", "https://conflict.example.com", std::nullopt, std::nullopt, std::nullopt, std::nullopt, nullptr);
    scheduler.runUntilIdle();
    auto shown = model({loginItem("Conflicting", "taken", "conflict.example.com"), noteItem("Just a note"),
                        loginItem("Fine", "ok", "fine.example.com")});
    Inspector ui(VXImportView{shown});
    run(ui);
    ASSERT_EQ(shown->failedItems.get().size(), 2u);
    EXPECT_TRUE(ui.byText("1 item has been imported to Tallykeep. Some items could not be imported because they are duplicates or "
                          "contain unsupported data."));
    // One text per row; the separator and the user name are drawn in the secondary colour.
    const auto conflicting = ui.byText("conflict.example.com — taken");
    ASSERT_TRUE(conflicting);
    const std::size_t nameEnd = std::string("conflict.example.com").size();
    EXPECT_EQ(conflicting.style("foregroundRuns"),
              AnyTag(std::vector<TextForegroundRun>{{nameEnd, std::string("conflict.example.com — taken").size(), Color::secondary()}}));
    const auto note = ui.byText("Just a note");
    ASSERT_TRUE(note) << "no domain: the title";
    EXPECT_TRUE(note.style("foregroundRuns").empty()) << "no user name: no secondary part";
}

}  // namespace
