// The application icon view asks the icon service off the main queue and shows nothing until
// (and unless) an image comes back.
#include <gtest/gtest.h>

#include <atomic>

#include "Lockwell/SharedComponents/VXISIconView.h"
#include "Lockwell/SharedComponents/VXVorerodidIcon.h"
#include "Outside/Dispatch/Queue.h"
#include "Outside/Dispatch/TestScheduler.h"
#include "Outside/UI/Inspector.h"

using namespace outside::ui;
using outside::desktop::IconBitmap;
using outside::desktop::IconImage;
using outside::desktop::IconImageDescriptor;

namespace {

// Answers every request with one image (or none), counting the requests and whether any came
// on the main queue.
class CountingIconService final : public outside::desktop::ApplicationIconService {
public:
    explicit CountingIconService(std::optional<IconImage> answer) : answer_(std::move(answer)) {}
    mutable std::atomic<int> requests{0};
    mutable std::atomic<bool> askedOnMainQueue{false};
    std::optional<IconImage> prepareImage(std::string_view, const IconImageDescriptor&) const override {
        ++requests;
        if (outside::dispatch::Queue::current() == outside::dispatch::Queue::main()) askedOnMainQueue = true;
        return answer_;
    }

private:
    std::optional<IconImage> answer_;
};

}  // namespace

TEST(ISIconViewTest, TheIconArrivesLaterAtTheDescriptorsPointSize) {
    outside::dispatch::TestScheduler scheduler;
    IconImage image;
    image.bitmap = IconBitmap{32, 32, std::vector<std::uint32_t>(32 * 32, 0x336699ffu)};
    auto service = std::make_shared<CountingIconService>(image);
    const IconImageDescriptor descriptor{16, 16, 2};
    Inspector ui(Element(VXISIconView{"org.example.Notes", descriptor}).environment(env::applicationIconService,
                                                                                    std::shared_ptr<const outside::desktop::ApplicationIconService>(service)));
    // The row is drawn before the service has answered, with no image in it.
    EXPECT_FALSE(ui.byKind(Kind::image));
    scheduler.runUntilIdle();
    ui.update();
    NodeRef shown = ui.byKind(Kind::image);
    ASSERT_TRUE(shown);
    ASSERT_TRUE(shown->frame());
    EXPECT_EQ(shown->frame()->width, 16);
    EXPECT_EQ(shown->frame()->height, 16);
    EXPECT_EQ(service->requests.load(), 1);
    EXPECT_FALSE(service->askedOnMainQueue.load());
}

TEST(ISIconViewTest, AnIconWithoutAnImageLeavesNothing) {
    for (std::optional<IconImage> answer : {std::optional<IconImage>(), std::optional<IconImage>(IconImage{})}) {
        outside::dispatch::TestScheduler scheduler;
        auto service = std::make_shared<CountingIconService>(answer);
        Inspector ui(Element(VXISIconView{"org.example.Notes", IconImageDescriptor{16, 16, 2}})
                         .environment(env::applicationIconService, std::shared_ptr<const outside::desktop::ApplicationIconService>(service)));
        scheduler.runUntilIdle();
        ui.update();
        EXPECT_FALSE(ui.byKind(Kind::image));
        EXPECT_EQ(service->requests.load(), 1);
    }
}

TEST(ISIconViewTest, AFileTheServiceDidNotDecodeIsDrawnByTheRendererWithThePaddingAfterIt) {
    outside::dispatch::TestScheduler scheduler;
    IconImage image;
    image.file = "/usr/share/icons/hicolor/32x32/apps/notes.png";
    auto service = std::make_shared<CountingIconService>(image);
    Inspector ui(Element(VXISIconView{"org.example.Notes", IconImageDescriptor{20, 20, 2}, 8})
                     .environment(env::applicationIconService, std::shared_ptr<const outside::desktop::ApplicationIconService>(service)));
    scheduler.runUntilIdle();
    ui.update();
    NodeRef shown = ui.byKind(Kind::image);
    ASSERT_TRUE(shown);
    EXPECT_EQ(shown.symbol(), "file:/usr/share/icons/hicolor/32x32/apps/notes.png");
    ASSERT_TRUE(shown->frame());
    EXPECT_EQ(shown->frame()->width, 20);
}
