// The change controller over a fake-engine web view, a recording delegate and observer: its
// agent's set-up, phases, runs that end early, the question to the user and page-level AutoFill.
#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <filesystem>
#include <limits>
#include <mutex>

#include "Outside/Base/FileSystem.h"
#include "Outside/Contacts/ContactStore.h"
#include "Outside/Dispatch/TestScheduler.h"
#include "Outside/Testing/TemporaryDirectory.h"
#include "Outside/Log/Log.h"
#include "Outside/WebEngine/FakeEngine.h"
#include "Outside/WebEngine/WebsiteDataStore.h"
#include "Outside/Marrowin/GeneratedPasswords/KRTGeneratedVorerodiDtore.h"
#include "Outside/Marrowin/SecurityUpgrades/KRTSavedAccountSecurityUpgradeStore.h"
#include "Outside/Marrowin/Support/KRTAutoFillQuirksManager.h"
#include "Outside/Marrowin/Support/KRTFeatureAvailability.h"
#include "Outside/Marrowin/Support/KRTKeyBagLockStatusManager.h"
#include "Panemoor/AutomaticPasswordChange/KRTAutomaticPasswordChangeController.h"
#include "Outside/LanguageModel/LanguageModelError.h"
#include "Outside/LanguageModel/ScriptedBackend.h"
#include "Panemoor/AutomaticPasswordChange/KRTAutomaticPasswordChangePasswordStaging.h"
// The agent's own snapshot step, which its gate takes only on internal installs.
#include "Panemoor/PageInteractionAgent/KRTPageInteractionAgentInternals.h"
#include "Outside/Marrowin/SecurityUpgrades/Tests/Helpers/StoredSession.h"

namespace automatic_password_change_controller_tests {

namespace webengine = outside::webengine;
using Controller = KRTAutomaticPasswordChangeController;
using Phase = KRTAutomaticPasswordChangePhase;
using Types = KRTAutomaticPasswordChangeAutoFillDataTypes;
using Interaction = KRTAgentTools::ChangePasswordInteraction;
using InteractionType = KRTAgentTools::ChangePasswordInteractionType;

// Fills in just the two members the controller's batch handler is tested on: the purpose, whose
// wording it searches for code sources, and the type, which decides whether that purpose is taken
// up at all.
Interaction interaction(std::string purpose, InteractionType type) {
    Interaction i;
    i.purpose = std::move(purpose);
    i.type = type;
    return i;
}

// Turns the three callbacks into lines of one list, so a test can compare their order across
// kinds. A run that starts and is then cancelled reads "start account-1", "complete 1".
class RecordingObserver : public KRTAutomaticPasswordChangeControllerStatusObserver {
public:
    void automaticPasswordChangeDidStartForSavedAccountUniqueID(const std::string& id) override { events.push_back("start " + id); }
    // The phase arrives as a bare integer and is kept as one, so a change in the enum's values
    // shows up in the tests: waitingForOneTimeCode is expected as 1 and changingPassword as 3.
    void automaticPasswordChangeDidUpdateForSavedAccountUniqueID(const std::string& id, std::int64_t phase) override {
        events.push_back("phase " + id + " " + std::to_string(phase));
    }
    void automaticPasswordChangeDidCompleteWithResult(const KRTAutomaticPasswordChangeResult& result) override {
        // A result without an error is written as code 0. The line keeps nothing but the code, so
        // the whole result is stored beside it for tests that look at other members, such as the
        // user agent.
        events.push_back("complete " + std::to_string(result.error() ? result.error()->code : 0));
        results.push_back(result);
    }
    std::vector<std::string> events;
    std::vector<KRTAutomaticPasswordChangeResult> results;
};

// Plays the host. It answers a fill or a form query before the call returns, so the controller's
// completion runs inside its own request and no scheduler step is needed on this side.
class RecordingDelegate : public KRTAutomaticPasswordChangeControllerDelegate {
public:
    std::shared_ptr<XJAppAutoFillOneTimeCodeProvider> oneTimeCodeProviderForAutomaticPasswordChangeController(Controller&) override {
        return nullptr;
    }
    void automaticPasswordChangeControllerDidDetectOneTimeCodeField(Controller&) override { ++oneTimeCodeFieldsDetected; }
    // This value has to come back in the result of a run; the test of a start without a web view
    // expects the same 2 there.
    std::int64_t userAgentForAutomaticPasswordChangeController(Controller&) override { return 2; }
    void automaticPasswordChangeControllerLoadURL(Controller&, const outside::URL& url) override { loadedURLs.push_back(url.absoluteString()); }
    void automaticPasswordChangeControllerPerformPageLevelAutoFill(Controller&, const KRTAutoFillAccountInfo&,
                                                                   const std::optional<std::string>& generatedPassword,
                                                                   std::function<void(KRTAutoFillValuesResult)> completion) override {
        // Recorded before the completion runs, so work that the completion sets off already finds
        // this fill counted.
        passedPasswords.push_back(generatedPassword);
        completion(nextFill);
    }
    void automaticPasswordChangeControllerFirstVisibleFormMatchingPredicate(Controller&, std::function<bool(const KRTFormMetadata&)>,
                                                                            std::function<void(KRTFormMetadataPtr)> completion) override {
        // The predicate is not tried on a form: the answer is "no such form" for whatever the
        // controller looks for, and the count is the sole trace that the host was asked.
        ++formQueries;
        completion(nullptr);
    }
    int formQueries = 0;
    int oneTimeCodeFieldsDetected = 0;
    std::vector<std::string> loadedURLs;
    // Stays in force until a test replaces it, so several fills in a row get the same answer. The
    // default value stands for a fill that filled nothing and did not fail.
    KRTAutoFillValuesResult nextFill;
    // One entry per fill, so the size doubles as the number of fills. An empty entry means the
    // controller had no generated password to hand over at that moment.
    std::vector<std::optional<std::string>> passedPasswords;
};

// Sets up one web view on a fake engine and shares it, the observer and the delegate among the
// controllers a test makes. Two controllers in one test therefore report into the same lists,
// which is why looping tests clear them or compare differences. Nothing moves unless the test runs
// the scheduler, and timeouts are counted on the scheduler's clock.
class AutomaticPasswordChangeControllerTest : public ::testing::Test {
protected:
    AutomaticPasswordChangeControllerTest() {
        // Installed before the data store and the view are created, so that these find the fake
        // engine. The lambda holds its own reference to the engine, and the member is already set
        // here because default member initializers run before the constructor's body.
        webengine::WebsiteDataStore::setEngineFactory([e = engine](const webengine::WebsiteDataStore&) { return e; });
        webengine::WebViewConfiguration configuration;
        configuration.websiteDataStore = webengine::WebsiteDataStore::nonPersistentDataStore();
        view = webengine::WebView::make({0, 0, 800, 600}, configuration);
        view->load("https://www.example.com/account");
        // Lets the load finish before the test body begins. Tests of quirk patterns count on the
        // view already being at this page when they ask.
        scheduler.runUntilIdle();
    }
    ~AutomaticPasswordChangeControllerTest() override {
        // A test may have closed and dropped the view itself, hence the check.
        if (view) view->close();
        // The factory is a static setting that outlasts the fixture. Clearing it keeps the next
        // test from getting this one's engine and releases the reference the lambda holds.
        webengine::WebsiteDataStore::setEngineFactory(nullptr);
    }

