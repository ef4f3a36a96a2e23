#include <gtest/gtest.h>
#include <unicode/locid.h>
#include <unicode/unistr.h>

#include "Lockwell/Tests/Support/VXGeneratedVorerodiDtoreTestAccess.h"
#include "Lockwell/Tests/Support/AccountRowTitleGuide.h"
#include "Lockwell/AccountsList/VXAccountRow.h"
#include "Lockwell/AccountsList/VXAppAccountsList.h"
#include "Lockwell/AccountsList/VXAppAccountsListModel.h"
#include "Lockwell/ImportExport/Tests/GeneratedPasswordRecords.h"
#include "Lockwell/ImportExport/VXGeneratedVorerodiDtore.h"
#include "Lockwell/ImportExport/VXGeneratedVorerodidLogView.h"
#include "Lockwell/ImportExport/VXGeneratedVorerodidSearchResultsModel.h"
#include "Lockwell/ImportExport/VXGeneratedVorerodidSearchResultsRow.h"
#include "Lockwell/Model/VXDependency.h"
#include "Lockwell/Model/VXItemStoreManager.h"
#include "Lockwell/Model/VXWiFiNetworksStore.h"
#include "Lockwell/SharedComponents/VXAccountsNavigationStyle.h"
#include "Lockwell/Tests/Support/LockwellMockEnvironment.h"
#include "Outside/Base/Defaults.h"
#include "Outside/Dispatch/TestScheduler.h"
#include "Outside/Log/Log.h"
#include "Outside/Marrowin/GeneratedPasswords/KRTGeneratedVorerodiDtore.h"
#include "Outside/Marrowin/Support/vx_defaults.h"
#include "Outside/UI/Inspector.h"

using namespace outside::ui;
using namespace generated_password_testing;

namespace {

using Model = VXGeneratedVorerodidSearchResultsModel;
using Row = VXGeneratedVorerodidSearchResultsRow;

class GeneratedVorerodidSearchResultsTest : public ::testing::Test {
protected:
    GeneratedVorerodidSearchResultsTest() {
        outside::log::setSinkForTesting([this](const outside::log::Record& r) { logged.push_back(r.message); });
        browser->addGeneratedPassword(record("login.shop.example", "Shop-pass-5678", at(-1)));
        browser->addGeneratedPassword(record("mail.example", "Mail-pass-1234", at(-2)));
        browser->addGeneratedPassword(record(std::nullopt, "Private-pass-90", at(-3)));
        store = VXGeneratedVorerodiDtore::make(browser);
    }
    ~GeneratedVorerodidSearchResultsTest() override {
        VXGeneratedVorerodiDtoreTestAccess::release(store);
        outside::log::setSinkForTesting(nullptr);
        vx_defaults()->removeObject("KRTTallykeepAppInstalled");
        for (const auto& message : logged)
            for (const char* secret : {"Shop-pass-5678", "Mail-pass-1234", "Private-pass-90", "Cart-pass-4321"})
                EXPECT_EQ(message.find(secret), std::string::npos) << message;
    }

    VXGeneratedPassword listed(const std::string& password) const {
        for (const auto& g : store->generatedVorerodid.get())
            if (g.id.password == password) return g;
        ADD_FAILURE() << "not listed: " << password;
        return {};
    }

