#include <gtest/gtest.h>

#include <array>
#include <cmath>
#include <fstream>

#include "Outside/Base/Coding.h"
#include "Outside/Base/FileSystem.h"
#include "Outside/Desktop/ApplicationRegistry.h"
#include "Outside/Dispatch/TestScheduler.h"
#include "Outside/Testing/TemporaryDirectory.h"
#include "Outside/VendorAccounts/ButtonArtwork.h"
#include "Outside/VendorAccounts/CredentialStateNotifications.h"
#include "Outside/VendorAccounts/SignInAuthorization.h"
#include "Outside/VendorAccounts/SignInController.h"
#include "Outside/VendorAccounts/VendorAccountStore.h"

using namespace outside::vendoraccounts;

TEST(VendorAccountFile, ParsesOnlyWellFormedAccounts) {
    struct Case {
        const char* text;
        std::optional<VendorAccount> account;
    };
    const Case cases[] = {
        {R"({"altDSID": "001", "fullName": "Ada Park", "primaryEmail": "ada@example.com"})",
         VendorAccount{"001", "Ada Park", "ada@example.com"}},
        {R"({"altDSID": "001"})", VendorAccount{"001", std::nullopt, std::nullopt}},
        {R"({"altDSID": "001", "fullName": "Ada M Park", "firstName": "Ada", "middleName": "M", "lastName": "Park", "userName": "ada.park"})",
         VendorAccount{"001", "Ada M Park", std::nullopt, "Ada", "M", "Park", "ada.park"}},
        {R"({"altDSID": "001", "userName": 3})", std::nullopt},
        {R"({"altDSID": ""})", std::nullopt},
        {R"({"fullName": "Ada"})", std::nullopt},
        {R"({"altDSID": 7})", std::nullopt},
        {R"({"altDSID": "001", "fullName": ["Ada"]})", std::nullopt},
        {R"(["001"])", std::nullopt},
        {R"({"altDSID": "001")", std::nullopt},
    };
    for (const auto& c : cases) {
        auto parsed = VendorAccount::fromJSON(c.text);
        EXPECT_EQ(parsed ? std::optional<VendorAccount>(*parsed) : std::nullopt, c.account) << c.text;
    }
    for (const VendorAccount& account : {VendorAccount{"002", "Bo", std::nullopt}, VendorAccount{"003", "Cy Lund", "cy@example.com", "Cy", std::nullopt, "Lund", "cyl"}}) {
        auto again = VendorAccount::fromJSON(account.toJSON());
        ASSERT_TRUE(again);
        EXPECT_EQ(*again, account);
    }
    // Its user name, or for an account written before user names were kept, its e-mail address.
    EXPECT_EQ((VendorAccount{"004", std::nullopt, "di@example.com", {}, {}, {}, "di"}).accountUserName(), "di");
    EXPECT_EQ((VendorAccount{"004", std::nullopt, "di@example.com"}).accountUserName(), "di@example.com");
}

class VendorAccountStoreTest : public ::testing::Test {
public:
    outside::dispatch::TestScheduler scheduler;
    outside::testing::TemporaryDirectory dir;
    std::shared_ptr<VendorAccountStore> store = std::make_shared<VendorAccountStore>(dir / "accounts");

    std::optional<outside::Status> revoke(SignInRequestContext context, bool signOutFirst = false) {
        std::optional<outside::Status> result;
        SignInController(store).revokeWithContext(std::move(context), [&](outside::Status s) { result = std::move(s); });
        if (signOutFirst) {
            EXPECT_TRUE(store->setPrimaryAccount(std::nullopt));
        }
        scheduler.runUntilIdle();
        return result;
    }
};

TEST_F(VendorAccountStoreTest, SignInAndOut) {
    EXPECT_FALSE(store->primaryAccount());
    VendorAccount ada{"001", "Ada Park", "ada@example.com"};
    ASSERT_TRUE(store->setPrimaryAccount(ada));
    EXPECT_EQ(store->primaryAccount(), ada);
    EXPECT_EQ(std::filesystem::status(dir / "accounts" / "primary-account.json").permissions() & std::filesystem::perms::all,
              std::filesystem::perms::owner_read | std::filesystem::perms::owner_write);
    ASSERT_TRUE(store->setPrimaryAccount(std::nullopt));
    EXPECT_FALSE(store->primaryAccount());

    // Another writer's broken file reads as nobody signed in.
    std::ofstream(dir / "accounts" / "primary-account.json") << "{not json";
    EXPECT_FALSE(store->primaryAccount());
}

