// The import of a migration link's codes: which account each code is suggested for, adding a
// code, and the service names a set-up link gives.
#include <gtest/gtest.h>

#include <map>

#include "Lockwell/Model/VXDependency.h"
#include "Lockwell/SetupFlows/VXOTPAuthURLServiceNameHints.h"
#include "Lockwell/SetupFlows/VXTOTPMigrationModel.h"
#include "Lockwell/Tests/Support/LockwellMockEnvironment.h"
#include "Lockwell/Tests/Support/SavedAccountRecords.h"
#include "Outside/Dispatch/TestScheduler.h"

namespace {

using TOTPCode = VXTOTPMigrationModel::TOTPCode;

// Makes a code as a link would give it. Only a supported one gets a generator, and the model
// relies on that generator to add the code or find it again.
TOTPCode code(const std::string& issuer, const std::string& name, bool supported = true) {
    TOTPCode c;
    c.otpParameters.secret = outside::Data(name.begin(), name.end());
    // The extra byte keeps the secret from being empty when the name is, as in the case of a code
    // matched by service only. Different names also give different secrets.
    c.otpParameters.secret.push_back('!');
    c.otpParameters.name = name;
    c.otpParameters.issuer = issuer;
    c.otpParameters.type.rawValue = supported ? 2 : 1;
    if (supported)
        c.generator = KRTTOTPGenerator::initWithKeyData(c.otpParameters.secret, outside::Date::fromUnixSeconds(0), 30, 6, 0, issuer, name,
                                                        std::nullopt);
    return c;
}

VXAccount saved(const std::string& user, const std::string& host, bool withCode = false) {
    return lockwell::testing::savedAccountRecord(user, host, {.verificationCode = withCode});
}

class TOTPMigrationModelTest : public ::testing::Test {
protected:
    // The scope takes the store from the environment, so the environment must stay declared above
    // it. Only the account store is replaced here.
    TOTPMigrationModelTest()
        : environment(0),
          scope(VXDependencyStoreProxy().overriding(VXDependencyKeyPaths::accountStore,
                                                    std::shared_ptr<VXAccountStore>(environment.accountStore()))) {}

    // Each code's suggested account, as "user@host", by the code's account name.
    static std::map<std::string, std::string> suggestions(const VXTOTPMigrationModel& model) {
        // A code without a suggestion is left out, so an empty map means that nothing was
        // suggested. Codes listed together need different names, or one entry would overwrite
        // another.
        std::map<std::string, std::string> out;
        for (const auto& c : model.codesToMigrate.get()) {
            if (auto a = model.suggestedAccount(c)) out[c.otpParameters.name] = a->userName().value_or("") + "@" + a->userVisibleDomain().value_or("");
        }
        return out;
    }
    void run() { scheduler.runUntilIdle(); }

