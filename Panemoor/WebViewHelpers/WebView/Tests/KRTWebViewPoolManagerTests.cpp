#include <gtest/gtest.h>

#include "Outside/Dispatch/TestScheduler.h"
#include "Outside/WebEngine/FakeEngine.h"
#include "Panemoor/WebViewHelpers/WebView/KRTWebViewPoolManager.h"

using namespace outside;
using namespace outside::webengine;
using namespace std::chrono_literals;

namespace {

class PoolTest : public ::testing::Test {
protected:
    void SetUp() override {
        WebsiteDataStore::setEngineFactory([this](const WebsiteDataStore&) {
            engines_.push_back(std::make_shared<FakeEngine>());
            return engines_.back();
        });
        pool_ = KRTWebViewPoolManager::make(std::string("file:///bundle"));
    }
    void TearDown() override {
        scheduler_.runUntilIdle();
        WebsiteDataStore::setEngineFactory(nullptr);
    }
    KRTWebViewPoolManager::WebViewPtr get(WebViewConfiguration configuration = {}) {
        KRTWebViewPoolManager::WebViewPtr result;
        bool called = false;
        pool_->getWebViewOfSize(320, 240, std::move(configuration), [&](auto view) {
            result = view;
            called = true;
        });
        scheduler_.runUntilIdle();
        EXPECT_TRUE(called);
        return result;
    }
    dispatch::TestScheduler scheduler_;
    std::vector<std::shared_ptr<FakeEngine>> engines_;
    std::shared_ptr<KRTWebViewPoolManager> pool_;
};

TEST_F(PoolTest, FreshViewsUntilThePreferredNumberThenRelatedOnesWithClearedStores) {
    if (KRTWebViewPoolManager::preferredNumberOfConcurrentWebViews() != 2) GTEST_SKIP() << "one processor";
    auto first = get();
    auto second = get();
    auto third = get();
    ASSERT_TRUE(first && second && third);
    for (const auto& v : {first, second, third}) {
        EXPECT_FALSE(v->configuration().relatedWebView) << "no reusable view: a fresh process";
        EXPECT_FALSE(v->configuration().websiteDataStore->isPersistent());
        EXPECT_FALSE(v->isInspectable());
        EXPECT_EQ(v->frame().width, 320);
        EXPECT_EQ(v->configuration().processPool->configuration().injectedBundleURL, "file:///bundle");
    }
    EXPECT_EQ(first->configuration().processPool, third->configuration().processPool);
    EXPECT_NE(first->configuration().websiteDataStore, second->configuration().websiteDataStore);

    pool_->didFinishUsingWebView(first);
    scheduler_.advance(50ms);
    auto related = get();
    ASSERT_TRUE(related);
    EXPECT_EQ(related->configuration().relatedWebView, first);
    EXPECT_EQ(related->configuration().websiteDataStore, first->configuration().websiteDataStore);
    auto engine = std::static_pointer_cast<FakeEngine>(first->configuration().websiteDataStore->engine());
    EXPECT_EQ(engine->removeAllDataCount(), 1u) << "its store was emptied first";
}

TEST_F(PoolTest, APersistentStoreNeverReachesAPoolView) {
    WebViewConfiguration configuration;
    configuration.websiteDataStore = WebsiteDataStore::persistentDataStore(std::filesystem::temp_directory_path() / "lumora-pool-test-store");
    auto view = get(configuration);
    ASSERT_TRUE(view);
    EXPECT_FALSE(view->configuration().websiteDataStore->isPersistent());
    std::filesystem::remove_all(std::filesystem::temp_directory_path() / "lumora-pool-test-store");

    WebViewConfiguration ephemeral;
    ephemeral.websiteDataStore = WebsiteDataStore::nonPersistentDataStore();
    auto kept = get(ephemeral);
    EXPECT_EQ(kept->configuration().websiteDataStore, ephemeral.websiteDataStore);
}

TEST_F(PoolTest, GivenBackViewsAreDroppedAfterTheGracePeriodAndThePoolWithThem) {
    auto view = get();
    auto pool = view->configuration().processPool;
    pool_->didFinishUsingWebView(view);
    EXPECT_EQ(pool_->reusableWebViewCount(), 1u);
    scheduler_.advance(99ms);
    EXPECT_TRUE(pool_->hasProcessPool());
    scheduler_.advance(2ms);
    EXPECT_EQ(pool_->reusableWebViewCount(), 0u);
    EXPECT_FALSE(pool_->hasProcessPool());
    auto next = get();
    EXPECT_NE(next->configuration().processPool, pool) << "a new pool after the old one was dropped";
}

TEST_F(PoolTest, AManagerReleasedWhileAStoreIsClearedAnswersNull) {
    if (KRTWebViewPoolManager::preferredNumberOfConcurrentWebViews() != 2) GTEST_SKIP() << "one processor";
    auto a = get();
    auto b = get();
    pool_->didFinishUsingWebView(a);
    auto engine = std::static_pointer_cast<FakeEngine>(a->configuration().websiteDataStore->engine());
    engine->setHoldDataCalls(true);
    std::optional<KRTWebViewPoolManager::WebViewPtr> result;
    pool_->getWebViewOfSize(10, 10, {}, [&](auto view) { result = view; });
    scheduler_.runUntilIdle();
    EXPECT_FALSE(result);
    pool_.reset();
    engine->releaseHeldCalls();
    scheduler_.runUntilIdle();
    ASSERT_TRUE(result);
    EXPECT_EQ(*result, nullptr);
}

}  // namespace
