// The agent's listener over real processes, for the roads beside the platform passkey one: a
// request for a security key runs through the panel (where no key is plugged in here), test
// options of an internal caller reach the software test authenticator in internal builds and
// are refused in release builds, and a request cancelled while its question is on the sheet
// closes the sheet and answers once, cancelled. The sharing-groups service's Recently Deleted
// question reaches the agent.
#include <signal.h>
#include <sys/stat.h>

#include <cerrno>

#include "Keyminder/Tests/AgentProcessFixture.h"
#include "Keyminder/Tests/KeyminderTestSupport.h"
#include "Keyminder/WebAuthenticationErrors.h"
#include "Outside/Marrowin/Passkeys/KRTPasskeyStore.h"
#include "Outside/Pinhallow/RequestModel/JWXAuthorizationError.h"

#ifndef LUMORA_INTERNAL_BUILD
#define LUMORA_INTERNAL_BUILD 0
#endif

using namespace keyminder_test;
using outside::Value;

namespace {

class AgentRequestRouteTest : public AgentProcessFixture {
protected:
    void TearDown() override {
        // A sheet the agent failed to close must not outlive the test.
        if (const pid_t pid = sheetProcess(); pid > 0) ::kill(pid, SIGKILL);
        AgentProcessFixture::TearDown();
    }

    // A sheet that stays up until it is closed: it records its process, says on a fifo that
    // it is up (the test app cancels when it reads that) and waits.
    std::filesystem::path installLingeringSheet() {
        const auto fifo = dir.path() / "data" / "sheet-up";
        if (!std::filesystem::exists(fifo)) {
            EXPECT_EQ(::mkfifo(fifo.c_str(), 0600), 0);
        }
        const auto sheet = dir.path() / "agent" / "KeyminderSheet";
        std::filesystem::remove(sheet);
        std::ofstream(sheet) << "#!/bin/sh\necho $$ > \"$XDG_DATA_HOME/sheet.pid\"\necho up > \"$XDG_DATA_HOME/sheet-up\"\nexec sleep 600\n";
        std::filesystem::permissions(sheet, std::filesystem::perms::owner_all);
        return fifo;
    }
    pid_t sheetProcess() {
        pid_t pid = 0;
        std::ifstream(dir.path() / "data" / "sheet.pid") >> pid;
        return pid;
    }
};

}  // namespace

TEST_F(AgentRequestRouteTest, CancellingWhileTheSheetIsUpClosesItAndAnswersCancelled) {
    struct Case {
        const char* app;
        const char* request;
    };
    std::vector<Case> cases{{KEYMINDER_TEST_APP, "register example.com 22222222 cancel"},
                            {KEYMINDER_TEST_APP, "assert example.com 22222222 cancel"}};
    ASSERT_EQ(run(KEYMINDER_TEST_APP, "request register example.com 11111111 -")["ok"].asBool(), true);
#if LUMORA_INTERNAL_BUILD
    // The software authenticator holds its assertion open while the person chooses, as the
    // panel does: cancelling there ends the ceremony too.
    ASSERT_EQ(run(KEYMINDER_TEST_INTERNAL_APP, "request register example.com 11111111 test")["ok"].asBool(), true);
    cases.push_back({KEYMINDER_TEST_INTERNAL_APP, "assert example.com 22222222 test,cancel"});
#endif
    const auto fifo = installLingeringSheet();
    for (const auto& c : cases) {
        std::filesystem::remove(dir.path() / "data" / "sheet.pid");
        auto cancelled = run(c.app, std::string("request ") + c.request + " " + fifo.string());
        EXPECT_EQ(cancelled["ok"].asBool(), false) << c.request;
        EXPECT_EQ(text(cancelled, "domain"), JWXAuthorizationErrorDomain) << c.request << ": " << text(cancelled, "description");
        EXPECT_EQ(cancelled["code"].asInt64(), std::int64_t(JWXAuthorizationErrorCode::userCanceled)) << c.request;
        // The answer came after the sheet was closed: its process is gone.
        const pid_t sheet = sheetProcess();
        ASSERT_GT(sheet, 0) << c.request;
        EXPECT_EQ(::kill(sheet, 0), -1) << c.request;
        EXPECT_EQ(errno, ESRCH) << c.request;
    }
}

// No security key is plugged in on a test machine: the panel itself answers, so the request
// reached it; an app still asks only for relying parties it is associated with.
TEST_F(AgentRequestRouteTest, SecurityKeyRequestsRunThroughThePanel) {
    for (const char* kind : {"register", "assert"}) {
        auto answered = run(KEYMINDER_TEST_APP, std::string("request ") + kind + " example.com 11111111 security-key");
        EXPECT_EQ(answered["ok"].asBool(), false) << kind;
        EXPECT_EQ(text(answered, "domain"), "WevWebAuthenticationPanelErrorDomain") << kind << ": " << text(answered, "description");
        auto refused = run(KEYMINDER_TEST_APP, std::string("request ") + kind + " other.org 11111111 security-key");
        EXPECT_NE(text(refused, "description").find("not associated"), std::string::npos) << text(refused, "description");
    }
    EXPECT_TRUE(sheetQuestions().empty());
}

