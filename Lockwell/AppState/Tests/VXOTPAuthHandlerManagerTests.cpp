// The handlers of verification-code links over a registry the test scripts: which
// applications are offered and chosen, picks, and moving the default to the password manager.
#include <gtest/gtest.h>

#include <map>

#include "Lockwell/AppState/VXOTPAuthHandlerManager.h"
#include "Lockwell/Tests/Support/ScriptedSchemeHandlerRegistry.h"
#include "Outside/Base/Defaults.h"
#include "Outside/Dispatch/TestScheduler.h"
#include "Outside/Log/Log.h"
#include "Outside/Marrowin/Support/vx_defaults.h"

namespace {

using lockwell::testing::app;
using lockwell::testing::kSystemSettings;
using lockwell::testing::kStraySystemSettings;
using lockwell::testing::ScriptedRegistry;
using outside::desktop::SchemeHandlerApplication;

// The identifier expected as the choice when no application is offered, as in the first and last
// case of the table below.
constexpr const char* kSystem = "com.zantic.systempreferences";

// Keeps the logged errors, a registry to script and the scheduler together. A test scripts the
// registry, makes a manager over it, and calls run() before it checks what a change of handler has
// done.
class OTPAuthHandlerManagerTest : public ::testing::Test {
protected:
    OTPAuthHandlerManagerTest() {
        // A message of another category is kept under a prefix, so it still counts as an error but
        // fails a check of how the message begins.
        outside::log::setSinkForTesting([this](const outside::log::Record& r) {
            // Every failure goes to the core library's password manager log.
            if (r.level == outside::log::Level::Error) errors.push_back(r.category == "vorerodid" ? r.message : "another log: " + r.message);
        });
    }
    ~OTPAuthHandlerManagerTest() override {
        // The sink captures this fixture, so it is taken out before the vector it writes to is
        // destroyed.
        outside::log::setSinkForTesting(nullptr);
        // The flag lives in the shared defaults and would otherwise carry over into the next test.
        vx_defaults()->removeObject("KRTTallykeepAppInstalled");
    }

    // Keeps the order of the list, so comparing the result checks the sorting as well as the
    // contents.
    static std::vector<std::string> ids(const VXOTPAuthHandlerManager& manager) {
        std::vector<std::string> out;
        for (const auto& h : manager.availableHandlers.get()) out.push_back(h.bundleIdentifier);
        return out;
    }
    void run() { scheduler.runUntilIdle(); }

