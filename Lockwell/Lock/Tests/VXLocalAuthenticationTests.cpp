#include <gtest/gtest.h>

#include "Lockwell/Lock/VXLocalAuthentication.h"
#include "Lockwell/Tests/Support/AppInfrastructureFixture.h"
#include "Outside/Dispatch/TestScheduler.h"
#include "Outside/Marrowin/Support/KRTAuthenticationPolicy.h"

namespace {

using namespace outside::auth;
using Sheet = std::shared_ptr<AuthenticationSheetController>;

struct LocalAuthenticationTest : ::testing::Test {
    void SetUp() override {
        LocalAuthenticator::setDefaultFactory([this] { return authenticator; });
    }
    void TearDown() override { LocalAuthenticator::setDefaultFactory(nullptr); }

    // Runs one call of either form; `answer` acts on the shown sheet.
    struct Outcome {
        bool finished = false;
        std::optional<outside::Error> error;
        Sheet shown;
    };
    Outcome call(const std::function<void(VXLocalAuthentication::Presenter, VXLocalAuthentication::Completion)>& start,
                 const std::function<void(const Sheet&)>& answer) {
        Outcome out;
        start([&out](Sheet sheet) { if (sheet) out.shown = sheet; },
              [&out](std::optional<outside::Error> error) {
                  EXPECT_FALSE(out.finished) << "the completion comes once";
                  out.finished = true;
                  out.error = std::move(error);
              });
        scheduler.runUntilIdle();
        if (out.shown && answer) answer(out.shown);
        scheduler.runUntilIdle();
        return out;
    }

    outside::dispatch::TestScheduler scheduler;
    std::shared_ptr<ScriptedAuthenticator> authenticator = std::make_shared<ScriptedAuthenticator>();
};

TEST_F(LocalAuthenticationTest, ThePromptSaysTheReasonAndTheServicesAnswerIsPassedOn) {
    auto byReason = [](std::optional<std::string> reason) {
        return [reason](VXLocalAuthentication::Presenter p, VXLocalAuthentication::Completion c) {
            VXLocalAuthentication::vx_authenticate(reason, std::move(p), std::move(c));
        };
    };
    auto right = [this](const Sheet& s) { s->submitPassword(authenticator->correctPassword); };
    auto cancel = [](const Sheet& s) { s->cancel(); };

    auto granted = call(byReason("Show the password of ann.example"), right);
    ASSERT_TRUE(granted.shown);
    EXPECT_EQ(granted.shown->message, "Show the password of ann.example");
    EXPECT_TRUE(granted.finished);
    EXPECT_FALSE(granted.error);

    auto withoutReason = call(byReason(std::nullopt), right);
    ASSERT_TRUE(withoutReason.shown) << "a missing reason still asks";
    EXPECT_EQ(withoutReason.shown->message, "");
    EXPECT_FALSE(withoutReason.error);

    auto cancelled = call(byReason("Export"), cancel);
    ASSERT_TRUE(cancelled.error);
    EXPECT_TRUE(cancelled.error->is(kErrorDomain, static_cast<std::int64_t>(ErrorCode::UserCancel)));

    outside::Value::Dictionary options{{VXLocalAuthentication::kOptionLocalizedReason, outside::Value("Unlock")},
                                       {VXLocalAuthentication::kOptionLocalizedTitle, outside::Value("Tallykeep")}};
    auto byOptions = call([&](auto p, auto c) { VXLocalAuthentication::vx_authenticate(options, std::move(p), std::move(c)); }, right);
    ASSERT_TRUE(byOptions.shown);
    EXPECT_EQ(byOptions.shown->message, "Unlock");
    EXPECT_EQ(byOptions.shown->title, "Tallykeep");
    EXPECT_FALSE(byOptions.error);

    // The same by the service's numbered options.
    const VXLocalAuthentication::NumberedOptions numbered{{2, "export the selected items"}, {1021, "Tallykeep"}, {1042, "/opt/Tallykeep"}, {7, "x"}};
    auto byNumbers = call([&](auto p, auto c) { VXLocalAuthentication::authenticateUser(numbered, std::move(p), std::move(c)); }, right);
    ASSERT_TRUE(byNumbers.shown);
    EXPECT_EQ(byNumbers.shown->message, "export the selected items");
    EXPECT_EQ(byNumbers.shown->title, "Tallykeep");
    EXPECT_EQ(byNumbers.shown->callerIconPath, "/opt/Tallykeep");
    EXPECT_FALSE(byNumbers.error);
}

TEST_F(LocalAuthenticationTest, WithoutAPasswordBothFormsPassAtOnceAndOtherRefusalsAreThrown) {
    struct Case {
        const char* name;
        std::optional<ErrorCode> whyUnavailable;  // none: the prompt can be shown
        bool prompts;
        std::optional<ErrorCode> thrown;
    };
    for (const Case& c : {Case{"no password", ErrorCode::PasscodeNotSet, false, std::nullopt},
                          Case{"system refuses", ErrorCode::SystemError, false, ErrorCode::SystemError}}) {
        SCOPED_TRACE(c.name);
        authenticator->available = !c.whyUnavailable;
        if (c.whyUnavailable) authenticator->whyUnavailable = outside::Error(std::string(kErrorDomain), static_cast<std::int64_t>(*c.whyUnavailable));
        for (int form = 0; form < 2; ++form) {
            auto out = call(
                [form](auto p, auto c) {
                    if (form == 0) VXLocalAuthentication::vx_authenticate(std::optional<std::string>("Why"), std::move(p), std::move(c));
                    else VXLocalAuthentication::vx_authenticate(outside::Value::Dictionary{}, std::move(p), std::move(c));
                },
                nullptr);
            EXPECT_EQ(static_cast<bool>(out.shown), c.prompts) << form;
            EXPECT_TRUE(out.finished) << form;
            EXPECT_EQ(out.error.has_value(), c.thrown.has_value()) << form;
            if (out.error && c.thrown) EXPECT_TRUE(out.error->is(kErrorDomain, static_cast<std::int64_t>(*c.thrown))) << form;
        }
    }
    EXPECT_TRUE(authenticator->passwords.empty());
}

TEST(AuthenticationPolicyForPasswordManager, AlwaysThePasswordAndWhatElseIsOffered) {
    EXPECT_EQ(KRTAuthenticationPolicyForPasswordManager(0), unsigned(MechanismPassword));
    EXPECT_EQ(KRTAuthenticationPolicyForPasswordManager(MechanismBiometry | MechanismWatch), unsigned(MechanismPassword | MechanismBiometry | MechanismWatch));
}

}  // namespace
