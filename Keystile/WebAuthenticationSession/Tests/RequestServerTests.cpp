// The request server against browsers in this process (each the other end of a socket pair):
// one request at a time per browser, every handler called once, cancels, duplicates, a
// browser that connects again, and the request's archive.
#include <gtest/gtest.h>

#include <chrono>
#include <mutex>

#include "Keystile/WebAuthenticationSession/HZWebAuthenticationSessionRequestServer.h"
#include "Keystile/WebAuthenticationSession/Tests/RequestResults.h"
#include "Outside/Dispatch/TestScheduler.h"
#include "Outside/IPC/ArchivedArguments.h"
#include "Outside/IPC/ExportedObject.h"
#include "Outside/Log/Log.h"

using namespace std::chrono_literals;
namespace handling = _HZWebAuthenticationSessionRequestHandling;
using Request = HZWebAuthenticationSessionRequest;

namespace request_server_tests {

// A browser's request client: records what the server sends and answers ensureConnection.
// What it records outlives it: the server's last message (its disconnect) may still be on its
// way when a test ends, and must not reach a browser that is gone.
struct Browser {
    // Held apart from the Browser and shared, so a message handler that runs late still has a list
    // to write to. The mutex guards the list between the handlers that add to it and the test that
    // reads it.
    struct Events {
        std::mutex mutex;
        std::vector<std::string> list;  // "begin <uuid>", "cancel <uuid>", "disconnect"
        void add(std::string event) {
            std::lock_guard lock(mutex);
            list.push_back(std::move(event));
        }
    };
    std::shared_ptr<Events> events = std::make_shared<Events>();
    // Both are null until open() makes the pair: `own` is the end this browser answers on,
    // `serverSide` is the end connect() gives to the server.
    outside::ipc::Connection::Ptr own, serverSide;
    Browser() = default;
    // Not copyable, because the destructor invalidates `own`: a copy going out of scope would
    // close the connection under the other one.
    Browser(const Browser&) = delete;
    Browser& operator=(const Browser&) = delete;
    ~Browser() {
        if (own) own->invalidate();
    }
    // Returns a copy taken under the lock, so a test can index it freely. Two calls may see lists
    // of different length, which is why the tests first wait for a size and then look at an entry.
    std::vector<std::string> snapshot() {
        std::lock_guard lock(events->mutex);
        return events->list;
    }
    // Returns void because ASSERT_TRUE leaves the function it stands in with a plain return.
    void open() {
        auto pair = outside::ipc::Connection::makePair();
        ASSERT_TRUE(pair.ok());
        own = pair->first;
        serverSide = pair->second;
        own->setExportedInterface(handling::interface());
        auto table = std::make_shared<outside::ipc::MethodTable>();
        // Builds a handler for a given word: record("begin") returns a function that adds "begin
        // <uuid>". The captures are the shared events and a pointer to a string literal, not
        // `this`, so the handler does not depend on the Browser still being there.
        auto record = [events = events](const char* what) {
            return [events, what](outside::ipc::Invocation& i) {
                auto request = outside::ipc::unarchiveArgument<Request>(i, 0);
                // A request that cannot be decoded is recorded as "begin ?" or "cancel ?", so it
                // shows up as a mismatch in the test instead of as a wait that runs out.
                events->add(std::string(what) + " " + (request.ok() ? (*request)->UUID().uuidString() : "?"));
            };
        };
        table->on(handling::beginAuthenticationSessionRequest, record("begin"))
            .on(handling::cancelAuthenticationSessionRequest, record("cancel"))
            .on(handling::ensureConnection, [](outside::ipc::Invocation& i) { i.reply({}); })
            .on(handling::disconnectFromAuthenticationSessionRequestServer,
                [events = events](outside::ipc::Invocation&) { events->add("disconnect"); });
        // The interface and the method table are in place before resume(), so the first message
        // that comes in finds its handler.
        own->setExportedObject(table);
        own->resume();
    }
};

// Keeps the server's notices in the order they come. The bare "begin" here means that the server
// starts handling requests; it is not the browser's "begin <uuid>", which stands for a single
// request.
struct Delegate : _HZWebAuthenticationSessionRequestServerDelegate {
    std::vector<std::string> events;
    void authenticationSessionRequestServerWillBeginHandlingRequests(_HZWebAuthenticationSessionRequestServer&) override { events.push_back("begin"); }
    void authenticationSessionRequestServerNeedsClientToReconnect(_HZWebAuthenticationSessionRequestServer&, const std::string& browser) override {
        events.push_back("reconnect " + browser);
    }
    void authenticationSessionRequestServerDidFinishAllRequests(_HZWebAuthenticationSessionRequestServer&) override { events.push_back("finished"); }
};

class RequestServerTest : public ::testing::Test {
protected:
    void SetUp() override {
        // Names the browser behind a connection. Each connection gets the same name, the one
        // request() puts into its requests, so queued requests match whichever Browser connects,
        // and a second Browser counts as the same browser connecting again.
        server_ = _HZWebAuthenticationSessionRequestServer::make([](const outside::ipc::Connection&) { return std::optional<std::string>("lumora-browser"); });
        server_->setDelegate(delegate_);
    }
    // Each call draws a new random identifier, so two requests are duplicates only where a test
    // enqueues the same one twice or copies its UUID.
    Request::Ref request(const char* scheme = "notes-app") {
        return Request::make({.uuid = outside::UUID::random(),
                              .url = *outside::URL::parse("https://login.example/start"),
                              .callback = HZWebAuthenticationSessionCallback::callbackWithCustomScheme(scheme),
                              .webBrowserApplicationIdentifier = "lumora-browser"});
    }
    // The handler records under `label`, the request's identifier unless given.
    void enqueue(const Request::Ref& r, std::string label = {}) {
        if (label.empty()) label = r->UUID().uuidString();
        // The handler holds its own reference to the results and does not capture the fixture,
        // since it may run while the test is being torn down. A result reads "<label> <callback
        // URL>" or "<label> code N".
        server_->enqueueRequest(r, [results = results_, label](auto url, auto error) { results->record(url, error, label + " "); });
    }
    std::vector<std::string> results() { return results_->snapshot(); }
    void connect(Browser& browser) {
        // The browser's end is opened and answering before the server gets the other end, so the
        // server's first call does not meet an unprepared peer.
        browser.open();
        server_->connectToClientWithConnection(browser.serverSide);
    }
    // Runs the scheduler until the condition holds, for at most 20 seconds of real time. The
    // result says whether it held, so callers assert it before they index into a list.
    bool waitFor(const std::function<bool()>& done) { return scheduler_.runUntilRealtime(done, 20s); }
    static std::string begin(const Request::Ref& r) { return "begin " + r->UUID().uuidString(); }

