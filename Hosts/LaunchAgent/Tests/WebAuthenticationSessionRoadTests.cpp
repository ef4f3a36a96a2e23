// An app signs in through the real launch agent and the real browser (which the agent starts
// for the session) on a loopback sign-in page: it receives the URL that ended the sign-in,
// only for the scheme its manifest registers, and only the first one.
//
// This program is the app; its manifest registers the scheme "notes-app".
#include <gtest/gtest.h>

#include <fcntl.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <filesystem>
#include <map>
#include <mutex>

#include "Keystile/Authorization/HZWebAuthenticationSession.h"
#include "Keystile/WebAuthenticationSession/HZWebAuthenticationSessionProtocols.h"
#include "Keystile/WebAuthenticationSession/HZWebAuthenticationSessionRequest.h"
#include "Outside/IPC/ArchivedArguments.h"
#include "Outside/Dispatch/TestScheduler.h"
#include "Outside/Pinhallow/Presenter/JWXPresentationAnchor.h"
#include "Outside/Testing/LoopbackHTTPServer.h"
#include "Outside/Testing/ServiceProcesses.h"
#include "Outside/Testing/TemporaryDirectory.h"
#include "Outside/WebEngine/ChromiumEngine.h"

using namespace std::chrono_literals;
namespace fs = std::filesystem;

namespace web_authentication_session_road_tests {

// Answers the session's question of which window the sign-in belongs to. The anchor is plain data
// filled in here, and the same object is handed back on each call.
struct Window : HZWebAuthenticationPresentationContextProviding {
    JWXPresentationAnchorRef window = std::make_shared<JWXPresentationAnchor>(JWXPresentationAnchor{"0x2a00007", "Notes"});
    JWXPresentationAnchorRef presentationAnchorForWebAuthenticationSession(HZWebAuthenticationSession&) override { return window; }
};

// A sign-in page that, once loaded, goes to `first` and then, a moment later, to `second`.
std::string signInPage(const std::string& first, const std::string& second) {
    // Both URLs are pasted into single-quoted script strings, so neither may contain a quote or a
    // backslash. The second jump is timed from inside the load handler, 300 ms after the first, so
    // a page made with code=42 and code=43 offers two callbacks in a known order.
    return "<!doctype html><title>Sign in</title><p>Signing in to Notes</p><script>"
           "addEventListener('load', () => { location.href = '" + first + "';"
           " setTimeout(() => { location.href = '" + second + "'; }, 300); });</script>";
}

class WebAuthenticationSessionRoadTest : public ::testing::Test {
protected:
    void SetUp() override {
        // GTEST_SKIP returns from SetUp here, yet TearDown still runs, so it has to cope with no
        // agent (agent_ is -1) and an empty previous_.
        if (!outside::webengine::chromiumExecutable()) GTEST_SKIP() << "no Chromium installed";
        // Errors land in ec_ and are not checked; a folder that could not be made shows up later,
        // as an agent that does not start.
        for (auto dir : {"home", "config", "data", "cache", "state", "runtime", "ipc"}) fs::create_directories(home_ / dir, ec_);
        // The XDG runtime directory has to be accessible to its owner alone, so the permissions
        // are replaced with 0700 before the agent sees the folder.
        fs::permissions(home_ / "runtime", fs::perms::owner_all, ec_);
        fs::permissions(home_ / "ipc", fs::perms::owner_all, ec_);
        // The app's own connections find the agent in the same folder as its children.
        const std::map<std::string, fs::path> environment = {{"HOME", home_ / "home"},       {"XDG_CONFIG_HOME", home_ / "config"},
                                                            {"XDG_DATA_HOME", home_ / "data"}, {"XDG_CACHE_HOME", home_ / "cache"},
                                                            {"XDG_STATE_HOME", home_ / "state"}, {"XDG_RUNTIME_DIR", home_ / "runtime"},
                                                            {"LUMORA_IPC_DIR", home_ / "ipc"}};
        // The variables are set in this process before the fork, so the agent inherits them
        // through execl. An unset variable is remembered as nullopt, which lets TearDown tell it
        // from one that was set to an empty string.
        for (const auto& [key, value] : environment) {
            previous_[key] = std::getenv(key.c_str()) ? std::optional<std::string>(std::getenv(key.c_str())) : std::nullopt;
            ::setenv(key.c_str(), value.c_str(), 1);
        }
        // The agent is looked for beside this test program, so both have to be built into the same
        // folder.
        const auto bin = fs::read_symlink("/proc/self/exe").parent_path();
        agent_ = ::fork();
        // execl returns only when it fails. _exit then ends the child at once, so it neither runs
        // the tests a second time nor the parent's exit handlers; the parent notices because the
        // socket never appears.
        if (agent_ == 0) {
            const std::string program = (bin / "LumoraLaunchAgent").string();
            ::execl(program.c_str(), program.c_str(), static_cast<char*>(nullptr));
            ::_exit(127);
        }
        ASSERT_GT(agent_, 0);
        // The socket carries the agent's service name. Its appearance is taken as the sign that
        // the agent is up, and the tests connect only after that.
        const auto socket = home_ / "ipc" / "com.zantic.LumoraLaunchAgent";
        ASSERT_TRUE(scheduler_.runUntilRealtime([&] { return fs::exists(socket); }, 20s)) << "the launch agent did not start";
    }
    void TearDown() override {
        // The agent and the browser it started (which listens for its events there).
        outside::testing::stopListenersIn(home_ / "ipc");
        // The browser is the agent's child and would outlive it, hence the stop of all listeners
        // before this. The guard matters because -1, the value when nothing was forked, does not
        // name a single process.
        if (agent_ > 0) outside::testing::killAndWaitForProcess(agent_);
        for (const auto& [key, value] : previous_) {
            if (value) ::setenv(key.c_str(), value->c_str(), 1);
            else ::unsetenv(key.c_str());
        }
    }

