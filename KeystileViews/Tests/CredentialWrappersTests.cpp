// The credential data, delivered codes and credential exchange values of the view overlay,
// against the agent's services standing in this process: what reaches the agent, which calls
// read the view's window, and that every call and every read makes objects of its own.
#include <gtest/gtest.h>

#include <chrono>

#include "Keystile/AgentServices/HZAgentVerificationCodesServiceProtocol.h"
#include "Keystile/Authorization/HZAuthorizationError.h"
#include "Keystile/CredentialUpdates/HZAgentCredentialUpdateListenerProxy.h"
#include "KeystileViews/CredentialDataManager.h"
#include "KeystileViews/CredentialExchangeManagers.h"
#include "KeystileViews/DeliveredVerificationCodesManager.h"
#include "Keystile/CredentialExchange/Tests/Helpers/ScriptedExportService.h"
#include "KeystileViews/Tests/RecordingService.h"
#include "Outside/Dispatch/TestScheduler.h"
#include "Outside/IPC/ArchivedArguments.h"
#include "Outside/Pinhallow/Presenter/JWXAuthorizationRemotePresenter.h"
#include "Outside/Testing/LocalServiceDirectory.h"
#include "Outside/Testing/TemporaryDirectory.h"

using namespace std::chrono_literals;
using keystileviews::testing::RecordingService;
using outside::ui::CurrentWindowAction;
using outside::ui::EnvironmentValues;
using outside::ui::WindowIdentity;

namespace {

// Fixture for the managers made from a view's environment. It counts window reads, because which
// calls ask for the window, and how often, is part of what the tests check.
class ViewCredentialWrappersTest : public ::testing::Test {
protected:
    // Environment values of a view in `window`, counting how often it is asked for.
    EnvironmentValues environment() {
        return EnvironmentValues{}.with(outside::ui::env::currentWindow, CurrentWindowAction{[this](const auto& receive) {
            // Counted before the answer is given, so a read in a view without a window counts too.
            ++windowReads;
            receive(window);
        }});
    }
    // Runs the scheduler in real time for at most 20 seconds and tells whether the condition came
    // true. It serves the tests whose answers come through a service; those without one use
    // runUntilIdle.
    bool waitFor(const std::function<bool()>& done) { return scheduler.runUntilRealtime(done, 20s); }

    outside::dispatch::TestScheduler scheduler;
    outside::testing::TemporaryDirectory directory;
    // Declared after `directory`, whose path it needs when constructed; members are destroyed in
    // reverse, so the directory outlives it.
    outside::testing::LocalServiceDirectory services{directory.path()};
    std::optional<WindowIdentity> window = WindowIdentity{"0x2a00007", "Notes"};
    int windowReads = 0;
};

}  // namespace

// Two saves cover both ways of giving a scope, from a URL and automatic, with and without a title.
// Both must end in the library's own refusal, code 1004 with its reason untouched.
TEST_F(ViewCredentialWrappersTest, SavingAPasswordReadsTheWindowOnceAndGivesTheLibrarysAnswerUnchanged) {
    const auto manager = credentialDataManager(environment());
    auto password = std::make_shared<HZPasswordCredential>("ada", "correct horse battery staple");
    auto scope = HZAutoFillURLScope::fromURL(*outside::URL::parse("https://notes.example/login"));
    ASSERT_TRUE(scope);
    std::vector<outside::Status> answers;
    manager.save(password, *scope, "Notes", [&](outside::Status s) { answers.push_back(std::move(s)); });
    manager.save(password, HZAutoFillScope::automatic(), std::nullopt, [&](outside::Status s) { answers.push_back(std::move(s)); });
    scheduler.runUntilIdle();
    ASSERT_EQ(answers.size(), 2u);
    for (const auto& answer : answers) {
        ASSERT_FALSE(answer.ok());
        EXPECT_TRUE(answer.error().is(HZAuthorizationErrorDomain, 1004));
        EXPECT_EQ(answer.error().failureReason(), "The request is unavailable on halvoOS");
    }
    EXPECT_EQ(windowReads, 2) << "each save asks for the window once";
}