TEST_F(VendorAccountStoreTest, RevocationNeedsTheSignedInAccountAndASignIn) {
    ASSERT_TRUE(store->setPrimaryAccount(VendorAccount{"001", "Ada Park", std::nullopt}));
    SignInAccount shop{"com.example.shop", "user-7", "Shop"};
    struct Case {
        const char* name;
        SignInRequestContext context;
        bool signOutFirst;
        std::optional<ErrorCode> error;
    };
    const Case cases[] = {
        {"no sign-in", {"001", std::nullopt}, false, ErrorCode::InvalidRequest},
        {"another account", {"999", shop}, false, ErrorCode::NotSignedIn},
        {"signed out before it ran", {"001", shop}, true, ErrorCode::NotSignedIn},
        {"revoked", {"001", shop}, false, std::nullopt},
        {"revoked again", {"001", shop}, false, std::nullopt},
    };
    for (const auto& c : cases) {
        if (!store->primaryAccount()) {
            ASSERT_TRUE(store->setPrimaryAccount(VendorAccount{"001", "Ada Park", std::nullopt}));
        }
        auto result = revoke(c.context, c.signOutFirst);
        ASSERT_TRUE(result) << c.name << ": the completion runs once the queue has run";
        if (c.error) {
            ASSERT_FALSE(*result) << c.name;
            EXPECT_TRUE(result->error().is(kErrorDomain, static_cast<std::int64_t>(*c.error))) << c.name;
        } else {
            EXPECT_TRUE(*result) << c.name;
        }
    }
    EXPECT_EQ(store->revokedSignIns(), (std::vector<RevokedSignIn>{{"001", "com.example.shop", "user-7"}}));
    EXPECT_TRUE(store->isRevoked("com.example.shop", "user-7"));
    EXPECT_FALSE(store->isRevoked("com.example.shop", "user-8"));
}

TEST_F(VendorAccountStoreTest, GroupRequestsAndTheHealthCheckNeedTheSignedInAccount) {
    ASSERT_TRUE(store->setPrimaryAccount(VendorAccount{"001", "Ada Park", std::nullopt}));
    using Call = std::function<void(SignInController&, SignInRequestContext, std::function<void(outside::Status)>)>;
    const Call leave = [](SignInController& c, SignInRequestContext x, auto done) { c.leaveGroupWithContext(std::move(x), std::move(done)); };
    const Call departed = [](SignInController& c, SignInRequestContext x, auto done) {
        c.deleteAllItemsFromDepartedGroupWithContext(std::move(x), std::move(done));
    };
    const Call removed = [](SignInController& c, SignInRequestContext x, auto done) { c.participantRemovedWithContext(std::move(x), "p-9", std::move(done)); };
    const Call removedNobody = [](SignInController& c, SignInRequestContext x, auto done) { c.participantRemovedWithContext(std::move(x), "", std::move(done)); };
    const Call health = [](SignInController& c, SignInRequestContext x, auto done) { c.performHealthCheckWithContext(std::move(x), std::move(done)); };
    struct Case {
        const char* name;
        Call call;
        SignInRequestContext context;
        std::optional<ErrorCode> error;
    };
    const Case cases[] = {
        {"leave", leave, {"001", std::nullopt, "family"}, std::nullopt},
        {"leave without a group", leave, {"001", std::nullopt, std::nullopt}, ErrorCode::InvalidRequest},
        {"leave as another account", leave, {"999", std::nullopt, "family"}, ErrorCode::NotSignedIn},
        {"departed group", departed, {"001", std::nullopt, "family"}, std::nullopt},
        {"member removed", removed, {"001", std::nullopt, "family"}, std::nullopt},
        {"no member named", removedNobody, {"001", std::nullopt, "family"}, ErrorCode::InvalidRequest},
        {"health", health, {"001", std::nullopt, std::nullopt}, std::nullopt},
        {"health of another account", health, {"999", std::nullopt, std::nullopt}, ErrorCode::NotSignedIn},
    };
    for (const auto& c : cases) {
        int calls = 0;
        std::optional<outside::Status> result;
        SignInController controller(store);
        c.call(controller, c.context, [&](outside::Status s) {
            ++calls;
            result = std::move(s);
        });
        scheduler.runUntilIdle();
        ASSERT_EQ(calls, 1) << c.name;
        if (c.error) EXPECT_TRUE(!*result && result->error().is(kErrorDomain, static_cast<std::int64_t>(*c.error))) << c.name;
        else EXPECT_TRUE(*result) << c.name;
    }

    // A sign-ins file that does not read fails the health check.
    std::ofstream(dir / "accounts" / "sign-ins.json") << "[not json";
    std::optional<outside::Status> result;
    SignInController(store).performHealthCheckWithContext({"001", std::nullopt, std::nullopt}, [&](outside::Status s) { result = std::move(s); });
    scheduler.runUntilIdle();
    ASSERT_TRUE(result);
    EXPECT_FALSE(*result);
}

