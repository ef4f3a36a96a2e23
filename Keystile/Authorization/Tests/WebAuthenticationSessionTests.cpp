// The web authentication session on its own: which URLs its callback accepts, how a callback
// travels, which header fields stop a start, and the session's start, cancel and reply
// against a launch agent listening in this process.
#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <unistd.h>
#include <atomic>
#include <chrono>
#include <mutex>
#include <stdexcept>

#include "Keystile/Authorization/HZAuthorizationError.h"
#include "Keystile/Authorization/HZWebAuthenticationSession.h"
#include "Keystile/WebAuthenticationSession/HZWebAuthenticationSessionProtocols.h"
#include "Outside/Desktop/ApplicationRegistry.h"
#include "Outside/Dispatch/TestScheduler.h"
#include "Outside/IPC/ArchivedArguments.h"
#include "Outside/IPC/ExportedObject.h"
#include "Outside/IPC/Listener.h"
#include "Outside/Pinhallow/Presenter/JWXPresentationAnchor.h"
#include "Outside/SingleSignOn/SingleSignOnService.h"
#include "Outside/Testing/LocalServiceDirectory.h"
#include "Outside/Testing/TemporaryDirectory.h"

using namespace std::chrono_literals;
using Callback = HZWebAuthenticationSessionCallback;

namespace web_authentication_session_tests {

// Checks the callback's URL matching and the header rules as plain calls, then runs sessions over
// IPC against FakeLaunchAgent. In the fixture a session comes from make(), start() sends a begin
// message, the agent keeps its reply block, and the test answers by index or drops the block to
// end the session. Completions land in one results list shared by the sessions of a test, so
// counts and indexes run on from one session to the next. Later tests also swap the process-wide
// application registry and single sign-on service, and put them back at their end.
outside::URL url(const char* text) { return *outside::URL::parse(text); }

TEST(WebAuthenticationSessionCallback, MatchesOnlyTheURLsOfItsKind) {
    // The path is brought into one form on the way in: "cb/" gains a leading slash and loses the
    // trailing one. The rows below rely on it when they match "/CB/" and "/cb".
    const auto https = Callback::callbackWithHTTPSHost("Login.Example", "cb/");
    EXPECT_EQ(https->path(), "/cb");
    EXPECT_EQ(https->callbackType(), Callback::HTTPSHostAndPath);
    const auto scheme = Callback::callbackWithCustomScheme("notes-app");
    // Naming "https" as a custom scheme does not open the session to web addresses. The matching
    // row below expects no match, so an HTTPS callback needs the host and path form.
    const auto httpsScheme = Callback::callbackWithCustomScheme("https");
    const auto download = Callback::callbackWithDownloadMIMEType("application/pdf");
    // For the host form, case, a trailing slash, query and fragment are ignored and plain http is
    // accepted too, but a longer path such as /cb/more is refused. For a custom scheme only the
    // scheme is compared, whatever follows the colon. The download callback matches neither URL
    // tried, not even one whose scheme and host spell its MIME type.
    struct Case {
        const Callback::Ref* callback;
        const char* url;
        bool matches;
    } cases[] = {
        {&https, "https://login.example/CB/", true},
        {&https, "http://LOGIN.example/cb?code=1#top", true},
        {&https, "https://login.example/cb/more", false},
        {&https, "ftp://login.example/cb", false},
        {&https, "https://other.example/cb", false},
        {&scheme, "Notes-App://done?code=1", true},
        {&scheme, "notes-app:anything", true},
        {&scheme, "notes-other://done", false},
        {&httpsScheme, "https://login.example/cb", false},
        {&download, "https://login.example/file.pdf", false},
        {&download, "application://pdf", false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.url);
        EXPECT_EQ((*c.callback)->matchesURL(url(c.url)), c.matches);
    }
}

TEST(WebAuthenticationSessionCallback, DescribesItselfAndComesBackFromItsArchive) {
    const Callback::Ref callbacks[] = {Callback::callbackWithCustomScheme("notes-app"), Callback::callbackWithHTTPSHost("login.example", "/cb"),
                                       Callback::callbackWithDownloadMIMEType("text/csv")};
    const char* descriptions[] = {"Callback { scheme: notes-app }", "Callback { URL: https://login.example/cb }", "Download { mimeType: text/csv }"};
    // The two arrays run in step, so a new callback needs its description at the same index and a
    // higher bound here.
    for (std::size_t i = 0; i < 3; ++i) {
        EXPECT_EQ(callbacks[i]->description(), descriptions[i]);
        auto archive = outside::KeyedArchiver::archivedData(*callbacks[i]);
        ASSERT_TRUE(archive.ok());
        auto back = outside::KeyedUnarchiver::unarchivedObjectOfClasses<Callback>(*archive, {Callback::kClassName});
        ASSERT_TRUE(back.ok()) << back.error().debugDescription();
        EXPECT_EQ((*back)->description(), descriptions[i]);
        EXPECT_EQ((*back)->callbackType(), callbacks[i]->callbackType());
    }
    // A host wins over the other kinds, and needs a path.
    auto mixed = Callback::_initWithCustomScheme("notes-app", "login.example", "cb", "text/csv");
    // Host, scheme and MIME type are all given, and the host form is chosen. The scheme is then
    // not kept either, so nobody can read a value the matching ignores.
    EXPECT_EQ(mixed->callbackType(), Callback::HTTPSHostAndPath);
    EXPECT_FALSE(mixed->customScheme());
    try {
        // The refusal is an exception from the factory, so there is no half-made callback to look
        // at. Reaching the next line means the host was accepted.
        Callback::_initWithCustomScheme(std::nullopt, "login.example", std::nullopt, std::nullopt);
        ADD_FAILURE() << "a host without a path was taken";
    } catch (const std::invalid_argument& refused) {
        EXPECT_STREQ(refused.what(), "Unexpectedly found nil path when using HTTPS callback.");
    }
}

TEST(WebAuthenticationSessionHeaders, RefusesTheForbiddenNamesAndPrefixesInAnyCase) {
    struct Case {
        const char* name;
        bool forbidden;
    } cases[] = {{"cookie", true},  {"Sec-Fetch-Mode", true}, {"PROXY-Authorization", true}, {"x-method-override", true},
                 {"DNT", true},     {"X-Request-Id", false},  {"Secret", false},             {"Authorization", false}};
    // Some names are refused whole, such as "cookie" and "DNT", others by a prefix that includes
    // the hyphen. That is why "Secret" passes although it begins with the same three letters as
    // "Sec-Fetch-Mode". Every row has the same value, so the name alone decides.
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(HZWebAuthenticationSession::_isForbiddenHeaderFieldName(c.name, "any value"), c.forbidden);
    }
    // Having no additional fields is valid, so a session that sets none is not stopped by this
    // check.
    EXPECT_TRUE(HZWebAuthenticationSession::_areAdditionalHeaderFieldsValid({}));
}