TEST_F(ViewCredentialWrappersTest, ASaveAnswersAfterItReturnsAndAMissingPasswordIsRefused) {
    const auto manager = credentialDataManager(environment());
    std::vector<outside::Status> answers;
    // Left empty until the queued block runs, so the comparison with 0 below fails if the block
    // never ran as well as if an answer came too early.
    std::optional<std::size_t> answeredBeforeReturning;
    // The saves are made from inside a main queue block, as an app would make them. Answers
    // delivered within save() would already be in the list when its size is taken at the end of
    // the block.
    outside::dispatch::Queue::main()->async([&] {
        manager.save(std::make_shared<HZPasswordCredential>("ada", "correct horse battery staple"), HZAutoFillScope::automatic(),
                     std::nullopt, [&](outside::Status s) { answers.push_back(std::move(s)); });
        manager.save(nullptr, HZAutoFillScope::automatic(), "Notes", [&](outside::Status s) { answers.push_back(std::move(s)); });
        answeredBeforeReturning = answers.size();
    });
    scheduler.runUntilIdle();
    EXPECT_EQ(answeredBeforeReturning, 0u) << "a save made on the main queue answers on a later turn, as the reports do";
    ASSERT_EQ(answers.size(), 2u);
    ASSERT_FALSE(answers[1].ok());
    EXPECT_TRUE(answers[1].error().is(HZAuthorizationErrorDomain, 1004));
    // Both refusals carry code 1004, so only the reason shows that the missing password was what
    // stopped this one.
    EXPECT_EQ(answers[1].error().failureReason(), "A password credential is required.");
}

TEST_F(ViewCredentialWrappersTest, ReportsReachTheAgentWithTheirArgumentsWithoutReadingTheWindow) {
    // The service has to be listening before the first report is sent. It replies with a single
    // default value, which the reports must take as success.
    auto agent = RecordingService::start(std::string(HZCredentialUpdateServiceName), _HZAgentCredentialUpdateListenerInterface(),
                                         outside::Value::Array{outside::Value()});
    const auto manager = credentialDataManager(environment());
    std::vector<outside::Status> answers;
    auto record = [&](outside::Status s) { answers.push_back(std::move(s)); };
    manager.reportPublicKeyCredentialUpdate("notes.example", outside::Data{0xA1}, "ada.park", record);
    manager.reportUnknownPublicKeyCredential("notes.example", outside::Data{1, 2}, record);
    manager.reportAllAcceptedPublicKeyCredentials("notes.example", outside::Data{0xA1}, {outside::Data{3}}, record);
    manager.reportUnusedPasswordCredential("notes.example", "ada", record);
    // Waits for all four answers together, since the reports are sent without waiting for one
    // another.
    ASSERT_TRUE(waitFor([&] { return answers.size() == 4; }));
    for (const auto& answer : answers) EXPECT_TRUE(answer.ok()) << answer.error().debugDescription();
    EXPECT_EQ(windowReads, 0);

    // Keyed by selector, so the check does not depend on the order in which the messages arrived.
    // Three of the values are data and the one for the unused password is a string, the user name.
    const std::map<std::string, outside::Value> secondArgument{
        {std::string(HZCredentialUpdateSelector::publicKeyCredentialUpdate), outside::Value(outside::Data{0xA1})},
        {std::string(HZCredentialUpdateSelector::unknownPublicKeyCredential), outside::Value(outside::Data{1, 2})},
        {std::string(HZCredentialUpdateSelector::allAcceptedPublicKeyCredentials), outside::Value(outside::Data{0xA1})},
        {std::string(HZCredentialUpdateSelector::unusedPasswordCredential), outside::Value("ada")},
    };
    const auto messages = agent->messages();
    ASSERT_EQ(messages.size(), 4u);
    for (const auto& message : messages) {
        SCOPED_TRACE(message.selector);
        // Fatal, because the lookup with at() below would throw for a selector that is not in the
        // map.
        ASSERT_TRUE(secondArgument.contains(message.selector));
        EXPECT_EQ(*message.arguments.at(0).asString(), "notes.example");
        EXPECT_EQ(message.arguments.at(1), secondArgument.at(message.selector));
    }
}

