// The managers' side of the exchange over the agent (its service scripted, reached over the
// manager's own connection): the export manager's window check, its proxy and picker, the empty
// export, and how the agent's refusals reach the app.
#include <gtest/gtest.h>

#include <optional>
#include <thread>

#include "Keystile/Authorization/HZAuthorizationError.h"
#include "Keystile/CredentialExchange/HZCredentialExportManager.h"
#include "Keystile/CredentialExchange/Tests/Helpers/ScriptedExportService.h"
#include "Outside/Dispatch/TestScheduler.h"
#include "Outside/Testing/LocalServiceDirectory.h"
#include "Outside/Testing/TemporaryDirectory.h"
#include "Outside/Pinhallow/Presenter/JWXAuthorizationRemotePresenter.h"
#include "Outside/Pinhallow/RequestModel/JWXAuthorizationError.h"

using outside::Data;
using outside::Error;

namespace {

// Builds an error as the agent would send it. The reason goes under the key that failureReason()
// is expected to read back in the tests below.
Error agentError(std::int64_t code, std::string reason) {
    Error error(std::string(JWXAuthorizationErrorDomain), code);
    error.set(outside::ErrorKey::localizedFailureReason, outside::Value(std::move(reason)));
    return error;
}

// The smallest export that counts as having something to send: one account holding one default
// item. An account without items is refused before the agent is reached.
HZExportedCredentialData oneItem() {
    HZExportedCredentialData data;
    data.accounts.push_back({});
    data.accounts[0].items.push_back({});
    return data;
}

// Turns the managers' asynchronous calls into plain return values: request() and send() start a
// call, run the scheduler until its completion has stored a result, and hand that back. The
// service's counters run on through a whole test, so tests that loop over cases compare
// differences or make a new manager for each case.
class ExchangeAgentsTest : public ::testing::Test {
protected:
    // The host is static and its closure holds this fixture. Left in place, it would outlive the
    // fixture and also give a picker to tests that count on having none.
    void TearDown() override { JWXAuthorizationRemotePresenter::setExportFlowHost(nullptr); }
    // A manager over `window` (none: no window) that goes to the agent's service, scripted here,
    // through its own proxy.
    std::shared_ptr<HZCredentialExportManager> exporter(std::optional<std::string> window = "x11:1c") {
        return HZCredentialExportManager::make([window] { return window; });
    }
    void pickerAnswers(std::optional<std::string> version, std::optional<Error> error = std::nullopt) {
        // Each call replaces the host before it, so a test can change the picker's answer between
        // requests.
        JWXAuthorizationRemotePresenter::setExportFlowHost([this, version, error](const JWXPresentationAnchorRef& window, const std::string& endpoint,
                                                                                  JWXAuthorizationRemotePresenter::ExportFlowCompletion done) {
            shownOn = window->windowIdentifier + " " + endpoint;
            // The answer comes before the host has returned its cancel function, so the manager
            // meets a picker that finishes at once.
            done(version, error);
            return std::function<void()>([this] { ++cancelled; });
        });
    }
    // Gives up after 20 seconds of real time, so a completion that never comes fails the test
    // instead of hanging it.
    bool waitFor(const std::function<bool()>& done) { return scheduler.runUntilRealtime(done, std::chrono::seconds(20)); }
    outside::Result<HZExportedCredentialDataFormatVersion> request(HZCredentialExportManager& manager) {
        std::optional<outside::Result<HZExportedCredentialDataFormatVersion>> out;
        manager.requestExport(std::nullopt, [&](outside::Result<HZCredentialExportManager::ExportOptions> result) {
            if (result) out.emplace(result->formatVersion);
            else out.emplace(result.error());
        });
        // EXPECT rather than ASSERT, since a fatal assertion can't be used in a function that
        // returns a value. The default error below is returned in that case.
        EXPECT_TRUE(waitFor([&] { return out.has_value(); }));
        return out ? *out : outside::Result<HZExportedCredentialDataFormatVersion>(Error());
    }
    outside::Status send(HZCredentialExportManager& manager, HZExportedCredentialData data) {
        std::optional<outside::Status> sent;
        manager.exportCredentials(std::move(data), [&](outside::Status status) { sent.emplace(std::move(status)); });
        EXPECT_TRUE(waitFor([&] { return sent.has_value(); }));
        return sent ? *sent : outside::Status(Error());
    }