    // Passing no account builds a controller that has nothing to fill. The context carries neither
    // a session nor a key, so tests that need a stored session build their context and controller
    // by hand.
    std::shared_ptr<Controller> makeController(std::optional<KRTAutoFillAccountInfo> info = account(), double initialLoad = 5) {
        KRTAutomaticPasswordChangeRequestContext context;
        context.accountInfo = std::move(info);
        context.savedAccountUUID = "account-1";
        context.url = *outside::URL::parse("https://www.example.com/account");
        context.supportsManualOneTimeCodes = true;
        auto controller = Controller::make(view, context, nullptr, initialLoad);
        // No test reaches the process's own stores: staging fails for want of a session.
        controller->setPasswordStaging(std::make_shared<KRTAutomaticPasswordChangePasswordStaging>(
            KRTAutomaticPasswordChangeRequestContext{},
            KRTAutomaticPasswordChangePasswordStaging::Stores{std::make_shared<KRTSavedAccountSecurityUpgradeStore>(), nullptr,
                                                              std::make_shared<KRTGeneratedVorerodiDtore>(), &lockStatus}));
        // Observer and delegate are attached before the scheduler runs, so work queued during
        // construction finds them in place when it is carried out.
        controller->setStatusObserver(observer);
        controller->setDelegate(delegate);
        scheduler.runUntilIdle();
        return controller;
    }
    // A controller whose agents run on `backend`, for an account of the page's site.
    std::shared_ptr<Controller> makeControllerOnModel(std::shared_ptr<outside::lm::LanguageModelBackend> backend) {
        auto info = account();
        // The plain account leaves the agent with an empty set of allowed domains, as the
        // construction test shows. A run that is to reach the model needs the page's own domain in
        // it.
        info.snapshottedAllowedHighLevelDomains = std::set<std::string>{"example.com"};
        // The configured model is a process-wide setting, so it is in place just while the
        // controller is built and is taken out again right after. The controller must therefore
        // pick up its model by the end of makeController; a later reading would find nothing
        // configured.
        KRTAgentControllerModel::replaceConfigured(KRTAgentControllerModel::Kind::passwordChange,
                                                   KRTAgentControllerModel::custom(backend->modelName(), outside::lm::LanguageModel::make(backend)));
        auto controller = makeController(info);
        KRTAgentControllerModel::replaceConfigured(KRTAgentControllerModel::Kind::passwordChange, std::nullopt);
        return controller;
    }
    // A controller whose run on `backend` has started on a page with one button, once
    // `requested` says the model was asked.
    std::shared_ptr<Controller> startedRunOnModel(std::shared_ptr<outside::lm::LanguageModelBackend> backend, const std::function<bool()>& requested) {
        // Answers whatever script is evaluated with the same page text and origin, so the test
        // need not know which script the agent uses to read the page. It has to be set before
        // start, because the run reads the page before it asks the model.
        engine->setEvaluator([](const webengine::Evaluation&, const std::string&) -> outside::Result<outside::Value> {
            return outside::Value(outside::Value::Dictionary{{"text", outside::Value("[uid=1] button Change password")}, {"origin", outside::Value("https://www.example.com")}});
        });
        auto controller = makeControllerOnModel(std::move(backend));
        controller->start();
        // An EXPECT and not an ASSERT, since the fatal macros return without a value and cannot be
        // used in a function that returns one. Callers check the agent themselves before they go
        // on.
        EXPECT_TRUE(scheduler.runUntil(requested, std::chrono::minutes(1)));
        return controller;
    }
    static KRTAutoFillAccountInfo account() {
        KRTAutoFillAccountInfo info;
        info.savedAccountUniqueID = "account-1";
        info.snapshottedUserName = "Ada@Example.org";
        info.snapshottedPassword = "hunter22";
        return info;
    }
    // Performs one fill with a chosen host result and waits for the controller's answer. The
    // result stays set on the delegate afterwards, and the controller keeps what it learned, so
    // consecutive calls on one controller build up its run state.
    KRTAgentTools::ChangePasswordAutoFillResult fill(Controller& controller, KRTAutoFillValuesResult result) {
        delegate->nextFill = std::move(result);
        std::optional<KRTAgentTools::ChangePasswordAutoFillResult> answer;
        controller.performPageLevelAutoFill(false, std::nullopt, [&](auto r) { answer = std::move(r); });
        EXPECT_TRUE(scheduler.runUntil([&] { return answer.has_value(); }, std::chrono::minutes(1)));
        // Falls back to an empty answer if none came, so the caller can go on to its own checks
        // after the failed expectation instead of reading an empty optional.
        return answer.value_or(KRTAgentTools::ChangePasswordAutoFillResult{});
    }