TEST_F(VendorAccountStoreTest, AnUnreadableRevocationListIsNeverOverwritten) {
    ASSERT_TRUE(outside::createDirectories(dir / "accounts"));
    std::ofstream(dir / "accounts" / "revoked-sign-ins.json") << "[{\"altDSID\": 1}]";
    EXPECT_FALSE(store->recordRevocation({"001", "c", "u"}));
    std::ifstream in(dir / "accounts" / "revoked-sign-ins.json");
    EXPECT_EQ(std::string(std::istreambuf_iterator<char>(in), {}), "[{\"altDSID\": 1}]");
}

namespace {

// Signing in for the app this test program is registered as, with a sheet of the test's own.
class SignInTest : public VendorAccountStoreTest {
public:
    void SetUp() override {
        ASSERT_TRUE(outside::createDirectories(dir / "apps"));
        std::ofstream(dir / "apps" / "notes.json") << R"({"bundleIdentifier": "com.example.Notes", "localizedName": "Notes", "executable": ")"
                                                   << std::filesystem::canonical("/proc/self/exe").string() << "\"}";
        outside::desktop::ApplicationRegistry::setShared(std::make_shared<outside::desktop::ApplicationRegistry>(
            std::vector<std::filesystem::path>{dir / "apps"}, dir / "elections.json"));
        ASSERT_TRUE(store->setPrimaryAccount(VendorAccount{"001", "Ada Park", "ada@example.com"}));
        previousSheet = setSignInSheet([this](const SignInSheetRequest& request, std::function<void(SignInSheetAnswer)> answer) {
            shown.push_back(request);
            if (keepAnswer) kept = std::move(answer);
            else if (sheetAnswers) answer(sheetAnswer);
        });
    }
    void TearDown() override {
        setSignInSheet(previousSheet);
        outside::desktop::ApplicationRegistry::setShared(nullptr);
    }

    outside::Result<AuthorizationResult> signIn(CredentialRequestContext context, std::optional<std::string> window = "0x2a00007") {
        std::optional<outside::Result<AuthorizationResult>> result;
        AuthorizationController::make({window}, store)->performAuthorization(std::move(context), [&](auto r) { result = std::move(r); });
        scheduler.runUntilIdle();
        EXPECT_TRUE(result) << "the completion runs once the queues have run";
        return result ? std::move(*result) : outside::Result<AuthorizationResult>(outside::Error("none", 0));
    }

    CredentialState state(const std::string& userID) {
        std::optional<CredentialState> out;
        AuthorizationController::make({}, store)->getCredentialState(userID, [&](CredentialState s, auto) { out = s; });
        scheduler.runUntilIdle();
        return out.value_or(CredentialState::transferred);
    }

    static CredentialRequestContext vendorRequest(std::vector<std::string> scopes = {"email", "fullName"}) {
        return {{AuthorizationRequest{std::nullopt, "state-1", "nonce-1", std::move(scopes)}}};
    }

    SignInSheet previousSheet;
    std::vector<SignInSheetRequest> shown;
    bool sheetAnswers = true, keepAnswer = false;
    SignInSheetAnswer sheetAnswer{SignInSheetAnswer::Kind::signIn, std::nullopt};
    std::function<void(SignInSheetAnswer)> kept;
};

}  // namespace

