// The managers' side of the exchange over the agent: the window check, the picker's answer,
// the empty export, and how the agent's refusals reach the app.
#include <gtest/gtest.h>

#include <optional>

#include "Keystile/Authorization/HZAuthorizationError.h"
#include "Keystile/CredentialExchange/HZAgentCredentialExchangeAgents.h"
#include "Keystile/CredentialExchange/HZAgentCredentialExchangeListenerProxy.h"
#include "Outside/Pinhallow/Presenter/JWXAuthorizationRemotePresenter.h"
#include "Outside/Pinhallow/RequestModel/JWXAuthorizationError.h"

using outside::Data;
using outside::Error;
using Proxy = _HZAgentCredentialExchangeListenerProxy;

namespace {

Error agentError(std::int64_t code, std::string reason) {
    Error error(std::string(JWXAuthorizationErrorDomain), code);
    error.set(outside::ErrorKey::localizedFailureReason, outside::Value(std::move(reason)));
    return error;
}

// The agent's side as the proxy would report it.
struct ScriptedProxy : Proxy {
    ScriptedProxy() : Proxy(Mode::exporter, outside::ipc::Connection::Ptr()) {}
    void requestExportForCredentialProvider(const std::optional<std::string>&, EndpointReply completion) override {
        ++requests;
        completion(endpoint, requestError);
    }
    void continueExportWithCredentials(const Data& bytes, ErrorReply completion) override {
        sent = bytes;
        completion(sendError);
    }
    void importCredentialsWithToken(const outside::UUID&, DataReply completion) override { completion(imported, sendError); }
    std::optional<std::string> endpoint = "hzcx.0";
    std::optional<Error> requestError;
    std::optional<Error> sendError;
    std::optional<Data> sent;
    std::optional<Data> imported;
    int requests = 0;
};

HZExportedCredentialData oneItem() {
    HZExportedCredentialData data;
    data.accounts.push_back({});
    data.accounts[0].items.push_back({});
    return data;
}

class ExchangeAgentsTest : public ::testing::Test {
protected:
    void TearDown() override { JWXAuthorizationRemotePresenter::setExportFlowHost(nullptr); }
    HZAgentCredentialExchangeExportAgent exporter(HZAgentCredentialExchangeCoding::Encoder encoder = [](const HZExportedCredentialData&) {
        return outside::Result<Data>(Data{'{', '}'});
    }) {
        return HZAgentCredentialExchangeExportAgent(std::move(encoder), [this] { return proxy; });
    }
    void pickerAnswers(std::optional<std::string> version, std::optional<Error> error = std::nullopt) {
        JWXAuthorizationRemotePresenter::setExportFlowHost([this, version, error](const JWXPresentationAnchorRef& window, const std::string& endpoint,
                                                                                  JWXAuthorizationRemotePresenter::ExportFlowCompletion done) {
            shownOn = window->windowIdentifier + " " + endpoint;
            done(version, error);
            return std::function<void()>([this] { ++cancelled; });
        });
    }
    outside::Result<HZExportedCredentialDataFormatVersion> request(HZAgentCredentialExchangeExportAgent& agent,
                                                                   std::optional<std::string> window = "x11:1c") {
        std::optional<outside::Result<HZExportedCredentialDataFormatVersion>> out;
        agent.requestExport(window, std::nullopt, [&](auto result) { out.emplace(std::move(result)); });
        EXPECT_TRUE(out);  // the scripted parties answer at once
        return out ? *out : outside::Result<HZExportedCredentialDataFormatVersion>(Error());
    }

    std::shared_ptr<ScriptedProxy> proxy = std::make_shared<ScriptedProxy>();
    std::string shownOn;
    int cancelled = 0;
};

}  // namespace

TEST_F(ExchangeAgentsTest, APickerOverTheWindowSettlesTheVersion) {
    pickerAnswers("1.0");
    auto agent = exporter();
    auto version = request(agent);
    ASSERT_TRUE(version) << version.error().debugDescription();
    EXPECT_EQ(version->rawValue(), "1.0");
    EXPECT_EQ(shownOn, "x11:1c hzcx.0");
}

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
        proxy = std::make_shared<ScriptedProxy>();
        proxy->requestError = c.agentRefusal;
        if (c.agentRefusal) proxy->endpoint.reset();
        pickerAnswers(c.pickerVersion);
        auto agent = exporter();
        auto result = request(agent, c.window);
        ASSERT_FALSE(result) << c.name;
        EXPECT_EQ(result.error().domain, c.domain) << c.name;
        EXPECT_EQ(result.error().code, c.code) << c.name;
        EXPECT_EQ(result.error().failureReason(), c.reason) << c.name;
        EXPECT_EQ(proxy->requests, c.requests) << c.name;
    }
}