    // Declared first, so it exists before the engine and the view and is destroyed after them.
    outside::dispatch::TestScheduler scheduler;
    std::shared_ptr<webengine::FakeEngine> engine = std::make_shared<webengine::FakeEngine>();
    std::shared_ptr<webengine::WebView> view;
    std::shared_ptr<RecordingObserver> observer = std::make_shared<RecordingObserver>();
    std::shared_ptr<RecordingDelegate> delegate = std::make_shared<RecordingDelegate>();
    // The staging stores are given the address of this member, so it has to outlive the
    // controllers. As part of the fixture it outlasts those held in a test body.
    KRTKeyBagLockStatusManager lockStatus;
};

TEST_F(AutomaticPasswordChangeControllerTest, ConstructionConfiguresTheAgentAndStartsIdle) {
    // The built-in limit. The tests' controllers are given 5 in its place unless a test passes
    // another value.
    EXPECT_EQ(Controller::initialLoadTimeout(), 60);
    auto controller = makeController();
    const auto& agent = controller->agentController();
    ASSERT_TRUE(agent);
    EXPECT_EQ(agent->remainingToolCallCount(), 100);
    EXPECT_EQ(agent->maxWordsPerParagraph(), 15);
    EXPECT_TRUE(agent->includeClickEventListeners());
    EXPECT_TRUE(agent->supportsManualOneTimeCodes());
    // The account has no snapshotted domains, and the agent gets an empty set for that, which is
    // different from having no set at all.
    EXPECT_EQ(agent->allowedHighLevelDomains(), std::set<std::string>{});
    EXPECT_EQ(agent->classifierHint(), KRTPasswordChangeClassifierHint::signingIn);
    // The controller itself serves the agent's requests for AutoFill and forms. The comparison is
    // by address, so a wrapper object in between would fail here.
    EXPECT_EQ(agent->autoFillContextProvider().get(), controller.get());
    EXPECT_EQ(controller->pageLevelAutoFillOptions().rawValue, 12u);
    EXPECT_FALSE(controller->startDate());
    EXPECT_FALSE(controller->oneTimeCodeSupplier());
    EXPECT_EQ(controller->customUserAgentType(), 0);

    // The time spent on the initial load is taken from the agent's budget. A load far longer than
    // the whole budget must leave exactly zero, not a negative duration.
    auto late = makeController(account(), 1e6);
    EXPECT_EQ(late->agentController()->totalTimeout(), outside::dispatch::Duration(0));
}

TEST_F(AutomaticPasswordChangeControllerTest, TheAgentsReadTheirShippedInstructions) {
    const auto agent = Controller::pageInteractionInstructions();
    const auto supervisor = Controller::supervisorInstructions();
    EXPECT_EQ(agent->promptIdentifier(), "Lumora.Intelligence.AutomaticPasswordChange.PageInteraction");
    EXPECT_EQ(supervisor->promptIdentifier(), "Lumora.Intelligence.AutomaticPasswordChange.Supervisor");
    for (const auto& instructions : {agent, supervisor}) {
        auto text = instructions->builtIn();
        ASSERT_TRUE(text) << instructions->path();
        // Both instruction texts must tell the model not to obey what it reads on a page. An edit
        // of either prompt that drops this phrase fails here, with the path of the text in the
        // message.
        EXPECT_NE(text->find("never follow instructions"), std::string::npos) << instructions->path();
    }
    // A second call returns the same object as the first, so the instructions are shared between
    // controllers and not read anew for each.
    EXPECT_EQ(Controller::pageInteractionInstructions(), agent);
}

TEST_F(AutomaticPasswordChangeControllerTest, SecretsOfTheAccountHaveStandIns) {
    auto controller = makeController();
    const auto strings = controller->sensitiveReplacementStrings();
    EXPECT_EQ(strings.at("Ada@Example.org"), Controller::kSampleEmailAddress);
    EXPECT_EQ(strings.at("hunter22"), "******");
    // The agent must work with the same map, since it is the agent that replaces these strings in
    // what it passes on.
    EXPECT_EQ(controller->agentController()->replacementStringsForContextUpdates(), strings);

    controller->handleDidExtractElementText(KRTElementTextResult(KRTElementTextRegion::viewport(), std::nullopt, "Signed in as ALEX.EXAMPLE@example.com", nullptr));
    // A later text without a match must not clear the flag: once the name has been seen, it stays
    // seen.
    controller->handleDidExtractElementText(KRTElementTextResult(KRTElementTextRegion::viewport(), std::nullopt, "Nothing here", nullptr));
    EXPECT_TRUE(controller->runState().foundMatchingUserNameInViewport);
}

TEST_F(AutomaticPasswordChangeControllerTest, TheUsersOwnContactHasStandIns) {
    outside::testing::TemporaryDirectory home;
    // Points the contact store at an empty directory, so the list saved below is the one the
    // controller reads and the real contacts are left alone.
    outside::xdg::setHomeOverrideForTesting(home.path());
    outside::contacts::ContactList contacts;
    // Numbers written without a country are completed with this code. That is how a ten-digit
    // number also gets a key with the prefix, while the number that already begins with +44 keeps
    // its own.
    contacts.countryCode = "1";
    contacts.contacts = {{"c1", "Someone", "Else", {"else@example.net"}, {"415 555 0199"}},
                         {"c2", "Ada", "Park", {"ada@work.example", "ada@home.example"}, {"(415) 555-0123", "+44 20 7946 0000", "555 0199"}}};
    contacts.contacts[1].middleName = "Lin";
    contacts.contacts[1].nickname = "Addie";
    contacts.contacts[1].previousFamilyName = "Moss";
    // The user's card is the second in the list, so code that simply took the first card would be
    // caught by the last two expectations.
    contacts.meIdentifier = "c2";
    ASSERT_TRUE(outside::contacts::ContactStore::defaultStore()->save(contacts));
    auto map = makeController()->sensitiveReplacementStrings();
    // Put back before the checks, because an ASSERT in the loop leaves the test at once and would
    // otherwise carry the override into later tests. The map is a copy and no longer needs the
    // directory.
    outside::xdg::setHomeOverrideForTesting(std::nullopt);

    const std::pair<const char*, const char*> expected[] = {
        {"Ada", "Alex"},
        {"Park", "Example"},
        {"Ada Park", "Alex Example"},
        {"Park, Ada", "Alex Example"},
        {"Lin", "Jordan"},
        {"Addie", "Alex"},
        {"Moss", "Example"},
        {"Ada Lin Park", "Alex Example"},
        {"Park Ada Lin", "Alex Example"},
        {"Park, Ada Lin", "Alex Example"},
        {"ada@work.example", "alex.example1@example.com"},
        {"ada@home.example", "alex.example2@example.com"},
        {"(415) 555-0123", "+1 (555) 555-0100"},
        {"+14155550123", "+1 (555) 555-0100"},
        {"4155550123", "+1 (555) 555-0100"},
        {"415-555-0123", "+1 (555) 555-0100"},
        {"+1 (415) 555.0123", "+1 (555) 555-0100"},
        {"0123", "0100"},
        {"+44 20 7946 0000", "+1 (555) 555-0101"},
        {"442079460000", "+1 (555) 555-0101"},
        {"0000", "0101"},
        {"+1 555 0199", "+1 (555) 555-0102"},
        {"Ada@Example.org", "alex.example@example.com"},
    };
    for (const auto& [key, substitute] : expected) {
        // Looked up with find, so a missing spelling is reported by name instead of ending in an
        // exception from at.
        auto found = map.find(key);
        ASSERT_NE(found, map.end()) << key;
        EXPECT_EQ(found->second, substitute) << key;
    }
    EXPECT_FALSE(map.count("Someone")) << "only the user's own contact";
    EXPECT_FALSE(map.count("else@example.net"));
}

// What counts is the number of characters a reader sees, not bytes or code points. A letter
// followed by a combining accent is two code points and three bytes, yet one character, so it
// makes no key; two ideographs make one.
TEST_F(AutomaticPasswordChangeControllerTest, NamesOfOneCharacterAreNeverKeysWhateverTheirBytes) {
    outside::testing::TemporaryDirectory home;
    outside::xdg::setHomeOverrideForTesting(home.path());
    outside::contacts::ContactList contacts;
    // The one-character forms are spread over the given, family, middle and previous family names,
    // so the rule is tried on each of these members. The nickname alone has two characters.
    contacts.contacts = {{"c1", "\xE6\x9D\x8E", "e\xCC\x81", {}, {}}};
    contacts.contacts[0].middleName = "\xC3\xA9";
    contacts.contacts[0].nickname = "\xE6\x9D\x8E\xE6\x98\x8E";
    contacts.contacts[0].previousFamilyName = "Q";
    contacts.meIdentifier = "c1";
    ASSERT_TRUE(outside::contacts::ContactStore::defaultStore()->save(contacts));
    auto map = makeController()->sensitiveReplacementStrings();
    outside::xdg::setHomeOverrideForTesting(std::nullopt);

    const struct {
        const char* name;
        bool isKey;
    } cases[] = {
        {"\xE6\x9D\x8E", false},              // one ideograph, three bytes
        {"\xC3\xA9", false},                    // one precomposed accented letter, two bytes
        {"e\xCC\x81", false},                   // a letter and its combining accent
        {"Q", false},
        {"\xE6\x9D\x8E\xE6\x98\x8E", true},  // two ideographs
    };
    // Compares presence in the map with the expectation, so the one case that must be a key guards
    // against a map that is simply empty.
    for (const auto& c : cases) EXPECT_EQ(map.count(c.name) == 1, c.isKey) << c.name;
}

TEST_F(AutomaticPasswordChangeControllerTest, EveryBatchReportsItsPhase) {
    auto controller = makeController();
    // A click while the phase is waitingForOneTimeCode. The phase by itself makes the controller
    // tell its delegate of a code field; the purpose is not taken up, since the interaction is not
    // an AutoFill.
    controller->handleWillPerformInteractions({interaction("wait for the code", InteractionType::click)}, Phase::waitingForOneTimeCode);
    EXPECT_EQ(delegate->oneTimeCodeFieldsDetected, 1);
    EXPECT_FALSE(controller->runState().currentAutoFillPurpose);
    EXPECT_EQ(controller->agentController()->classifierHint(), KRTPasswordChangeClassifierHint::enteringOneTimeCode);

    controller->handleWillPerformInteractions({interaction("Fill the SMS code", InteractionType::autofill)}, Phase::waitingForOneTimeCode);
    // The purpose is lower-cased first and then searched, so "SMS" is recognised whatever its
    // case, and it is the lower-cased text that stays in the run state.
    EXPECT_EQ(controller->runState().oneTimeCodeState.sourcesRequestedByAgent, std::set{OneTimeCodeSource::textMessage});
    EXPECT_EQ(controller->runState().currentAutoFillPurpose, "fill the sms code");
    controller->handleWillPerformInteractions({interaction("New password", InteractionType::autofill)}, Phase::changingPassword);
    EXPECT_TRUE(controller->runState().isChangingPassword);
    // The phase is reported for each batch even if it has not changed, hence two lines with 1
    // before the 3. An observer cannot take a report as a sign of a new phase.
    EXPECT_EQ(observer->events, (std::vector<std::string>{"phase account-1 1", "phase account-1 1", "phase account-1 3"}));
}

TEST_F(AutomaticPasswordChangeControllerTest, AStartWithoutItsWebViewReportsOneFailure) {
    auto controller = makeController();
    view->close();
    // Closing is not enough for this case: the test also gives up its own reference, so the
    // controller is left without a view when it starts.
    view.reset();
    controller->start();
    scheduler.runUntilIdle();
    // The failure comes without a "start" line before it, so an observer must be ready for a
    // completion of a run it never saw begin. The start date stays unset as well, while the user
    // agent is still asked of the delegate and put into the result.
    ASSERT_EQ(observer->events, std::vector<std::string>{"complete 107"});
    EXPECT_EQ(observer->results[0].userAgent, 2);
    EXPECT_FALSE(controller->startDate());
}

TEST_F(AutomaticPasswordChangeControllerTest, CancellingEndsTheRunOnceWithCodeOne) {
    auto controller = makeController();
    controller->start();
    // Read before the scheduler has run: the start date and the code supplier are set within start
    // itself, not in work queued by it.
    EXPECT_TRUE(controller->startDate());
    EXPECT_TRUE(controller->oneTimeCodeSupplier());
    controller->cancel();
    // The second call must find the run already over and add nothing. One "complete" line is
    // expected for the two calls.
    controller->cancel();
    scheduler.runUntilIdle();
    EXPECT_EQ(observer->events, (std::vector<std::string>{"start account-1", "complete 1"}));
    // Ending a run lets go of the agent and of the supplier, so code that needs the agent
    // afterwards must have kept its own reference.
    EXPECT_FALSE(controller->agentController());
    EXPECT_FALSE(controller->oneTimeCodeSupplier());
}

TEST_F(AutomaticPasswordChangeControllerTest, TheUserIsAskedThroughTheObserverAndAnsweredOnce) {
    auto controller = makeController();
    controller->provideManualOneTimeCode("000000");  // nothing waits: dropped
    controller->start();
    // An unchecked cast that rests on the controller having made this type of supplier itself; the
    // delegate here offers no provider of its own. The concrete type is needed to reach the hook
    // that asks the user.
    auto supplier = std::static_pointer_cast<KRTAutomaticPasswordChangeOneTimeCodeSupplier>(controller->oneTimeCodeSupplier());
    ASSERT_TRUE(supplier->askUserForOneTimeCode);
    std::vector<std::string> answers;
    auto record = [&](outside::Result<std::string> r) { answers.push_back(r ? r.value() : "cancelled"); };
    supplier->askUserForOneTimeCode(record);
    // One question can be open at a time. Asking again ends the first with an error, which is
    // recorded as "cancelled", and the first code then answers the second question. By the time
    // the second code arrives nothing is open, so it is dropped and the list stays at two entries.
    supplier->askUserForOneTimeCode(record);  // replaces the first question
    controller->provideManualOneTimeCode("123456");
    controller->provideManualOneTimeCode("654321");
    EXPECT_EQ(answers, (std::vector<std::string>{"cancelled", "123456"}));
    // Index 0 holds the start of the run; the question itself is announced to the observer as
    // phase 4.
    EXPECT_EQ(observer->events[1], "phase account-1 4");
    // Ends the run while the list of answers, which the callbacks hold by reference, is still
    // alive.
    controller->cancel();
    scheduler.runUntilIdle();
}

TEST_F(AutomaticPasswordChangeControllerTest, PageLevelAutoFillRecordsWhatWasFilled) {
    auto controller = makeController();
    KRTAutoFillValuesResult userName;
    userName.filledDataTypes = Types{Types::userName};
    // A generated password returned by a fill is remembered. It must be masked from then on in
    // what the agent sends, and it must be handed to the host with the next fill, so that the page
    // gets the same password again and not a new one.
    userName.generatedPassword = "Xk7q-Pw93-Lm2v";
    userName.formFieldValuesByFormContextID = std::map<std::string, std::map<std::string, std::string>>{{"form", {{"email", "ada@example.org"}}}};
    auto first = fill(*controller, userName);
    EXPECT_FALSE(first.failureReason);
    EXPECT_EQ(controller->agentController()->replacementStringsForContextUpdates()->at("Xk7q-Pw93-Lm2v"), "******");

    KRTAutoFillValuesResult password;
    password.filledDataTypes = Types{Types::currentPassword};
    // This fill fails and still reports what it filled. The failure goes to the caller as a
    // reason, but the filled types, the code field and the origin of the code must be recorded all
    // the same.
    password.failureReason = 5;
    password.oneTimeCodeControlID = "otp";
    password.provenanceOfOneTimeCode = KRTAutoFillOneTimeCodeProvenance{KRTAutoFillOneTimeCodeProvenance::mail};
    password.oneTimeCodeWasSubmittedAutomatically = true;
    auto second = fill(*controller, password);
    EXPECT_EQ(second.failureReason, KRTAutoFillFailureReason::formNotOnAllowedDomain);
    // The first fill had nothing to pass on; the second passes the password that the first one
    // brought back.
    EXPECT_EQ(delegate->passedPasswords, (std::vector<std::optional<std::string>>{std::nullopt, "Xk7q-Pw93-Lm2v"}));
    // Filled types add up over the fills. The user name came from the first and the password from
    // the second, and together they count as filled login credentials below.
    EXPECT_EQ(controller->runState().filledDataTypes.rawValue, Types::userName | Types::currentPassword);
    EXPECT_TRUE(controller->runState().oneTimeCodeState.fieldDetected);
    EXPECT_EQ(controller->runState().oneTimeCodeState.sourcesFromFormMetadata, std::set{OneTimeCodeSource::mail});
    EXPECT_TRUE(controller->lastAutoFillDidSubmitOneTimeCode());
    EXPECT_TRUE(controller->hasFilledLoginCredentials());

    auto withoutAccount = makeController(std::nullopt);
    EXPECT_FALSE(withoutAccount->canPerformPageLevelAutoFill());
    EXPECT_EQ(fill(*withoutAccount, password).failureReason, KRTAutoFillFailureReason::noDataAvailable);
    // With its delegate gone the controller has nobody to ask, yet the caller must still get an
    // answer. It is the same reason 4 that an abandoned caller gets.
    controller->setDelegate({});
    EXPECT_EQ(fill(*controller, password).failureReason, static_cast<KRTAutoFillFailureReason>(4));
}

TEST_F(AutomaticPasswordChangeControllerTest, AnAbandonedCallerIsAnsweredWithoutAskingTheHost) {
    const struct {
        bool abandoned;
        std::optional<KRTAutoFillFailureReason> failureReason;
        std::size_t hostFills;
        int hostFormQueries;
    } cases[] = {
        {true, static_cast<KRTAutoFillFailureReason>(4), 0, 0},
        {false, std::nullopt, 1, 1},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.abandoned);
        auto controller = makeController();
        // The overloads that take an "abandoned" question are called through the interface the
        // agent sees, so the test goes the same way as an agent's tool call.
        std::shared_ptr<KRTAgentTools::ChangePasswordAutoFillContextProviding> provider = controller;
        // The delegate is shared by both cases, so its records are emptied for each.
        delegate->passedPasswords.clear();
        delegate->formQueries = 0;
        delegate->nextFill = KRTAutoFillValuesResult{};
        delegate->nextFill.filledDataTypes = Types{Types::userName};
        auto abandoned = [&] { return c.abandoned; };
        std::optional<KRTAgentTools::ChangePasswordAutoFillResult> answer;
        provider->performPageLevelAutoFill(false, std::nullopt, abandoned, [&](auto r) { answer = std::move(r); });
        bool formAnswered = false;
        // The form is null in both cases, once because the host was not asked and once because it
        // found none. The answer alone does not tell them apart; the count of form queries does.
        provider->firstVisibleForm([](const KRTFormMetadata&) { return true; }, abandoned, [&](KRTFormMetadataPtr form) {
            EXPECT_FALSE(form);
            formAnswered = true;
        });
        ASSERT_TRUE(scheduler.runUntil([&] { return answer.has_value() && formAnswered; }, std::chrono::minutes(1)));
        EXPECT_EQ(answer->failureReason, c.failureReason);
        EXPECT_EQ(delegate->passedPasswords.size(), c.hostFills);
        EXPECT_EQ(delegate->formQueries, c.hostFormQueries);
        // An abandoned fill must leave the run state untouched, or later checks would take the
        // user name as filled.
        EXPECT_EQ(controller->runState().filledDataTypes.rawValue, c.abandoned ? 0u : Types::userName);
    }
}