    outside::dispatch::TestScheduler scheduler;
    outside::testing::TemporaryDirectory directory;
    // Must stay below the directory: members are built in the order of declaration, and this one
    // takes the directory's path.
    outside::testing::LocalServiceDirectory services{directory.path()};
    // Answers each request with its endpoint "hzcx.scripted".
    std::shared_ptr<outside::testing::ScriptedExportService> service = outside::testing::ScriptedExportService::start();
    // The window and endpoint given to the latest picker, parted by a space.
    std::string shownOn;
    // Counts the cancel functions called for pickers of all managers in the test.
    int cancelled = 0;
};

}  // namespace

// The recorded text ties both ends together: the window comes from the manager's own look-up and
// the endpoint from the agent's answer.
TEST_F(ExchangeAgentsTest, APickerOverTheWindowSettlesTheVersion) {
    pickerAnswers("1.0");
    auto manager = exporter();
    auto version = request(*manager);
    ASSERT_TRUE(version) << version.error().debugDescription();
    EXPECT_EQ(version->rawValue(), "1.0");
    EXPECT_EQ(shownOn, "x11:1c hzcx.scripted");
}

// The last column tells how far a request gets. Without a window it stops before the agent (0).
// With an unknown version or a refusal the agent has been asked once (1). The agent's own error
// keeps its domain and code 19 here, unlike a refused hand-over, which is mapped.
TEST_F(ExchangeAgentsTest, ARequestThatCannotGoOnFailsAsTheManagersSay) {
    struct Case {
        const char* name;
        std::optional<std::string> window;
        std::optional<std::string> pickerVersion;
        std::optional<Error> agentRefusal;
        std::string domain;
        std::int64_t code;
        std::optional<std::string> reason;
        int requests;
    } cases[] = {
        {"no window", std::nullopt, "1.0", std::nullopt, std::string(HZAuthorizationErrorDomain), 1008,
         "Unable to get window for presenting export UI", 0},
        {"unknown version", "x11:1c", "2.0", std::nullopt, std::string(HZAuthorizationErrorDomain), 1004, "Received unexpected export options.", 1},
        {"agent refuses: passed unchanged", "x11:1c", "1.0", agentError(19, "No apps available for import."), std::string(JWXAuthorizationErrorDomain),
         19, "No apps available for import.", 1},
    };
    for (const auto& c : cases) {
        // The service outlives the cases and its count is not reset, so only the difference
        // belongs to this case.
        const int before = service->requests();
        // Set for each case, also to nothing, so that no refusal carries over from the case
        // before.
        service->refuseRequests(c.agentRefusal);
        pickerAnswers(c.pickerVersion);
        auto manager = exporter(c.window);
        auto result = request(*manager);
        ASSERT_FALSE(result) << c.name;
        EXPECT_EQ(result.error().domain, c.domain) << c.name;
        EXPECT_EQ(result.error().code, c.code) << c.name;
        EXPECT_EQ(result.error().failureReason(), c.reason) << c.name;
        EXPECT_EQ(service->requests() - before, c.requests) << c.name;
    }
}

// No picker host is set here, and the error that arrives is in the agent's domain rather than the
// public one.
TEST_F(ExchangeAgentsTest, WithoutAPickerOnTheSystemTheRequestFails) {
    auto manager = exporter();
    auto result = request(*manager);
    ASSERT_FALSE(result);
    EXPECT_EQ(result.error().domain, JWXAuthorizationErrorDomain);
}

