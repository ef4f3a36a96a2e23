// The agent's sheet: the presenter never answers for the person (no display, no answer, an
// answer that does not fit the question all refuse), the messages to and from the sheet
// program are strict, and the sheet's view answers once with what was pressed.
#include <gtest/gtest.h>

#include <sys/wait.h>

#include <cstdio>
#include <string>

#include "Keyminder/AgentSheetPresenter.h"
#include "Keyminder/AgentSheetView.h"
#include "Outside/UI/Inspector.h"

using outside::keyminder::AgentSheetPresenter;
using outside::keyminder::SheetAnswer;
using outside::agent::QuestionCancellation;
using outside::keyminder::SheetQuestion;

namespace {

// Drives the passkey sheet through its layers: the presenter that asks, the encoded messages, the
// view with its buttons, and the sheet program run through a shell. The presenter takes its asking
// function and its display check as lambdas, so the tests script the person's answer and record
// the questions. A SheetQuestion goes to the asker or the view, a SheetAnswer comes back, and the
// presenter turns it into an index into the offered choices or into a yes or no.
JWXPlatformPublicKeyCredentialLoginChoice choice(std::string name, std::optional<std::string> title = std::nullopt,
                                                 std::optional<std::string> group = std::nullopt,
                                                 std::optional<std::string> provider = std::nullopt) {
    JWXPlatformPublicKeyCredentialLoginChoice::Fields fields;
    fields.userVisibleName = std::move(name);
    fields.customTitle = std::move(title);
    fields.groupName = std::move(group);
    fields.relyingPartyIdentifier = "example.com";
    fields.externalCredentialProviderName = std::move(provider);
    return JWXPlatformPublicKeyCredentialLoginChoice(std::move(fields));
}

}  // namespace

TEST(AgentSheetPresenter, OnlyAnAnswerThatFitsTheQuestionCounts) {
    QuestionCancellation none;
    const std::vector<JWXPlatformPublicKeyCredentialLoginChoice> offered{choice("alice"), choice("bob")};
    struct Case {
        const char* what;
        std::optional<SheetAnswer> answer;
        std::optional<std::size_t> chosen;  // what a sign-in gets
        bool created;                       // what a registration gets
    };
    // Each row's answer is given to both questions. With two choices offered the indexes 0 and 1
    // fit, so {true, 1} gives 1, while {true, 2} is one past the end and gives nothing. A
    // registration has no list to pick from, so an approval that carries an index does not fit it
    // and {true, 1} creates nothing.
    const Case cases[] = {
        {"nobody answered", std::nullopt, std::nullopt, false},
        {"cancelled", SheetAnswer{false, std::nullopt}, std::nullopt, false},
        {"cancelled with a choice", SheetAnswer{false, 1}, std::nullopt, false},
        {"picked the second", SheetAnswer{true, 1}, 1, false},
        {"picked one not offered", SheetAnswer{true, 2}, std::nullopt, false},
        {"agreed without a pick", SheetAnswer{true, std::nullopt}, std::nullopt, true},
    };
    for (const auto& c : cases) {
        std::vector<SheetQuestion> asked;
        AgentSheetPresenter presenter([&](const SheetQuestion& q, QuestionCancellation&) { asked.push_back(q); return c.answer; }, [] { return true; });
        EXPECT_EQ(presenter.chooseLoginChoice(offered, none), c.chosen) << c.what;
        EXPECT_EQ(presenter.confirmRegistration("example.com", "alice", none), c.created) << c.what;
        ASSERT_EQ(asked.size(), 2u) << c.what;
        // chooseLoginChoice is given no relying party, so the question takes it from the choices,
        // which the helper sets to example.com. The account stays empty because the names travel
        // in the choices.
        EXPECT_EQ(asked[0], (SheetQuestion{SheetQuestion::Kind::chooseLoginChoice, "example.com", "", {"alice", "bob"}}));
        EXPECT_EQ(asked[1], (SheetQuestion{SheetQuestion::Kind::confirmRegistration, "example.com", "alice", {}}));
    }
}