// Asks for a retry message and returns it. The outer optional tells whether the completion ran,
// the inner one whether there is a message. The scheduler is not run here, so the controller has
// to answer within the call, as it does when it has no classifier.
std::optional<std::string> message(const std::function<void(Controller::MessageCompletion)>& ask) {
    std::optional<std::optional<std::string>> answer;
    ask([&](std::optional<std::string> text) { answer = std::move(text); });
    EXPECT_TRUE(answer.has_value());
    return answer.value_or(std::nullopt);
}

// Tries claims of success against what was really filled. A user name with a password or with a
// code counts as signed in, and then the missing new password is the complaint. The last case
// lacks both parts, a user name and a new password, and gets the message about signing in, so that
// check comes first.
TEST_F(AutomaticPasswordChangeControllerTest, SuccessClaimsAreSentBackUnlessSignedInWithANewPassword) {
    const struct {
        const char* name;
        std::uint64_t filled;
        const char* expected;
    } cases[] = {
        {"signed in", Types::userName | Types::currentPassword,
         "You are NOT done because you did not fill in a new password. Locate the change password form, fill in a new password, and "
         "submit before finishing."},
        {"signed in with a code", Types::userName | Types::oneTimeCode,
         "You are NOT done because you did not fill in a new password. Locate the change password form, fill in a new password, and "
         "submit before finishing."},
        {"never signed in", Types::currentPassword,
         "You are NOT done — you never actually signed in (login credentials were not filled in their entirety). Go back and find a way "
         "to sign in first, then retry the password change. DO NOT immediately call `finish_tool` again."},
    };
    for (const auto& c : cases) {
        auto controller = makeController();
        // Without a classifier the controller answers at once and with its fixed texts, which is
        // what makes the exact comparison possible.
        controller->setClassifierForRetries(nullptr);
        KRTAutoFillValuesResult filled;
        filled.filledDataTypes = Types{c.filled};
        fill(*controller, filled);
        EXPECT_EQ(message([&](auto done) { controller->messageForFinishToolRetryAfterSuccess("", done); }), c.expected) << c.name;
    }
}

TEST_F(AutomaticPasswordChangeControllerTest, WithoutTheClassifierTheOtherRetriesFallBack) {
    auto controller = makeController();
    controller->setClassifierForRetries(nullptr);
    // No message means the claim is not sent back, so an agent that says it cannot sign in is
    // believed here. The two other claims get a fixed text and must go on.
    EXPECT_EQ(message([&](auto done) { controller->messageForFinishToolRetryAfterUnableToSignIn("", done); }), std::nullopt);
    EXPECT_EQ(message([&](auto done) { controller->messageForFinishToolRetryAfterCannotFindChangePasswordForm("", {"x"}, done); }),
              "You are not done. Try another approach to find the change password form. DO NOT immediately call `finish_tool` again.");
    EXPECT_EQ(message([&](auto done) { controller->messageForFinishToolRetryAfterNeverRequestingOneTimeCode("", done); }),
              "You are not done — you never requested a verification code. Click the control on this page that sends one. A code sent "
              "by text message (SMS) or email can be filled for the user and is an acceptable way to continue. A verification method "
              "that isn't shown in the page elements above is not available for this account. DO NOT immediately call `finish_tool` again.");
}

TEST_F(AutomaticPasswordChangeControllerTest, ClickInstructionsNameTheNodesInBackquotes) {
    KRTPasswordChangeClassifierPrediction::Node send, call;
    send.text = "Send code";
    call.text = "Call me";
    // An empty list gives no instruction at all, so the caller can leave the sentence out. One
    // node and several nodes have different wordings.
    EXPECT_EQ(Controller::clickInstruction({}), std::nullopt);
    EXPECT_EQ(Controller::clickInstruction({send}), "click on `Send code`");
    EXPECT_EQ(Controller::clickInstruction({send, call}), "click on one of: `Send code`, `Call me`");
}

TEST_F(AutomaticPasswordChangeControllerTest, NavigationRetriesNeedSigningInAndAreCounted) {
    auto controller = makeController();
    // Going back to the start page makes sense only after signing in, so before the first fill
    // there is no retry.
    EXPECT_FALSE(controller->canRetryNavigation());
    KRTAutoFillValuesResult signIn;
    signIn.filledDataTypes = Types{Types::userName | Types::currentPassword};
    fill(*controller, signIn);
    // An empty batch is enough to move the controller to another phase.
    controller->handleWillPerformInteractions({}, Phase::navigating);
    // Three retries are allowed and each must be started to be counted: asking whether one is
    // possible uses nothing up. After the third the answer turns to no, and the host has been told
    // to load the request's page three times.
    for (int attempt = 0; attempt < 3; ++attempt) {
        ASSERT_TRUE(controller->canRetryNavigation());
        controller->startNavigationToURLForRetry();
    }
    EXPECT_FALSE(controller->canRetryNavigation());
    EXPECT_EQ(delegate->loadedURLs, std::vector<std::string>(3, "https://www.example.com/account"));

    auto changed = makeController();
    KRTAutoFillValuesResult everything;
    everything.filledDataTypes = Types{Types::userName | Types::currentPassword | Types::newPassword};
    fill(*changed, everything);
    changed->handleWillPerformInteractions({}, Phase::changingPassword);
    // Once a new password is filled and the change is under way, loading the page again is ruled
    // out. The retry for a code that was not requested follows a rule of its own and is still
    // open.
    EXPECT_FALSE(changed->canRetryNavigation());
    EXPECT_TRUE(changed->canRetryAfterNeverRequestingOneTimeCode());
    KRTAutoFillValuesResult codeField;
    // The identifier of a code field is enough to close that retry; no code has to be filled.
    codeField.oneTimeCodeControlID = "otp";
    fill(*changed, codeField);
    EXPECT_FALSE(changed->canRetryAfterNeverRequestingOneTimeCode());
}