TEST(WebAuthenticationSession, RefusesASchemeWithSpecialCharacters) {
    try {
        // The scheme is given by name only: "notes-app" is taken elsewhere in these tests, while
        // the same name with "://" throws before a session exists. The null completion is
        // therefore never called.
        HZWebAuthenticationSession::makeWithCallbackURLScheme(url("https://login.example/start"), "notes-app://", nullptr);
        ADD_FAILURE() << "the scheme was taken";
    } catch (const std::invalid_argument& refused) {
        EXPECT_STREQ(refused.what(), "The provided scheme is not valid. A scheme should not include special characters such as \":\" or \"/\".");
    }
}

// Hands out the same anchor on each call and keeps it alive as a member. A session that asks for
// its window gets a non-null one, which is what allows it to start.
struct Window : HZWebAuthenticationPresentationContextProviding {
    JWXPresentationAnchorRef window = std::make_shared<JWXPresentationAnchor>(JWXPresentationAnchor{"0x2a00007", "Example"});
    JWXPresentationAnchorRef presentationAnchorForWebAuthenticationSession(HZWebAuthenticationSession&) override { return window; }
};

// A launch agent in this process: records begin and cancel messages and answers begins as told.
struct FakeLaunchAgent : outside::ipc::ListenerDelegate {
    // Guards the four lists below, which the message handlers fill while a test is polling them.
    std::mutex mutex;
    std::vector<outside::Value::Array> begins;
    std::vector<std::string> cancels;
    // Grows together with begins under one lock, so replies[i] always belongs to begins[i] until a
    // test clears the list.
    std::vector<outside::ipc::ReplyBlock> replies;
    std::vector<outside::ipc::Connection::Ptr> connections;
    bool shouldAcceptNewConnection(outside::ipc::Listener&, const outside::ipc::Connection::Ptr& connection) override {
        {
            // The lock covers the list alone and is given up before the connection is set up and
            // resumed.
            std::lock_guard lock(mutex);
            connections.push_back(connection);
        }
        // Interface and method table are in place before resume(), so the first message already
        // finds its handler. The handlers hold a plain pointer to this agent, which therefore has
        // to outlive its connections; the fixture owns it for that reason.
        connection->setExportedInterface(_LumoraLaunchAgentProtocol::interface());
        auto table = std::make_shared<outside::ipc::MethodTable>();
        table->on(_LumoraLaunchAgentProtocol::beginAuthenticationSession,
                  [this](outside::ipc::Invocation& i) {
                      std::lock_guard lock(mutex);
                      begins.push_back(i.arguments);
                      // The block is kept and not called, which leaves the session waiting until
                      // the test decides how it ends.
                      replies.push_back(i.reply);
                  })
            .on(_LumoraLaunchAgentProtocol::cancelAuthenticationSession, [this](outside::ipc::Invocation& i) {
                std::lock_guard lock(mutex);
                cancels.push_back(*i.arguments[0].asString());
            });
        connection->setExportedObject(table);
        connection->resume();
        return true;
    }
    std::size_t beginCount() {
        std::lock_guard lock(mutex);
        return begins.size();
    }
    void answer(std::size_t index, outside::Value::Array reply) {
        std::lock_guard lock(mutex);
        // at() throws if that begin has not arrived yet, so tests wait for beginCount() first. A
        // reply holds two values, the callback URL and the error, either of which may be empty.
        replies.at(index)(std::move(reply));
    }
};