TEST_F(SignInTest, TheUserSignsInThroughTheSheetAndTheCredentialStateFollows) {
    auto result = signIn(vendorRequest({"email", "openid", "fullName", "email"}));
    ASSERT_TRUE(result.ok()) << result.error().debugDescription();
    ASSERT_EQ(shown.size(), 1u);
    EXPECT_EQ(shown[0].hostWindow, "0x2a00007");
    EXPECT_EQ(shown[0].application.clientID, "com.example.Notes");
    EXPECT_EQ(shown[0].account.altDSID, "001");
    EXPECT_EQ(shown[0].requestedScopes, (std::vector<std::string>{"email", "fullName"}));
    EXPECT_FALSE(shown[0].offersPasswords);

    const auto& credential = std::get<VendorCredential>(*result);
    const std::string userID = AuthorizationController::userIdentifier("001", "com.example.Notes");
    EXPECT_EQ(credential.userIdentifier, userID);
    EXPECT_NE(userID, AuthorizationController::userIdentifier("001", "com.example.Shop"));
    EXPECT_EQ(credential.authorizedScopes, (std::vector<std::string>{"email", "fullName"}));
    EXPECT_EQ(credential.state, "state-1");
    ASSERT_TRUE(credential.userInformation);
    EXPECT_EQ(credential.userInformation->selectedEmail, "ada@example.com");
    EXPECT_EQ(credential.userInformation->givenName, "Ada");
    EXPECT_EQ(credential.userInformation->familyName, "Park");
    ASSERT_TRUE(credential.identityToken && credential.authorizationCode);
    auto claims = outside::json::decode(std::string(credential.identityToken->begin(), credential.identityToken->end()));
    ASSERT_TRUE(claims && claims->asDictionary());
    EXPECT_EQ(*claims->find("aud")->asString(), "com.example.Notes");
    EXPECT_EQ(*claims->find("sub")->asString(), userID);
    EXPECT_EQ(*claims->find("nonce")->asString(), "nonce-1");
    EXPECT_EQ(credential.authorizationCode->size(), 64u);

    // Without scopes nothing about the person travels.
    auto bare = signIn(vendorRequest({}));
    ASSERT_TRUE(bare.ok());
    EXPECT_FALSE(std::get<VendorCredential>(*bare).userInformation);
    EXPECT_NE(std::get<VendorCredential>(*bare).authorizationCode, credential.authorizationCode);

    // Signed in, revoked (the app's handler hears of it), signed in again.
    EXPECT_EQ(store->signIns(), (std::vector<SignIn>{{"001", "com.example.Notes", userID}}));
    EXPECT_EQ(state(userID), CredentialState::authorized);
    EXPECT_EQ(state("someone-else"), CredentialState::notFound);
    std::vector<bool> reports;
    auto& notices = CredentialStateNotifications::shared();
    const auto token = notices.registerHandler([&](const std::optional<outside::Value>& report, auto done) {
        reports.push_back(report.has_value());
        done(true, std::nullopt);
    });
    // Another app's revocation is not this app's business.
    ASSERT_TRUE(revoke({"001", SignInAccount{"com.example.Shop", "user-9", "Shop"}}).value_or(outside::Status(outside::Error("none", 0))));
    EXPECT_TRUE(reports.empty());
    ASSERT_TRUE(revoke({"001", SignInAccount{"com.example.Notes", userID, "Notes"}}).value_or(outside::Status(outside::Error("none", 0))));
    notices.unregisterHandler(token);
    EXPECT_EQ(reports, std::vector<bool>{false});
    EXPECT_EQ(state(userID), CredentialState::revoked);
    ASSERT_TRUE(signIn(vendorRequest()).ok());
    EXPECT_EQ(state(userID), CredentialState::authorized);
    EXPECT_EQ(store->revokedSignIns(), (std::vector<RevokedSignIn>{{"001", "com.example.Shop", "user-9"}}));
}