TEST_F(ExchangeAgentsTest, AnExportWithoutItemsSendsNothing) {
    auto manager = exporter();
    HZExportedCredentialData empty;
    // One account but no items: it is the items that count, not the accounts.
    empty.accounts.push_back({});
    auto sent = send(*manager, empty);
    ASSERT_FALSE(sent);
    EXPECT_EQ(sent.error().code, 1008);
    EXPECT_EQ(sent.error().failureReason(), std::optional<std::string>("No credentials selected for export."));
    // Lets work still queued run first; otherwise a connection made late would escape the check
    // below.
    scheduler.runUntilIdle();
    EXPECT_EQ(service->connections(), 0) << "nothing was sent";
}

// Codes 18 and 19 become 1007 and 1008 and keep their reason. Code 1, and an error from the
// connection's own domain, both become 1004 without a reason.
TEST_F(ExchangeAgentsTest, TheAgentsRefusalsAreMappedIntoThePublicDomain) {
    struct Case {
        Error received;
        std::int64_t code;
        std::optional<std::string> reason;
    } cases[] = {
        {agentError(18, "The import request came from a client that did not match the one selected by the user for import."), 1007,
         "The import request came from a client that did not match the one selected by the user for import."},
        {agentError(19, "No export in progress."), 1008, "No export in progress."},
        {agentError(1, "Exported credential data not found."), 1004, std::nullopt},
        {Error::withDescription("com.zantic.outside.IPC", 1, "The peer closed the connection"), 1004, std::nullopt},
    };
    pickerAnswers("1.0");
    for (const auto& c : cases) {
        service->refuseHandOvers(c.received);
        auto manager = exporter();
        // The request has to succeed although the refusal is already set: it applies to hand-overs
        // only, so the error checked below can come from nowhere else.
        ASSERT_TRUE(request(*manager));
        auto sent = send(*manager, oneItem());
        ASSERT_FALSE(sent) << c.received.debugDescription();
        EXPECT_EQ(sent.error().domain, HZAuthorizationErrorDomain);
        EXPECT_EQ(sent.error().code, c.code) << c.received.debugDescription();
        EXPECT_EQ(sent.error().failureReason(), c.reason) << c.received.debugDescription();
    }
}

// Follows one manager through its connections. The refused hand-over opens the first and does not
// drop it, as both later requests still leave the count at 1. Only the failed request makes the
// next call open a second.
TEST_F(ExchangeAgentsTest, AManagerKeepsOneProxyAndAFailedRequestInvalidatesIt) {
    // Without a request the agent has no export for the connection: it says so (1008).
    service->refuseHandOvers(agentError(19, "No export in progress."));
    auto manager = exporter();
    auto early = send(*manager, oneItem());
    ASSERT_FALSE(early);
    EXPECT_EQ(early.error().code, 1008);
    EXPECT_EQ(service->handedOver().size(), 1u) << "the hand-over goes to the agent, which refuses it";
    // Lifts the refusal, so that the hand-over at the end can succeed.
    service->refuseHandOvers(std::nullopt);

    pickerAnswers("1.0");
    ASSERT_TRUE(request(*manager));
    ASSERT_TRUE(request(*manager));
    EXPECT_EQ(service->requests(), 2);
    EXPECT_EQ(service->connections(), 1) << "both requests over the manager's one connection";
    // A version the manager does not know makes the request fail on its side, after the agent has
    // answered.
    pickerAnswers("2.0");
    EXPECT_FALSE(request(*manager));
    ASSERT_TRUE(send(*manager, oneItem()));
    EXPECT_EQ(service->connections(), 2) << "a failed request drops the connection; the next call connects again";
}