    // One call of a session's completion handler; the number of entries in a vector of these tells
    // how often the app was answered.
    struct Result {
        std::optional<outside::URL> url;
        std::optional<outside::Error> error;
    };
    // The handler keeps a reference to `results`, so the vector must outlive the session. The
    // tests declare it before the session, which destroys it afterwards.
    std::shared_ptr<HZWebAuthenticationSession> signIn(const std::string& startURL, const std::string& scheme, std::vector<Result>& results,
                                                       std::map<std::string, std::string> headers = {}) {
        auto made = HZWebAuthenticationSession::makeWithCallbackURLScheme(*outside::URL::parse(startURL), scheme, [this, &results](auto url, auto error) {
            // The handler may run on another thread than the test; this lock pairs with the one in
            // waitFor.
            std::lock_guard lock(mutex_);
            results.push_back({std::move(url), std::move(error)});
        });
        // EXPECT is used because ASSERT only works in functions that return void.
        EXPECT_TRUE(made);
        made->setPresentationContextProvider(window_);
        made->setAdditionalHeaderFields(std::move(headers));
        EXPECT_TRUE(made->start());
        return made;
    }
    // `done` runs with mutex_ held, so it can read the result vectors but must not lock mutex_
    // itself: std::mutex is not recursive. The long limit leaves room for the agent to start a
    // browser.
    bool waitFor(const std::function<bool()>& done) {
        return scheduler_.runUntilRealtime([&] {
            std::lock_guard lock(mutex_);
            return done();
        }, 120s);
    }