TEST(AgentSheetPresenter, WhenNobodyCanAnswerNothingIsAskedAndEverythingIsRefused) {
    QuestionCancellation none;
    int asked = 0;
    // Index 0 would fit a list of one, so a sign-in that did ask would come back with 0. A
    // registration refuses an approval with an index anyway, so there the final count of zero is
    // what shows that nothing was asked.
    auto yes = [&](const SheetQuestion&, QuestionCancellation&) {
        ++asked;
        return std::optional<SheetAnswer>(SheetAnswer{true, 0});
    };
    AgentSheetPresenter noDisplay(yes, [] { return false; });
    EXPECT_EQ(noDisplay.chooseLoginChoice({choice("alice")}, none), std::nullopt);
    EXPECT_FALSE(noDisplay.confirmRegistration("example.com", "alice", none));
    AgentSheetPresenter noSheet(nullptr, [] { return true; });
    EXPECT_EQ(noSheet.chooseLoginChoice({choice("alice")}, none), std::nullopt);
    EXPECT_FALSE(noSheet.confirmRegistration("example.com", "alice", none));
    AgentSheetPresenter noChoices(yes, [] { return true; });
    EXPECT_EQ(noChoices.chooseLoginChoice({}, none), std::nullopt);
    EXPECT_EQ(asked, 0);
}

TEST(AgentSheetPresenter, ChoicesShowTheirTitleAndWhereTheyAreKept) {
    const auto provided = choice("carol", std::nullopt, std::nullopt, "Vault");
    EXPECT_EQ(AgentSheetPresenter::titleForLoginChoice(choice("alice")), "alice");
    EXPECT_EQ(AgentSheetPresenter::titleForLoginChoice(choice("alice", "Work")), "Work");
    // An empty title counts as no title, so the name is used, with the group in brackets after it.
    // A provider's name takes the same place in the next case.
    EXPECT_EQ(AgentSheetPresenter::titleForLoginChoice(choice("alice", "", "Family")), "alice (Family)");
    EXPECT_EQ(AgentSheetPresenter::titleForLoginChoice(provided), "carol (Vault)");
}

TEST(AgentSheetMessages, RoundTripAndRefuseWhatIsMalformed) {
    const SheetQuestion question{SheetQuestion::Kind::chooseLoginChoice, "example.com", "", {"alice", "bob (Family)"}};
    EXPECT_EQ(outside::keyminder::decodeSheetQuestion(outside::keyminder::encodeSheetQuestion(question)).value(), question);
    const SheetQuestion password{SheetQuestion::Kind::enterLoginPassword, "example.com"};
    EXPECT_EQ(outside::keyminder::decodeSheetQuestion(outside::keyminder::encodeSheetQuestion(password)).value(), password);
    // The missing index has to survive the trip as missing, not turn into 0, because the presenter
    // treats the two differently. Index 3 decodes although no list is at hand: whether it fits the
    // offered choices is checked later, by the presenter.
    for (const SheetAnswer& answer : {SheetAnswer{true, 3}, SheetAnswer{false, std::nullopt}, SheetAnswer{true, std::nullopt}})
        EXPECT_EQ(outside::keyminder::decodeSheetAnswer(outside::keyminder::encodeSheetAnswer(answer)).value(), answer);

    // In order: no text, no JSON, not an object, no kind, an unknown kind, a choice that is not a
    // string, and choices that are not a list.
    for (const char* text : {"", "not json", "[]", "{\"relyingParty\": \"a\"}", "{\"kind\": \"sing\", \"relyingParty\": \"a\"}",
                             "{\"kind\": \"chooseLoginChoice\", \"relyingParty\": \"a\", \"choices\": [1]}",
                             "{\"kind\": \"chooseLoginChoice\", \"relyingParty\": \"a\", \"choices\": \"alice\"}"})
        EXPECT_FALSE(outside::keyminder::decodeSheetQuestion(text)) << text;
    for (const char* text : {"", "{}", "{\"approved\": \"yes\"}", "{\"approved\": true, \"choice\": -1}",
                             "{\"approved\": true, \"choice\": \"0\"}", "{\"approved\": true, \"choice\": 1.5}"})
        EXPECT_FALSE(outside::keyminder::decodeSheetAnswer(text)) << text;
    // JSON allows leading spaces, so these 70018 characters hold a well-formed answer; it is the
    // length that gets it refused.
    EXPECT_FALSE(outside::keyminder::decodeSheetAnswer(std::string(70000, ' ') + "{\"approved\": true}"));
}

