// The front tab's address of a running browser, asked by application script: the script text,
// and the two attempts against a browser that publishes its page.
#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>

#include "Lockwell/SecurityRecommendations/VXBrowserUtilities.h"
#include "Outside/Desktop/ApplicationScript.h"
#include "Outside/Desktop/BrowserCurrentPage.h"
#include "Outside/Dispatch/Queue.h"
#include "Outside/Testing/TemporaryDirectory.h"

namespace {

using Template = VXBrowserUtilities::URLScriptTemplate;

// Whole script texts are compared, so indentation, line breaks and the missing final newline all
// count. In the second case the path /opt/"web"/browser must appear as /opt/\"web\"/browser in
// both places, because a bare quote would end the script's string literal early.
TEST(VXBrowserUtilitiesScript, NamesTheApplicationTwiceWithItsQuotesEscaped) {
    const struct {
        Template script;
        const char* source;
    } cases[] = {
        {Template::currentTab("/opt/web/browser"),
         "  if application \"/opt/web/browser\" is running\n    tell application \"/opt/web/browser\"\n"
         "      return URL of current tab of first window\n    end tell\n  end if"},
        {Template::activeTab("/opt/\"web\"/browser"),
         "  if application \"/opt/\\\"web\\\"/browser\" is running\n    tell application \"/opt/\\\"web\\\"/browser\"\n"
         "      return URL of active tab of first window\n    end tell\n  end if"},
    };
    for (const auto& c : cases) EXPECT_EQ(c.script.scriptSource(), c.source);
}

// Each test gets its own socket directory through LUMORA_IPC_DIR, set before the test body runs,
// so a page published by one test is not found by the next.
class VXBrowserUtilitiesTest : public ::testing::Test {
protected:
    VXBrowserUtilitiesTest() {
        std::filesystem::create_directories(directory.path() / "sockets");
        ::setenv("LUMORA_IPC_DIR", (directory.path() / "sockets").c_str(), 1);
    }
    ~VXBrowserUtilitiesTest() override { ::unsetenv("LUMORA_IPC_DIR"); }

    // The outcome for the browser at `location`, the browser's main queue answering meanwhile.
    VXBrowserUtilities::Outcome asked(const std::filesystem::path& location) {
        // Optional because the outcome arrives by callback; it is filled before the main queue is
        // stopped and can then be moved out.
        std::optional<VXBrowserUtilities::Outcome> got;
        int answers = 0;
        VXBrowserUtilities::currentActiveTabURL(location, [&](VXBrowserUtilities::Outcome outcome) {
            // The answer hops to the main queue, so stopMain runs inside runMain whichever thread
            // the callback came on. Capturing the locals by reference holds because this function
            // stays in runMain until that block has run.
            outside::dispatch::Queue::main()->async([&, outcome = std::move(outcome)] {
                ++answers;
                got = outcome;
                outside::dispatch::stopMain(0);
            });
        });
        outside::dispatch::runMain();
        EXPECT_EQ(answers, 1);
        return std::move(*got);
    }
    // The publisher calls the lambda for its page, so the members are read at that time and the
    // tab term is kept by value. A failed ASSERT here leaves this helper only, not the calling
    // test.
    void publish(std::string tabTerm) {
        auto started = outside::desktop::BrowserPagePublisher::start(
            [this, tabTerm] { return outside::desktop::BrowserPagePublisher::Page{browser, page, tabTerm}; });
        ASSERT_TRUE(started.ok()) << started.error().localizedDescription();
        publisher = started.value();
    }

    outside::testing::TemporaryDirectory directory;
    const outside::desktop::RunningApplication browser{"com.zantic.Lumora", "Lumora", "/opt/lumora/bin/lumora-browser", false};
    std::optional<std::string> page = "https://shop.example/sign-in";
    // Declared last and therefore destroyed first, while the browser and page its callback reads
    // still exist.
    std::shared_ptr<outside::desktop::BrowserPagePublisher> publisher;
};

TEST_F(VXBrowserUtilitiesTest, EitherTabTermAnswersWithTheFrontPage) {
    for (const char* term : {outside::desktop::kCurrentTabTerm, outside::desktop::kActiveTabTerm}) {
        publish(term);
        auto outcome = asked(*browser.bundleLocation);
        ASSERT_TRUE(std::holds_alternative<outside::URL>(outcome)) << term;
        EXPECT_EQ(std::get<outside::URL>(outcome).absoluteString(), "https://shop.example/sign-in") << term;
        // The first publisher goes away before the next term is published, so each round is
        // answered under its own term.
        publisher.reset();
    }
}

TEST_F(VXBrowserUtilitiesTest, EveryFailedAttemptIsListedInOrder) {
    using Failed = VXBrowserUtilities::VXZanticScriptExecutionError;
    const auto null = outside::desktop::ScriptDescriptor::typeNull;
    const auto text = outside::desktop::ScriptDescriptor::typeUTF8Text;
    // Not running: neither program returns a value.
    auto outcome = asked(*browser.bundleLocation);
    ASSERT_TRUE(std::holds_alternative<Failed>(outcome));
    // One entry per attempt: both programs ran without an error but gave a null descriptor with no
    // bytes, which counts as invalid output.
    EXPECT_EQ(std::get<Failed>(outcome), Failed::executionErrors({VXZanticScriptInvalidOutputError{null, {}}, VXZanticScriptInvalidOutputError{null, {}}}));

    // A browser of the active-tab vocabulary whose page has no address: the current-tab program
    // reports error information, the active-tab one returns a text that is no URL.
    page = "not a url";
    publish(outside::desktop::kActiveTabTerm);
    outcome = asked(*browser.bundleLocation);
    ASSERT_TRUE(std::holds_alternative<Failed>(outcome));
    const auto& errors = std::get<Failed>(outcome).errors;
    ASSERT_EQ(errors.size(), 2u);
    // get_if gives null when the entry holds the other error type, so the assertion guards both
    // the pointer and the optional dictionary before they are read.
    const auto* first = std::get_if<VXZanticScriptExecutionError>(&errors[0]);
    ASSERT_TRUE(first && first->errorDictionary);
    EXPECT_EQ(first->errorDictionary->at(outside::desktop::kScriptErrorNumberKey).asInt64(), outside::desktop::kScriptErrorCannotGetObject);
    // The rejected text is kept as its raw bytes, nine for "not a url", with no terminator.
    EXPECT_EQ(errors[1], Failed::AttemptError(VXZanticScriptInvalidOutputError{text, {'n', 'o', 't', ' ', 'a', ' ', 'u', 'r', 'l'}}));
}

}  // namespace