// A request may come from any thread: only the window is looked up on the main queue.
TEST_F(ExchangeAgentsTest, ARequestFromAnotherThreadLooksTheWindowUpOnTheMainQueue) {
    pickerAnswers("1.0");
    std::vector<bool> lookedUpOnMain;
    auto manager = HZCredentialExportManager::make([&]() -> std::optional<std::string> {
        lookedUpOnMain.push_back(outside::dispatch::Queue::main()->isCurrent());
        return "x11:1c";
    });
    std::optional<outside::Result<HZCredentialExportManager::ExportOptions>> out;
    // The test thread is blocked in join() and runs the scheduler only afterwards, in waitFor().
    // So requestExport() has to return without waiting for the main queue, or the two would block
    // each other.
    std::thread([&] { manager->requestExport(std::nullopt, [&](auto result) { out.emplace(std::move(result)); }); }).join();
    ASSERT_TRUE(waitFor([&] { return out.has_value(); }));
    ASSERT_TRUE(*out) << out->error().debugDescription();
    EXPECT_EQ((*out)->formatVersion, HZExportedCredentialDataFormatVersion::v1);
    // One element: the window is looked up once, and on the main queue.
    EXPECT_EQ(lookedUpOnMain, std::vector<bool>{true});
    EXPECT_EQ(service->requests(), 1);
}

TEST_F(ExchangeAgentsTest, CancellingEndsThePickerOfTheLatestRequestOnly) {
    auto manager = exporter();
    manager->cancel();  // before any request: nothing to end
    EXPECT_EQ(cancelled, 0);
    pickerAnswers("1.0");
    EXPECT_TRUE(request(*manager));
    // The picker has already answered by now, yet cancelling still calls the function its host
    // returned.
    manager->cancel();
    EXPECT_EQ(cancelled, 1);
    // A new manager without a request of its own, so the count stays at 1.
    exporter()->cancel();
    EXPECT_EQ(cancelled, 1) << "another manager's cancel ends only its own picker";
}

TEST(ExportOptions, TheOptionsAreOneVersionObjectAndIgnoreOtherMembers) {
    using Options = HZCredentialExportManager::ExportOptions;
    using Code = HZExchangeDecodingErrorCode;
    const Options v1{HZExportedCredentialDataFormatVersion::v1};
    auto written = v1.encodeJSON();
    ASSERT_TRUE(written);
    // Compared as exact text, so the order of the members and the absence of spaces matter too.
    EXPECT_EQ(*written, R"({"formatVersion":{"major":1,"minor":0}})");
    // A case without a failure must decode to version 1.0. Unknown members are ignored at both
    // levels. A missing member, even just "minor", is keyNotFound, while a well-formed but unknown
    // version such as 2.0 counts as dataCorrupted, just like text that is not JSON.
    struct Case {
        const char* json;
        std::optional<Code> failure;
    } cases[] = {
        {R"({"formatVersion":{"major":1,"minor":0}})", std::nullopt},
        {R"({"formatVersion":{"major":1,"minor":0,"patch":2},"extra":true})", std::nullopt},
        {R"({})", Code::keyNotFound},
        {R"({"formatVersion":"1.0"})", Code::typeMismatch},
        {R"({"formatVersion":{"major":1}})", Code::keyNotFound},
        {R"({"formatVersion":{"major":2,"minor":0}})", Code::dataCorrupted},
        {"{not json", Code::dataCorrupted},
    };
    for (const auto& c : cases) {
        auto read = Options::decodeJSON(c.json);
        if (!c.failure) {
            ASSERT_TRUE(read) << c.json;
            EXPECT_EQ(*read, v1) << c.json;
            continue;
        }
        ASSERT_FALSE(read) << c.json;
        EXPECT_EQ(read.error().domain, HZExchangeDecodingErrorDomain) << c.json;
        EXPECT_EQ(read.error().code, static_cast<std::int64_t>(*c.failure)) << c.json;
    }
    // The options hash exactly as their version's text does, with nothing mixed in.
    EXPECT_EQ(std::hash<Options>{}(v1), std::hash<std::string_view>{}("1.0"));
}