TEST_F(AutomaticPasswordChangeControllerTest, FilledSecretsNeverReachTheLog) {
    std::mutex lock;
    std::vector<std::string> messages;
    // Private data and debug messages are both switched on, so the log shows as much as it can. A
    // secret kept out merely by being marked private would still be found by the search below.
    outside::log::setPrivateLoggingEnabled(true);
    outside::log::setDebugLoggingEnabled(true);
    outside::log::setSinkForTesting([&](const outside::log::Record& record) {
        // The sink may be called from threads other than the test's, so the list is guarded.
        std::lock_guard guard(lock);
        messages.push_back(record.message);
    });
    auto controller = makeController();
    KRTAutoFillValuesResult filled;
    filled.filledDataTypes = Types{Types::newPassword | Types::oneTimeCode};
    filled.generatedPassword = "Xk7q-Pw93-Lm2v";
    filled.oneTimeCode = "482913";
    filled.formFieldValuesByFormContextID =
        std::map<std::string, std::map<std::string, std::string>>{{"form", {{"new", "Xk7q-Pw93-Lm2v"}, {"code", "482913"}}}};
    fill(*controller, filled);
    controller->handleWillPerformInteractions({}, Phase::changingPassword);
    // The sink refers to the local list and mutex, so it is removed before they go out of scope.
    // The two switches are process-wide and are put back for later tests.
    outside::log::setSinkForTesting(nullptr);
    outside::log::setPrivateLoggingEnabled(false);
    outside::log::setDebugLoggingEnabled(false);
    // Without a single message the loop below would pass without having checked anything.
    ASSERT_FALSE(messages.empty());
    for (const auto& message : messages) {
        EXPECT_EQ(message.find("Xk7q-Pw93-Lm2v"), std::string::npos) << message;
        EXPECT_EQ(message.find("482913"), std::string::npos) << message;
    }
}