TEST_F(ExchangeAgentsTest, WithoutAPickerOnTheSystemTheRequestFails) {
    auto agent = exporter();
    auto result = request(agent);
    ASSERT_FALSE(result);
    EXPECT_EQ(result.error().domain, JWXAuthorizationErrorDomain);
}

TEST_F(ExchangeAgentsTest, AnExportWithoutItemsSendsNothing) {
    auto agent = exporter();
    HZExportedCredentialData empty;
    empty.accounts.push_back({});
    std::optional<outside::Status> sent;
    agent.exportCredentials(empty, [&](auto status) { sent.emplace(status); });
    ASSERT_TRUE(sent && !*sent);
    EXPECT_EQ(sent->error().code, 1008);
    EXPECT_EQ(sent->error().failureReason(), std::optional<std::string>("No credentials selected for export."));
    EXPECT_FALSE(proxy->sent);
}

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
        proxy = std::make_shared<ScriptedProxy>();
        proxy->sendError = c.received;
        auto agent = exporter();
        ASSERT_TRUE(request(agent));
        std::optional<outside::Status> sent;
        agent.exportCredentials(oneItem(), [&](auto status) { sent.emplace(status); });
        ASSERT_TRUE(sent && !*sent) << c.received.debugDescription();
        EXPECT_EQ(sent->error().domain, HZAuthorizationErrorDomain);
        EXPECT_EQ(sent->error().code, c.code) << c.received.debugDescription();
        EXPECT_EQ(sent->error().failureReason(), c.reason) << c.received.debugDescription();

        HZAgentCredentialExchangeImportAgent importer([](const Data&) { return outside::Result<HZExportedCredentialData>(HZExportedCredentialData{}); },
                                                      [this] { return proxy; });
        std::optional<outside::Result<HZExportedCredentialData>> imported;
        importer.importCredentials(outside::UUID::random(), [&](auto result) { imported.emplace(std::move(result)); });
        ASSERT_TRUE(imported && !*imported);
        EXPECT_EQ(imported->error().code, c.code);
        EXPECT_EQ(imported->error().failureReason(), c.reason);
    }
}

TEST_F(ExchangeAgentsTest, EachRequestIsANewExporterAndNothingIsSentWithoutOne) {
    int made = 0;
    HZAgentCredentialExchangeExportAgent agent(nullptr, [&] {
        ++made;
        return proxy;
    });
    std::optional<outside::Status> sent;
    agent.exportCredentials(oneItem(), [&](auto status) { sent.emplace(status); });
    ASSERT_TRUE(sent && !*sent);
    EXPECT_EQ(sent->error().code, 1004);
    EXPECT_FALSE(proxy->sent);
    EXPECT_EQ(made, 0);
    pickerAnswers("1.0");
    for (int i = 0; i < 2; ++i) {
        std::optional<outside::Result<HZExportedCredentialDataFormatVersion>> out;
        agent.requestExport("x11:1c", std::nullopt, [&](auto result) { out.emplace(std::move(result)); });
        ASSERT_TRUE(out && *out);
    }
    EXPECT_EQ(made, 2);
}

TEST_F(ExchangeAgentsTest, CancellingEndsThePickerOfTheLatestRequestOnly) {
    auto agent = exporter();
    agent.cancel();  // before any request: nothing to end
    EXPECT_EQ(cancelled, 0);
    pickerAnswers("1.0");
    EXPECT_TRUE(request(agent));
    agent.cancel();
    EXPECT_EQ(cancelled, 1);
}

TEST(ExportOptions, TheOptionsAreOneVersionObjectAndIgnoreOtherMembers) {
    using Options = HZCredentialExportManager::ExportOptions;
    using Code = HZExchangeDecodingErrorCode;
    const Options v1{HZExportedCredentialDataFormatVersion::v1};
    auto written = v1.encodeJSON();
    ASSERT_TRUE(written);
    EXPECT_EQ(*written, R"({"formatVersion":{"major":1,"minor":0}})");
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
    EXPECT_EQ(std::hash<Options>{}(v1), std::hash<std::string_view>{}("1.0"));
}
