// The agent in real processes: a test app asks the authorization API for a passkey
// registration and then an assertion; the agent starts on demand behind the named service,
// sandboxes itself, creates and uses the key, and the credentials pass the independent
// verifier. Callers' entitlements decide who may speak for another app, and cancelling ends a
// waiting AutoFill request with the core library's cancellation.
//
// Each test installs the agent in a directory of its own with a test sheet program beside it
// (where the real one would show a window), so that a person's answer can be given; the
// session's display is a made-up name the test sheet never opens.
#include "Keyminder/Tests/AgentProcessFixture.h"
#include "Keyminder/Tests/KeyminderTestSupport.h"

#include <signal.h>
#include <sys/wait.h>

#include <cerrno>

#include <cstdio>

#include "Keyminder/AgentSheetPresenter.h"
#include "Outside/Marrowin/Passkeys/KRTPasskeyStore.h"
#include "Outside/Marrowin/RecoveryKeys/KRTDiskwardRecoveryKeyError.h"
#include "Outside/Marrowin/Support/KRTKeyminderCredentialSharingGroupsProxy.h"
#include "Outside/Pinhallow/RequestModel/JWXAuthorizationError.h"
#include "Outside/Vaultring/VaultringSharingGroupManager.h"

using namespace keyminder_test;
using outside::Value;

namespace {

class AgentProcessTest : public AgentProcessFixture {};

}  // namespace

TEST_F(AgentProcessTest, AnAppRegistersAndSignsInWithAPasskeyThatAnIndependentVerifierAccepts) {
    auto registered = run(KEYMINDER_TEST_APP, "register example.com 0707 11111111");
    ASSERT_EQ(registered["ok"].asBool(), true) << text(registered, "description");
    auto asserted = run(KEYMINDER_TEST_APP, "assert example.com 22222222");
    ASSERT_EQ(asserted["ok"].asBool(), true) << text(asserted, "description");
    EXPECT_EQ(text(asserted, "credentialID"), text(registered, "credentialID"));
    EXPECT_EQ(text(asserted, "userHandle"), "0707");
    // Both steps went through the person at the sheet.
    auto questions = sheetQuestions();
    ASSERT_EQ(questions.size(), 2u);
    EXPECT_EQ(questions[0].kind, outside::keyminder::SheetQuestion::Kind::confirmRegistration);
    EXPECT_EQ(questions[0].relyingParty, "example.com");
    EXPECT_EQ(questions[0].userName, "alice");
    EXPECT_EQ(questions[1].kind, outside::keyminder::SheetQuestion::Kind::chooseLoginChoice);
    EXPECT_EQ(questions[1].choices, std::vector<std::string>{"alice"});

    EXPECT_TRUE(independentlyVerified(verifierInput(registered, asserted, 0x41, 0x01), dir.path()));
}

TEST_F(AgentProcessTest, AnAppShowingTheViewServiceRegistersAndSignsInThroughItsPanelNotTheAgentsSheet) {
    auto registered = run(KEYMINDER_TEST_APP, "view-service register example.com 0707 11111111");
    ASSERT_EQ(registered["ok"].asBool(), true) << text(registered, "description");
    auto asserted = run(KEYMINDER_TEST_APP, "view-service assert example.com 22222222");
    ASSERT_EQ(asserted["ok"].asBool(), true) << text(asserted, "description");
    EXPECT_EQ(text(asserted, "credentialID"), text(registered, "credentialID"));
    EXPECT_EQ(text(asserted, "userHandle"), "0707");
    // The agent asked both questions on the service's panel: the passkey to save, then the
    // one to sign in with; its own sheet asked nothing.
    for (auto* outcome : {&registered, &asserted}) {
        const Value::Array* choices = (*outcome)["panelChoices"].asArray();
        ASSERT_NE(choices, nullptr);
        ASSERT_EQ(choices->size(), 1u);
        EXPECT_EQ(*choices->front().asString(), "alice");
    }
    EXPECT_TRUE(sheetQuestions().empty());

    EXPECT_TRUE(independentlyVerified(verifierInput(registered, asserted, 0x41, 0x01), dir.path()));
}