TEST_F(ViewCredentialWrappersTest, CodesAskedFromAViewInNoWindowRegisterWithTheDurationAndAUsedCodeGoesBack) {
    auto agent = RecordingService::start(std::string(HZAgentVerificationCodesServiceName), HZAgentVerificationCodesServiceProtocol(),
                                         outside::Value::Array{outside::Value()});
    // The view is taken out of its window before the manager is made, so the registration has to
    // work without one.
    window.reset();
    const auto manager = deliveredVerificationCodesManager(environment());
    std::optional<outside::Result<HZDeliveredVerificationCodesManager::Codes>> codes;
    manager.oneTimeCodes(90, [&](auto result) { codes = std::move(result); });
    ASSERT_TRUE(waitFor([&] { return codes.has_value(); }));
    ASSERT_TRUE(codes->ok()) << codes->error().debugDescription();
    // The window is still asked for once, although the answer is that there is none.
    EXPECT_EQ(windowReads, 1);
    auto messages = agent->messages();
    ASSERT_EQ(messages.size(), 1u);
    EXPECT_EQ(messages[0].selector, HZVerificationCodesSelector::registerForOneTimeCodesStream);
    // The options travel as an archived object. Decoding them with their class name as the one
    // permitted class shows that the duration of 90 given above arrived unchanged.
    auto options = outside::ipc::unarchiveValue<HZOneTimeCodesStreamOptions>(messages[0].arguments.at(0),
                                                                             {std::string(HZOneTimeCodesStreamOptions::className)});
    ASSERT_TRUE(options.ok()) << options.error().debugDescription();
    EXPECT_EQ((*options)->preferredDuration(), 90);

    // Through a fresh manager, while the stream of the first one is still open.
    const HZVerificationCode code("123456", outside::Date::fromUnixSeconds(1800000000), "notes.example", {}, outside::UUID::random());
    std::vector<outside::Status> consumed;
    manager.consumeOneTimeCode(code, true, [&](outside::Status s) { consumed.push_back(std::move(s)); });
    ASSERT_TRUE(waitFor([&] { return consumed.size() == 1; }));
    EXPECT_TRUE(consumed[0].ok());
    // The list is a snapshot taken at the time of the call, so it is fetched again. Entry 0 is
    // still the registration and entry 1 is the code going back.
    messages = agent->messages();
    ASSERT_EQ(messages.size(), 2u);
    EXPECT_EQ(messages[1].selector, HZVerificationCodesSelector::consumeRawCode);
    // The code is decoded from the bytes sent and compared as a whole value, not by its digits
    // alone.
    EXPECT_EQ(HZVerificationCode::decode(*messages[1].arguments.at(0).asData()).value(), code);
    EXPECT_EQ(messages[1].arguments.at(1).asBool(), true);
    EXPECT_EQ(windowReads, 1) << "handing a code back needs no window";
}

TEST_F(ViewCredentialWrappersTest, EveryReadOfAnExchangeManagerIsANewObject) {
    const auto env = environment();
    // Both managers exist while they are compared, so a reused address cannot make two separate
    // objects look equal.
    EXPECT_NE(credentialImportManager(env), credentialImportManager(env));
    auto exportManager = credentialExportManager(env);
    ASSERT_TRUE(exportManager);
    EXPECT_NE(exportManager, credentialExportManager(env));
    EXPECT_EQ(windowReads, 0) << "the window is asked for only when the export needs it";
}

// One manager makes two requests, the first with the view in a window and the second after it has
// left, which shows that the window is looked up for each request.
TEST_F(ViewCredentialWrappersTest, AnExportIsShownOverTheWindowTheViewIsInWhenItAsksOrOverNone) {
    auto service = outside::testing::ScriptedExportService::start();
    ASSERT_TRUE(service->listening());
    std::vector<std::string> shownOn;  // the windows the picker came up over
    JWXAuthorizationRemotePresenter::setExportFlowHost(
        [&shownOn](const JWXPresentationAnchorRef& window, const std::string&, JWXAuthorizationRemotePresenter::ExportFlowCompletion done) {
            shownOn.push_back(window->windowIdentifier);
            // Stands in for the picker and answers at once, before returning.
            done(std::string("1.0"), std::nullopt);
            return std::function<void()>([] {});
        });
    // The installed host refers to the local `shownOn`. This object is declared after it and so
    // destroyed first, which removes the host while the list still exists, even when a fatal
    // assertion ends the test early.
    struct Uninstall {
        ~Uninstall() { JWXAuthorizationRemotePresenter::setExportFlowHost(nullptr); }
    } uninstall;
    const auto manager = credentialExportManager(environment());
    std::vector<outside::Result<HZCredentialExportManager::ExportOptions>> answers;
    for (bool inWindow : {true, false}) {
        if (!inWindow) window.reset();
        // The wait ends once the list has grown past this size, from 0 to 1 in the first round and
        // from 1 to 2 in the second, so each request is answered before the next begins.
        const std::size_t before = answers.size();
        manager->requestExport(std::nullopt, [&](outside::Result<HZCredentialExportManager::ExportOptions> r) { answers.push_back(std::move(r)); });
        ASSERT_TRUE(scheduler.runUntilRealtime([&] { return answers.size() > before; }, std::chrono::seconds(20)));
    }
    ASSERT_EQ(answers.size(), 2u);
    EXPECT_TRUE(answers[0]) << answers[0].error().debugDescription();
    // A single entry also shows that the second request never brought up the picker.
    EXPECT_EQ(shownOn, std::vector<std::string>{"0x2a00007"}) << "the window-system identifier of the view's window";
    ASSERT_FALSE(answers[1]) << "a view in no window gives the export no window";
    EXPECT_EQ(answers[1].error().code, 1008);
    EXPECT_EQ(service->requests(), 1) << "without a window the agent is not asked";
    EXPECT_EQ(windowReads, 2) << "asked once per request, when the export asks";
}