class WebAuthenticationSessionTest : public ::testing::Test {
protected:
    // The service directory is a member and so exists before this runs, which lets the listener
    // start under the agent's service name inside the temporary directory.
    void SetUp() override {
        agent_ = std::make_shared<FakeLaunchAgent>();
        auto listener = outside::ipc::Listener::startForService(_LumoraLaunchAgentProtocol::serviceName, agent_);
        ASSERT_TRUE(listener.ok()) << listener.error().debugDescription();
        listener_ = *listener;
    }
    void TearDown() override {
        // The order counts: no new connections first, then the pending replies are dropped so that
        // waiting sessions end, and only when all of them are gone are the connections closed.
        listener_->invalidate();
        {
            std::lock_guard lock(agent_->mutex);
            agent_->replies.clear();  // each session still waiting hears of it and ends
        }
        // Waits without holding the agent's lock, since the handlers take it too. A session that
        // is still referenced somewhere makes this fail after the time limit.
        EXPECT_TRUE(waitFor([&] {
            return std::all_of(sessions_.begin(), sessions_.end(), [](const auto& s) { return s.expired(); });
        })) << "a session outlived its test";
        std::lock_guard lock(agent_->mutex);
        for (const auto& connection : agent_->connections) connection->invalidate();
    }

    std::shared_ptr<HZWebAuthenticationSession> make(const char* scheme = "notes-app") {
        // The results outlive the test: a session may still end while the test goes away.
        auto made = HZWebAuthenticationSession::makeWithCallbackURLScheme(url("https://login.example/start"), scheme, [state = state_](auto u, auto e) {
            std::lock_guard lock(state->mutex);
            state->list.emplace_back(std::move(u), std::move(e));
        });
        EXPECT_TRUE(made);
        made->setPresentationContextProvider(window_);
        // A weak pointer, so that this list does not itself keep a session alive and spoil the
        // check in TearDown.
        sessions_.push_back(made);
        return made;
    }
    std::size_t resultCount() {
        std::lock_guard lock(mutex_);
        return results_.size();
    }
    // Runs the scheduler against real time, because messages cross a real connection. It gives up
    // after 20 seconds and the caller's assertion then fails, where otherwise a lost reply would
    // hang the test.
    bool waitFor(const std::function<bool()>& done) { return scheduler_.runUntilRealtime(done, 20s); }

