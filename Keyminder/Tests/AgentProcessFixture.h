// The agent in real processes: each test installs the agent in a directory of its own with a
// test sheet program beside it (where the real one would show a window), registers it under
// every service it serves, runs test apps against it (the agent starts on demand) and stops the
// agent it started. The session's display is a made-up name the test sheet never opens.
#pragma once

#include <unistd.h>

#include <cstdio>

#include "Keyminder/AgentSheetPresenter.h"
#include "Keyminder/Tests/KeyminderTestSupport.h"
#include "Outside/IPC/Sandbox.h"
#include "Outside/IPC/ServiceRegistry.h"
#include "Outside/Testing/ServiceProcesses.h"

namespace keyminder_test {

using outside::Value;

class AgentProcessFixture : public ::testing::Test {
protected:
    void SetUp() override {
        if (outside::ipc::Sandbox::landlockVersion() < 1) GTEST_SKIP() << "the agent needs Landlock for its sandbox";
        for (auto [name, sub] : {std::pair{"LUMORA_IPC_DIR", "sockets"}, {"XDG_DATA_HOME", "data"}, {"XDG_CACHE_HOME", "cache"},
                                 {"XDG_CONFIG_HOME", "config"}, {"LUMORA_IPC_REGISTRY", "services"}}) {
            std::filesystem::create_directories(dir.path() / sub);
            ::setenv(name, (dir.path() / sub).c_str(), 1);
        }
        installAgent();
        for (auto name : {"DISPLAY", "WAYLAND_DISPLAY"}) {
            if (const char* value = std::getenv(name)) savedDisplay_.emplace_back(name, value);
            ::unsetenv(name);
        }
        ::setenv("DISPLAY", ":lumora-test", 1);
    }
    void TearDown() override {
        stopAgent();
        for (auto name : {"LUMORA_IPC_DIR", "XDG_DATA_HOME", "XDG_CACHE_HOME", "XDG_CONFIG_HOME", "LUMORA_IPC_REGISTRY", "DISPLAY"})
            ::unsetenv(name);
        for (const auto& [name, value] : savedDisplay_) ::setenv(name.c_str(), value.c_str(), 1);
    }

    // The agent, its manifest and the test sheet (as the agent's sheet program) in one
    // directory, registered under every service the agent serves.
    void installAgent() {
        const auto agent = dir.path() / "agent";
        std::filesystem::create_directories(agent);
        const std::filesystem::path program = KEYMINDER_PROGRAM;
        place(program, agent / "Keyminder");
        place(program.string() + ".entitlements.json", agent / "Keyminder.entitlements.json");
        place(KEYMINDER_TEST_SHEET, agent / "KeyminderSheet");
        for (auto name : {"com.zantic.Pinhallow.Keyminder", "com.zantic.Pinhallow.Keyminder.AutoFill",
                          "com.zantic.Keystile.Keyminder.DiskwardRecoveryKeys", "com.zantic.Keystile.Keyminder.CredentialSharingGroups"})
            std::ofstream(dir.path() / "services" / (std::string(name) + ".json")) << "{\"program\": \"" << (agent / "Keyminder").string() << "\"}\n";
    }
    // A file of the build placed in the test's directory: linked where the two share a file
    // system (a sanitized agent weighs tens of megabytes, and every test installs one), copied
    // otherwise. Tests that change a placed file replace it rather than write into it.
    static void place(const std::filesystem::path& from, const std::filesystem::path& to) {
        std::error_code linkError;
        std::filesystem::create_hard_link(from, to, linkError);
        if (linkError) std::filesystem::copy_file(from, to);
    }
    // The answer the test sheet gives ("cancel", "choice N", or agreement when empty).
    void answerSheetWith(const std::string& instruction) { std::ofstream(dir.path() / "data" / "keyminder-sheet-answer") << instruction << "\n"; }
    // The questions the sheet was shown, in order.
    std::vector<outside::keyminder::SheetQuestion> sheetQuestions() {
        std::vector<outside::keyminder::SheetQuestion> questions;
        std::ifstream in(dir.path() / "data" / "keyminder-sheet-questions.jsonl");
        for (std::string line; std::getline(in, line);)
            if (auto q = outside::keyminder::decodeSheetQuestion(line)) questions.push_back(*q);
        return questions;
    }

    // Runs a test app and reads its one JSON line.
    Value::Dictionary run(const std::string& app, const std::string& arguments) {
        const std::string command = app + " " + arguments + " 2>/dev/null";
        FILE* pipe = ::popen(command.c_str(), "r");
        EXPECT_NE(pipe, nullptr);
        std::string output;
        char buffer[4096];
        while (pipe != nullptr && std::fgets(buffer, sizeof buffer, pipe) != nullptr) output += buffer;
        if (pipe != nullptr) ::pclose(pipe);
        auto value = outside::json::decode(output);
        EXPECT_TRUE(value && value->asDictionary()) << output;
        return value && value->asDictionary() ? *value->asDictionary() : Value::Dictionary{};
    }

    // The agent this test started on demand, and every service it started in turn (the
    // identity service): whoever listens in this test's socket directory, killed and waited for.
    void stopAgent() {
        EXPECT_TRUE(outside::testing::stopListenersIn(dir.path() / "sockets")) << "a service of this test did not end";
    }

    // What the independent verifier checks: one registration and one assertion of the same
    // passkey (the test apps' outputs) with the flags each must carry.
    static Value verifierInput(const Value::Dictionary& registered, const Value::Dictionary& asserted, std::int64_t registrationFlags,
                               std::int64_t assertionFlags) {
        Value::Dictionary registration;
        for (auto key : {"attestationObject", "clientDataJSON", "credentialID"}) registration[key] = Value(text(registered, key));
        registration["expectedFlags"] = Value(registrationFlags);
        registration["origin"] = Value("https://example.com");
        Value::Dictionary assertion;
        for (auto key : {"authenticatorData", "signature", "clientDataJSON"}) assertion[key] = Value(text(asserted, key));
        assertion["expectedFlags"] = Value(assertionFlags);
        return Value(Value::Dictionary{{"rp", Value("example.com")},
                                       {"registration", Value(std::move(registration))},
                                       {"assertions", Value(Value::Array{Value(std::move(assertion))})}});
    }

    static std::string text(const Value::Dictionary& d, const char* key) {
        auto it = d.find(key);
        return it != d.end() && it->second.asString() ? *it->second.asString() : std::string();
    }

    outside::testing::TemporaryDirectory dir;
    std::vector<std::pair<std::string, std::string>> savedDisplay_;
};


}  // namespace keyminder_test
