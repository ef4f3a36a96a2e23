// A running browser says which page it shows; the app serving it asks.
#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <future>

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

    // The page's address as the serving app gets it, the browser's main queue running.
    outside::Result<outside::URL> askedURL(const std::filesystem::path& location) {
        std::optional<outside::Result<outside::URL>> got;
        currentActiveTabURL(location, outside::dispatch::Queue::main(), [&](outside::Result<outside::URL> url) {
            got = std::move(url);
            outside::dispatch::stopMain(0);
        }, service);
        outside::dispatch::runMain();
        return std::move(*got);
    }
    std::optional<RunningApplication> askedBrowser() {
        auto asked = std::async(std::launch::async, [this] {
            auto app = runningBrowserWithPage(service);
            outside::dispatch::Queue::main()->async([] { outside::dispatch::stopMain(0); });
            return app;
        });
        outside::dispatch::runMain();
        return asked.get();
    }

    outside::testing::TemporaryDirectory directory;
    const std::string service = "test.currentPage";
    const RunningApplication browser{"com.zantic.Lumora", "Lumora", "/opt/lumora/bin/lumora-browser", false};
    std::optional<std::string> page = "https://shop.example/sign-in";
};

TEST_F(BrowserCurrentPageTest, TheServingAppLearnsTheBrowserAndItsPage) {
    EXPECT_FALSE(askedBrowser()) << "no browser runs";
    EXPECT_FALSE(askedURL(browser.bundleLocation.value()).ok());

    auto publisher = BrowserPagePublisher::start([this] { return BrowserPagePublisher::Page{browser, page}; }, service);
    ASSERT_TRUE(publisher.ok()) << publisher.error().localizedDescription();
    EXPECT_EQ(askedBrowser(), browser);
    auto url = askedURL(browser.bundleLocation.value());
    ASSERT_TRUE(url.ok()) << url.error().localizedDescription();
    EXPECT_EQ(url.value().absoluteString(), "https://shop.example/sign-in");

    // What the browser shows is read when asked.
    page = "https://mail.example/";
    EXPECT_EQ(askedURL(browser.bundleLocation.value()).value().absoluteString(), "https://mail.example/");
}

TEST_F(BrowserCurrentPageTest, AnotherProgramNoPageOrNoAddressIsAFailure) {
    auto publisher = BrowserPagePublisher::start([this] { return BrowserPagePublisher::Page{browser, page}; }, service);
    ASSERT_TRUE(publisher.ok());
    const struct {
        const char* name;
        std::filesystem::path asked;
        std::optional<std::string> shown;
    } cases[] = {
        {"another browser's program", "/usr/bin/other-browser", "https://shop.example/"},
        {"no page", "/opt/lumora/bin/lumora-browser", std::nullopt},
        {"a page without an address", "/opt/lumora/bin/lumora-browser", "not a url"},
    };
    for (const auto& c : cases) {
        page = c.shown;
        EXPECT_FALSE(askedURL(c.asked).ok()) << c.name;
    }
}

}  // namespace