    outside::dispatch::TestScheduler scheduler_;
    outside::testing::TemporaryDirectory directory_;
    // Takes the path of directory_, so it has to stay below it in the class.
    outside::testing::LocalServiceDirectory services_{directory_.path()};
    std::shared_ptr<FakeLaunchAgent> agent_;
    outside::ipc::Listener::Ptr listener_;
    std::shared_ptr<Window> window_ = std::make_shared<Window>();
    std::vector<std::weak_ptr<HZWebAuthenticationSession>> sessions_;
    struct Results {
        std::mutex mutex;
        std::vector<std::pair<std::optional<outside::URL>, std::optional<outside::Error>>> list;
    };
    std::shared_ptr<Results> state_ = std::make_shared<Results>();
    // This reference and the one below point into *state_, so state_ must be declared above them
    // and must not be given another object later.
    std::mutex& mutex_ = state_->mutex;
    std::vector<std::pair<std::optional<outside::URL>, std::optional<outside::Error>>>& results_ = state_->list;
};

TEST_F(WebAuthenticationSessionTest, StartsOnceAndSendsWhatItHadAtTheStart) {
    auto session = make();
    session->setPrefersEphemeralWebBrowserSession(true);
    session->setAdditionalHeaderFields({{"X-Request-Id", "7"}});
    EXPECT_TRUE(session->canStart());
    EXPECT_TRUE(session->start());
    // After a start the setter has no effect: the value stays true, in line with what was already
    // sent to the agent.
    session->setPrefersEphemeralWebBrowserSession(false);
    EXPECT_TRUE(session->prefersEphemeralWebBrowserSession());
    EXPECT_FALSE(session->start());
    EXPECT_FALSE(session->canStart());
    ASSERT_TRUE(waitFor([&] { return agent_->beginCount() == 1; }));
    // The message carries, by position, the session's UUID, the start URL, the archived callback,
    // the ephemeral flag and, at index 5, the header fields. Both ends depend on this order.
    const auto begin = agent_->begins[0];
    EXPECT_EQ(*begin[0].asString(), session->sessionUUID()->uuidString());
    EXPECT_EQ(*begin[1].asString(), "https://login.example/start");
    // The callback travels as an archive, so reading it needs the class name in the list of
    // accepted classes.
    auto callback = outside::ipc::unarchiveValue<Callback>(begin[2], {std::string(Callback::kClassName)});
    ASSERT_TRUE(callback.ok());
    EXPECT_EQ((*callback)->customScheme(), "notes-app");
    EXPECT_EQ(begin[3].asBool(), true);
    EXPECT_EQ(*begin[5].find("X-Request-Id")->asString(), "7");

    // The reply ends the session once, and the session lives on its own until then.
    std::weak_ptr<HZWebAuthenticationSession> weak = session;
    // The test gives up its only owning pointer here. The started session keeps itself alive, or
    // the reply would find nobody to call.
    session.reset();
    EXPECT_FALSE(weak.expired());
    agent_->answer(0, {outside::Value("notes-app://done?code=1"), outside::Value()});
    ASSERT_TRUE(waitFor([&] { return resultCount() == 1; }));
    EXPECT_EQ(results_[0].first->absoluteString(), "notes-app://done?code=1");
    EXPECT_FALSE(results_[0].second);
}

TEST_F(WebAuthenticationSessionTest, MapsTheBrowserSideErrorsOntoItsOwnDomain) {
    struct Case {
        outside::Error sent;
        std::string domain;
    } cases[] = {
        {outside::Error(std::string(HZAuthenticationSessionControllerErrorDomain), 1, {{"reason", outside::Value("closed")}}),
         std::string(HZWebAuthenticationSessionErrorDomain)},
        {outside::Error(std::string(HZAuthenticationSessionRequestServerErrorDomain), 1), std::string(HZWebAuthenticationSessionErrorDomain)},
        {outside::Error("com.example.Other", 9), "com.example.Other"},
    };
    // The agent's and the fixture's lists are not emptied between rows, so row i waits for i + 1
    // entries and answers begin number i.
    for (std::size_t i = 0; i < std::size(cases); ++i) {
        auto session = make();
        ASSERT_TRUE(session->start());
        ASSERT_TRUE(waitFor([&] { return agent_->beginCount() == i + 1; }));
        agent_->answer(i, {outside::Value(), outside::Value(cases[i].sent)});
        ASSERT_TRUE(waitFor([&] { return resultCount() == i + 1; }));
        ASSERT_TRUE(results_[i].second);
        // Both browser-side domains are replaced by the session's own, while a domain it does not
        // know passes through. Code and user info are carried over in each case, so the "reason"
        // entry survives the change of domain.
        EXPECT_EQ(results_[i].second->domain, cases[i].domain);
        EXPECT_EQ(results_[i].second->code, cases[i].sent.code);
        EXPECT_EQ(results_[i].second->userInfo, cases[i].sent.userInfo);
    }
}