    // Declared first, so it is made before the server and destroyed after it. The delegate
    // likewise outlives the server, as members go in reverse order.
    outside::dispatch::TestScheduler scheduler_;
    std::shared_ptr<Delegate> delegate_ = std::make_shared<Delegate>();
    std::shared_ptr<_HZWebAuthenticationSessionRequestServer> server_;
    std::shared_ptr<test::RequestResults> results_ = std::make_shared<test::RequestResults>();
};

TEST_F(RequestServerTest, HandsTheBrowserOneRequestAtATimeAndDisconnectsAfterTheLast) {
    auto first = request(), second = request();
    enqueue(first);
    enqueue(second);
    Browser browser;
    scheduler_.runUntilIdle();
    EXPECT_EQ(server_->queuedRequestCount(), 2u);  // waits for its browser
    connect(browser);
    ASSERT_TRUE(waitFor([&] { return browser.snapshot().size() == 1; }));
    EXPECT_EQ(browser.snapshot()[0], begin(first));

    // Ending the first request is what frees the browser for the second: its list grows from one
    // entry to two.
    server_->didFulfillRequest(first, *outside::URL::parse("notes-app://done?code=1"), std::nullopt);
    ASSERT_TRUE(waitFor([&] { return browser.snapshot().size() == 2; }));
    EXPECT_EQ(browser.snapshot()[1], begin(second));
    server_->didFulfillRequest(second, std::nullopt, outside::Error(std::string(HZAuthenticationSessionControllerErrorDomain), 1));
    // The disconnect and the delegate's notice arrive by separate ways, so the test waits for both
    // before it checks either.
    ASSERT_TRUE(waitFor([&] { return browser.snapshot().size() == 3 && delegate_->events.size() == 2; }));
    EXPECT_EQ(browser.snapshot()[2], "disconnect");
    // Two requests give a single "begin" and a single "finished": the notices frame the whole run,
    // not each request.
    EXPECT_EQ(delegate_->events, (std::vector<std::string>{"begin", "finished"}));
    EXPECT_EQ(results(), (std::vector<std::string>{first->UUID().uuidString() + " notes-app://done?code=1", second->UUID().uuidString() + " code 1"}));
    EXPECT_TRUE(server_->connectedBrowsers().empty());

    // A result that comes again changes nothing.
    server_->didFulfillRequest(first, *outside::URL::parse("notes-app://again"), std::nullopt);
    // There is no condition to wait for when nothing should happen, so the scheduler runs dry and
    // the count is then checked to be still 2.
    scheduler_.runUntilIdle();
    EXPECT_EQ(results().size(), 2u);
}

TEST_F(RequestServerTest, GivesUpDuplicatesAndQueuedRequestsAndAsksTheBrowserForRunningOnes) {
    auto running = request(), queued = request();
    Browser browser;
    connect(browser);
    // Waits until the server counts the browser as connected, so that the request enqueued next
    // goes straight out and is the running one.
    ASSERT_TRUE(waitFor([&] { return server_->connectedBrowsers().size() == 1; }));
    enqueue(running);
    ASSERT_TRUE(waitFor([&] { return browser.snapshot().size() == 1; }));
    enqueue(queued);
    enqueue(queued);  // the same identifier again
    server_->cancelRequestWithUUID(queued->UUID());
    server_->cancelRequestWithUUID(running->UUID());
    server_->cancelRequestWithUUID(outside::UUID::random());  // unknown: ignored
    ASSERT_TRUE(waitFor([&] { return results().size() == 2 && browser.snapshot().size() == 2; }));
    // One line comes from the refused duplicate and one from cancelling the queued original; both
    // carry the same label, so they read alike. The running request is not in the list yet,
    // because its cancel was only passed on to the browser.
    EXPECT_EQ(results(), (std::vector<std::string>{queued->UUID().uuidString() + " code 1", queued->UUID().uuidString() + " code 1"}));
    EXPECT_EQ(browser.snapshot()[1], "cancel " + running->UUID().uuidString());
    // The running request ends when the browser answers.
    server_->didFulfillRequest(running, std::nullopt, outside::Error(std::string(HZAuthenticationSessionControllerErrorDomain), 1));
    ASSERT_TRUE(waitFor([&] { return results().size() == 3; }));
    EXPECT_EQ(results()[2], running->UUID().uuidString() + " code 1");
}

TEST_F(RequestServerTest, AFailedRequestIsLoggedWithoutTheDetailsOfItsError) {
    // The browser's error may carry the page it stopped at, with the sign-in's code in it: the
    // log names its domain and code only, and the app still gets the error as it came.
    std::mutex mutex;
    std::vector<std::string> lines;
    // The sink refers to locals of this test, so it must be taken out before the test returns on
    // any path.
    outside::log::setSinkForTesting([&](const outside::log::Record& record) {
        std::lock_guard lock(mutex);
        // Other messages may pass through the sink as well; only the failure line is kept, so that
        // the count of 1 below means something.
        if (record.message.starts_with("Failed to fulfill authentication session request: ")) lines.push_back(record.message);
    });
    auto failing = request();
    Browser browser;
    connect(browser);
    enqueue(failing);
    ASSERT_TRUE(waitFor([&] { return browser.snapshot().size() == 1; }));
    server_->didFulfillRequest(failing, std::nullopt,
                               outside::Error(std::string(HZAuthenticationSessionControllerErrorDomain), 7,
                                              {{"pageURL", outside::Value("https://login.example/cb?code=sign-in-secret")}}));
    // Kept in a variable and asserted after the sink is removed: an ASSERT here would return at
    // once on failure and leave a sink pointing at dead locals.
    const bool answered = waitFor([&] { return results().size() == 1; });
    outside::log::setSinkForTesting(nullptr);
    ASSERT_TRUE(answered);
    EXPECT_EQ(results()[0], failing->UUID().uuidString() + " code 7");
    ASSERT_EQ(lines.size(), 1u);
    // Compares the whole line, which ends in the error's domain and " 7", so any extra detail such
    // as the page URL would fail the test.
    EXPECT_EQ(lines[0], "Failed to fulfill authentication session request: " + failing->description() + ", error: " +
                            std::string(HZAuthenticationSessionControllerErrorDomain) + " 7");
}

TEST_F(RequestServerTest, ASecondBeginWithARunningRequestsIdentifierGetsNothingOfItAndStallsNothing) {
    auto running = request(), next = request();
    Browser browser;
    connect(browser);
    ASSERT_TRUE(waitFor([&] { return server_->connectedBrowsers().size() == 1; }));
    // Both requests carry the same identifier, so the default label could not tell whose handler
    // was called; "owner" and "other" can.
    enqueue(running, "owner");
    ASSERT_TRUE(waitFor([&] { return browser.snapshot().size() == 1; }));
    // A separate request object that shares just the identifier and URL and has no callback, as if
    // another caller had reused the identifier.
    enqueue(Request::make({.uuid = running->UUID(), .url = running->URL(), .webBrowserApplicationIdentifier = "lumora-browser"}), "other");
    ASSERT_TRUE(waitFor([&] { return results().size() == 1; }));
    EXPECT_EQ(results()[0], "other code 1");
    enqueue(next);
    server_->didFulfillRequest(running, *outside::URL::parse("notes-app://done?code=1"), std::nullopt);
    // The owner hears its result, and the browser gets the request waiting behind it.
    ASSERT_TRUE(waitFor([&] { return results().size() == 2 && browser.snapshot().size() == 2; }));
    EXPECT_EQ(results()[1], "owner notes-app://done?code=1");
    // The second entry is the next request's begin, so the duplicate was never sent to the
    // browser.
    EXPECT_EQ(browser.snapshot()[1], begin(next));
}

TEST_F(RequestServerTest, ARequestThatCannotBeSentEndsAndTheNextOneGoes) {
    // A header value that is not UTF-8 has no archive.
    auto unsendable = Request::make({.uuid = outside::UUID::random(),
                                     .url = *outside::URL::parse("https://login.example/start"),
                                     .additionalHeaderFields = {{"X-Note", "\xff\xfe"}},
                                     .webBrowserApplicationIdentifier = "lumora-browser"});
    auto next = request();
    // Enqueued first, so it stands at the head of the queue and has to end before the next request
    // can go.
    enqueue(unsendable, "unsendable");
    enqueue(next);
    Browser browser;
    connect(browser);
    ASSERT_TRUE(waitFor([&] { return results().size() == 1 && browser.snapshot().size() == 1; }));
    EXPECT_EQ(results()[0], "unsendable code 1");
    EXPECT_EQ(browser.snapshot()[0], begin(next));
    // Only the next request counts as running; had the unsendable one stayed on the books, this
    // would be 2.
    EXPECT_EQ(server_->inProgressRequestCount(), 1u);
}

TEST_F(RequestServerTest, ABrowserThatConnectsAgainReplacesItsOldConnection) {
    auto lost = request(), waiting = request();
    Browser old;
    connect(old);
    ASSERT_TRUE(waitFor([&] { return server_->connectedBrowsers().size() == 1; }));
    enqueue(lost);
    enqueue(waiting);
    ASSERT_TRUE(waitFor([&] { return old.snapshot().size() == 1; }));
    Browser fresh;
    // Same browser name, new connection, while the old one is still open with a request running on
    // it.
    connect(fresh);
    // The old connection's request is given up; the new connection gets the waiting one.
    ASSERT_TRUE(waitFor([&] { return results().size() == 1 && fresh.snapshot().size() == 1; }));
    // The one result belongs to the request already sent over the old connection. The waiting
    // request had not been sent, so it moves to the new connection instead of failing.
    EXPECT_EQ(results()[0], lost->UUID().uuidString() + " code 1");
    EXPECT_EQ(fresh.snapshot()[0], begin(waiting));
    // Searches for the notice instead of comparing the whole list, so its place among the other
    // notices does not matter.
    EXPECT_NE(std::find(delegate_->events.begin(), delegate_->events.end(), "reconnect lumora-browser"), delegate_->events.end());
    EXPECT_EQ(server_->inProgressRequestCount(), 1u);
    // A late result for the given-up request is ignored, and the new connection stays.
    server_->didFulfillRequest(lost, *outside::URL::parse("notes-app://late"), std::nullopt);
    scheduler_.runUntilIdle();
    EXPECT_EQ(results().size(), 1u);
    EXPECT_EQ(server_->connectedBrowsers().size(), 1u);
}

TEST(WebAuthenticationSessionRequest, ComesBackFromItsArchiveAndAnArchiveWithOnlyAScheme) {
    auto made = Request::make({.uuid = outside::UUID::random(),
                               .url = *outside::URL::parse("https://login.example/start"),
                               .callback = HZWebAuthenticationSessionCallback::callbackWithHTTPSHost("login.example", "/cb"),
                               .shouldUseEphemeralSession = true,
                               .requestingAppSupportedSchemes = {"notes-app"},
                               .additionalHeaderFields = {{"X-Request-Id", "7"}},
                               .customAnchorCertificatesData = {outside::Data{1, 2, 3}},
                               .webBrowserApplicationIdentifier = "lumora-browser"});
    // Set after make(), unlike the other fields, and checked below to travel in the archive too.
    made->setCallerAuditTokenData(outside::Data(32, 9));
    auto archive = outside::KeyedArchiver::archivedData(*made);
    ASSERT_TRUE(archive.ok());
    auto back = outside::KeyedUnarchiver::unarchivedObjectOfClasses<Request>(*archive, {Request::kClassName});
    ASSERT_TRUE(back.ok()) << back.error().debugDescription();
    EXPECT_TRUE((*back)->isEqual(*made));
    // Compared from the first semicolon on, so that what stands before it may differ between the
    // two objects.
    EXPECT_EQ((*back)->description().substr((*back)->description().find(';')), made->description().substr(made->description().find(';')));
    EXPECT_TRUE((*back)->shouldUseEphemeralSession());
    EXPECT_EQ((*back)->requestingAppSupportedSchemes(), made->requestingAppSupportedSchemes());
    EXPECT_EQ((*back)->additionalHeaderFields(), made->additionalHeaderFields());
    EXPECT_EQ((*back)->customAnchorCertificatesData(), made->customAnchorCertificatesData());
    EXPECT_EQ((*back)->callerAuditTokenData(), made->callerAuditTokenData());
    EXPECT_EQ((*back)->webBrowserApplicationIdentifier(), "lumora-browser");

    // An archive with the scheme alone still gives a custom-scheme callback; one without its
    // identifier gives no request.
    struct SchemeOnly : outside::SecureCoding {
        bool withUUID = true;
        std::string_view archiveClassName() const override { return Request::kClassName; }
        void encodeWithCoder(outside::KeyedArchiver& coder) const override {
            if (withUUID) coder.encodeString("uuid", outside::UUID::random().uuidString());
            coder.encodeString("url", "https://login.example/start");
            coder.encodeString("callbackURLScheme", "notes-app");
        }
    } schemeOnly;
    auto decoded = outside::KeyedUnarchiver::unarchivedObjectOfClasses<Request>(*outside::KeyedArchiver::archivedData(schemeOnly), {Request::kClassName});
    ASSERT_TRUE(decoded.ok());
    EXPECT_EQ((*decoded)->callback()->description(), "Callback { scheme: notes-app }");
    // The URL and the scheme are still written, so the missing identifier alone accounts for the
    // failure.
    schemeOnly.withUUID = false;
    EXPECT_FALSE(outside::KeyedUnarchiver::unarchivedObjectOfClasses<Request>(*outside::KeyedArchiver::archivedData(schemeOnly), {Request::kClassName}).ok());
}

}  // namespace request_server_tests