TEST_F(AgentProcessTest, OnlyAnEntitledCallerMaySpeakForAnotherApp) {
    ASSERT_EQ(run(KEYMINDER_TEST_APP, "register example.com 01 11111111")["ok"].asBool(), true);
    auto refused = run(KEYMINDER_TEST_APP, "assert example.com 22222222 com.example.other");
    EXPECT_EQ(refused["ok"].asBool(), false);
    EXPECT_EQ(text(refused, "domain"), "com.zantic.Keystile.AuthorizationError");
    EXPECT_NE(text(refused, "description").find("not entitled"), std::string::npos) << text(refused, "description");
    auto allowed = run(KEYMINDER_TEST_INTERNAL_APP, "assert example.com 22222222 com.example.other");
    EXPECT_EQ(allowed["ok"].asBool(), true) << text(allowed, "description");
}

TEST_F(AgentProcessTest, AnAppIsServedOnlyForRelyingPartiesItIsAssociatedWith) {
    for (const char* rp : {"evilexample.com", "other.org"}) {
        auto refused = run(KEYMINDER_TEST_APP, std::string("register ") + rp + " 01 11111111");
        EXPECT_EQ(refused["ok"].asBool(), false) << rp;
        EXPECT_NE(text(refused, "description").find("not associated"), std::string::npos) << text(refused, "description");
    }
}

TEST_F(AgentProcessTest, CancellingEndsAWaitingAutoFillRequest) {
    ASSERT_EQ(run(KEYMINDER_TEST_APP, "register example.com 01 11111111")["ok"].asBool(), true);
    auto cancelled = run(KEYMINDER_TEST_APP, "autofill-cancel example.com 22222222");
    EXPECT_EQ(cancelled["ok"].asBool(), false);
    EXPECT_EQ(text(cancelled, "domain"), JWXAuthorizationErrorDomain);
    EXPECT_EQ(cancelled["code"].asInt64(), 2);
}

// The recovery-key service runs in the sandboxed agent, which identifies its callers through
// its identity helper: an entitled app saves and reads back a key, an unentitled one is
// refused both.
TEST_F(AgentProcessTest, TheRecoveryKeyServiceServesOnlyEntitledCallers) {
    auto saved = run(KEYMINDER_TEST_INTERNAL_APP, "recovery-save volume-1 SERIAL1 key-one");
    ASSERT_EQ(saved["ok"].asBool(), true) << text(saved, "description");
    auto fetched = run(KEYMINDER_TEST_INTERNAL_APP, "recovery-fetch volume-1 SERIAL1");
    ASSERT_EQ(fetched["ok"].asBool(), true) << text(fetched, "description");
    EXPECT_EQ(text(fetched, "recoveryKey"), "key-one");

    for (const char* arguments : {"recovery-save volume-2 SERIAL1 key-two", "recovery-fetch volume-1 SERIAL1"}) {
        auto refused = run(KEYMINDER_TEST_APP, arguments);
        EXPECT_EQ(refused["ok"].asBool(), false) << arguments;
        EXPECT_EQ(text(refused, "domain"), KRTDiskwardRecoveryKeyErrorDomain) << arguments;
        EXPECT_EQ(refused["code"].asInt64(), std::int64_t(KRTDiskwardRecoveryKeyError::invalidEntitlement)) << arguments;
        EXPECT_EQ(text(refused, "recoveryKey"), "") << arguments;
    }
}