TEST_F(WebAuthenticationSessionTest, AReplyWithNeitherURLNorErrorEndsTheSessionWithNeither) {
    auto session = make();
    ASSERT_TRUE(session->start());
    ASSERT_TRUE(waitFor([&] { return agent_->beginCount() == 1; }));
    agent_->answer(0, {outside::Value(), outside::Value()});
    // The completion is still called, once, with both values empty. Callers have to be ready for a
    // result that is neither a URL nor an error.
    ASSERT_TRUE(waitFor([&] { return resultCount() == 1; }));
    EXPECT_FALSE(results_[0].first);
    EXPECT_FALSE(results_[0].second);
}

TEST_F(WebAuthenticationSessionTest, FailsAtOnceWithoutAWindowOrWithAForbiddenHeader) {
    auto noWindow = make();
    noWindow->setPresentationContextProvider(nullptr);
    EXPECT_FALSE(noWindow->canStart());
    // Asking canStart() must not report anything. Only start() calls the completion with the
    // reason.
    EXPECT_EQ(resultCount(), 0u);
    EXPECT_FALSE(noWindow->start());
    // No waiting here: the failure arrives before start() returns, so a completion may run while
    // its caller is still inside start().
    ASSERT_EQ(resultCount(), 1u);
    EXPECT_TRUE(results_[0].second->is(HZWebAuthenticationSessionErrorDomain, 2));
    // The second attempt is refused quietly. The count of 2 after the next session, one result for
    // each, shows that it added nothing.
    EXPECT_FALSE(noWindow->start());

    auto badHeader = make();
    // The window is left in place this time, so the header is the only thing that can stop the
    // start. The lower-case name shows that case does not matter here either.
    badHeader->setAdditionalHeaderFields({{"sec-fetch-site", "none"}});
    EXPECT_FALSE(badHeader->start());
    ASSERT_EQ(resultCount(), 2u);
    EXPECT_TRUE(results_[1].second->is(HZWebAuthenticationSessionErrorDomain, 1));
    EXPECT_EQ(results_[1].second->failureReason(), "One or more provided headers are invalid.");
    EXPECT_EQ(agent_->beginCount(), 0u);
}

TEST_F(WebAuthenticationSessionTest, CancelsOnlyAStartedSession) {
    auto session = make();
    session->cancel();  // not started: nothing is sent, and it can still start
    EXPECT_TRUE(session->start());
    ASSERT_TRUE(waitFor([&] { return agent_->beginCount() == 1; }));
    session->cancel();
    ASSERT_TRUE(waitFor([&] {
        std::lock_guard lock(agent_->mutex);
        return agent_->cancels.size() == 1;
    }));
    // One message for two cancel() calls, as the first came before the start. The UUID is the one
    // sent with the begin, which is how the agent knows which session is meant.
    EXPECT_EQ(agent_->cancels[0], session->sessionUUID()->uuidString());
    EXPECT_EQ(resultCount(), 0u);  // the completion comes as the begin's reply
    // The test plays the browser side: it answers the begin with that side's error 1, and the
    // completion receives code 1 in the session's own domain.
    agent_->answer(0, {outside::Value(), outside::Value(outside::Error(std::string(HZAuthenticationSessionRequestServerErrorDomain), 1))});
    ASSERT_TRUE(waitFor([&] { return resultCount() == 1; }));
    EXPECT_TRUE(results_[0].second->is(HZWebAuthenticationSessionErrorDomain, 1));
}

TEST_F(WebAuthenticationSessionTest, EndsWithTheConnectionErrorWhenTheAgentGoesAway) {
    auto session = make();
    ASSERT_TRUE(session->start());
    ASSERT_TRUE(waitFor([&] { return agent_->beginCount() == 1; }));
    {
        std::lock_guard lock(agent_->mutex);
        agent_->replies.clear();  // dropped unanswered: the caller hears of it
    }
    ASSERT_TRUE(waitFor([&] { return resultCount() == 1; }));
    EXPECT_FALSE(results_[0].first);
    ASSERT_TRUE(results_[0].second);
    // A lost agent is not turned into the session's own error, so callers can tell it from a user
    // who cancelled.
    EXPECT_NE(results_[0].second->domain, HZWebAuthenticationSessionErrorDomain);
}

