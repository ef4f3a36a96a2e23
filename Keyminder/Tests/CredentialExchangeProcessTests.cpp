// A credential exchange across real processes: an exporting app asks the agent (started on
// demand) for an export, the export sheet (the picker's stand-in) picks the importing app,
// the version is negotiated from the apps' registered provider extensions, the document
// reaches the sheet and, with the sheet's import token, the importing app.
#include "Keyminder/Tests/AgentProcessFixture.h"
#include "Outside/Testing/NotificationServiceStandIn.h"

#include <algorithm>
#include <chrono>
#include <fstream>
#include <thread>

namespace {

using keyminder_test::AgentProcessFixture;
using outside::Value;

// An app with one credential provider extension that takes part in the exchange.
std::string providerApp(const std::string& bundle, const std::string& executable) {
    const std::string entitled = "{\"com.zantic.developer.authentication-services.autofill-credential-provider\": true}";
    return "{\"bundleIdentifier\": \"" + bundle + "\", \"teamIdentifier\": \"TEAM1\", \"localizedName\": \"" + bundle +
           "\", \"executable\": \"" + executable + "\", \"entitlements\": " + entitled + ", \"extensions\": [{\"bundleIdentifier\": \"" +
           bundle + ".AutoFill\", \"localizedName\": \"AutoFill\", \"extensionPoint\": "
           "\"com.zantic.authentication-services-credential-provider-ui\", \"entitlements\": " + entitled +
           ", \"attributes\": {\"HZCredentialProviderExtensionCapabilities\": {\"SupportsCredentialExchange\": true, "
           "\"SupportedCredentialExchangeVersions\": [\"1.0\"]}}}]}\n";
}

class CredentialExchangeProcessTest : public AgentProcessFixture {
protected:
    void SetUp() override {
        AgentProcessFixture::SetUp();
        if (IsSkipped()) return;
        std::ofstream(dir.path() / "services" / "com.zantic.Pinhallow.Keyminder.CredentialExchange.json")
            << "{\"program\": \"" << (dir.path() / "agent" / "Keyminder").string() << "\"}\n";
        std::filesystem::create_directories(dir.path() / "apps");
        std::ofstream(dir.path() / "apps" / "exporter.json") << providerApp("com.example.exporter", KEYMINDER_TEST_EXCHANGE_EXPORTER);
        std::ofstream(dir.path() / "apps" / "importer.json") << providerApp("com.example.importer", KEYMINDER_TEST_EXCHANGE_IMPORTER);
        ::setenv("LUMORA_APPLICATION_REGISTRY", (dir.path() / "apps").c_str(), 1);
    }
    void TearDown() override {
        AgentProcessFixture::TearDown();
        ::unsetenv("LUMORA_APPLICATION_REGISTRY");
    }
    Value::Dictionary result() {
        std::ifstream in(dir.path() / "result.json");
        std::string text((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
        auto value = outside::json::decode(text);
        return value && value->asDictionary() ? *value->asDictionary() : Value::Dictionary{};
    }
};

// The same road with the desktop's notification service on a private session bus (CTest runs
// it under dbus-run-session), where the agent's alerts show.
class CredentialExchangeAlertProcessTest : public CredentialExchangeProcessTest {
protected:
    void SetUp() override {
        if (!std::getenv("LUMORA_TEST_PRIVATE_SESSION_BUS")) GTEST_SKIP() << "needs a private session bus (run through CTest)";
        CredentialExchangeProcessTest::SetUp();
    }
};

}  // namespace

TEST_F(CredentialExchangeAlertProcessTest, WithNowhereToSendThePasswordManagerIsToldAfterACautionWithItsOneButton) {
    // The person clicks the alert's one button at once.
    outside::testing::NotificationServiceStandIn desktop(std::optional<std::optional<std::string>>(std::optional<std::string>("default")));
    ASSERT_TRUE(desktop.ready());
    // Only the password manager is registered: no other app's extension can take its data.
    std::filesystem::remove(dir.path() / "apps" / "exporter.json");
    std::filesystem::remove(dir.path() / "apps" / "importer.json");
    const std::filesystem::path manager = KEYMINDER_TEST_EXCHANGE_MANAGER;
    std::ofstream(dir.path() / "apps" / "manager.json") << "{\"bundleIdentifier\": \"com.zantic.Tallykeep\", \"localizedName\": \"Tallykeep\", "
                                                           "\"executable\": \"" << manager.string() << "\"}\n";
    const std::string document =
        R"({"version":{"major":1,"minor":0},"exporterRpId":"zantic.com","exporterDisplayName":"Tallykeep","timestamp":0,)"
        R"("accounts":[{"id":"AAE","username":"","email":"","collections":[],"items":[{"id":"AQ","title":"mail.example",)"
        R"("credentials":[{"type":"note","content":{"fieldType":"string","value":"n"}}]}]}]})";
    std::ofstream(dir.path() / "document.json", std::ofstream::binary) << document;

    auto exported = run("timeout 120 " + manager.string(), (dir.path() / "document.json").string() + " TEAM1.com.example.importer com.example.importer");
    EXPECT_NE(text(exported, "error").find("No apps available for import."), std::string::npos) << outside::json::encode(Value(exported)).valueOr("");
    const auto shown = desktop.shown();
    ASSERT_EQ(shown.size(), 1u);
    EXPECT_EQ(shown[0].summary, "Install another app to receive your data");
    EXPECT_EQ(shown[0].body, "Check that you have at least one compatible app installed.");
    EXPECT_EQ(shown[0].actions, (std::vector<std::string>{"default", "OK"}));
    EXPECT_EQ(shown[0].urgency, std::optional<std::uint8_t>(2)) << "a caution";
    EXPECT_EQ(shown[0].expireTimeout, 0) << "it stays up until it is answered";
}

TEST_F(CredentialExchangeProcessTest, TheDocumentGoesFromTheExportingAppThroughTheSheetToThePickedApp) {
    // Written by hand in the published format.
    const std::string document =
        R"({"version":{"major":1,"minor":0},"exporterRpId":"exporter.example","exporterDisplayName":"Exporter","timestamp":0,)"
        R"("accounts":[{"id":"AAE","username":"ann","email":"ann@mail.example","collections":[],"items":[{"id":"AQ",)"
        R"("title":"shop.example","credentials":[{"type":"basic-auth","username":{"fieldType":"string","value":"ann"},)"
        R"("password":{"fieldType":"concealed-string","value":"correct-horse-example"}}]}]}]})";
    std::ofstream(dir.path() / "document.json", std::ofstream::binary) << document;

    auto exported = run("timeout 60 " + std::string(KEYMINDER_TEST_EXCHANGE_EXPORTER),
                        "export " + std::string(KEYMINDER_TEST_EXCHANGE_SHEET) + " " + (dir.path() / "document.json").string() +
                            " TEAM1.com.example.importer " + KEYMINDER_TEST_EXCHANGE_IMPORTER + " " + (dir.path() / "result.json").string());
    EXPECT_EQ(text(exported, "version"), "1.0") << text(exported, "error");
    EXPECT_EQ(exported["exported"], Value(true)) << text(exported, "error");

    auto sheet = result();
    EXPECT_GT(sheet["sheetBytes"].asInt64().value_or(0), 0);
    const auto* importer = sheet["importer"].asDictionary();
    ASSERT_TRUE(importer) << outside::json::encode(Value(sheet)).valueOr("");
    EXPECT_EQ(text(*importer, "exporterRpId"), "exporter.example") << outside::json::encode(Value(*importer)).valueOr("");
    auto titles = importer->find("titles");
    ASSERT_NE(titles, importer->end());
    EXPECT_EQ(titles->second, Value(Value::Array{Value("shop.example")}));
}

TEST_F(CredentialExchangeProcessTest, ThePasswordManagersPickerOffersTheImportingAppsAndStartsThePickedOneWithItsToken) {
    // The password manager as the registry knows it, and an app whose provider extension does
    // not take part in the exchange.
    // (Run from the build, whose manifests count for a program of the build: a copy elsewhere
    // would be refused its entitlements by anyone but root.)
    const std::filesystem::path manager = KEYMINDER_TEST_EXCHANGE_MANAGER;
    std::ofstream(dir.path() / "apps" / "manager.json") << "{\"bundleIdentifier\": \"com.zantic.Tallykeep\", \"localizedName\": \"Tallykeep\", "
                                                           "\"executable\": \"" << manager.string() << "\"}\n";
    std::string plain = providerApp("com.example.plain", KEYMINDER_TEST_EXCHANGE_EXPORTER);
    plain.replace(plain.find("\"SupportsCredentialExchange\": true"), 34, "\"SupportsCredentialExchange\": false");
    plain.replace(plain.find("\"executable\": \""), 15, "\"unused\": \"");
    std::ofstream(dir.path() / "apps" / "plain.json") << plain;
    const std::string document =
        R"({"version":{"major":1,"minor":0},"exporterRpId":"zantic.com","exporterDisplayName":"Tallykeep","timestamp":0,)"
        R"("accounts":[{"id":"AAE","username":"","email":"","collections":[],"items":[{"id":"AQ",)"
        R"("title":"mail.example","credentials":[{"type":"basic-auth","username":{"fieldType":"string","value":"ann"},)"
        R"("password":{"fieldType":"concealed-string","value":"correct-horse-example"}}]}]}]})";
    std::ofstream(dir.path() / "document.json", std::ofstream::binary) << document;
    const auto imported = dir.path() / "imported.json";
    ::setenv("KEYMINDER_TEST_EXCHANGE_RESULT", imported.c_str(), 1);

    auto exported = run("timeout 120 " + manager.string(),
                        (dir.path() / "document.json").string() + " TEAM1.com.example.importer com.example.importer");
    ::unsetenv("KEYMINDER_TEST_EXCHANGE_RESULT");
    EXPECT_EQ(text(exported, "version"), "1.0") << text(exported, "error");
    EXPECT_EQ(exported["exported"], Value(true)) << text(exported, "error");
    // The apps that import, by name; not the password manager that exports, nor an app that
    // does not take part.
    std::vector<std::string> offered;
    if (const auto* ids = exported["offered"].asArray())
        for (const auto& id : *ids) offered.push_back(id.asString() ? *id.asString() : std::string());
    std::sort(offered.begin(), offered.end());  // equal names come in the registry's order
    EXPECT_EQ(offered, (std::vector<std::string>{"TEAM1.com.example.exporter", "TEAM1.com.example.importer"}))
        << outside::json::encode(Value(exported)).valueOr("");
    EXPECT_EQ(text(exported, "confirmation"), "Export 1 item to “com.example.importer”?");

    // The sheet started the importer, which imported with the token it was started with.
    Value::Dictionary importer;
    for (int i = 0; i < 600 && importer.empty(); ++i) {
        std::ifstream in(imported);
        std::string line((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
        if (auto value = outside::json::decode(line); value && value->asDictionary()) importer = *value->asDictionary();
        else std::this_thread::sleep_for(std::chrono::milliseconds(100));
    }
    EXPECT_EQ(text(importer, "exporterRpId"), "zantic.com") << outside::json::encode(Value(importer)).valueOr("");
    auto titles = importer.find("titles");
    ASSERT_NE(titles, importer.end());
    EXPECT_EQ(titles->second, Value(Value::Array{Value("mail.example")}));
}

TEST_F(CredentialExchangeProcessTest, AnAppTheSheetDidNotPickGetsNothing) {
    // With no exchange running, an importing app is admitted as the exporter of a new one and
    // cannot import from it; the app hears of a failure, never of data.
    auto imported = run("timeout 60 " + std::string(KEYMINDER_TEST_EXCHANGE_IMPORTER), "import " + outside::UUID::random().uuidString());
    EXPECT_EQ(imported["code"], Value(std::int64_t(1004)));
    EXPECT_EQ(text(imported, "exporterRpId"), "");
}
