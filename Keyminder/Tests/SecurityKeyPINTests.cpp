// A security key that needs its PIN: the panel ceremony asks the person through the sheet
// (the question crosses as the sheet program's JSON lines would), hands the PIN to the key,
// asks again after a wrong PIN with the retries left, and ends once, cancelled, when the
// person refuses. The PIN never reaches the log.
#include <gtest/gtest.h>

#include <cstdlib>
#include <fstream>


#include "Keyminder/AgentPanelCeremonies.h"
#include "Keyminder/AgentSheetPresenter.h"
#include "Keyminder/AgentSheetView.h"
#include "Keyminder/PublicKeyCredentialManager.h"
#include "Keyminder/Tests/KeyminderTestSupport.h"
#include "Keyminder/SheetHelper.h"
#include "Outside/Dispatch/TestScheduler.h"
#include "Outside/Log/Log.h"
#include "Outside/Marrowin/Passkeys/KRTPasskeyStore.h"
#include "Outside/Pinhallow/RequestModel/JWXAuthorizationError.h"
#include "Outside/Pinhallow/RequestModel/JWXCredentialProtocol.h"
#include "Outside/Pinhallow/RequestModel/JWXCredentialRequestContext.h"
#include "Outside/Pinhallow/RequestModel/JWXPublicKeyCredentialAssertionOptions.h"
#include "Outside/Testing/TemporaryDirectory.h"
#include "Outside/UI/Inspector.h"

namespace {

using namespace outside::keyminder;
using namespace outside::wev;
using outside::Data;
using outside::Error;
using outside::Result;
using outside::agent::PanelCeremonies;
using outside::agent::QuestionCancellation;

// Eight digits each: the logs hold identifiers and addresses in hexadecimal, where a PIN of four
// digits turns up by chance now and then (an operation's identifier ending in "2468").
constexpr const char* kRightPIN = "24680135";
constexpr const char* kWrongPIN = "97531864";

// A key with one credential that refuses to sign without its PIN.
struct PINKey : WevAuthenticatorDevice {
    std::vector<std::optional<std::string>> pinsSeen;
    std::uint64_t retries = 5;
    Result<std::vector<DeviceAssertion>> getAssertion(const DeviceAssertionRequest& request) override {
        pinsSeen.push_back(request.pin);
        // A missing PIN costs no retry, so the first sheet still shows all 5.
        if (!request.pin) return Error(std::string(kDeviceErrorDomain), kDeviceErrorPINRequired);
        if (*request.pin != kRightPIN) {
            // Lowered before the error is returned, so a pinRetries call made on account of that
            // error already sees 4 after the first wrong PIN.
            --retries;
            return Error(std::string(kDeviceErrorDomain), kDeviceErrorPINInvalid);
        }
        return std::vector<DeviceAssertion>{{Data{1}, Data(37, 1), Data{0x30, 1}, Data{1}, "alice", "Alice"}};
    }
    Result<DeviceRegistration> makeCredential(const DeviceRegistrationRequest&) override {
        return Error(std::string(kDeviceErrorDomain), kDeviceErrorOther);
    }
    std::optional<std::uint64_t> pinRetries() override { return retries; }
    void cancel() override {}
};

// Runs panel ceremonies against a PINKey on a test scheduler, with the log captured. The member
// order matters: manager is built from dir, and ceremonies from manager, in the order of
// declaration, and they are destroyed in reverse.
class SecurityKeyPINTest : public ::testing::Test {
protected:
    outside::dispatch::TestScheduler scheduler;
    outside::testing::TemporaryDirectory dir;
    std::shared_ptr<PublicKeyCredentialManager> manager =
        keyminder_test::credentialManager(false, std::make_shared<KRTPasskeyStore>(false, nullptr, dir.path() / "vaultring"));
    std::shared_ptr<PINKey> key = std::make_shared<PINKey>();
    std::shared_ptr<AgentPanelCeremonies> ceremonies = std::make_shared<AgentPanelCeremonies>(manager);
    std::vector<std::string> logged;