    outside::dispatch::TestScheduler scheduler;
    LockwellMockEnvironment environment;
    VXDependencyStoreProxy::Scope scope;
};

TEST_F(TOTPMigrationModelTest, SuggestsTheAccountACodeMostLikelyBelongsTo) {
    // This account fits the code by name and by service, so being demonstration data is the only
    // reason left for not suggesting it.
    VXAccount::MockData mock;
    mock.user = "ada";
    mock.userVisibleDomain = "bank.example";
    mock.highLevelDomain = "bank.example";
    struct Case {
        const char* name;
        std::vector<VXAccount> accounts;
        std::vector<TOTPCode> codes;
        std::map<std::string, std::string> expected;
    };
    // The issuer "bank" first narrows the accounts to those of the service, such as bank.example.
    // Among those, one with the code's name wins, in any letter case, and the first wins if there
    // are several. Without a name match, a suggestion is made only if a single account is left: x
    // alone is suggested, x and y together are not. An account goes to one code only, so ada's
    // exact match leaves bob with nothing.
    const Case cases[] = {
        {"no accounts", {}, {code("bank", "ada")}, {}},
        {"one account of the service", {saved("x", "bank.example")}, {code("bank", "ada")}, {{"ada", "x@bank.example"}}},
        {"two accounts of the service, neither by name", {saved("x", "bank.example"), saved("y", "bank.example")}, {code("bank", "ada")}, {}},
        {"the one with the code's name wins, first", {saved("ADA", "bank.example"), saved("y", "bank.example")}, {code("bank", "ada")},
         {{"ada", "ADA@bank.example"}}},
        {"the one with the code's name wins, second", {saved("y", "bank.example"), saved("Ada", "bank.example")}, {code("bank", "ada")},
         {{"ada", "Ada@bank.example"}}},
        {"a name in another letter case beyond A to Z", {saved("y", "bank.example"), saved("ÅSA", "bank.example")}, {code("bank", "åsa")},
         {{"åsa", "ÅSA@bank.example"}}},
        {"two exact matches: the first", {saved("ada", "bank.example"), saved("ada", "bank.example.org")}, {code("bank", "ada")},
         {{"ada", "ada@bank.example"}}},
        {"an exact match keeps the account from hint-only codes",
         {saved("ada", "bank.example")},
         {code("bank", "ada"), code("bank", "bob")},
         {{"ada", "ada@bank.example"}}},
        {"an account with a code already is skipped", {saved("ada", "bank.example", true)}, {code("bank", "ada")}, {}},
        {"demonstration data never", {VXAccount(mock)}, {code("bank", "ada")}, {}},
        {"an empty name matches by service only", {saved("ada", "bank.example")}, {code("bank", "")}, {{"", "ada@bank.example"}}},
        {"an unsupported code never", {saved("ada", "bank.example")}, {code("bank", "ada", false)}, {}},
        {"another service never", {saved("ada", "shop.example")}, {code("bank", "ada")}, {}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        // Replaces the whole list, so no account of an earlier case can affect the next.
        environment.accountStore()->accounts.set(c.accounts);
        auto model = VXTOTPMigrationModel::make(c.codes);
        EXPECT_EQ(suggestions(*model), c.expected);
    }
}

TEST_F(TOTPMigrationModelTest, SuggestionsFollowTheAccounts) {
    auto model = VXTOTPMigrationModel::make({code("bank", "ada")});
    // The model is made before there are any accounts, so what follows can only come from its
    // noticing the changes.
    EXPECT_TRUE(suggestions(*model).empty());
    environment.accountStore()->accounts.set({saved("ada", "bank.example")});
    // No run is needed between setting the accounts and reading: the suggestions are already up to
    // date.
    EXPECT_EQ(suggestions(*model), (std::map<std::string, std::string>{{"ada", "ada@bank.example"}}));
    // The same user and host, now with a code, takes the account's place, and the suggestion is
    // withdrawn.
    environment.accountStore()->accounts.set({saved("ada", "bank.example", true)});
    EXPECT_TRUE(suggestions(*model).empty());
}

TEST_F(TOTPMigrationModelTest, AddingACodeSavesItOnceTheAccountHasNoneYet) {
    const TOTPCode first = code("bank", "ada");
    const TOTPCode unsupported = code("old", "hotp", false);
    // One code that can be imported and one that cannot, so both questions below are answered with
    // yes at the same time.
    auto model = VXTOTPMigrationModel::make({first, unsupported});
    EXPECT_TRUE(model->hasImportableCodes());
    EXPECT_TRUE(model->hasUnsupportedCodes());

    // An account with a code already: refused, nothing leaves the list.
    model->add(first, saved("ada", "bank.example", true));
    run();
    EXPECT_TRUE(model->isDuplicateGeneratorAlertPresented.get());
    EXPECT_EQ(model->codesToMigrate.get().size(), 2u);

    // Demonstration data, or a code without a generator: the failure alert.
    model->add(first, VXAccount(VXAccount::MockData{}));
    EXPECT_TRUE(model->isFailedToAddAlertPresented.get());
    // The flag stays up until it is cleared. Without this line the next check would pass on the
    // failure before it.
    model->isFailedToAddAlertPresented.set(false);
    // This account could take a code, so the failure has to come from the code, which has no
    // generator.
    model->add(unsupported, saved("ada", "bank.example"));
    EXPECT_TRUE(model->isFailedToAddAlertPresented.get());

    // A generator of no listed code: nothing at all.
    model->add(*code("elsewhere", "x").generator, saved("ada", "bank.example").savedAccount());
    run();
    EXPECT_EQ(model->codesToMigrate.get().size(), 2u);

    // The alert is raised first, to show further down that a finished import also takes it away.
    model->presentAddToSuggestedAccountAlert(first, saved("ada", "bank.example"));
    EXPECT_TRUE(model->isAddToSuggestedAccountAlertPresented.get());
    model->add(first, saved("ada", "bank.example"));
    EXPECT_EQ(model->codesToMigrate.get().size(), 2u);  // the code leaves once the store is done
    run();
    EXPECT_EQ(model->codesToMigrate.get(), std::vector<TOTPCode>{unsupported});
    EXPECT_FALSE(model->isAddToSuggestedAccountAlertPresented.get());
    // True although one code is still listed: what counts is whether a code can be imported, not
    // whether the list is empty.
    EXPECT_TRUE(model->hasNoImportableCodes());
}

TEST_F(TOTPMigrationModelTest, AnEmptyImportHasNothingToImport) {
    auto model = VXTOTPMigrationModel::make({});
    // An empty list and a list of unsupported codes give the same answer here. Only
    // hasUnsupportedCodes tells them apart.
    EXPECT_TRUE(model->hasNoImportableCodes());
    EXPECT_FALSE(model->hasImportableCodes());
    EXPECT_FALSE(model->hasUnsupportedCodes());
}

TEST(OTPAuthURLServiceNameHints, ComeFromTheIssuerItemAndTheLabel) {
    struct Case {
        const char* url;
        bool isOTPAuth;
        std::set<std::string> hints;
    };
    // Two sources are joined into a set: the part of the label before its colon, and the first
    // issuer item that has a value. "Bank:ada" with "Bank%20Co" gives both names, decoded, and
    // equal names fall together. A label with no colon, or with two as in "a:b:c", gives nothing.
    // A bare "issuer" is passed over, so "Second" is used and "Third" is not, whereas "issuer="
    // counts as an empty name. Schemes are compared with their letter case.
    const Case cases[] = {
        {"otpauth://totp/Bank:ada?secret=A&issuer=Bank%20Co", true, {"Bank", "Bank Co"}},
        {"zantic-otpauth://totp/Bank:ada?issuer=Bank", true, {"Bank"}},
        {"otpauth://totp/ada?issuer=Bank", true, {"Bank"}},
        {"otpauth://totp/a:b:c?secret=A", true, {}},
        {"otpauth://totp/Bank:ada?issuer&issuer=Second&issuer=Third", true, {"Bank", "Second"}},
        {"otpauth://totp/Bank:ada?issuer=", true, {"", "Bank"}},
        {"otpauth-migration://offline?data=AA", false, {}},
        {"OTPAUTH://totp/Bank:ada?issuer=Bank", false, {}},
        {"Zantic-OTPAuth://totp/Bank:ada?issuer=Bank", false, {}},
        {"https://example.com/Bank:ada?issuer=Bank", false, {}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.url);
        auto url = outside::URL::parse(c.url);
        ASSERT_TRUE(url);
        // Both functions are checked for each link, so a refused scheme also has to give no hints,
        // even where its label and issuer would.
        EXPECT_EQ(isOTPAuthURL(*url), c.isOTPAuth);
        EXPECT_EQ(otpAuthServiceNameHints(*url), c.hints);
    }
}

}  // namespace