// Makes the shared application registry describe this test program as the app `bundleIdentifier`.
void registerThisProgramAs(const std::filesystem::path& dir, const std::string& bundleIdentifier) {
    // Writes a single app description whose executable is the file this process runs from, read
    // from /proc, so that the registry takes this process for that app.
    std::filesystem::create_directories(dir / "apps");
    // The stream is a temporary and closes at the end of this statement, so the file is complete
    // when the registry below is built.
    std::ofstream(dir / "apps" / "app.json")
        << R"({"bundleIdentifier": ")" << bundleIdentifier << R"(", "teamIdentifier": "TEAM000001", "localizedName": "App", "executable": ")"
        << std::filesystem::read_symlink("/proc/self/exe").string() << R"("})";
    // The registry is shared by the whole process, so each caller sets it back to null before its
    // temporary directory goes away.
    outside::desktop::ApplicationRegistry::setShared(std::make_shared<outside::desktop::ApplicationRegistry>(
        std::vector<std::filesystem::path>{dir / "apps"}, dir / "elections.json"));
}

TEST_F(WebAuthenticationSessionTest, AVendorAppStartsWithoutAWindowButOnlyForReal) {
    struct Case {
        const char* bundleIdentifier;
        bool starts;
    } cases[] = {{"com.zantic.Notes", true}, {"com.example.Notes", false}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.bundleIdentifier);
        outside::testing::TemporaryDirectory dir;
        registerThisProgramAs(dir.path(), c.bundleIdentifier);
        auto session = make();
        session->setPresentationContextProvider(nullptr);
        // canStart() is false in both rows, even in the one where start() then succeeds. The
        // exception for the vendor's apps is made in start() alone.
        EXPECT_FALSE(session->canStart());
        EXPECT_EQ(session->start(), c.starts);
        outside::desktop::ApplicationRegistry::setShared(nullptr);
    }
    // One begin and one result across the two rows: the first session reached the agent and is
    // still waiting, the second failed at once. So results_[0] belongs to the second row, and
    // TearDown ends the first session.
    ASSERT_TRUE(waitFor([&] { return agent_->beginCount() == 1 && resultCount() == 1; }));
    EXPECT_TRUE(results_[0].second->is(HZWebAuthenticationSessionErrorDomain, 2));
}

// A single sign-on extension for the identity provider, answering as the test says.
struct SignOnExtension : outside::singlesignon::Extension {
    // Has to be set before a session starts, because calling an empty function throws.
    std::function<void(const std::shared_ptr<outside::singlesignon::AuthorizationRequest>&)> answer;
    std::vector<std::string> operations;
    void beginAuthorization(const std::shared_ptr<outside::singlesignon::AuthorizationRequest>& request) override {
        operations.push_back(request->requestedOperation().value_or(""));
        answer(request);
    }
    outside::ui::Element authorizationView(const std::shared_ptr<outside::singlesignon::AuthorizationRequest>&) override {
        return outside::ui::Text("Sign in to Example");
    }
};