    outside::dispatch::TestScheduler scheduler_;
    outside::testing::TemporaryDirectory directory_;
    // Initialised from directory_, so it must stay declared after it.
    fs::path home_ = directory_.path();
    std::error_code ec_;
    std::map<std::string, std::optional<std::string>> previous_;
    pid_t agent_ = -1;
    outside::testing::LoopbackHTTPServer site_;
    std::shared_ptr<Window> window_ = std::make_shared<Window>();
    std::mutex mutex_;
};

TEST_F(WebAuthenticationSessionRoadTest, TheAppGetsTheFirstCallbackOfItsSchemeAndNoneOfAnother) {
    // If the session took the later callback, the test would see 43 instead of 42.
    site_.setResponse("/signin", {200, {{"Content-Type", "text/html"}}, signInPage("notes-app://done?code=42", "notes-app://done?code=43")});
    site_.setResponse("/other", {200, {{"Content-Type", "text/html"}}, signInPage("photos-app://done?code=7", "photos-app://done?code=8")});

    std::vector<Result> notes, photos;
    auto session = signIn(site_.url("/signin"), "notes-app", notes, {{"X-Notes-Client", "road-test"}});
    ASSERT_TRUE(waitFor([&] { return !notes.empty(); })) << "no callback within the deadline";
    ASSERT_TRUE(notes[0].url) << (notes[0].error ? notes[0].error->debugDescription() : "");
    EXPECT_EQ(notes[0].url->absoluteString(), "notes-app://done?code=42");
    ASSERT_GE(site_.requests().size(), 1u);
    EXPECT_EQ(site_.requests()[0].header("X-Notes-Client"), "road-test");  // the app's header fields came along

    // A scheme the app's manifest does not register ends the sign-in with an error.
    auto other = signIn(site_.url("/other"), "photos-app", photos);
    ASSERT_TRUE(waitFor([&] { return !photos.empty(); }));
    EXPECT_FALSE(photos[0].url);
    ASSERT_TRUE(photos[0].error);
    // Code 2 sets this refusal apart from a cancel, which the other tests see as code 1 in the
    // same domain.
    EXPECT_EQ(photos[0].error->domain, HZWebAuthenticationSessionErrorDomain);
    EXPECT_EQ(photos[0].error->code, 2);

    // The first session heard of its sign-in once.
    std::lock_guard lock(mutex_);
    // Checked last, so that the whole second sign-in has given the code=43 jump time to arrive;
    // had it been passed on, the size would be 2.
    EXPECT_EQ(notes.size(), 1u);
}

TEST_F(WebAuthenticationSessionRoadTest, OnlyTheBrowserAnswersASignInAndTheAppsCancelEndsIt) {
    site_.setResponse("/slow", {200, {{"Content-Type", "text/html"}}, "<!doctype html><title>Sign in</title><p>Waiting for you</p>"});
    std::vector<Result> notes;
    auto session = signIn(site_.url("/slow"), "notes-app", notes);
    // Once the page is requested, the browser holds the request, so the answer below concerns a
    // session that is really open.
    ASSERT_TRUE(site_.waitForRequests(1, 120s)) << "the browser did not open the page";

    // Another program of the user answers the sign-in it learned of: the agent ignores it.
    auto forged = HZWebAuthenticationSessionRequest::make({.uuid = *session->sessionUUID(), .url = session->url()});
    auto agent = outside::ipc::Connection::makeForService("com.zantic.LumoraLaunchAgent");
    agent->setRemoteObjectInterface(HZWebAuthenticationSessionRequestServing::interface());
    agent->resume();
    agent->remoteObjectProxy().call(HZWebAuthenticationSessionRequestServing::didFulfillAuthenticationSessionRequest,
                                    {*outside::ipc::archiveArgument(*forged), outside::Value("notes-app://forged"), outside::Value()});
    // The app's cancel reaches the browser, whose answer ends the session.
    session->cancel();
    ASSERT_TRUE(waitFor([&] { return !notes.empty(); }));
    // The message is evaluated only when the expectation fails, that is when a URL is present, so
    // the dereference is valid.
    EXPECT_FALSE(notes[0].url) << notes[0].url->absoluteString();
    ASSERT_TRUE(notes[0].error);
    EXPECT_TRUE(notes[0].error->is(HZWebAuthenticationSessionErrorDomain, 1)) << notes[0].error->debugDescription();
    agent->invalidate();
}

TEST_F(WebAuthenticationSessionRoadTest, AnotherAppThatBeginsUnderTheSameIdentifierGetsNothingOfTheSignIn) {
    // The page waits until the test lets it go on, then ends the sign-in.
    site_.setResponse("/waiting", {200, {{"Content-Type", "text/html"}},
                                   "<!doctype html><title>Sign in</title><p>Waiting</p><script>"
                                   "const poll = () => fetch('/go').then(r => r.text()).then(t => {"
                                   " if (t === 'go') location.href = 'notes-app://done?code=77'; else setTimeout(poll, 100); },"
                                   " () => setTimeout(poll, 100)); poll();</script>"});
    const auto program = fs::read_symlink("/proc/self/exe").parent_path() / "LaunchAgentRoadOtherApp";
    // Either way the sign-in still belongs to the first app: its cancel counts, its callback reaches it.
    for (const bool cancels : {true, false}) {
        SCOPED_TRACE(cancels ? "the first app cancels" : "the page ends the sign-in");
        // site_ keeps its requests across both rounds, including the polls of /go. Only those from
        // this index on count, or the first round's /waiting would satisfy the second at once.
        const auto opened = site_.requests().size();
        std::vector<Result> notes;
        auto session = signIn(site_.url("/waiting"), "notes-app", notes);
        ASSERT_TRUE(scheduler_.runUntilRealtime([&] {
            auto requests = site_.requests();
            return std::any_of(requests.begin() + opened, requests.end(), [](const auto& r) { return r.target == "/waiting"; });
        }, 120s)) << "the browser did not open the page";

        // The other app (which registers the same scheme) is refused at once.
        const auto identifier = session->sessionUUID()->uuidString(), start = session->url().absoluteString();
        const pid_t other = ::fork();
        if (other == 0) {
            ::execl(program.c_str(), program.c_str(), identifier.c_str(), start.c_str(), static_cast<char*>(nullptr));
            ::_exit(127);
        }
        ASSERT_GT(other, 0);
        int status = 0;
        // With WNOHANG, waitpid gives 0 while the child runs and its id once it has ended. The 60
        // s exceed the 30 s the other app itself waits for a reply, so its status 30 can still be
        // seen.
        ASSERT_TRUE(scheduler_.runUntilRealtime([&] { return ::waitpid(other, &status, WNOHANG) == other; }, 60s)) << "the other app did not end";
        // WEXITSTATUS means something only after a normal exit. A failed execl also passes here,
        // but its 127 fails the next check.
        ASSERT_TRUE(WIFEXITED(status));
        EXPECT_EQ(WEXITSTATUS(status), 0) << "0 refused, 10 given a callback URL, 20 another answer, 30 none";

        // The cancel round has to come first: /go keeps its answer once set, and a page opened
        // after that would end its sign-in by itself before any cancel.
        if (cancels) session->cancel();
        else site_.setResponse("/go", {200, {{"Content-Type", "text/plain"}}, "go"});
        ASSERT_TRUE(waitFor([&] { return !notes.empty(); })) << "the first app heard nothing within the deadline";
        if (cancels) {
            EXPECT_FALSE(notes[0].url);
            ASSERT_TRUE(notes[0].error);
            EXPECT_TRUE(notes[0].error->is(HZWebAuthenticationSessionErrorDomain, 1)) << notes[0].error->debugDescription();
        } else {
            ASSERT_TRUE(notes[0].url) << (notes[0].error ? notes[0].error->debugDescription() : "");
            EXPECT_EQ(notes[0].url->absoluteString(), "notes-app://done?code=77");
        }
    }
}

}  // namespace web_authentication_session_road_tests
