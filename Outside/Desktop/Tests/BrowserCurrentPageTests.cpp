// A running browser says which page it shows; an application script tells it to return it.
#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <future>

#include "Outside/Desktop/ApplicationScript.h"
#include "Outside/Desktop/BrowserCurrentPage.h"
#include "Outside/Dispatch/Queue.h"
#include "Outside/Testing/TemporaryDirectory.h"

using namespace outside::desktop;

namespace {

class BrowserCurrentPageTest : public ::testing::Test {
protected:
    void SetUp() override {
        std::filesystem::create_directories(directory.path() / "sockets");
        ::setenv("LUMORA_IPC_DIR", (directory.path() / "sockets").c_str(), 1);
    }
    void TearDown() override { ::unsetenv("LUMORA_IPC_DIR"); }

    // Runs `work` off the main queue while the browser's main queue answers.
    template <class Work>
    auto offMain(Work work) {
        auto asked = std::async(std::launch::async, [work] {
            auto result = work();
            outside::dispatch::Queue::main()->async([] { outside::dispatch::stopMain(0); });
            return result;
        });
        outside::dispatch::runMain();
        return asked.get();
    }
    static std::string program(const std::string& location, const std::string& tabTerm) {
        return "  if application \"" + location + "\" is running\n    tell application \"" + location + "\"\n      return URL of " + tabTerm +
               " of first window\n    end tell\n  end if";
    }
    ApplicationScript::Outcome executed(const std::string& source) {
        auto script = ApplicationScript::make(source, service);
        EXPECT_TRUE(script) << source;
        if (!script) return ScriptDescriptor{};
        return offMain([script] { return script->execute(); });
    }
    // The text the current-tab program returns for the browser at `location`, if any.
    std::optional<std::string> askedURL(const std::filesystem::path& location) {
        auto outcome = executed(program(location.string(), kCurrentTabTerm));
        const auto* descriptor = std::get_if<ScriptDescriptor>(&outcome);
        return descriptor ? descriptor->stringValue() : std::nullopt;
    }

    outside::testing::TemporaryDirectory directory;
    const std::string service = "test.currentPage";
    const RunningApplication browser{"com.zantic.Lumora", "Lumora", "/opt/lumora/bin/lumora-browser", false};
    std::optional<std::string> page = "https://shop.example/sign-in";
    std::string tabTerm = kCurrentTabTerm;
    std::shared_ptr<BrowserPagePublisher> publish() {
        auto publisher = BrowserPagePublisher::start([this] { return BrowserPagePublisher::Page{browser, page, tabTerm}; }, service);
        EXPECT_TRUE(publisher.ok()) << publisher.error().localizedDescription();
        return publisher.ok() ? publisher.value() : nullptr;
    }
};

TEST_F(BrowserCurrentPageTest, TheServingAppLearnsTheBrowserAndItsPage) {
    EXPECT_FALSE(offMain([this] { return runningBrowserWithPage(service); })) << "no browser runs";
    EXPECT_FALSE(askedURL(browser.bundleLocation.value()));

    auto publisher = publish();
    EXPECT_EQ(offMain([this] { return runningBrowserWithPage(service); }), browser);
    EXPECT_EQ(askedURL(browser.bundleLocation.value()), "https://shop.example/sign-in");

    // What the browser shows is read when asked.
    page = "https://mail.example/";
    EXPECT_EQ(askedURL(browser.bundleLocation.value()), "https://mail.example/");
}

TEST_F(BrowserCurrentPageTest, AnotherProgramOrNoPageReturnsNoText) {
    auto publisher = publish();
    const struct {
        const char* name;
        std::filesystem::path asked;
        std::optional<std::string> shown;
    } cases[] = {
        {"another browser's program", "/usr/bin/other-browser", "https://shop.example/"},
        {"no page", "/opt/lumora/bin/lumora-browser", std::nullopt},
    };
    for (const auto& c : cases) {
        page = c.shown;
        EXPECT_FALSE(askedURL(c.asked)) << c.name;
    }
}

TEST_F(BrowserCurrentPageTest, AStatementTheBrowserCannotAnswerReportsErrorInformation) {
    tabTerm = kActiveTabTerm;
    auto publisher = publish();
    const std::string location = browser.bundleLocation->string();
    const struct {
        const char* name;
        std::string source;
        std::int64_t number;
    } cases[] = {
        {"a tab term outside its vocabulary", program(location, kCurrentTabTerm), kScriptErrorCannotGetObject},
        {"telling a program that does not run", "tell application \"/usr/bin/other-browser\"\nreturn URL of active tab of first window\nend tell",
         kScriptErrorApplicationNotRunning},
    };
    for (const auto& c : cases) {
        auto outcome = executed(c.source);
        const auto* info = std::get_if<outside::Value::Dictionary>(&outcome);
        ASSERT_TRUE(info) << c.name;
        EXPECT_EQ(info->at(kScriptErrorNumberKey).asInt64(), c.number) << c.name;
    }
    auto answered = executed(program(location, kActiveTabTerm));
    ASSERT_TRUE(std::holds_alternative<ScriptDescriptor>(answered));
    EXPECT_EQ(std::get<ScriptDescriptor>(answered).stringValue(), "https://shop.example/sign-in");
}

TEST(ApplicationScript, OnlyWellFormedProgramsAreMade) {
    const struct {
        const char* source;
        bool made;
    } cases[] = {
        {"if application \"/a \\\"b\\\"\" is running\n  tell application \"/a \\\"b\\\"\"\n    return URL of active tab of first window\n  end tell\nend if", true},
        {"", true},
        {"if application \"/a\" is running\nend tell", false},
        {"if application \"/a\" is running", false},
        {"tell application \"/a\n end tell", false},
        {"return URL of front tab of first window", false},
        {"do shell script \"rm -rf /\"", false},
    };
    for (const auto& c : cases) EXPECT_EQ(ApplicationScript::make(c.source).has_value(), c.made) << c.source;
}

}  // namespace