TEST_F(WebAuthenticationSessionTest, AnExtensionForTheStartURLSignsInDirectlyOrHandsItToTheBrowser) {
    auto extension = std::make_shared<SignOnExtension>();
    outside::singlesignon::ExtensionRegistration registration;
    registration.identifier = "com.example.sso";
    registration.urls = {url("https://login.example/")};
    registration.extension = extension;
    // The service is shared by the process, so the token is kept to take the extension out again
    // at the end. Otherwise later tests would find their start URL handled here.
    const auto token = outside::singlesignon::Service::shared().registerExtension(std::move(registration));
    // An answer that matches the session's callback ends it with that URL. One that does not gives
    // code 1002 in the authorization domain, not the session's. An extension that declines passes
    // the session on to the agent, as the one begin in the last row shows.
    struct Case {
        const char* answeredURL;  // null: the extension does not handle it
        std::optional<std::string> url;
        std::int64_t code;  // when no URL
        std::size_t begins;
    } cases[] = {
        {"notes-app://done?code=9", "notes-app://done?code=9", 0, 0},
        {"https://login.example/elsewhere", std::nullopt, 1002, 0},
        {nullptr, std::nullopt, 0, 1},
    };
    for (std::size_t i = 0; i < std::size(cases); ++i) {
        SCOPED_TRACE(i);
        // A new answer replaces the old one on each pass. The extension itself stays registered
        // and goes on recording operations.
        extension->answer = [answered = cases[i].answeredURL](const auto& request) {
            if (!answered) return request->doNotHandle();
            request->completeWithHTTPResponse(outside::URLResponse{url(answered), 200, {}}, {});
        };
        auto session = make();
        ASSERT_TRUE(session->start());
        if (cases[i].begins) {
            ASSERT_TRUE(waitFor([&] { return agent_->beginCount() == cases[i].begins; }));
            // This session is left unanswered and adds no result, so the row has to stay last: a
            // row after it would wait for i + 1 results in vain.
            continue;
        }
        ASSERT_TRUE(waitFor([&] { return resultCount() == i + 1; }));
        EXPECT_EQ(results_[i].first ? std::optional<std::string>(results_[i].first->absoluteString()) : std::nullopt, cases[i].url);
        if (!cases[i].url) EXPECT_TRUE(results_[i].second->is(HZAuthorizationErrorDomain, cases[i].code));
        EXPECT_EQ(agent_->beginCount(), 0u);
    }
    // The extension was asked once for each of the three sessions, also for the one it declined.
    EXPECT_EQ(extension->operations, (std::vector<std::string>(3, "direct_request")));
    outside::singlesignon::Service::shared().unregisterExtension(token);
}

// The browser names the originator of single sign-on loads: the app of the calling process
// when that process runs single sign-on extensions (this test program, while one is
// registered), and nobody otherwise.
TEST(WebAuthenticationSessionOriginator, IsTheExtensionProcessesBundleIdentifierAndNobodyElse) {
    outside::testing::TemporaryDirectory dir;
    registerThisProgramAs(dir.path(), "com.example.SignOn");
    // Builds a 32-byte token of eight words with the process ID in the word at index 5 and zeros
    // elsewhere.
    auto token = [](std::uint32_t pid) {
        std::array<std::uint32_t, 8> words{};
        words[5] = pid;
        outside::Data data(sizeof words);
        std::memcpy(data.data(), words.data(), sizeof words);
        return data;
    };
    auto& service = outside::singlesignon::Service::shared();
    const auto self = static_cast<std::uint32_t>(::getpid());

    // A leftover value is put in first, so that finding nothing afterwards shows that the call
    // cleared it.
    service.setOriginatorBundleIdentifier("com.example.Stale");
    HZWebAuthenticationSession::handleSSOExtensionIdentifier(token(self));  // no extension registered yet
    EXPECT_EQ(service.originatorBundleIdentifier(), std::nullopt);

    outside::singlesignon::ExtensionRegistration registration;
    registration.identifier = "com.example.SignOn.Extension";
    const auto registered = service.registerExtension(registration);
    // Two things must hold for a name: the token is long enough to read, and it belongs to a
    // process that runs extensions. The parent process fails the second and the three-byte token
    // the first, and in both cases the old value is removed as well.
    struct Case {
        outside::Data token;
        std::optional<std::string> originator;
    } cases[] = {
        {token(self), "com.example.SignOn"},
        {token(static_cast<std::uint32_t>(::getppid())), std::nullopt},
        {outside::Data{1, 2, 3}, std::nullopt},
    };
    for (const auto& c : cases) {
        service.setOriginatorBundleIdentifier("com.example.Stale");
        HZWebAuthenticationSession::handleSSOExtensionIdentifier(c.token);
        EXPECT_EQ(service.originatorBundleIdentifier(), c.originator);
    }
    HZWebAuthenticationSession::resetSSOExtensionIdentifier();
    EXPECT_EQ(service.originatorBundleIdentifier(), std::nullopt);
    // Extension and registry are both process-wide, so both are taken away before another test
    // runs.
    service.unregisterExtension(registered);
    outside::desktop::ApplicationRegistry::setShared(nullptr);
}

}  // namespace web_authentication_session_tests