    void SetUp() override {
        manager->setPanelFactory([this] {
            // Reads the key member when the panel asks for its devices, not when the factory is
            // set, so a test can put a new PINKey in place between ceremonies.
            return WevWebAuthenticationPanel::make([this] { return std::vector<std::shared_ptr<WevAuthenticatorDevice>>{key}; });
        });
        // Everything the log would write, private arguments and debug records included.
        outside::log::setPrivateLoggingEnabled(true);
        outside::log::setDebugLoggingEnabled(true);
        outside::log::setSinkForTesting([this](const outside::log::Record& r) { logged.push_back(r.message); });
    }
    void TearDown() override {
        // The sink holds a pointer to this fixture; left in place, a later record would be written
        // to a destroyed vector. The logging switches are then turned off for the tests that
        // follow.
        outside::log::setSinkForTesting(nullptr);
        outside::log::setPrivateLoggingEnabled(false);
        outside::log::setDebugLoggingEnabled(false);
    }

    static std::shared_ptr<JWXCredentialRequestContext> securityKeyAssertion() {
        auto context = std::make_shared<JWXCredentialRequestContext>(JWXCredentialRequestContext::kSecurityKeyAssertion);
        context->relyingPartyIdentifier = "example.com";
        context->securityKeyCredentialAssertionOptions = JWXPublicKeyCredentialAssertionOptions::withChallenge(
            JWXPublicKeyCredentialAssertionOptions::kKindSecurityKey, "example.com", Data(32, 5), std::nullopt, std::nullopt);
        return context;
    }
};

// What the person does on each PIN sheet, in order; nothing: the sheet went unanswered.
using Reply = std::optional<SheetAnswer>;

TEST_F(SecurityKeyPINTest, ThePINIsAskedHandedToTheKeyRetriedAfterAWrongOneAndRefusedOnCancel) {
    const SheetAnswer typedRight{true, std::nullopt, kRightPIN};
    const SheetAnswer typedWrong{true, std::nullopt, kWrongPIN};
    struct Case {
        const char* what;
        // One entry for each sheet expected. Reply{} is a sheet with no answer at all, while
        // SheetAnswer{} is an answer that does not approve.
        std::vector<Reply> replies;
        bool succeeds;
        std::vector<std::optional<std::string>> pinsTheKeySaw;
        std::vector<SheetQuestion> questions;  // kind, relying party, retries and wrong-PIN flag
    };
    const auto question = [](std::uint64_t retries, bool wrong) {
        SheetQuestion q{SheetQuestion::Kind::enterPIN, "example.com", "", {}};
        q.pinRetriesLeft = retries;
        q.pinWasWrong = wrong;
        return q;
    };
    // In the row "wrong, then right" the key first refuses a request without a PIN, and the sheet
    // shows 5 tries and no mistake. The wrong PIN lowers the count to 4, the second sheet shows 4
    // with the wrong flag, and the third request succeeds. The last two rows reach the same end as
    // a cancel: neither an empty PIN nor an unanswered sheet is passed to the key, which saw only
    // the first request.
    const Case cases[] = {
        {"right PIN", {typedRight}, true, {std::nullopt, kRightPIN}, {question(5, false)}},
        {"wrong, then right", {typedWrong, typedRight}, true, {std::nullopt, kWrongPIN, kRightPIN}, {question(5, false), question(4, true)}},
        {"cancelled", {SheetAnswer{}}, false, {std::nullopt}, {question(5, false)}},
        {"wrong, then cancelled", {typedWrong, SheetAnswer{}}, false, {std::nullopt, kWrongPIN}, {question(5, false), question(4, true)}},
        {"Continue with no PIN", {SheetAnswer{true, std::nullopt, ""}}, false, {std::nullopt}, {question(5, false)}},
        {"sheet closed unanswered", {Reply{}}, false, {std::nullopt}, {question(5, false)}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        // Starts the row with 5 retries and no recorded PINs; the panel factory picks up the
        // replacement by itself.
        key = std::make_shared<PINKey>();
        std::vector<SheetQuestion> asked;
        std::size_t next = 0;
        // The sheet program's side: the question and the answer cross as JSON lines.
        auto presenter = std::make_shared<AgentSheetPresenter>(
            [&](const SheetQuestion& q, QuestionCancellation&) -> Reply {
                // The decoded copy is what gets recorded, so a field lost or changed in the JSON
                // shows up in the comparison with c.questions.
                auto shown = decodeSheetQuestion(encodeSheetQuestion(q));
                if (!shown) return std::nullopt;
                asked.push_back(*shown);
                // Past the end of the script the sheet counts as unanswered. One question too many
                // therefore fails the comparison of questions instead of reading beyond the
                // vector.
                const Reply reply = next < c.replies.size() ? c.replies[next++] : Reply{};
                if (!reply) return std::nullopt;
                auto back = decodeSheetAnswer(encodeSheetAnswer(*reply));
                return back ? Reply(*back) : Reply{};
            },
            [] { return true; });

        PanelCeremonies::Events events;
        // Answers before returning, from within the event. A presenter without a PIN gives
        // nullopt, which is handed on as an empty string and must end the ceremony as cancelled.
        events.requestPIN = [presenter](PanelCeremonies::PINRequest request, std::function<void(std::string)> answer) {
            QuestionCancellation question;
            answer(presenter->requestPIN(request, question).value_or(std::string()));
        };
        std::vector<Result<std::shared_ptr<JWXCredentialProtocol>>> outcomes;
        events.completion = [&](Result<std::shared_ptr<JWXCredentialProtocol>> r) { outcomes.push_back(std::move(r)); };
        ASSERT_TRUE(ceremonies->begin(securityKeyAssertion(), "com.example.app", nullptr, events));
        scheduler.runUntilIdle();

        ASSERT_EQ(outcomes.size(), 1u);
        EXPECT_EQ(static_cast<bool>(outcomes[0] && *outcomes[0]), c.succeeds);
        if (!c.succeeds) {
            ASSERT_FALSE(outcomes[0]);
            EXPECT_TRUE(outcomes[0].error().is(JWXAuthorizationErrorDomain, static_cast<std::int64_t>(JWXAuthorizationErrorCode::userCanceled)))
                << outcomes[0].error().debugDescription();
        }
        EXPECT_EQ(key->pinsSeen, c.pinsTheKeySaw);
        EXPECT_EQ(asked, c.questions);
        // A finished ceremony must also be dropped from the running ones, whichever way it ended.
        EXPECT_EQ(ceremonies->runningCount(), 0u);
    }
    // Runs after the loop because logged collects the records of all rows, including those where
    // the wrong PIN was typed.
    for (const auto& message : logged) {
        EXPECT_EQ(message.find(kRightPIN), std::string::npos) << message;
        EXPECT_EQ(message.find(kWrongPIN), std::string::npos) << message;
    }
    EXPECT_FALSE(logged.empty());  // the ceremonies did log: the check above looked at something
}

TEST_F(SecurityKeyPINTest, WithNobodyToAskTheKeyGetsNoPINAndTheRequestFails) {
    std::vector<Result<std::shared_ptr<JWXCredentialProtocol>>> outcomes;
    // requestPIN is left unset, so there is nobody to put the question to.
    PanelCeremonies::Events events;
    events.completion = [&](Result<std::shared_ptr<JWXCredentialProtocol>> r) { outcomes.push_back(std::move(r)); };
    ASSERT_TRUE(ceremonies->begin(securityKeyAssertion(), "com.example.app", nullptr, events));
    scheduler.runUntilIdle();
    ASSERT_EQ(outcomes.size(), 1u);
    EXPECT_FALSE(outcomes[0]);
    // One request without a PIN and no second one: the ceremony must not make up a PIN or try
    // again.
    EXPECT_EQ(key->pinsSeen, (std::vector<std::optional<std::string>>{std::nullopt}));
}

// The listener's default presenter stands for nobody: it knows no PIN.
TEST(SecurityKeyPINPresenter, OnlyATypedPINCountsAndTheDefaultKnowsNone) {
    QuestionCancellation question;
    EXPECT_EQ(JWXAgentListener::Presenter().requestPIN({"example.com", 3, false}, question), std::nullopt);
    struct Case {
        const char* what;
        std::optional<SheetAnswer> answer;
        bool displayed;
        std::optional<std::string> expected;
    };
    // A PIN counts only when the answer approves, makes no choice and has text in it. The third
    // row fails on its choice of 0 even though it is approved and 0000 is present. The PIN stays
    // text, so 0000 keeps its zeros.
    const Case cases[] = {
        {"typed", SheetAnswer{true, std::nullopt, "0000"}, true, "0000"},
        {"refused with a PIN left in", SheetAnswer{false, std::nullopt, "0000"}, true, std::nullopt},
        {"a choice instead", SheetAnswer{true, 0, "0000"}, true, std::nullopt},
        {"empty", SheetAnswer{true, std::nullopt, ""}, true, std::nullopt},
        {"no answer", std::nullopt, true, std::nullopt},
        {"no display", SheetAnswer{true, std::nullopt, "0000"}, false, std::nullopt},
    };
    for (const auto& c : cases) {
        int shown = 0;
        AgentSheetPresenter presenter(
            [&](const SheetQuestion&, QuestionCancellation&) {
                ++shown;
                return c.answer;
            },
            [&] { return c.displayed; });
        QuestionCancellation asked;
        EXPECT_EQ(presenter.requestPIN({"example.com", std::nullopt, false}, asked), c.expected) << c.what;
        // Without a display the question must not be put at all; a null result alone would not
        // show that.
        EXPECT_EQ(shown, c.displayed ? 1 : 0) << c.what;
    }
    // A question withdrawn while up is closed without its PIN.
    AgentSheetPresenter crossing(
        [](const SheetQuestion&, QuestionCancellation& q) {
            // Cancels while the sheet is up and then answers with an approved PIN, so only a look
            // at the cancellation after the callback can turn this into nullopt.
            q.cancel();
            return std::optional<SheetAnswer>(SheetAnswer{true, std::nullopt, "0000"});
        },
        [] { return true; });
    QuestionCancellation withdrawn;
    EXPECT_EQ(crossing.requestPIN({"example.com", 2, true}, withdrawn), std::nullopt);
}

TEST(SecurityKeyPINMessages, RoundTripAndRefuseWhatIsMalformed) {
    SheetQuestion question{SheetQuestion::Kind::enterPIN, "example.com", "", {}};
    question.pinRetriesLeft = 3;
    question.pinWasWrong = true;
    EXPECT_EQ(decodeSheetQuestion(encodeSheetQuestion(question)).value(), question);
    // An unknown count must come back as unknown, not as 0, which would mean no tries left.
    question.pinRetriesLeft.reset();
    EXPECT_EQ(decodeSheetQuestion(encodeSheetQuestion(question)).value(), question);
    // A question never carries a PIN.
    EXPECT_EQ(encodeSheetQuestion(question).find("pin\""), std::string::npos);

    // Holds a two-byte UTF-8 letter and quotation marks, which JSON has to escape, so both must
    // survive the round trip.
    const SheetAnswer typed{true, std::nullopt, "p\xC3\xAFn \"42\""};
    EXPECT_EQ(decodeSheetAnswer(encodeSheetAnswer(typed)).value(), typed);
    // Right field names with a wrong value: a negative count, a count as text, a number for a
    // flag. The whole question is refused; it does not pass with the bad field left out.
    for (const std::string text :
         {"{\"kind\": \"enterPIN\", \"relyingParty\": \"a\", \"retriesLeft\": -1}", "{\"kind\": \"enterPIN\", \"relyingParty\": \"a\", \"retriesLeft\": \"3\"}",
          "{\"kind\": \"enterPIN\", \"relyingParty\": \"a\", \"wrongPIN\": 1}"})
        EXPECT_FALSE(decodeSheetQuestion(text)) << text;
    // The same for answers: a PIN sent as a number, and one of 300 characters, which is over the
    // length the decoder accepts.
    for (const std::string& text : {std::string("{\"approved\": true, \"pin\": 1234}"), "{\"approved\": true, \"pin\": \"" + std::string(300, '1') + "\"}"})
        EXPECT_FALSE(decodeSheetAnswer(text)) << text;
}

TEST(SecurityKeyPINSheet, ThePINFieldAnswersOnceWithWhatWasTyped) {
    SheetQuestion question{SheetQuestion::Kind::enterPIN, "example.com", "", {}};
    question.pinRetriesLeft = 1;
    question.pinWasWrong = true;
    std::vector<SheetAnswer> answers;
    outside::ui::Inspector sheet(agentSheetView(question, [&](SheetAnswer a) { answers.push_back(a); }));
    EXPECT_TRUE(sheet.byText("Enter your security key's PIN to continue with example.com.").exists());
    EXPECT_TRUE(sheet.byText("The PIN was wrong.").exists());
    EXPECT_TRUE(sheet.byText("1 try left").exists());
    // Continue with nothing typed keeps the sheet up.
    ASSERT_TRUE(sheet.byId("sheet.continue").press());
    EXPECT_TRUE(answers.empty());
    ASSERT_TRUE(sheet.byId("sheet.pin").type("8642"));
    ASSERT_TRUE(sheet.byId("sheet.continue").press());
    // Its result is left unchecked, since the sheet has already answered; what counts is that no
    // second answer is added.
    sheet.byId("sheet.cancel").press();
    EXPECT_EQ(answers, (std::vector<SheetAnswer>{SheetAnswer{true, std::nullopt, "8642"}}));

    // A first question says nothing of a wrong PIN, nor of retries the key did not tell.
    answers.clear();
    // Neither the retries nor the wrong-PIN flag is set here, so both lines of text must be absent
    // from the sheet.
    outside::ui::Inspector first(agentSheetView(SheetQuestion{SheetQuestion::Kind::enterPIN, "example.com", "", {}},
                                                [&](SheetAnswer a) { answers.push_back(a); }));
    EXPECT_FALSE(first.byId("sheet.pin.wrong").exists());
    EXPECT_FALSE(first.byId("sheet.pin.retries").exists());
    ASSERT_TRUE(first.byId("sheet.pin").type("8642"));
    ASSERT_TRUE(first.byId("sheet.cancel").press());
    // The answer to a cancel equals an empty SheetAnswer, so the 8642 already typed does not leave
    // the sheet.
    EXPECT_EQ(answers, std::vector<SheetAnswer>{SheetAnswer{}});
}

}  // namespace

// The PIN crosses from the sheet program through the helper's pipe and socket pair; the
// program's record of its questions never holds it.
TEST(SecurityKeyPINHelper, TheSheetProgramsPINReachesTheAgent) {
    outside::testing::TemporaryDirectory data;
    // Set before the spawn, because a process gets its environment when it starts. The sheet
    // program and this test meet in files under this directory.
    ASSERT_EQ(::setenv("XDG_DATA_HOME", data.path().c_str(), 1), 0);
    auto helper = SheetHelper::spawn(KEYMINDER_TEST_SHEET);
    ASSERT_TRUE(helper);
    struct Case {
        const char* instruction;
        std::optional<SheetAnswer> expected;
    };
    const Case cases[] = {
        {"pin 9753", SheetAnswer{true, std::nullopt, "9753"}},
        {"cancel", SheetAnswer{}},
    };
    for (const auto& c : cases) {
        // The temporary stream is closed at the end of the statement, so the instruction is
        // written out before ask runs, and it replaces the previous one.
        std::ofstream(data.path() / "keyminder-sheet-answer") << c.instruction << "\n";
        QuestionCancellation question;
        EXPECT_EQ((*helper)->ask(SheetQuestion{SheetQuestion::Kind::enterPIN, "example.com", "", {}, 3}, question), c.expected)
            << c.instruction;
    }
    std::ifstream asked(data.path() / "keyminder-sheet-questions.jsonl");
    const std::string questions((std::istreambuf_iterator<char>(asked)), std::istreambuf_iterator<char>());
    // Gives the search for the PIN its worth: an absent or empty record would pass that one
    // without proving anything.
    EXPECT_NE(questions.find("\"retriesLeft\":3"), std::string::npos) << questions;
    EXPECT_EQ(questions.find("9753"), std::string::npos);
    helper->reset();  // the helper ends with its socket
    ::unsetenv("XDG_DATA_HOME");
}
