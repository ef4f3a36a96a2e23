#include <gtest/gtest.h>
#include <sys/stat.h>

#include <fstream>

#include "Outside/Base/Coding.h"
#include "Outside/Dispatch/TestScheduler.h"
#include "Outside/Testing/TemporaryDirectory.h"
#include "Outside/WebEngine/FakeEngine.h"
#include "Panemoor/WebViewHelpers/WebView/KRTCookieTransferController.h"

using namespace outside;
using namespace outside::webengine;

namespace {

HTTPCookie cookie(std::string name, std::string domain, std::string value = "secret-value") {
    HTTPCookie c;
    c.name = std::move(name);
    c.value = std::move(value);
    c.domain = std::move(domain);
    return c;
}

class CookieTransferTest : public ::testing::Test {
protected:
    void SetUp() override {
        WebsiteDataStore::setEngineFactory([this](const WebsiteDataStore&) {
            engines_.push_back(std::make_shared<FakeEngine>());
            return engines_.back();
        });
        browserStore_ = WebsiteDataStore::nonPersistentDataStore();
        browserEngine_ = std::static_pointer_cast<FakeEngine>(browserStore_->engine());
        for (const auto& c : {cookie("a", ".shop.test"), cookie("b", "www.shop.test"), cookie("c", "other.test"),
                              cookie("d", "zanticid.com")})
            browserEngine_->setCookie(c, nullptr);
    }
    void TearDown() override {
        scheduler_.runUntilIdle();
        WebsiteDataStore::setEngineFactory(nullptr);
    }

    // Copies the cookies of the page at `url` into `folder`; returns what the completion said.
    std::optional<bool> copy(const std::string& url, const std::filesystem::path& folder) {
        WebViewConfiguration configuration;
        configuration.websiteDataStore = browserStore_;
        auto view = WebView::make({0, 0, 10, 10}, configuration);
        view->load(url);
        scheduler_.runUntilIdle();
        std::optional<bool> result;
        controller_.copyCookiesFromWebView(view, folder, [&](bool ok) { result = ok; });
        scheduler_.runUntilIdle();
        return result;
    }

    static std::vector<std::filesystem::path> files(const std::filesystem::path& folder) {
        std::vector<std::filesystem::path> out;
        for (const auto& e : std::filesystem::directory_iterator(folder)) out.push_back(e.path());
        return out;
    }

    dispatch::TestScheduler scheduler_;
    std::vector<std::shared_ptr<FakeEngine>> engines_;
    WebsiteDataStorePtr browserStore_;
    std::shared_ptr<FakeEngine> browserEngine_;
    KRTCookieTransferController controller_;
    outside::testing::TemporaryDirectory temp_;
};

TEST_F(CookieTransferTest, StagesOnlyTheSitesCookiesPrivatelyAndTheWebAppTakesThemIn) {
    auto folder = temp_ / "WebApp" / "StagedCookies";
    ASSERT_EQ(copy("https://www.shop.test/cart", folder), true);
    auto staged = files(folder);
    ASSERT_EQ(staged.size(), 2u) << "cookies of other sites stay behind";
    struct stat st {};
    ASSERT_EQ(::stat(folder.c_str(), &st), 0);
    EXPECT_EQ(st.st_mode & 0777, 0700u);
    for (const auto& f : staged) {
        EXPECT_EQ(f.extension(), ".plist");
        ASSERT_EQ(::stat(f.c_str(), &st), 0);
        EXPECT_EQ(st.st_mode & 0777, 0600u) << f;
    }

    std::ofstream(folder / "notes.txt") << "not a cookie";
    std::ofstream(folder / "broken.plist") << "<plist>";
    {
        auto bogus = plist::encode(Value(Value::Dictionary{{"Name", Value("x")}}), plist::Format::XML);
        std::ofstream(folder / "incomplete.plist", std::ofstream::binary).write(reinterpret_cast<const char*>(bogus->data()), bogus->size());
    }
    auto webAppStore = WebsiteDataStore::nonPersistentDataStore();
    controller_.copyCookiesFromFolderAtURL(folder, webAppStore);
    scheduler_.runUntilIdle();
    auto webAppEngine = std::static_pointer_cast<FakeEngine>(webAppStore->engine());
    std::vector<std::string> names;
    for (const auto& c : webAppEngine->cookies()) names.push_back(c.name);
    std::sort(names.begin(), names.end());
    EXPECT_EQ(names, (std::vector<std::string>{"a", "b"}));
    EXPECT_EQ(webAppEngine->cookies()[0].value, "secret-value");
    EXPECT_FALSE(std::filesystem::exists(folder)) << "staged cookies do not outlive the transfer";
}

TEST_F(CookieTransferTest, ExcludedSitesAndEmptySites) {
    struct Case {
        const char* url;
        bool result;
        bool folderExists;
        std::size_t files;
    };
    const Case cases[] = {
        {"https://zanticid.com/", false, false, 0},
        {"https://www.zanticid.com/", false, false, 0},
        {"https://sub.zanticid.com/", false, false, 0},
        {"https://empty.test/", true, true, 0},
    };
    int n = 0;
    for (const auto& c : cases) {
        auto folder = temp_ / ("staged" + std::to_string(n++));
        EXPECT_EQ(copy(c.url, folder), c.result) << c.url;
        EXPECT_EQ(std::filesystem::exists(folder), c.folderExists) << c.url;
        if (c.folderExists) {
            EXPECT_EQ(files(folder).size(), c.files) << c.url;
        }
    }
}

TEST_F(CookieTransferTest, AFolderThatCannotBeMadeOrReadIsHarmless) {
    std::ofstream(temp_ / "file") << "x";
    std::optional<bool> result;
    controller_._copyCookiesFromCookieStore(browserStore_, "shop.test", temp_ / "file" / "sub", [&](bool ok) { result = ok; });
    EXPECT_EQ(result, false) << "answered at once on the calling thread";
    auto store = WebsiteDataStore::nonPersistentDataStore();
    controller_.copyCookiesFromFolderAtURL(temp_ / "missing", store);
    controller_.copyCookiesFromFolderAtURL(temp_ / "file", store);
    scheduler_.runUntilIdle();
    EXPECT_TRUE(std::filesystem::exists(temp_ / "file")) << "a file is not a staging folder";
}

}  // namespace
