// Consent decisions kept per service and application: asking prompts only when nothing is
// decided, an answer is kept, and a file that does not parse is reported and left alone.
#include "Outside/Desktop/PrivacyConsent.h"

#include <gtest/gtest.h>

#include "Outside/Base/FileSystem.h"
#include "Outside/Testing/TemporaryDirectory.h"

using outside::desktop::PrivacyConsentDecision;
using outside::desktop::PrivacyConsentStore;

namespace {

std::optional<bool> ask(PrivacyConsentStore& store, const std::string& service, const std::string& app) {
    std::optional<bool> granted;
    store.requestAccess(service, app, [&](bool g) { granted = g; });
    return granted;
}

std::string text(const std::filesystem::path& path) {
    auto data = outside::readFile(path, 1 << 20);
    return data ? std::string(data->begin(), data->end()) : "";
}

}  // namespace

TEST(PrivacyConsent, DecisionsArePerServiceAndApplicationAndKept) {
    outside::testing::TemporaryDirectory dir;
    const auto file = dir.path() / "sub" / "consent.json";
    PrivacyConsentStore store(file);
    EXPECT_EQ(ask(store, "passkeys", "app.a"), false) << "without a prompt nothing is granted";
    EXPECT_EQ(store.decision("passkeys", "app.a"), PrivacyConsentDecision::undecided) << "and nothing is recorded";

    int prompts = 0;
    store.setPrompt([&](const std::string& service, const std::string& app, std::function<void(bool)> answer) {
        ++prompts;
        answer(service == "passkeys" && app == "app.a");
    });
    EXPECT_EQ(ask(store, "passkeys", "app.a"), true);
    EXPECT_EQ(ask(store, "passkeys", "app.b"), false);
    EXPECT_EQ(ask(store, "camera", "app.a"), false);
    EXPECT_EQ(ask(store, "passkeys", "app.a"), true);
    EXPECT_EQ(prompts, 3);

    // Another store of the same file sees what the first kept.
    PrivacyConsentStore reader(file);
    const std::tuple<const char*, const char*, PrivacyConsentDecision> expected[] = {
        {"passkeys", "app.a", PrivacyConsentDecision::granted},
        {"passkeys", "app.b", PrivacyConsentDecision::denied},
        {"camera", "app.a", PrivacyConsentDecision::denied},
        {"camera", "app.b", PrivacyConsentDecision::undecided},
    };
    for (const auto& [service, app, decision] : expected) EXPECT_EQ(reader.decision(service, app), decision) << service << " " << app;
    ASSERT_TRUE(reader.record("passkeys", "app.a", false).ok());
    EXPECT_EQ(store.decision("passkeys", "app.a"), PrivacyConsentDecision::denied);
}

TEST(PrivacyConsent, APromptNeverAnsweredDecidesNothing) {
    outside::testing::TemporaryDirectory dir;
    PrivacyConsentStore store(dir.path() / "consent.json");
    store.setPrompt([](const std::string&, const std::string&, std::function<void(bool)>) {});
    EXPECT_EQ(ask(store, "passkeys", "app.a"), std::nullopt);
    EXPECT_EQ(store.decision("passkeys", "app.a"), PrivacyConsentDecision::undecided);
}

TEST(PrivacyConsent, AFileThatDoesNotParseIsLeftAlone) {
    outside::testing::TemporaryDirectory dir;
    const auto file = dir.path() / "consent.json";
    for (const char* bad : {"not json", R"({"passkeys": []})", R"({"passkeys": {"app.a": "yes"}})"}) {
        const std::string content(bad);
        ASSERT_TRUE(outside::writeFileAtomically(file, std::span(reinterpret_cast<const std::uint8_t*>(content.data()), content.size())).ok());
        PrivacyConsentStore store(file);
        EXPECT_EQ(store.decision("passkeys", "app.a"), PrivacyConsentDecision::undecided) << bad;
        EXPECT_FALSE(store.record("passkeys", "app.a", true).ok()) << bad;
        EXPECT_EQ(text(file), content) << bad;
    }
}