// Either entitlement is enough for every operation of the recovery-key service, and what the
// store refuses reaches the caller as the store's error.
TEST_F(AgentProcessTest, EitherRecoveryKeyEntitlementServesSaveFetchListAndDelete) {
    for (const auto& [app, serial] : {std::pair{KEYMINDER_TEST_RECOVERY_KEYS_APP, "SERIAL-R"}, {KEYMINDER_TEST_INTERNAL_APP, "SERIAL-I"}}) {
        const std::string s = serial;
        EXPECT_EQ(run(app, "recovery-save volume-1 " + s + " AAAA-BBBB")["ok"].asBool(), true) << app;
        EXPECT_EQ(run(app, "recovery-save volume-2 " + s + " CCCC-DDDD")["ok"].asBool(), true) << app;
        EXPECT_EQ(text(run(app, "recovery-fetch volume-1 " + s), "recoveryKey"), "AAAA-BBBB") << app;
        auto listed = run(app, "recovery-list " + s);
        ASSERT_EQ(listed["ok"].asBool(), true) << text(listed, "description");
        EXPECT_EQ(listed["recoveryKeys"], Value(Value::Array{Value("AAAA-BBBB"), Value("CCCC-DDDD")})) << app;
        EXPECT_EQ(run(app, "recovery-delete volume-1 " + s)["ok"].asBool(), true) << app;
        // A volume without a key: no key and no error; a serial number without keys: an empty list.
        auto gone = run(app, "recovery-fetch volume-1 " + s);
        EXPECT_EQ(gone["ok"].asBool(), true) << app;
        EXPECT_EQ(text(gone, "recoveryKey"), "") << app;
        EXPECT_EQ(run(app, "recovery-list NO-SUCH-SERIAL")["recoveryKeys"], Value(Value::Array{})) << app;
        // A request without a volume is the store's to refuse.
        auto refused = run(app, "recovery-save '' " + s + " EEEE");
        EXPECT_EQ(text(refused, "domain"), KRTDiskwardRecoveryKeyErrorDomain) << app;
        EXPECT_EQ(refused["code"].asInt64(), std::int64_t(KRTDiskwardRecoveryKeyError::invalidRequest)) << app;
    }
}

// Nothing is created or signed without a person's answer: a refusal at the sheet, or a
// session without a display (nobody could see the sheet), ends the request as cancelled.
TEST_F(AgentProcessTest, WithoutAPersonsAgreementNothingIsCreatedOrSigned) {
    answerSheetWith("cancel");
    auto refused = run(KEYMINDER_TEST_APP, "register example.com 01 11111111");
    EXPECT_EQ(refused["ok"].asBool(), false);
    EXPECT_EQ(text(refused, "domain"), "com.zantic.Keystile.AuthorizationError") << text(refused, "description");
    EXPECT_EQ(sheetQuestions().size(), 1u);

    answerSheetWith("");
    ASSERT_EQ(run(KEYMINDER_TEST_APP, "register example.com 01 11111111")["ok"].asBool(), true);
    answerSheetWith("cancel");
    EXPECT_EQ(run(KEYMINDER_TEST_APP, "assert example.com 22222222")["ok"].asBool(), false);
    answerSheetWith("choice 7");  // not one of the offered passkeys
    EXPECT_EQ(run(KEYMINDER_TEST_APP, "assert example.com 22222222")["ok"].asBool(), false);
}

TEST_F(AgentProcessTest, ASheetProgramThatFailsOrAnswersNonsenseRefuses) {
    const auto sheet = dir.path() / "agent" / "KeyminderSheet";
    for (const char* script : {"#!/bin/sh\nexit 0\n", "#!/bin/sh\necho yes\n", "#!/bin/sh\nkill -9 $$\n"}) {
        std::filesystem::remove(sheet);
        std::ofstream(sheet) << script;
        std::filesystem::permissions(sheet, std::filesystem::perms::owner_all);
        auto refused = run(KEYMINDER_TEST_APP, "register example.com 01 11111111");
        EXPECT_EQ(refused["ok"].asBool(), false) << script;
    }
}

TEST_F(AgentProcessTest, WithoutADisplayNobodyIsAskedAndNothingIsCreated) {
    ::unsetenv("DISPLAY");
    auto refused = run(KEYMINDER_TEST_APP, "register example.com 01 11111111");
    EXPECT_EQ(refused["ok"].asBool(), false);
    EXPECT_TRUE(sheetQuestions().empty());
}

// The sharing-groups service runs in the sandboxed agent and admits only processes holding
// its entitlement, as its identity helper reads them: the entitled app counts the saved
// accounts, records a group and has its leave request sent to the group sharing, which, on a
// profile without a record server, answers that it has no group service; the other app's
// connection is refused.
TEST_F(AgentProcessTest, TheSharingGroupsServiceServesOnlyEntitledCallers) {
    auto counted = run(KEYMINDER_TEST_INTERNAL_APP, "sharing-count");
    ASSERT_EQ(counted["ok"].asBool(), true) << text(counted, "description");
    EXPECT_EQ(counted["count"].asInt64(), 0);
    auto unknown = run(KEYMINDER_TEST_INTERNAL_APP, "sharing-leave group-1");
    EXPECT_EQ(text(unknown, "domain"), KRTKeyminderCredentialSharingGroupsErrorDomain);
    EXPECT_EQ(unknown["code"].asInt64(), 1);
    ASSERT_EQ(run(KEYMINDER_TEST_INTERNAL_APP, "sharing-update group-1 Family")["ok"].asBool(), true);
    auto known = run(KEYMINDER_TEST_INTERNAL_APP, "sharing-leave group-1");
    EXPECT_EQ(text(known, "domain"), VaultringSharingGroupManager::kErrorDomain);
    EXPECT_EQ(known["code"].asInt64(), static_cast<std::int64_t>(VaultringSharingGroupManager::ErrorCode::NoGroupService));

    for (const char* arguments : {"sharing-count", "sharing-update group-2 Work"}) {
        auto refused = run(KEYMINDER_TEST_APP, arguments);
        EXPECT_EQ(refused["ok"].asBool(), false) << arguments;
        EXPECT_NE(text(refused, "domain"), KRTKeyminderCredentialSharingGroupsErrorDomain) << arguments;
    }
}