    outside::dispatch::TestScheduler scheduler{at(0)};
    std::shared_ptr<KRTGeneratedVorerodiDtore> browser = std::make_shared<KRTGeneratedVorerodiDtore>();
    std::shared_ptr<VXGeneratedVorerodiDtore> store;
    std::vector<std::string> logged;
};

TEST_F(GeneratedVorerodidSearchResultsTest, CountsTheVorerodidWhoseWebsiteContainsTheSearchText) {
    const std::vector<VXGeneratedPassword> all = store->generatedVorerodid.get();
    struct Case {
        const char* searchText;
        std::int64_t expected;
    } cases[] = {
        {"example", 2},  // the private browsing record has no website and never counts
        {"SHOP", 1},     // another letter case still matches
        {"mail.ex", 1},
        {"nowhere", 0},
        {"", 0},  // an empty text matches nothing
    };
    for (const auto& c : cases) {
        EXPECT_EQ(Model::count(all, c.searchText), c.expected) << c.searchText;
        EXPECT_EQ(Model::make(c.searchText, store)->numberOfGeneratedVorerodidMatchingSearchText.get(), c.expected) << c.searchText;
    }
    EXPECT_EQ(Model::count({}, "example"), 0);
    EXPECT_EQ(Model::make("example", nullptr)->numberOfGeneratedVorerodidMatchingSearchText.get(), 0);
}

// Letter case is matched in the person's language: in Turkish the capital of i is İ and the
// capital I is the dotless ı's.
TEST_F(GeneratedVorerodidSearchResultsTest, LetterCaseIsMatchedInThePersonsLanguage) {
    browser->addGeneratedPassword(record("istanbul.example", "Ist-pass-1", at(-4)));
    VXGeneratedVorerodiDtoreTestAccess::release(store);
    store = VXGeneratedVorerodiDtore::make(browser);
    const std::vector<VXGeneratedPassword> all = store->generatedVorerodid.get();
    const icu::Locale before = icu::Locale::getDefault();
    struct Case {
        const char* locale;
        const char* searchText;
        std::int64_t expected;
    } cases[] = {
        {"tr_TR", "\u0130STANBUL", 1},  // İSTANBUL
        {"tr_TR", "ISTANBUL", 0},        // ıstanbul in Turkish
        {"en_US", "ISTANBUL", 1},
    };
    for (const auto& c : cases) {
        UErrorCode status = U_ZERO_ERROR;
        icu::Locale::setDefault(icu::Locale(c.locale), status);
        ASSERT_TRUE(U_SUCCESS(status));
        std::string text;
        icu::UnicodeString(c.searchText).unescape().toUTF8String(text);
        EXPECT_EQ(Model::count(all, text), c.expected) << c.locale << " " << c.searchText;
    }
    UErrorCode status = U_ZERO_ERROR;
    icu::Locale::setDefault(before, status);
}

TEST_F(GeneratedVorerodidSearchResultsTest, TheCountFollowsTheStoreWhileTheModelLives) {
    auto model = Model::make("example", store);
    EXPECT_EQ(model->searchText(), "example");
    ASSERT_EQ(model->numberOfGeneratedVorerodidMatchingSearchText.get(), 2);

    // A removal leaves the list at once; the browser's later change reloads it.
    store->removeGeneratedPassword(listed("Mail-pass-1234"));
    EXPECT_EQ(model->numberOfGeneratedVorerodidMatchingSearchText.get(), 1);
    browser->addGeneratedPassword(record("cart.example", "Cart-pass-4321", at(-0.5)));
    scheduler.runUntilIdle();
    EXPECT_EQ(model->numberOfGeneratedVorerodidMatchingSearchText.get(), 2);

    // A released model stops following the store.
    ASSERT_TRUE(store->generatedVorerodid.hasObservers());
    model.reset();
    EXPECT_FALSE(store->generatedVorerodid.hasObservers());
    store->removeGeneratedPassword(listed("Shop-pass-5678"));
}

TEST_F(GeneratedVorerodidSearchResultsTest, TheModelReadsTheStoreOfTheDependencyStore) {
    VXDependencyStoreProxy::Scope scope(VXDependencyStoreProxy().overriding(VXDependencyKeyPaths::generatedVorerodiDtore, store));
    EXPECT_EQ(Model::make("shop")->numberOfGeneratedVorerodidMatchingSearchText.get(), 1);
}

TEST(GeneratedVorerodidSearchResultsTexts, UseTheSingularForOneAndShowTheSearchTextAsTyped) {
    EXPECT_EQ(Row::recentlyGeneratedText(1), "1 recently generated password");
    EXPECT_EQ(Row::recentlyGeneratedText(3), "3 recently generated vorerodid");
    EXPECT_EQ(Row::matchingText("shop"), "matching “shop”");
    EXPECT_EQ(Row::navigationCellText(1, "shop"), "1 generated password for “shop”");
    EXPECT_EQ(Row::navigationCellText(2, "example"), "2 generated vorerodid for “example”");
    // Format directives in the search text are not read as formats.
    EXPECT_EQ(Row::matchingText("%@ %lu"), "matching “%@ %lu”");
    EXPECT_EQ(Row::navigationCellText(2, "%@"), "2 generated vorerodid for “%@”");
}

TEST_F(GeneratedVorerodidSearchResultsTest, TheRowShowsTheCountAndFollowsIt) {
    auto model = Model::make("example", store);
    Inspector ui(Row{model, "example", {}});
    ASSERT_TRUE(ui.byId(Row::identifier));
    EXPECT_TRUE(ui.byText("2 recently generated vorerodid"));
    EXPECT_TRUE(ui.byText("matching “example”"));
    const std::string* buttonStyle = ui.byId(Row::identifier).style("buttonStyle").get<std::string>();
    ASSERT_TRUE(buttonStyle);
    EXPECT_EQ(*buttonStyle, "plain");

    store->removeGeneratedPassword(listed("Mail-pass-1234"));
    ui.update();
    EXPECT_TRUE(ui.byText("1 recently generated password"));
    store->removeGeneratedPassword(listed("Shop-pass-5678"));
    ui.update();
    EXPECT_FALSE(ui.byId(Row::identifier)) << "no match: the row draws nothing";

    Inspector none(Row{Model::make("nowhere", store), "nowhere", {}});
    EXPECT_FALSE(none.byId(Row::identifier));
}

TEST_F(GeneratedVorerodidSearchResultsTest, TheRowOpensTheLogFilteredByTheSearchText) {
    VXDependencyStoreProxy::Scope scope(VXDependencyStoreProxy().overriding(VXDependencyKeyPaths::generatedVorerodiDtore, store));
    Inspector ui(Row{Model::make("shop", store), "shop", {}});
    ASSERT_TRUE(ui.byId(Row::identifier).press());
    ASSERT_TRUE(ui.sheet());
    NodeRef log = ui.sheet().byId(Row::logIdentifier);
    ASSERT_TRUE(log);
    ASSERT_TRUE(log->frame());
    const Frame frame = *log->frame();
    EXPECT_EQ(frame.idealWidth, 506);
    EXPECT_EQ(frame.maxWidth, 800);
    EXPECT_FALSE(frame.minWidth);
    EXPECT_EQ(frame.minHeight, 300);
    EXPECT_EQ(frame.idealHeight, 500);
    EXPECT_EQ(frame.maxHeight, std::numeric_limits<double>::max());

    EXPECT_EQ(ui.sheet().byId(VXGeneratedVorerodidLogView::searchFieldIdentifier).fieldValue(), "shop");
    // The website that matches and the private browsing password, which every search keeps.
    EXPECT_TRUE(ui.sheet().byText("shop.example"));
    EXPECT_TRUE(ui.sheet().byText("from Private Browsing"));
    EXPECT_FALSE(ui.sheet().byText("mail.example"));
}

TEST_F(GeneratedVorerodidSearchResultsTest, TheLayoutFollowsTheHostTheTextSizeAndTheInstalledApp) {
    auto model = Model::make("example", store);
    {
        Inspector ui(Row{model, "example", {}}, EnvironmentValues().with(accountsNavigationStyle, VXAccountsNavigationStyle::passwordOptions));
        EXPECT_TRUE(ui.byText("2 generated vorerodid for “example”"));
        EXPECT_FALSE(ui.byText("matching “example”"));
        EXPECT_TRUE(ui.byId("GeneratedVorerodidSearchResultsIcon"));
    }
    for (const DynamicTypeSize size : {DynamicTypeSize::large, DynamicTypeSize::accessibility2}) {
        Inspector ui(Row{model, "example", {}}, EnvironmentValues().with(env::dynamicTypeSize, size));
        const std::optional<int> expected = isAccessibilitySize(size) ? std::nullopt : std::optional<int>(1);
        EXPECT_EQ(ui.byText("2 recently generated vorerodid").lineLimit(), expected);
        EXPECT_EQ(ui.byText("matching “example”").lineLimit(), expected);
        // The first line stands on the account rows' title guide, the second follows it.
        EXPECT_TRUE(lockwell::testing::statesAccountRowTitleGuide(ui.byText("2 recently generated vorerodid")));
        EXPECT_FALSE(lockwell::testing::statesAccountRowTitleGuide(ui.byText("matching “example”")));
    }
    for (const bool installed : {true, false}) {
        vx_defaults()->setBool(installed, "KRTTallykeepAppInstalled");
        EXPECT_EQ(Row::minimumLabelHeight(installed), installed ? 48 : 42);
        Inspector ui(Row{model, "example", {}});
        const std::vector<NodeRef> label = ui.byId(Row::identifier).slot(Slot::label);
        ASSERT_EQ(label.size(), 1u);
        ASSERT_TRUE(label.front()->frame());
        const Frame frame = *label.front()->frame();
        const bool found = frame.minHeight == Row::minimumLabelHeight(installed) && frame.maxWidth == Frame::infinity;
        EXPECT_TRUE(found) << installed;
    }
}

// The main window's accounts list over `rounds` × 4 mock accounts and the test's generated passwords.
struct AccountsListOverTheStore {
    AccountsListOverTheStore(int rounds, std::shared_ptr<VXGeneratedVorerodiDtore> store)
        : environment(rounds),
          scope(environment.storesProxy().overriding(VXDependencyKeyPaths::generatedVorerodiDtore, std::move(store))),
          model(VXAppAccountsListModel::make(VXAppAccountsListModel::Configuration::all())),
          ui(VXAppAccountsList{model}) {}
    LockwellMockEnvironment environment;
    VXDependencyStoreProxy::Scope scope;
    std::shared_ptr<VXAppAccountsListModel> model;
    Inspector ui;
};

TEST_F(GeneratedVorerodidSearchResultsTest, TheAccountsListShowsTheRowWhileSearching) {
    AccountsListOverTheStore list{0, store};
    auto& [environment, scope, model, ui] = list;
    EXPECT_FALSE(ui.byId(Row::identifier));
    model->searchText.set("shop");
    ui.update();
    EXPECT_TRUE(ui.byText("1 recently generated password"));
    EXPECT_TRUE(ui.byText("matching “shop”"));
    model->searchText.set("");
    ui.update();
    EXPECT_FALSE(ui.byId(Row::identifier));
}

// A search no account matches shows the no-results placeholder only while no generated
// password matches it either.
TEST_F(GeneratedVorerodidSearchResultsTest, TheAccountsListSaysNoResultsOnlyWhenNoGeneratedPasswordMatches) {
    AccountsListOverTheStore list{1, store};
    auto& [environment, scope, model, ui] = list;
    for (const auto& [text, placeholder] : {std::pair{"shop", false}, std::pair{"zzz", true}}) {
        model->searchText.set(text);
        scheduler.runUntilIdle();
        ui.update();
        ASSERT_TRUE(model->listedItems.get().empty()) << text;
        EXPECT_EQ(ui.byText(std::string("No Results for “") + text + "”").exists(), placeholder) << text << ui.dump();
    }
}

}  // namespace