    outside::dispatch::TestScheduler scheduler;
    std::shared_ptr<ScriptedRegistry> registry = std::make_shared<ScriptedRegistry>();
    std::vector<std::string> errors;
};

// The otpauth default is the choice, unless it is the system settings application and the
// migration scheme has another default. When the otpauth lookup fails there is no selected
// handler, and the choice falls to the first application offered, or to the system settings
// application when none is.
TEST_F(OTPAuthHandlerManagerTest, OffersTheClaimingApplicationsAndChoosesTheDefault) {
    const auto authy = app("com.example.Authenticator", "Authenticator");
    const auto tally = app("com.zantic.Tallykeep", "Tallykeep");
    struct Case {
        const char* name;
        std::map<std::string, std::vector<SchemeHandlerApplication>> claims;
        std::map<std::string, SchemeHandlerApplication> defaults;
        // In the order of the manager's list, without the system settings application even where
        // it claims both schemes.
        std::vector<std::string> offered;
        // Has a value even when `selected` has none: with the standard lookup failing it is
        // com.example.Authenticator, the first offered, although the migration default is
        // Tallykeep.
        std::string chosen;
        std::optional<std::string> selected;
        // Looks at the otpauth default as the registry gave it, so it is true in the third case
        // although Authenticator stands in there.
        bool wasSystem;
    };
    const Case cases[] = {
        {"only the system settings application",
         {{"otpauth", {kSystemSettings}}, {"otpauth-migration", {kSystemSettings}}},
         {{"otpauth", kSystemSettings}, {"otpauth-migration", kSystemSettings}},
         {},
         kSystem,
         kSystem,
         true},
        {"a stray copy of the system settings application is no handler",
         {{"otpauth", {authy, kStraySystemSettings}}, {"otpauth-migration", {tally}}},
         {{"otpauth", kStraySystemSettings}, {"otpauth-migration", tally}},
         {"com.zantic.Tallykeep"},
         "com.zantic.Tallykeep",
         std::nullopt,
         false},
        {"the migration default stands in for the system settings application",
         {{"otpauth", {kSystemSettings, authy}}, {"otpauth-migration", {authy}}},
         {{"otpauth", kSystemSettings}, {"otpauth-migration", authy}},
         {"com.example.Authenticator"},
         "com.example.Authenticator",
         "com.example.Authenticator",
         true},
        {"another default is kept",
         {{"otpauth", {authy, tally}}, {"otpauth-migration", {authy, tally}}},
         {{"otpauth", tally}, {"otpauth-migration", authy}},
         {"com.example.Authenticator", "com.zantic.Tallykeep"},
         "com.zantic.Tallykeep",
         "com.zantic.Tallykeep",
         false},
        {"the standard lookup failing leaves the migration's applications and no default",
         {{"otpauth-migration", {tally, authy}}},
         {{"otpauth-migration", tally}},
         {"com.example.Authenticator", "com.zantic.Tallykeep"},
         "com.example.Authenticator",
         std::nullopt,
         false},
        {"both failing",
         {},
         {},
         {},
         kSystem,
         std::nullopt,
         false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        // Both maps are replaced whole, so nothing is left of the case before. A scheme without a
        // key in `claims` stands for a failing lookup, which is not the same as a scheme with an
        // empty list.
        registry->claims = c.claims;
        registry->defaults = c.defaults;
        // Made after the scripting, and checked without a run of the scheduler: the first load
        // must not depend on posted work.
        auto manager = VXOTPAuthHandlerManager::make(registry);
        EXPECT_EQ(ids(*manager), c.offered);
        EXPECT_EQ(manager->selectedHandlerBundleIdentifier.get(), c.chosen);
        // A missing handler becomes nullopt here, so it can be compared with `selected` without
        // being dereferenced.
        EXPECT_EQ(manager->selectedHandler.get() ? std::optional<std::string>(manager->selectedHandler.get()->bundleIdentifier) : std::nullopt,
                  c.selected);
        EXPECT_EQ(manager->defaultHandlerWasSystemBeforeFiltering(), c.wasSystem);
    }
    // One error per failed scheme lookup: stray copy (1), standard failing (1), both (2).
    EXPECT_EQ(errors.size(), 4u);
    // With position 0, rfind can match only at the start, so this checks the prefix and leaves the
    // error's own text open. The first error comes from the stray copy's case.
    EXPECT_EQ(errors.front().rfind("Failed to load otpauth URL handlers: ", 0), 0u);
}

TEST_F(OTPAuthHandlerManagerTest, ListsEachApplicationOnceSortedByNameThenIdentifier) {
    // a.one and d.first claim both schemes and must still be listed once. Both a.one and b.two are
    // named Keys and arrive in the wrong order, so the identifier has to put a.one first.
    registry->claims = {
        {"otpauth", {app("b.two", "Keys"), app("a.one", "Keys"), app("c.lower", "keys"), app("d.first", "Authenticator")}},
        {"otpauth-migration", {app("a.one", "Keys"), app("d.first", "Authenticator")}},
    };
    registry->defaults = {{"otpauth", app("a.one", "Keys")}, {"otpauth-migration", app("a.one", "Keys")}};
    auto manager = VXOTPAuthHandlerManager::make(registry);
    EXPECT_EQ(ids(*manager), (std::vector<std::string>{"d.first", "a.one", "b.two", "c.lower"}));
}

// Names are ordered after canonical normalisation: an accent written as one character or as a
// letter with a combining mark is the same name, so the bundle identifier decides.
TEST_F(OTPAuthHandlerManagerTest, CanonicallyEquivalentNamesAreOrderedByIdentifier) {
    registry->claims = {
        {"otpauth", {app("z.decomposed", "Cafe\xcc\x81"), app("a.composed", "Caf\xc3\xa9"), app("m.plain", "Cafx")}},
        {"otpauth-migration", {}},
    };
    registry->defaults = {{"otpauth", app("m.plain", "Cafx")}, {"otpauth-migration", app("m.plain", "Cafx")}};
    auto manager = VXOTPAuthHandlerManager::make(registry);
    // By raw bytes z.decomposed would come first, since its fourth letter is a plain e, before x.
    // Composed, both accented names hold the bytes c3 a9 there, which sort after x, and a.composed
    // then precedes z.decomposed.
    EXPECT_EQ(ids(*manager), (std::vector<std::string>{"m.plain", "a.composed", "z.decomposed"}));
}

TEST_F(OTPAuthHandlerManagerTest, APickSetsBothSchemesAndIsReadBack) {
    const auto authy = app("com.example.Authenticator", "Authenticator");
    registry->claims = {{"otpauth", {authy, kSystemSettings}}, {"otpauth-migration", {authy}}};
    registry->defaults = {{"otpauth", kSystemSettings}, {"otpauth-migration", kSystemSettings}};
    auto manager = VXOTPAuthHandlerManager::make(registry);
    bool done = false;
    manager->selectHandler("com.example.Authenticator", [&] { done = true; });
    run();
    EXPECT_TRUE(done);
    // The order counts: otpauth is changed first, then the migration scheme.
    EXPECT_EQ(registry->changes, (std::vector<std::string>{"otpauth=com.example.Authenticator", "otpauth-migration=com.example.Authenticator"}));
    EXPECT_EQ(manager->selectedHandlerBundleIdentifier.get(), "com.example.Authenticator");
    // The pick replaced the system settings application as otpauth default, so the answer must
    // follow the registry and not stay as it was when the manager was made.
    EXPECT_FALSE(manager->defaultHandlerWasSystemBeforeFiltering());

    // A failing first change still runs the second, and logs once.
    registry->changes.clear();
    errors.clear();
    // The registry records a change even when it fails, so two recorded changes show that both
    // were tried.
    registry->failing = {"otpauth"};
    // This form takes no completion, so the result is checked after the scheduler has run dry.
    manager->setSelectedHandler("com.zantic.Tallykeep");
    run();
    EXPECT_EQ(registry->changes.size(), 2u);
    ASSERT_EQ(errors.size(), 1u);
    EXPECT_EQ(errors[0].rfind("Failed to set default otpauth URL handler: ", 0), 0u);
}

TEST_F(OTPAuthHandlerManagerTest, TheDefaultMovesToThePasswordManagerOnlyFromTheSystem) {
    struct Case {
        const char* name;
        bool installed;
        // Set as the default of both otpauth and otpauth-migration.
        SchemeHandlerApplication standardDefault;
        // The two zantic- schemes move whenever the app is installed; the two standard ones join
        // them, ahead in the order, only when their default is the system settings application.
        std::vector<std::string> changes;
    };
    const Case cases[] = {
        {"from the system settings application",
         true,
         kSystemSettings,
         {"otpauth=com.zantic.Tallykeep", "otpauth-migration=com.zantic.Tallykeep", "zantic-otpauth=com.zantic.Tallykeep",
          "zantic-otpauth-migration=com.zantic.Tallykeep"}},
        {"the user's own choice stays", true, app("com.example.Authenticator", "Authenticator"),
         {"zantic-otpauth=com.zantic.Tallykeep", "zantic-otpauth-migration=com.zantic.Tallykeep"}},
        {"not installed", false, kSystemSettings, {}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        registry->claims = {{"otpauth", {}}, {"otpauth-migration", {}}};
        registry->defaults = {{"otpauth", c.standardDefault}, {"otpauth-migration", c.standardDefault}};
        registry->changes.clear();
        vx_defaults()->setBool(c.installed, "KRTTallykeepAppInstalled");
        auto manager = VXOTPAuthHandlerManager::make(registry);
        bool done = false;
        manager->migrateDefaultHandlerIfNeeded([&] { done = true; });
        run();
        // The completion runs in the last case too, where there is nothing to change, so a caller
        // may wait for it either way.
        EXPECT_TRUE(done);
        EXPECT_EQ(registry->changes, c.changes);
        if (c.installed) {
            // Four changes mean that the standard schemes moved as well; with two, the user's
            // application must still be the choice.
            EXPECT_EQ(manager->selectedHandlerBundleIdentifier.get(), c.changes.size() == 4 ? "com.zantic.Tallykeep" : c.standardDefault.bundleIdentifier);
        }
    }
}

}  // namespace