TEST_F(AgentRequestRouteTest, TestOptionsOfAnInternalCallerReachOnlyTheSoftwareAuthenticator) {
#if LUMORA_INTERNAL_BUILD
    auto registered = run(KEYMINDER_TEST_INTERNAL_APP, "request register example.com 11111111 test");
    ASSERT_EQ(registered["ok"].asBool(), true) << text(registered, "description");
    auto asserted = run(KEYMINDER_TEST_INTERNAL_APP, "request assert example.com 22222222 test");
    ASSERT_EQ(asserted["ok"].asBool(), true) << text(asserted, "description");
    EXPECT_EQ(text(asserted, "credentialID"), text(registered, "credentialID"));
    EXPECT_EQ(text(asserted, "userHandle"), "0a11ce");
    // The person agreed to the passkey and picked it, as on any other road.
    auto questions = sheetQuestions();
    ASSERT_EQ(questions.size(), 2u);
    EXPECT_EQ(questions[0].kind, outside::keyminder::SheetQuestion::Kind::confirmRegistration);
    EXPECT_EQ(questions[1].kind, outside::keyminder::SheetQuestion::Kind::chooseLoginChoice);

    EXPECT_TRUE(independentlyVerified(verifierInput(registered, asserted, 0x5D, 0x19), dir.path()));

    // An app's test options are dropped: its request is served from the user's own passkeys,
    // among which the test store's passkey is not, so nobody is even asked.
    auto app = run(KEYMINDER_TEST_APP, "request assert example.com 33333333 test");
    EXPECT_EQ(app["ok"].asBool(), false);
    EXPECT_EQ(questions.size(), sheetQuestions().size());
#else
    for (const char* kind : {"register", "assert"}) {
        auto refused = run(KEYMINDER_TEST_INTERNAL_APP, std::string("request ") + kind + " example.com 11111111 test");
        EXPECT_EQ(refused["ok"].asBool(), false) << kind;
        EXPECT_EQ(text(refused, "domain"), outside::keyminder::kWebAuthenticationErrorDomain) << kind << ": " << text(refused, "description");
        EXPECT_EQ(refused["code"].asInt64(), std::int64_t(outside::keyminder::WebAuthenticationError::invalidRequest)) << kind;
    }
#endif
}

// A request that requires the person to be verified asks the sheet for their login password
// once they agreed or picked, and the agent checks it: a wrong one, or none, serves nothing.
TEST_F(AgentRequestRouteTest, ARequestRequiringVerificationAsksForTheLoginPasswordAndAWrongOneServesNothing) {
    answerSheetWith("pin not-the-login-password");
    auto refused = run(KEYMINDER_TEST_APP, "request register example.com 11111111 verify");
    EXPECT_EQ(refused["ok"].asBool(), false) << text(refused, "description");
    auto questions = sheetQuestions();
    ASSERT_EQ(questions.size(), 2u);
    EXPECT_EQ(questions[0].kind, outside::keyminder::SheetQuestion::Kind::confirmRegistration);
    EXPECT_EQ(questions[1].kind, outside::keyminder::SheetQuestion::Kind::enterLoginPassword);
    EXPECT_EQ(questions[1].relyingParty, "example.com");
    {
        KRTPasskeyStore store(false);
        auto all = store.allPasskeys();
        ASSERT_TRUE(all);
        EXPECT_TRUE(all->empty()) << "a passkey was made without the person's verification";
    }
    // Without a password typed nothing is checked, and nothing is made either.
    answerSheetWith("agree");
    EXPECT_EQ(run(KEYMINDER_TEST_APP, "request register example.com 11111111 verify")["ok"].asBool(), false);
    EXPECT_EQ(sheetQuestions().size(), 4u);
    // A passkey made without the requirement is used only after the password is asked as well.
    ASSERT_EQ(run(KEYMINDER_TEST_APP, "request register example.com 11111111 -")["ok"].asBool(), true);
    answerSheetWith("pin not-the-login-password");
    EXPECT_EQ(run(KEYMINDER_TEST_APP, "request assert example.com 22222222 verify")["ok"].asBool(), false);
    questions = sheetQuestions();
    ASSERT_EQ(questions.size(), 7u);
    EXPECT_EQ(questions[5].kind, outside::keyminder::SheetQuestion::Kind::chooseLoginChoice);
    EXPECT_EQ(questions[6].kind, outside::keyminder::SheetQuestion::Kind::enterLoginPassword);
}

// The sandboxed agent's sharing-groups service answers the Recently Deleted question for an
// entitled caller (nothing is due in a new store) and refuses anyone else.
TEST_F(AgentRequestRouteTest, TheRecentlyDeletedNotificationIsServedToEntitledCallersOnly) {
    auto served = run(KEYMINDER_TEST_INTERNAL_APP, "sharing-recently-deleted");
    ASSERT_EQ(served["ok"].asBool(), true) << text(served, "description");
    EXPECT_EQ(served["notified"].asBool(), true);
    auto refused = run(KEYMINDER_TEST_APP, "sharing-recently-deleted");
    EXPECT_EQ(refused["ok"].asBool(), false);
}