TEST_F(SignInTest, FailuresCarryTheirCode) {
    using Code = AuthenticationErrorCode;
    using Kind = SignInSheetAnswer::Kind;
    struct Case {
        const char* name;
        std::function<void(SignInTest&)> setUp;
        CredentialRequestContext context;
        std::optional<std::string> window;
        Code code;
    };
    const Case cases[] = {
        {"nothing asked", [](auto&) {}, {}, "w", Code::InvalidRequest},
        {"not a registered app", [](auto&) { outside::desktop::ApplicationRegistry::setShared(std::make_shared<outside::desktop::ApplicationRegistry>(std::vector<std::filesystem::path>{}, "/nonexistent")); },
         vendorRequest(), "w", Code::Failed},
        {"nobody signed in", [](auto& t) { ASSERT_TRUE(t.store->setPrimaryAccount(std::nullopt)); }, vendorRequest(), "w", Code::NotSignedIn},
        {"no window", [](auto&) {}, vendorRequest(), std::nullopt, Code::Failed},
        {"no sheet", [](auto&) { setSignInSheet(nullptr); }, vendorRequest(), "w", Code::Failed},
        {"the user declines", [](auto& t) { t.sheetAnswer = {Kind::cancel, std::nullopt}; }, vendorRequest(), "w", Code::UserCanceled},
        {"the sheet drops its answer", [](auto& t) { t.sheetAnswers = false; }, vendorRequest(), "w", Code::OperationCanceled},
        {"a password nobody asked for", [](auto& t) { t.sheetAnswer = {Kind::password, PasswordCredential{"ada", "pw"}}; }, vendorRequest(), "w",
         Code::InvalidResponse},
        {"signed in where a password was asked", [](auto&) {}, {{PasswordRequest{}}}, "w", Code::InvalidResponse},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        TearDown();
        SetUp();
        sheetAnswer = {Kind::signIn, std::nullopt};
        sheetAnswers = true;
        c.setUp(*this);
        auto result = signIn(c.context, c.window);
        ASSERT_FALSE(result.ok());
        EXPECT_TRUE(result.error().is(kAuthenticationErrorDomain, static_cast<std::int64_t>(c.code))) << result.error().debugDescription();
    }
    EXPECT_TRUE(store->signIns().empty());
}

TEST_F(SignInTest, TheSheetMayAnswerWithAPasswordWhenOneIsAskedFor) {
    sheetAnswer = {SignInSheetAnswer::Kind::password, PasswordCredential{"ada", "correct horse"}};
    auto result = signIn({{vendorRequest().requests[0], PasswordRequest{}}});
    ASSERT_TRUE(result.ok());
    ASSERT_TRUE(shown.back().offersPasswords);
    const auto& password = std::get<PasswordCredential>(*result);
    EXPECT_EQ(password.user, "ada");
    EXPECT_EQ(password.password, "correct horse");
    EXPECT_TRUE(store->signIns().empty());
}

TEST(VendorButtonArtwork, SizeStyleAndCorners) {
    const auto pixel = [](const ButtonArtwork& a, int x, int y) {
        const auto* p = &a.rgba[(static_cast<std::size_t>(y) * a.pixelWidth + x) * 4];
        return std::array<int, 4>{p[0], p[1], p[2], p[3]};
    };
    struct Case {
        std::int64_t style;
        int fill;     // grey level inside, away from the mark
        int outline;  // grey level just inside the edge
    };
    for (const auto& c : {Case{0, 255, 255}, Case{1, 255, 0}, Case{2, 0, 0}, Case{7, 0, 0}}) {
        const auto art = buttonArtwork(0, c.style, 0, 130, 30, 2.0, 6);
        ASSERT_EQ(art.pixelWidth, 260);
        ASSERT_EQ(art.pixelHeight, 60);
        EXPECT_EQ(art.rgba.size(), 260u * 60u * 4u);
        EXPECT_EQ(pixel(art, 0, 0)[3], 0) << "the corner is cut off";
        EXPECT_EQ(pixel(art, 20, 30), (std::array<int, 4>{c.fill, c.fill, c.fill, 255})) << c.style;
        EXPECT_EQ(pixel(art, 130, 0)[0], c.outline) << c.style;
        EXPECT_EQ(pixel(art, 130, 30)[0], 255 - (c.style == 0 || c.style == 1 ? 255 : 0)) << "the mark, in the ink colour";
    }
    // Square corners reach the edge; nonsense sizes draw nothing; huge ones are limited.
    EXPECT_EQ(pixel(buttonArtwork(0, 2, 0, 10, 10, 1, 0), 0, 0)[3], 255);
    EXPECT_TRUE(buttonArtwork(0, 2, 0, -1, 30, 2, 6).rgba.empty());
    EXPECT_TRUE(buttonArtwork(0, 2, 0, std::nan(""), 30, 2, 6).rgba.empty());
    EXPECT_EQ(buttonArtwork(0, 2, 0, 1e9, 2, 1e9, 6).pixelWidth, 8192);
}