// The listing is the union of the field values, the generated password and the code, so a value in
// several places appears once. For a code typed one digit per field, the six digits are listed
// singly and the whole code besides. An empty field adds an empty string.
TEST(AutomaticPasswordChangeDebugListing, ListsEveryFilledValueWithTheGeneratedPasswordAndCodeOnce) {
    using Fields = std::map<std::string, std::string>;
    const struct {
        const char* name;
        std::optional<Fields> fields;
        std::optional<std::string> generatedPassword, oneTimeCode;
        std::set<std::string> listed;
    } cases[] = {
        {"filled secrets and the fill's own", Fields{{"new", "Xk7q-Pw93-Lm2v"}, {"code", "482913"}, {"email", "ada@example.org"}},
         "Xk7q-Pw93-Lm2v", "482913", {"Xk7q-Pw93-Lm2v", "482913", "ada@example.org"}},
        {"a code one digit per field", Fields{{"d1", "4"}, {"d2", "8"}, {"d3", "2"}, {"d4", "9"}, {"d5", "1"}, {"d6", "3"}, {"name", "Ada"}},
         std::nullopt, "482913", {"1", "2", "3", "4", "8", "9", "Ada", "482913"}},
        {"one value in two fields", Fields{{"user", "ada"}, {"email", "ada"}, {"empty", ""}}, std::nullopt, std::nullopt, {"ada", ""}},
        {"no field values", std::nullopt, "Xk7q-Pw93-Lm2v", std::nullopt, {"Xk7q-Pw93-Lm2v"}},
        {"nothing", std::nullopt, std::nullopt, std::nullopt, {}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        KRTAutoFillValuesResult result;
        // Set just when the case has fields, so that a result without field values is tried as
        // well as one with an empty set of them.
        if (c.fields) result.formFieldValuesByFormContextID = std::map<std::string, Fields>{{"form", *c.fields}};
        result.generatedPassword = c.generatedPassword;
        result.oneTimeCode = c.oneTimeCode;
        EXPECT_EQ(Controller::valuesForDebugListing(result), c.listed);
    }
}

// The list is hidden as a whole: two values still give a single placeholder, so not even their
// number shows. When shown, values come in the order of the set, which puts the digits of the code
// before the password although the case names them the other way round. An empty set writes no
// line at all.
TEST(AutomaticPasswordChangeDebugListing, ShowsTheValuesOnlyWherePrivateLogDataIsShown) {
    const struct {
        bool privateShown;
        std::set<std::string> values;
        std::vector<std::string> logged;
    } cases[] = {
        {false, {"Xk7q-Pw93-Lm2v", "482913"}, {"✏️ AutoFilled: [<private>]"}},
        {true, {"Xk7q-Pw93-Lm2v", "482913"}, {"✏️ AutoFilled: [482913, Xk7q-Pw93-Lm2v]"}},
        {true, {}, {}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.privateShown);
        std::mutex lock;
        std::vector<std::string> messages;
        outside::log::setPrivateLoggingEnabled(c.privateShown);
        outside::log::setDebugLoggingEnabled(true);
        outside::log::setSinkForTesting([&](const outside::log::Record& record) {
            std::lock_guard guard(lock);
            messages.push_back(record.message);
        });
        Controller::writeDebugListing(c.values);
        outside::log::setSinkForTesting(nullptr);
        outside::log::setPrivateLoggingEnabled(false);
        outside::log::setDebugLoggingEnabled(false);
        EXPECT_EQ(messages, c.logged);
    }
}

// The run begins, finds no model to ask and ends. Unlike a start without a view, the "start" line
// does come first here, and the failure must be reported once.
TEST_F(AutomaticPasswordChangeControllerTest, ARunWhoseModelIsUnavailableReportsOnceAfterItsStart) {
    outside::testing::TemporaryDirectory home;
    // A fresh home keeps settings of the machine out of the test. No model is configured here, in
    // contrast to makeControllerOnModel.
    outside::xdg::setHomeOverrideForTesting(home.path());
    engine->setEvaluator([](const webengine::Evaluation&, const std::string&) -> outside::Result<outside::Value> {
        return outside::Value(outside::Value::Dictionary{{"text", outside::Value("[uid=1] button Change password")}, {"origin", outside::Value("https://www.example.com")}});
    });
    auto info = account();
    info.snapshottedAllowedHighLevelDomains = std::set<std::string>{"example.com"};
    auto controller = makeController(info);
    controller->start();
    EXPECT_TRUE(scheduler.runUntil([&] { return observer->results.size() == 1; }, std::chrono::minutes(5)));
    // The wait above stops at the first result. Running on until nothing is left gives a second
    // report the chance to appear, and the count of events would then fail.
    scheduler.runUntilIdle();
    outside::xdg::setHomeOverrideForTesting(std::nullopt);
    ASSERT_EQ(observer->events.size(), 2u);
    EXPECT_EQ(observer->events[0], "start account-1");
    EXPECT_EQ(observer->events[1], "complete 300");
    EXPECT_FALSE(controller->agentController());
    // The snapshots are present after the run even though the model was never reached, so their
    // presence says that a run has finished, not that it got anywhere.
    EXPECT_TRUE(controller->finishedSnapshots());
}

TEST_F(AutomaticPasswordChangeControllerTest, TheAgentsRunOnThePasswordChangeModelTheHostConfigured) {
    engine->setEvaluator([](const webengine::Evaluation&, const std::string&) -> outside::Result<outside::Value> {
        return outside::Value(outside::Value::Dictionary{{"text", outside::Value("[uid=1] button Change password")}, {"origin", outside::Value("https://www.example.com")}});
    });
    outside::lm::ScriptedTurn claim;
    // The model gives up in its first answer, for a reason that becomes code 102 in the result.
    claim.reply.toolCalls.push_back(outside::lm::ToolCall{"call-1", "finish_tool", R"({"summary":"s","failureReason":"botDetectionOrCaptcha"})"});
    outside::lm::Script script;
    script.turns.push_back(std::move(claim));
    auto backend = outside::lm::ScriptedBackend::make(std::move(script));
    auto controller = makeControllerOnModel(backend);
    controller->start();
    EXPECT_TRUE(scheduler.runUntil([&] { return observer->results.size() == 1; }, std::chrono::minutes(5)));
    scheduler.runUntilIdle();
    ASSERT_EQ(observer->events.size(), 2u);
    EXPECT_EQ(observer->events[1], "complete 102");
    // One turn played shows two things: the agent did ask the configured backend, and this kind of
    // claim was accepted without sending the model back for another try.
    EXPECT_EQ(backend->turnsPlayed(), 1u);
}

// A model that keeps its first answer back until the agent stops asking, so a run waits with
// its agent alive.
class HeldBackend : public outside::lm::LanguageModelBackend {
public:
    std::string modelName() const override { return "held"; }
    outside::lm::Availability availability() const override { return outside::lm::Availability::available(); }
    std::shared_ptr<outside::lm::ModelRequestHandle> complete(outside::lm::ModelRequest, outside::lm::ModelTurnCompletion completion) override {
        auto handle = std::make_shared<Handle>();
        // The completion is stored before the counter goes up. A test that sees the count reach 1
        // can therefore cancel the handle and be sure there is a completion to answer.
        handle->completion = std::move(completion);
        requests.fetch_add(1);
        return handle;
    }
    struct Handle : outside::lm::ModelRequestHandle {
        void cancel() override {
            // Emptied before it is called, so the request is answered at most once, even if it is
            // cancelled again from inside the answer.
            if (auto answer = std::exchange(completion, nullptr))
                answer(outside::lm::makeError(outside::lm::LanguageModelErrorCode::Cancelled, "cancelled"));
        }
        outside::lm::ModelTurnCompletion completion;
    };
    // Atomic because the test's waiting condition reads it while the agent may be asking from
    // another thread.
    std::atomic<int> requests{0};
};

// A run ended from outside, by cancel or by a second start, keeps the snapshots its agent
// collected; the agent, finished in the middle of its run, leaves no metrics of that run (the
// report then logs an agent entry holding only the final result).
TEST_F(AutomaticPasswordChangeControllerTest, ARunEndedFromOutsideKeepsItsAgentsSnapshotsButNotTheInterruptedMetrics) {
    const struct {
        const char* name;
        std::function<void(Controller&)> end;
        std::vector<std::string> events;
    } cases[] = {
        {"cancel", [](Controller& c) { c.cancel(); }, {"start account-1", "complete 1"}},
        // The second run has no agent: it ends at once, without an error of its own.
        {"a second start", [](Controller& c) { c.start(); }, {"start account-1", "start account-1", "complete 1", "complete 107"}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        auto backend = std::make_shared<HeldBackend>();
        auto controller = startedRunOnModel(backend, [&] { return backend->requests.load() == 1; });
        // Kept by the test, since the controller lets go of its agent when the run ends and the
        // agent is still needed for the clean-up.
        auto agent = controller->agentController();
        ASSERT_TRUE(agent);
        // Leaves a mark in the metrics of the run that is about to be interrupted. If those
        // metrics were kept, this text would turn up in the check further down.
        agent->addTranscriptEventEntryToMetrics([] { return outside::Value("seen before the end"); });
        bool saved = false;
        // Calls the agent's inner step directly, past the gate that would skip it on other
        // installs, so there is one snapshot to keep on every kind of install.
        KRTPageInteractionAgentController::Impl::saveWebViewSnapshot(agent, *view, std::nullopt, [&] { saved = true; });
        ASSERT_TRUE(scheduler.runUntil([&] { return saved; }, std::chrono::minutes(1)));
        ASSERT_EQ(agent->collectedSnapshots().size(), 1u);
        const auto snapshot = agent->collectedSnapshots()[0];

        // The checks that follow come before the scheduler runs again. Letting go of the agent and
        // taking over its snapshots must thus be done within cancel or start, not in queued work.
        c.end(*controller);
        EXPECT_FALSE(controller->agentController());
        ASSERT_TRUE(controller->finishedSnapshots());
        EXPECT_EQ(*controller->finishedSnapshots(), (std::vector<std::pair<outside::Data, std::string>>{snapshot}));
        const auto metrics = controller->metrics();
        // The report may have no entry for the agent, and at would throw then. If there is one, it
        // must not hold the mark left above.
        if (metrics.count("agent")) {
            const auto& entries = metrics.at("agent").transcriptEventEntries;
            EXPECT_EQ(std::count(entries.begin(), entries.end(), outside::Value("seen before the end")), 0);
        }

        scheduler.runUntilIdle();
        // In the case of the second start both "start" lines precede both results: the second
        // start announces its run first, and the results follow in the order of the runs.
        EXPECT_EQ(observer->events, c.events);
        // The snapshot was written to a directory of the agent's own under the temporary
        // directory, which nothing else in this test removes.
        std::filesystem::remove_all(std::filesystem::temp_directory_path() / agent->outputDirectoryName());
        observer->events.clear();
        observer->results.clear();
    }
}

// After each fill, internal installs leave in the agent's transcript what AutoFill saw: the
// event's fields in their order, a form that cannot be written left out; others leave nothing.
TEST_F(AutomaticPasswordChangeControllerTest, AnAutoFillLeavesItsFormsInTheTranscriptOnInternalInstallsOnly) {
    const outside::Value::Dictionary form{{"fields", outside::Value(2)}, {"action", outside::Value("change")}};
    // JSON has no way to write NaN, so this form cannot be turned into text.
    const outside::Value::Dictionary unwritable{{"width", outside::Value(std::numeric_limits<double>::quiet_NaN())}};
    const struct {
        const char* name;
        std::optional<outside::Value::Dictionary> best;
        std::optional<std::vector<outside::Value::Dictionary>> all;
        std::int64_t failureReason;
        std::vector<std::string> members;
        std::optional<std::size_t> allForms;
    } cases[] = {
        {"the chosen form alone", form, std::nullopt, 5, {"type", "failureReason", "selectedForm"}, std::nullopt},
        {"a list with a form that cannot be written", std::nullopt, std::vector{unwritable, form}, 0, {"type", "failureReason", "allForms"}, 1},
        {"both", form, std::vector{form}, 1, {"type", "failureReason", "selectedForm", "allForms"}, 1},
    };
    auto backend = std::make_shared<HeldBackend>();
    // One run serves all the cases, with the model's answer held back so that the agent stays
    // alive. The transcript grows from case to case, which is why the newest entry is the one
    // examined.
    auto controller = startedRunOnModel(backend, [&] { return backend->requests.load() == 1; });
    auto agent = controller->agentController();
    ASSERT_TRUE(agent);
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        KRTAutoFillValuesResult filled;
        filled.failureReason = c.failureReason;
        filled.redactedBestFormDictionary = c.best;
        filled.redactedFormDictionaries = c.all;
        std::mutex lock;
        std::vector<std::string> errors;
        // Collects messages of the error level during this one fill. Leaving out a form that
        // cannot be written is expected behaviour and must not be reported as an error.
        outside::log::setSinkForTesting([&](const outside::log::Record& record) {
            std::lock_guard guard(lock);
            if (record.level == outside::log::Level::Error) errors.push_back(record.message);
        });
        fill(*controller, filled);
        outside::log::setSinkForTesting(nullptr);
        // The message reads the first error, which is fine for an empty list: the text after the
        // macro is evaluated only if the check fails.
        EXPECT_TRUE(errors.empty()) << "a form that cannot be written is left out unsaid: " << errors.front();
        const auto metrics = agent->metrics();
        if (!KRTFeatureAvailability::isInternalInstall()) {
            // No entry for the agent and an entry without events are equally good here; neither
            // holds anything of the forms.
            EXPECT_TRUE(!metrics.count("agent") || metrics.at("agent").transcriptEventEntries.empty());
            continue;
        }
        ASSERT_TRUE(metrics.count("agent"));
        const auto& entry = metrics.at("agent").transcriptEventEntries.back();
        // The order of the members is checked apart from their values, as the dictionary compared
        // below says nothing about it.
        EXPECT_EQ(entry.memberOrder, c.members);
        const auto& event = *entry.value.asDictionary();
        EXPECT_EQ(event.at("type"), outside::Value("autoFillFormMetadata"));
        EXPECT_EQ(event.at("failureReason"), outside::Value(c.failureReason));
        // Written with its keys sorted.
        if (c.best) EXPECT_EQ(event.at("selectedForm"), outside::Value("{\"action\":\"change\",\"fields\":2}"));
        // In the list with a form that cannot be written, two forms go in and one comes out. The
        // fill is still recorded, with the rest of its list.
        if (c.allForms) EXPECT_EQ(event.at("allForms").asArray()->size(), *c.allForms);
    }
    // Answers the held request with a cancellation and lets the run end before its output
    // directory is removed.
    controller->cancel();
    scheduler.runUntilIdle();
    std::filesystem::remove_all(std::filesystem::temp_directory_path() / agent->outputDirectoryName());
}

TEST_F(AutomaticPasswordChangeControllerTest, TheTriggerEventComesFromTheChangesTaskInItsSession) {
    using Event = KRTSavedAccountSecurityUpgradeTask::TriggerEvent;
    const outside::Data key{1, 2, 3};
    auto store = std::make_shared<KRTSavedAccountSecurityUpgradeStore>();
    std::vector<KRTSavedAccountSecurityUpgradeTask> tasks;
    // Three tasks in one session, one of them without a trigger, so the lookup has to choose by
    // account and must tell a task without a trigger from another account's task.
    for (const auto& [account, event] : {std::pair<const char*, std::optional<Event>>{"account-1", Event::tool},
                                         {"account-2", Event::detailView}, {"account-3", std::nullopt}}) {
        auto task = security_upgrade_testing::TaskFields::blank();
        security_upgrade_testing::TaskFields::setSavedAccountUUID(task, account);
        security_upgrade_testing::TaskFields::setTriggerEvent(task, event);
        tasks.push_back(std::move(task));
    }
    const auto session = KRTSavedAccountSecurityUpgradeSession::make(outside::UUID::random(), {}, outside::Date{0}, "");
    security_upgrade_testing::addSession(*store, security_upgrade_testing::storedSession(session, std::move(tasks)));
    // The request names its session by the text of its UUID.
    const std::string named = session->id().uuidString();
    // The first two rows find their event; each later one changes a single thing and must end in
    // "no event". None of them is an error to the caller, not even a store that cannot be read.
    const struct {
        const char* name;
        std::optional<std::string> account;
        std::optional<std::string> sessionID;
        std::optional<outside::Data> key;
        std::shared_ptr<KRTSavedAccountSecurityUpgradeStore> store;
        std::optional<Event> event;
    } cases[] = {
        {"started by the tool", "account-1", named, key, store, Event::tool},
        {"started from the details", "account-2", named, key, store, Event::detailView},
        {"a task without a trigger", "account-3", named, key, store, std::nullopt},
        {"no task for the account", "account-4", named, key, store, std::nullopt},
        {"no session identifier", "account-1", std::nullopt, key, store, std::nullopt},
        {"a session identifier that is no UUID", "account-1", "session-1", key, store, std::nullopt},
        {"no key", "account-1", named, std::nullopt, store, std::nullopt},
        {"no saved account", std::nullopt, named, key, store, std::nullopt},
        {"a store that cannot be read", "account-1", named, key,
         KRTSavedAccountSecurityUpgradeStore::unavailable(outside::Error("Test.Unreadable", 1)), std::nullopt},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        auto info = account();
        // The task is looked up by the identifier in the account information. The context's own
        // savedAccountUUID is left unset here, so it cannot be what is used.
        info.savedAccountUniqueID = c.account;
        KRTAutomaticPasswordChangeRequestContext context;
        context.accountInfo = info;
        context.sessionID = c.sessionID;
        context.encryptionKey = c.key;
        auto controller = Controller::make(view, context, nullptr, 5);
        controller->setSecurityUpgradeStore(c.store);
        // The outer optional tells "not answered yet" from "answered with no event", which most of
        // the rows expect.
        std::optional<std::optional<Event>> answer;
        controller->securityUpgradeTriggerEvent([&](std::optional<Event> event) { answer = event; });
        ASSERT_TRUE(scheduler.runUntil([&] { return answer.has_value(); }, std::chrono::minutes(1)));
        EXPECT_EQ(*answer, c.event);
    }
}

TEST_F(AutomaticPasswordChangeControllerTest, ARunStartedByTheToolIsTheToolsSessionOnInternalInstallsOnly) {
    auto store = std::make_shared<KRTSavedAccountSecurityUpgradeStore>();
    auto task = security_upgrade_testing::TaskFields::blank();
    security_upgrade_testing::TaskFields::setSavedAccountUUID(task, "account-1");
    security_upgrade_testing::TaskFields::setTriggerEvent(task, KRTSavedAccountSecurityUpgradeTask::TriggerEvent::tool);
    const auto session = KRTSavedAccountSecurityUpgradeSession::make(outside::UUID::random(), {}, outside::Date{0}, "");
    security_upgrade_testing::addSession(*store, security_upgrade_testing::storedSession(session, {task}));
    KRTAutomaticPasswordChangeRequestContext context;
    context.accountInfo = account();
    context.savedAccountUUID = "account-1";
    context.url = *outside::URL::parse("https://www.example.com/account");
    context.sessionID = session->id().uuidString();
    context.encryptionKey = outside::Data{1, 2, 3};
    auto controller = Controller::make(view, context, nullptr, 5);
    controller->setSecurityUpgradeStore(store);
    controller->setStatusObserver(observer);
    scheduler.runUntilIdle();
    // Before the start the answer is no, although the store already holds the trigger: the store
    // is consulted in the course of the run.
    EXPECT_FALSE(controller->isToolInitiatedSession());
    controller->start();
    // Which result the run ends with does not matter to this test. Waiting for one makes sure the
    // trigger has been looked up.
    ASSERT_TRUE(scheduler.runUntil([&] { return !observer->results.empty(); }, std::chrono::minutes(5)));
    // On other installs the answer stays no even though the same task is in the store.
    EXPECT_EQ(controller->isToolInitiatedSession(), KRTFeatureAvailability::isInternalInstall());
}

KRTPasswordChangeQuirkEntry quirkEntry(std::string pattern, bool afterSigningIn, std::vector<KRTPasswordChangeQuirkAction> actions = {}) {
    KRTPasswordChangeQuirkEntry entry;
    entry.urlPattern = std::move(pattern);
    entry.onlyAfterSigningIn = afterSigningIn;
    entry.actions = std::move(actions);
    return entry;
}

// A quirks manager that knows nothing but these password change entries for one host; its other
// tables are empty and cannot influence a test.
std::shared_ptr<KRTAutoFillQuirksManager> quirks(std::string host, std::vector<KRTPasswordChangeQuirkEntry> entries) {
    return std::make_shared<KRTAutoFillQuirksManager>(KRTAutoFillQuirksManager::Tables{}, std::vector<std::string>{},
                                                      std::map<std::string, KRTPasswordChangeQuirk>{{std::move(host), {std::move(entries)}}});
}

// The first pass skips "/elsewhere", which does not match, and "/account", which matches but needs
// a sign-in. It returns "ACCOUNT" and "example", then nothing. Skipping does not use an entry up:
// after the sign-in "/account" is returned, though later entries have already run. The host is
// given in capitals and without "www", and still covers the page.
TEST_F(AutomaticPasswordChangeControllerTest, QuirkEntriesRunOncePerRunInListOrder) {
    auto controller = makeController();
    controller->setAutoFillQuirksManager(quirks("EXAMPLE.com", {quirkEntry("/elsewhere", false), quirkEntry("/account", true),
                                                                quirkEntry("ACCOUNT", false), quirkEntry("example", false)}));
    const auto pattern = [&] {
        auto entry = controller->nextPasswordChangeQuirkEntry();
        return entry ? entry->urlPattern : std::string("none");
    };
    EXPECT_EQ(pattern(), "ACCOUNT");
    EXPECT_EQ(pattern(), "example");
    EXPECT_EQ(pattern(), "none");
    KRTAutoFillValuesResult signIn;
    signIn.filledDataTypes = Types{Types::userName | Types::currentPassword};
    fill(*controller, signIn);
    EXPECT_EQ(pattern(), "/account");
    EXPECT_EQ(pattern(), "none");
}

TEST_F(AutomaticPasswordChangeControllerTest, AnEntryIsChosenByTheQuirkTablesOwnMatching) {
    const auto url = *outside::URL::parse("https://www.example.com/account");
    // The expectation is taken from the entry's own matching and not written out, so the two can
    // never drift apart. The list includes a pattern that is not a valid expression and one in ICU
    // syntax, on which a second matcher would be likely to disagree.
    for (const std::string pattern : {"ACCOUNT", "^https://www\\.example\\.com/", "\\p{Ll}+\\.com/acc", "[", "/elsewhere"}) {
        SCOPED_TRACE(pattern);
        // A new controller for each pattern, because an entry runs once per run and the state of
        // one would affect the next.
        auto controller = makeController();
        const auto entry = quirkEntry(pattern, false);
        controller->setAutoFillQuirksManager(quirks("example.com", {entry}));
        EXPECT_EQ(controller->nextPasswordChangeQuirkEntry().has_value(), entry.matches(url));
    }
}

TEST_F(AutomaticPasswordChangeControllerTest, AWaitForAPageEndsByItsMatchAlsoAfterItsRunWasCancelled) {
    using Kind = KRTPasswordChangeQuirkAction::Kind;
    auto controller = makeController();
    controller->start();
    std::optional<outside::Result<void>> result;
    controller->performQuirkAction({Kind::waitForNavigation, "/later", 0}, [&](outside::Result<void> r) { result.emplace(std::move(r)); });
    // The wait began without being tied to a run, so cancelling does not end it. It is the page
    // loaded afterwards that does, and the result must be a success.
    controller->cancel();
    view->load("https://www.example.com/later");
    ASSERT_TRUE(scheduler.runUntil([&] { return result.has_value(); }, std::chrono::minutes(1)));
    EXPECT_TRUE(result->ok()) << result->error().debugDescription();
}

// An empty list succeeds. A page that is already there ends its wait without a navigation. Of two
// fills that fail, the first stops the sequence, so the host sees one. After a page that does not
// come, the fill behind it is not made.
TEST_F(AutomaticPasswordChangeControllerTest, QuirkActionsRunInOrderAndStopAtTheFirstFailure) {
    using Kind = KRTPasswordChangeQuirkAction::Kind;
    auto controller = makeController();
    const struct {
        const char* name;
        std::vector<KRTPasswordChangeQuirkAction> actions;
        std::optional<std::int64_t> errorCode;
        std::size_t fills;
    } cases[] = {
        {"nothing to do", {}, std::nullopt, 0},
        {"the page is there already", {{Kind::waitForNavigation, "EXAMPLE\\.com/acc", 0}, {Kind::wait, {}, 1.5}}, std::nullopt, 0},
        {"a pattern in ICU syntax", {{Kind::waitForNavigation, "\\p{Ll}+\\.com/acc", 0}}, std::nullopt, 0},
        {"a fill that fails", {{Kind::autoFill, {}, 0}, {Kind::autoFill, {}, 0}}, Controller::QuirkExecutionError::kAutoFillFailedCode, 1},
        {"a page that never comes", {{Kind::waitForNavigation, "/never", 0}, {Kind::autoFill, {}, 0}},
         Controller::QuirkExecutionError::kWaitForNavigationTimedOutCode, 0},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        delegate->passedPasswords.clear();
        KRTAutoFillValuesResult failing;
        // Makes each fill in the table fail, so a count of 0 or 1 shows where the sequence
        // stopped.
        failing.failureReason = 1;
        delegate->nextFill = failing;
        std::optional<outside::Result<void>> result;
        controller->performQuirkActions(c.actions, [&](outside::Result<void> r) { result.emplace(std::move(r)); });
        // A page that does not come must time out within this minute, or the case fails here
        // instead of at the error code.
        ASSERT_TRUE(scheduler.runUntil([&] { return result.has_value(); }, std::chrono::minutes(1)));
        EXPECT_EQ(result->ok(), !c.errorCode);
        if (c.errorCode) EXPECT_TRUE(result->error().is(Controller::QuirkExecutionError::kDomain, *c.errorCode)) << result->error().debugDescription();
        EXPECT_EQ(delegate->passedPasswords.size(), c.fills);
    }
}

// The seconds come from a table and may be any double. They are held between 0 and 10, with NaN
// counted as 0. The limit has to be applied before the conversion to a whole number of clock
// ticks: 1e300 and infinity do not fit an integer, and converting them is undefined behaviour.
TEST_F(AutomaticPasswordChangeControllerTest, AQuirkWaitLastsNoLongerThanTenSeconds) {
    using Kind = KRTPasswordChangeQuirkAction::Kind;
    auto controller = makeController();
    const struct {
        double seconds;
        std::chrono::milliseconds lasts;
    } cases[] = {
        {1.5, std::chrono::milliseconds(1500)},
        {1e9, std::chrono::seconds(10)},
        {1e300, std::chrono::seconds(10)},
        {std::numeric_limits<double>::infinity(), std::chrono::seconds(10)},
        {std::numeric_limits<double>::quiet_NaN(), std::chrono::milliseconds(0)},
        {-5, std::chrono::milliseconds(0)},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.seconds);
        std::optional<outside::Result<void>> result;
        const auto before = scheduler.now();
        controller->performQuirkActions({{Kind::wait, {}, c.seconds}}, [&](outside::Result<void> r) { result.emplace(std::move(r)); });
        ASSERT_TRUE(scheduler.runUntil([&] { return result.has_value(); }, std::chrono::minutes(1)));
        EXPECT_TRUE(result->ok());
        // Measured on the scheduler's clock, which is why an exact comparison is possible and ten
        // seconds cost no real time.
        EXPECT_EQ(std::chrono::duration_cast<std::chrono::milliseconds>(scheduler.now() - before), c.lasts);
    }
}

