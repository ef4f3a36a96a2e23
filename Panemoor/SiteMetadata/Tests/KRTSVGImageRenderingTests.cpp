#include <gtest/gtest.h>

#include <fstream>

#include "Outside/Dispatch/TestScheduler.h"
#include "Outside/Testing/TemporaryDirectory.h"
#include "Panemoor/SiteMetadata/KRTSVGImageRenderingProvider.h"
#include "Panemoor/SiteMetadata/KRTSiteMetadataManager.h"

namespace {

constexpr const char* kSVGTestRedSquare =
    "<svg xmlns='http://www.w3.org/2000/svg' viewBox='0 0 10 10'><rect x='0' y='0' width='10' height='10' fill='#ff0000'/></svg>";

class KRTSVGImageRenderingTest : public ::testing::Test {
protected:
    void SetUp() override {
        manager = KRTSiteMetadataManager::make();
        manager->registerSiteMetadataProvider(std::make_shared<KRTSVGImageRenderingProvider>());
        scheduler.runUntilIdle();
    }
    // The one answer of a one-time registration (none when the registration was refused).
    std::shared_ptr<const KRTSVGImageRenderingResponse> render(const KRTSiteMetadataRequestPtr& request, bool& tokenMade) {
        bool answered = false;
        std::shared_ptr<const KRTSVGImageRenderingResponse> response;
        auto token = manager->registerOneTimeRequest(request, KRTSiteMetadataRequestPriority::High, [&](KRTSiteMetadataResponsePtr r) {
            answered = true;
            response = std::dynamic_pointer_cast<const KRTSVGImageRenderingResponse>(r);
        });
        tokenMade = token != nullptr;
        scheduler.runUntilRealtime([&] { return answered; }, std::chrono::seconds(10));
        return response;
    }

    outside::dispatch::TestScheduler scheduler;
    std::shared_ptr<KRTSiteMetadataManager> manager;
};

TEST_F(KRTSVGImageRenderingTest, RendersMarkupAndFilesButNothingThatReachesOutside) {
    bool token = false;
    auto red = render(KRTSVGImageRenderingRequest::initWithSVGContent(kSVGTestRedSquare, {20, 20}), token);
    ASSERT_TRUE(token);
    ASSERT_TRUE(red && red->image());
    EXPECT_EQ(red->image()->decodedBitmap()->width, 20);
    EXPECT_EQ(red->image()->decodedBitmap()->pixel(10, 10)[0], 255);

    outside::testing::TemporaryDirectory directory;
    std::ofstream(directory / "icon.svg") << kSVGTestRedSquare;
    auto fromFile = render(KRTSVGImageRenderingRequest::initWithURLs(
                               {*outside::URL::parse("gopher://example.test/x"), *outside::URL::fileURL(directory / "icon.svg")}, {8, 8}),
                           token);
    EXPECT_FALSE(token);  // a gopher URL makes the list invalid: answered at once
    fromFile = render(KRTSVGImageRenderingRequest::initWithURL(*outside::URL::fileURL(directory / "icon.svg"), {8, 8}), token);
    ASSERT_TRUE(fromFile && fromFile->image());

    auto reachesOut = render(KRTSVGImageRenderingRequest::initWithSVGContent(
                              "<svg xmlns='http://www.w3.org/2000/svg' xmlns:xlink='http://www.w3.org/1999/xlink'>"
                              "<image xlink:href='file:///etc/hostname' width='10' height='10'/></svg>",
                              {8, 8}),
                          token);
    ASSERT_TRUE(token && reachesOut);
    EXPECT_FALSE(reachesOut->image());

    auto dataURL = render(KRTSVGImageRenderingRequest::initWithURL(*outside::URL::parse("data:image/svg+xml,abc"), {8, 8}), token);
    EXPECT_FALSE(token);
    EXPECT_FALSE(dataURL);

    EXPECT_TRUE(KRTSVGImageRenderingFetchOperation::referencesOnlyItself(
        "<svg xmlns='http://www.w3.org/2000/svg'><use href='#a'/><style>.a{fill:url(#g)}</style></svg>"));
    EXPECT_FALSE(KRTSVGImageRenderingFetchOperation::referencesOnlyItself(
        "<!DOCTYPE svg [<!ENTITY x SYSTEM 'file:///etc/passwd'>]><svg xmlns='http://www.w3.org/2000/svg'>&x;</svg>"));
    EXPECT_FALSE(KRTSVGImageRenderingFetchOperation::referencesOnlyItself(
        "<svg xmlns='http://www.w3.org/2000/svg'><style>@import 'https://example.test/a.css';</style></svg>"));
}

}  // namespace
