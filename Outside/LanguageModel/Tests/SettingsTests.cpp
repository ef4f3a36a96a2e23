/*
 * Follows settings from a defaults file to a working model: the tests build models from settings
 * and a key vault, then examine their availability, the request they send and their deny-list
 * sanitizers. Files the tests write lie in the fixture's temporary directory. In the test with a
 * mock server the order matters: settings and key are stored first, then the model and session are
 * made, and the recorded request is examined once the answer has arrived.
 */
#include <gtest/gtest.h>

#include <future>
#include <sys/stat.h>

#include "Outside/Base/FileSystem.h"
#include "Outside/LanguageModel/LanguageModel.h"
#include "Outside/LanguageModel/LanguageModelError.h"
#include "Outside/LanguageModel/LanguageModelSession.h"
#include "Outside/LanguageModel/LanguageModelSettings.h"
#include "Outside/LanguageModel/Tests/Helpers/MockChatServer.h"
#include "Outside/Testing/TemporaryDirectory.h"

using namespace outside;
using namespace outside::lm;
using namespace std::chrono_literals;

namespace {

class SettingsTest : public ::testing::Test {
protected:
    // Opens a new unshared object over the same path on each call, so two calls share nothing but
    // what is stored there.
    std::shared_ptr<Defaults> defaults() {
        auto d = Defaults::makeUnshared(kLanguageModelDefaultsDomain, directory / "defaults");
        EXPECT_TRUE(d);
        return *d;
    }
    outside::testing::TemporaryDirectory directory;
};

Status writeText(const std::filesystem::path& path, std::string_view text) {
    return writeFileAtomically(path, std::span(reinterpret_cast<const std::uint8_t*>(text.data()), text.size()));
}

}  // namespace

TEST_F(SettingsTest, NothingConfiguredIsUnavailableSayingWhatToSet) {
    auto model = LanguageModel::fromSettings(LanguageModelSettings::read(*defaults()), directory / "vault");
    auto availability = model->availability();
    EXPECT_FALSE(availability.isAvailable);
    EXPECT_EQ(availability.reason, Availability::UnavailableReason::FeaturesNotEnabled);
    EXPECT_NE(availability.detail.find("\"EndpointURL\" and \"ModelName\""), std::string::npos);
    EXPECT_FALSE(LanguageModel::defaultModel()->isAvailable());  // the test home has no settings

    // Both values are set here, so the refusal comes from the URL's scheme and is reported as
    // Other, not as FeaturesNotEnabled like the empty settings above.
    LanguageModelSettings bad;
    bad.endpointURL = "ftp://127.0.0.1";
    bad.modelName = "m";
    auto unusable = LanguageModel::fromSettings(bad, directory / "vault")->availability();
    EXPECT_EQ(unusable.reason, Availability::UnavailableReason::Other);
    EXPECT_NE(unusable.description().find("not an http or https URL"), std::string::npos);
}

TEST_F(SettingsTest, TheConfiguredModelSendsTheKeyFromTheSecureItemStore) {
    outside::lm::testing::MockChatServer server;
    server.answer({200, R"({"choices":[{"message":{"content":"hi"}}]})"});
    auto d = defaults();
    LanguageModelSettings settings;
    settings.endpointURL = server.endpoint();
    settings.modelName = "served-model";
    settings.requestTimeoutSeconds = 30;
    ASSERT_TRUE(settings.write(*d));
    EXPECT_EQ(LanguageModelSettings::read(*defaults()), settings);  // read back from the file

    const crypto::SecureBytes key{'s', 'e', 'c', 'r', 'e', 't'};
    // The key is filed by vault directory and endpoint. The model built below is given the same
    // two, which is how its request comes to carry this key.
    ASSERT_TRUE(storeAPIKey(directory / "vault", server.endpoint(), key));
    auto stored = readAPIKey(directory / "vault", server.endpoint());
    ASSERT_TRUE(stored && *stored);
    EXPECT_EQ(**stored, key);
    // The key is not in the settings file.
    auto file = readFile(d->filePath(), 1 << 20);
    ASSERT_TRUE(file);
    EXPECT_EQ(std::string(file->begin(), file->end()).find("secret"), std::string::npos);

    auto model = LanguageModel::fromSettings(LanguageModelSettings::read(*d), directory / "vault");
    ASSERT_TRUE(model->isAvailable()) << model->availability().description();
    EXPECT_EQ(model->backend()->modelName(), "served-model");
    EXPECT_FALSE(model->promptSanitizer());
    LanguageModelSession::Configuration configuration;
    configuration.model = model;
    auto session = *LanguageModelSession::make(configuration);
    // The callback shares ownership of the promise, so a late answer still has a valid object to
    // set if the wait below gives up first.
    auto promise = std::make_shared<std::promise<Result<Response>>>();
    session->respond("hello", {}, [promise](Result<Response> r) { promise->set_value(std::move(r)); });
    auto future = promise->get_future();
    // Twice the 30-second request timeout set above, so a request that times out can arrive as a
    // described error before this wait ends.
    ASSERT_EQ(future.wait_for(60s), std::future_status::ready);
    auto r = future.get();
    ASSERT_TRUE(r) << r.error().debugDescription();
    EXPECT_EQ(server.seen().at(0).authorization, "Bearer secret");
    EXPECT_EQ(server.seen().at(0).body["model"], "served-model");

    // An empty key removes it.
    ASSERT_TRUE(storeAPIKey(directory / "vault", server.endpoint(), {}));
    // Removal leaves no error behind: the read succeeds and yields no key.
    EXPECT_FALSE(*readAPIKey(directory / "vault", server.endpoint()));
}