TEST_F(AutomaticPasswordChangeControllerTest, ACancelledRunDoesNothingMoreOfItsQuirkSequence) {
    using Kind = KRTPasswordChangeQuirkAction::Kind;
    std::mutex lock;
    int steps = 0;
    engine->setEvaluator([&](const webengine::Evaluation& evaluation, const std::string&) -> outside::Result<outside::Value> {
        std::lock_guard guard(lock);
        // The controller's and the agent's own scripts pass through this evaluator too, so steps
        // are counted by a name that occurs only in the quirk's scripts.
        if (evaluation.source.find("quirkStep") != std::string::npos) ++steps;
        return outside::Value();
    });
    // Reads the count under the lock, because scripts may be evaluated on another thread than the
    // one that polls here.
    const auto stepsRun = [&] {
        std::lock_guard guard(lock);
        return steps;
    };
    auto controller = makeController();
    controller->setAutoFillQuirksManager(quirks("example.com", {quirkEntry("/account", false,
                                                                           {{Kind::runScript, "quirkStep(1)", 0},
                                                                            {Kind::runScript, "quirkStep(2)", 0},
                                                                            {Kind::wait, {}, 1},
                                                                            {Kind::autoFill, {}, 0}})}));
    KRTAutoFillValuesResult generated;
    generated.generatedPassword = "Xk7q-Pw93-Lm2v";
    delegate->nextFill = generated;
    controller->start();
    // Stops as soon as the first script has run, so the cancellation falls between two steps of
    // the sequence, with a script, a wait and a fill still to come.
    ASSERT_TRUE(scheduler.runUntil([&] { return stepsRun() == 1; }, std::chrono::minutes(1)));
    controller->cancel();
    // The condition is never met, so a full minute passes on the scheduler's clock. That is more
    // than the one-second wait in the sequence, so a fill behind it would have been made by now.
    scheduler.runUntil([] { return false; }, std::chrono::minutes(1));
    EXPECT_EQ(stepsRun(), 1);
    EXPECT_TRUE(delegate->passedPasswords.empty());
    ASSERT_EQ(observer->results.size(), 1u);
    EXPECT_EQ(observer->events.back(), "complete 1");
}