TEST_F(AgentProcessTest, AnAgentWhoseSandboxCannotBeSetUpExitsWithStatusOneAndOpensNoService) {
    // A cache "directory" that is a file: the profile's directories cannot be made.
    std::ofstream(dir.path() / "cache-file") << "x";
    const std::string command = "XDG_CACHE_HOME=" + (dir.path() / "cache-file").string() + " " LUMORA_BINARY_DIR "/bin/Keyminder 2>/dev/null";
    const int status = std::system(command.c_str());
    ASSERT_TRUE(WIFEXITED(status));
    EXPECT_EQ(WEXITSTATUS(status), 1);
    EXPECT_FALSE(std::filesystem::exists(dir.path() / "sockets" / "com.zantic.Pinhallow.Keyminder"));
}

// The agent ends itself once nobody has used its services for the idle timeout, and the
// termination signal ends its run loop rather than the process, so that a passkey use noted
// just before (the store writes uses a moment after them) still reaches the store.
TEST_F(AgentProcessTest, TheAgentEndsWhenIdleAndWritesNotedUsesOnTheTerminationSignal) {
    // The agent by its own service: the identity service it starts listens beside it.
    auto agentPid = [&] { return outside::testing::listenerOf(dir.path() / "sockets" / "com.zantic.Pinhallow.Keyminder"); };
    auto gone = [](pid_t pid) {
        for (int i = 0; i < 200; ++i) {
            if (::kill(pid, 0) != 0 && errno == ESRCH) return true;
            ::usleep(100000);
        }
        return false;
    };
    auto lastUse = [&]() -> std::optional<double> {
        KRTPasskeyStore store(false);
        auto passkeys = store.passkeys("example.com", false);
        if (!passkeys || passkeys->size() != 1) return std::nullopt;
        return passkeys->front().lastModifiedDate.secondsSinceReferenceDate;
    };

    struct UnsetIdleTimeout {
        ~UnsetIdleTimeout() { ::unsetenv("LUMORA_IPC_IDLE_EXIT_SECONDS"); }
    } unsetIdleTimeout;
    ::setenv("LUMORA_IPC_IDLE_EXIT_SECONDS", "1", 1);
    auto registered = run(KEYMINDER_TEST_APP, "register example.com 0707 11111111");
    ASSERT_EQ(registered["ok"].asBool(), true) << text(registered, "description");
    const pid_t idle = agentPid();
    ASSERT_GT(idle, 0);
    EXPECT_TRUE(gone(idle)) << "the idle agent did not end";
    EXPECT_EQ(agentPid(), 0);
    const auto created = lastUse();
    ASSERT_TRUE(created);

    // Kept running until the signal comes.
    ::setenv("LUMORA_IPC_IDLE_EXIT_SECONDS", "0", 1);
    ::usleep(20000);  // the use noted below is later than the creation, whatever the clock's grain
    auto asserted = run(KEYMINDER_TEST_APP, "assert example.com 22222222");
    ASSERT_EQ(asserted["ok"].asBool(), true) << text(asserted, "description");
    const pid_t serving = agentPid();
    ASSERT_GT(serving, 0);
    ASSERT_EQ(::kill(serving, SIGTERM), 0);
    EXPECT_TRUE(gone(serving)) << "the agent did not end on the termination signal";
    const auto used = lastUse();
    ASSERT_TRUE(used);
    EXPECT_GT(*used, *created);
}