TEST_F(SettingsTest, TheDenyListRefusesListedTermsAsWholeWordsAndFailsWhenMissing) {
    const auto list = directory / "deny.txt";
    ASSERT_TRUE(writeText(list, "# terms\nForbidden\n  two words \n\n"));
    DenyListSanitizer sanitizer(list);
    struct Case {
        std::string text;
        bool refused;
    };
    // Matching ignores case and needs word boundaries: "(forbidden)." is refused because
    // punctuation ends a word, while "unforbidden" passes. The spaces around "two words" in the
    // file are dropped, but the single space inside counts, so "two  words" passes. Neither the "#
    // terms" line nor the blank line acts as a term.
    const Case cases[] = {
        {"a FORBIDDEN thing", true},  {"forbidden", true},     {"(forbidden).", true}, {"two words here", true},
        {"unforbidden", false},       {"forbiddenness", false}, {"two  words", false}, {"# terms", false},
        {"", false},
    };
    for (const auto& c : cases) {
        auto r = sanitizer.scrubNow(c.text);
        EXPECT_EQ(!r, c.refused) << c.text;
        if (!r) {
            EXPECT_TRUE(isLanguageModelError(r.error(), LanguageModelErrorCode::DenyListRejected));
            // The error must not repeat the refused text. An empty text would be found in any
            // string, but that case is expected to pass and not get here.
            EXPECT_EQ(r.error().localizedDescription().find(c.text), std::string::npos);
        } else {
            EXPECT_EQ(*r, c.text);
        }
    }
    DenyListSanitizer missing(directory / "none.txt");
    auto r = missing.scrubNow("anything");
    ASSERT_FALSE(r);
    EXPECT_TRUE(isLanguageModelError(r.error(), LanguageModelErrorCode::AssetUnavailable));

    LanguageModelSettings settings;
    settings.endpointURL = "http://127.0.0.1:9/v1";
    settings.modelName = "m";
    settings.denyListPath = list.string();
    auto model = LanguageModel::fromSettings(settings, directory / "vault");
    ASSERT_TRUE(model->promptSanitizer() && model->responseSanitizer());
    std::optional<Result<std::string>> scrubbed;
    // The lambda writes to a local by reference and the result is read without waiting, so this
    // relies on scrub() answering before it returns.
    model->responseSanitizer()->scrub("forbidden", {"use", "request", 1}, [&](Result<std::string> s) { scrubbed.emplace(std::move(s)); });
    ASSERT_TRUE(scrubbed && !*scrubbed);
}

// A configured deny list that cannot be read leaves nothing to check the texts with: the model
// is unavailable, saying which list, as every use of it would fail.
TEST_F(SettingsTest, AConfiguredDenyListThatCannotBeReadMakesTheModelUnavailable) {
    LanguageModelSettings settings;
    settings.endpointURL = "http://127.0.0.1:9/v1";
    settings.modelName = "m";
    // One path that does not exist and one that exists but is a directory: existence alone is not
    // enough.
    for (const auto& list : {directory / "none.txt", directory.path()}) {
        settings.denyListPath = list.string();
        auto availability = LanguageModel::fromSettings(settings, directory / "vault")->availability();
        EXPECT_FALSE(availability.isAvailable) << list;
        EXPECT_NE(availability.description().find("the deny list " + list.string() + " cannot be read"), std::string::npos)
            << availability.description();
    }
}