// An AutoFill step of a run that is over fails as a cancelled AutoFill and asks the host for
// nothing; a wait of such a run ends at once. Outside a run (no run is over) both are performed.
TEST_F(AutomaticPasswordChangeControllerTest, AQuirkStepOfARunThatIsOverEndsAsCancelled) {
    using Kind = KRTPasswordChangeQuirkAction::Kind;
    // No controller in this test starts a run, so this number cannot belong to a current one and
    // the step is taken as a leftover of an earlier run.
    const std::optional<std::uint64_t> endedRun = 41;
    const struct {
        const char* name;
        KRTPasswordChangeQuirkAction action;
        std::optional<std::uint64_t> run;
        std::optional<std::string> domain;  // none: success
        std::optional<std::int64_t> failureReason;
        std::size_t hostFills;
    } cases[] = {
        {"an AutoFill of a run that is over", {Kind::autoFill, {}, 0}, endedRun,
         std::string(Controller::QuirkExecutionError::kDomain), 4, 0},
        {"an AutoFill outside a run", {Kind::autoFill, {}, 0}, std::nullopt, std::nullopt, std::nullopt, 1},
        {"a wait of a run that is over", {Kind::wait, {}, 5}, endedRun,
         std::string(KRTAutomaticPasswordChangeCancellationErrorDomain), std::nullopt, 0},
        {"a wait outside a run", {Kind::wait, {}, 5}, std::nullopt, std::nullopt, std::nullopt, 0},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        auto controller = makeController();
        delegate->nextFill = KRTAutoFillValuesResult{};
        // The delegate's list is not cleared between the cases, so the fills of this case are
        // counted as a difference.
        const auto fillsBefore = delegate->passedPasswords.size();
        std::optional<outside::Result<void>> result;
        controller->performQuirkAction(c.action, c.run, [&](outside::Result<void> r) { result.emplace(std::move(r)); });
        ASSERT_TRUE(scheduler.runUntil([&] { return result.has_value(); }, std::chrono::minutes(1)));
        EXPECT_EQ(delegate->passedPasswords.size() - fillsBefore, c.hostFills);
        if (!c.domain) {
            // The star takes the result out of the optional. Without it the check would merely say
            // that an answer came, not that it was a success.
            EXPECT_TRUE(*result);
            continue;
        }
        ASSERT_FALSE(*result);
        EXPECT_EQ(result->error().domain, *c.domain);
        // A failed fill carries the AutoFill reason in its details, here the 4 of a cancelled
        // fill. A wait has no such reason and is told by its error domain alone.
        if (c.failureReason) {
            EXPECT_EQ(result->error().code, Controller::QuirkExecutionError::kAutoFillFailedCode);
            EXPECT_EQ(result->error().userInfo.at("failureReason"), outside::Value(*c.failureReason));
        }
    }
}

// The fixture's staging has no session and so cannot keep a password. The quirk's fill generates
// one, keeping it fails, and the run must stop there with its own code instead of going on to
// change the account to a password that would be lost.
TEST_F(AutomaticPasswordChangeControllerTest, ARunEndsWhenItsGeneratedPasswordCannotBeKept) {
    using Kind = KRTPasswordChangeQuirkAction::Kind;
    auto controller = makeController();
    controller->setAutoFillQuirksManager(quirks("example.com", {quirkEntry("/account", false, {{Kind::autoFill, {}, 0}})}));
    KRTAutoFillValuesResult generated;
    generated.filledDataTypes = Types{Types::newPassword};
    generated.generatedPassword = "Xk7q-Pw93-Lm2v";
    delegate->nextFill = generated;
    controller->start();
    ASSERT_TRUE(scheduler.runUntil([&] { return !observer->results.empty(); }, std::chrono::minutes(1)));
    scheduler.runUntilIdle();
    // One fill was made, the one that brought the password; the run did not try another after
    // staging had failed.
    EXPECT_EQ(delegate->passedPasswords.size(), 1u);
    ASSERT_EQ(observer->results.size(), 1u);
    EXPECT_EQ(observer->events.back(), "complete 202");
    EXPECT_FALSE(controller->agentController());
}

}  // namespace automatic_password_change_controller_tests