TEST(AgentSheetView, EachButtonAnswersOnceWithWhatItStandsFor) {
    struct Case {
        SheetQuestion question;
        const char* button;
        SheetAnswer expected;
    };
    const SheetQuestion signIn{SheetQuestion::Kind::chooseLoginChoice, "example.com", "", {"alice", "bob"}};
    const SheetQuestion create{SheetQuestion::Kind::confirmRegistration, "example.com", "alice", {}};
    // The number in a choice button's id is the zero-based index it answers with, so
    // "sheet.choice.1" is bob. Create answers without an index, the form the presenter accepts for
    // a registration.
    const Case cases[] = {
        {signIn, "sheet.choice.1", SheetAnswer{true, 1}},
        {signIn, "sheet.cancel", SheetAnswer{false, std::nullopt}},
        {create, "sheet.create", SheetAnswer{true, std::nullopt}},
        {create, "sheet.cancel", SheetAnswer{false, std::nullopt}},
    };
    for (const auto& c : cases) {
        std::vector<SheetAnswer> answers;
        outside::ui::Inspector sheet(outside::keyminder::agentSheetView(c.question, [&](SheetAnswer a) { answers.push_back(a); }));
        EXPECT_TRUE(sheet.byText(c.question.kind == SheetQuestion::Kind::confirmRegistration ? "Create a passkey for example.com?"
                                                                                            : "Sign in to example.com with a passkey?")
                        .exists());
        ASSERT_TRUE(sheet.byId(c.button).press()) << c.button;
        // The result of this press is left unchecked; the rule is that it adds no second entry to
        // answers. In the cancel rows the same button is pressed twice.
        sheet.byId("sheet.cancel").press();  // a second click while the window closes
        EXPECT_EQ(answers, std::vector<SheetAnswer>{c.expected}) << c.button;
    }
    outside::ui::Inspector create2(outside::keyminder::agentSheetView(create, [](SheetAnswer) {}));
    EXPECT_TRUE(create2.byText("Account: alice").exists());
    EXPECT_FALSE(create2.byId("sheet.choice.0").exists());
}

// The login password question: nothing is sent until something is typed; what is typed goes
// out as the answer, and Cancel refuses.
TEST(AgentSheetView, TheLoginPasswordQuestionSendsWhatWasTyped) {
    const SheetQuestion question{SheetQuestion::Kind::enterLoginPassword, "example.com"};
    std::vector<SheetAnswer> answers;
    outside::ui::Inspector sheet(outside::keyminder::agentSheetView(question, [&](SheetAnswer a) { answers.push_back(a); }));
    EXPECT_TRUE(sheet.byText("Enter your login password to sign in to example.com.").exists());
    // The button can be pressed while the field is empty; the press is swallowed and the sheet
    // stays open for the typing below.
    ASSERT_TRUE(sheet.byId("sheet.continue").press());
    EXPECT_TRUE(answers.empty()) << "an empty password was sent";
    ASSERT_TRUE(sheet.byId("sheet.password").type("correct horse"));
    ASSERT_TRUE(sheet.byId("sheet.continue").press());
    EXPECT_EQ(answers, (std::vector<SheetAnswer>{SheetAnswer{true, std::nullopt, "correct horse"}}));

    std::vector<SheetAnswer> refused;
    outside::ui::Inspector other(outside::keyminder::agentSheetView(question, [&](SheetAnswer a) { refused.push_back(a); }));
    ASSERT_TRUE(other.byId("sheet.cancel").press());
    EXPECT_EQ(refused, (std::vector<SheetAnswer>{SheetAnswer{}}));
}

// The real sheet program prints nothing (which the agent takes as a refusal) when it has no
// display to draw on or its question does not decode.
TEST(AgentSheetProgram, WithoutADisplayOrAQuestionItAnswersNothing) {
    const std::string question = outside::keyminder::encodeSheetQuestion({SheetQuestion::Kind::confirmRegistration, "example.com", "alice", {}});
    struct Case {
        std::string input;
        const char* environment;
        int status;
    };
    // The first row sends a good question with both display variables removed, the second a bad
    // question with DISPLAY set, so each exit status has one cause: 3 for no display, 2 for a
    // question that does not decode.
    const Case cases[] = {{question, "env -u DISPLAY -u WAYLAND_DISPLAY", 3}, {"not a question", "env DISPLAY=:lumora-test", 2}};
    for (const auto& c : cases) {
        // KEYMINDER_SHEET is a string literal joined to its neighbours. The input sits inside
        // single quotes, so it must not contain one itself. The sheet program is last in the
        // pipeline, so its exit status becomes the shell's.
        const std::string command = "printf '%s\\n' '" + c.input + "' | " + c.environment + " " KEYMINDER_SHEET " 2>/dev/null";
        FILE* pipe = ::popen(command.c_str(), "r");
        ASSERT_NE(pipe, nullptr);
        std::string output;
        char buffer[256];
        while (std::fgets(buffer, sizeof buffer, pipe) != nullptr) output += buffer;
        // pclose waits for the shell and returns a wait status, which has to be unpacked:
        // WEXITSTATUS means something only after WIFEXITED has held.
        const int status = ::pclose(pipe);
        EXPECT_EQ(output, "") << c.environment;
        ASSERT_TRUE(WIFEXITED(status));
        EXPECT_EQ(WEXITSTATUS(status), c.status) << c.environment;
    }
}
