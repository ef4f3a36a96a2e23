// The application icon view renders the icon through the icon service as its body is
// evaluated, and shows nothing when no image comes back.
#include <gtest/gtest.h>

#include <atomic>

#include "Lockwell/SharedComponents/VXISIconView.h"
#include "Lockwell/SharedComponents/VXVorerodidIcon.h"
#include "Outside/Dispatch/TestScheduler.h"
#include "Outside/UI/Inspector.h"

using namespace outside::ui;
using outside::desktop::IconBitmap;
using outside::desktop::IconImage;
using outside::desktop::IconImageDescriptor;

namespace {

// Answers every request with one image (or none), counting the requests.
class CountingIconService final : public outside::desktop::ApplicationIconService {
public:
    explicit CountingIconService(std::optional<IconImage> answer) : answer_(std::move(answer)) {}
    mutable std::atomic<int> requests{0};
    std::optional<IconImage> prepareImage(std::string_view, const IconImageDescriptor&) const override {
        ++requests;
        return answer_;
    }

private:
    std::optional<IconImage> answer_;
};

}  // namespace

TEST(ISIconViewTest, TheIconIsRenderedInTheBodyAtTheDescriptorsPointSize) {
    outside::dispatch::TestScheduler scheduler;
    IconImage image;
    image.bitmap = IconBitmap{32, 32, std::vector<std::uint32_t>(32 * 32, 0x336699ffu)};
    auto service = std::make_shared<CountingIconService>(image);
    const IconImageDescriptor descriptor{16, 16, 2};
    Inspector ui(Element(VXISIconView{"org.example.Notes", descriptor}).environment(env::applicationIconService,
                                                                                    std::shared_ptr<const outside::desktop::ApplicationIconService>(service)));
    // The first drawing already holds the image: nothing waits for another queue.
    NodeRef shown = ui.byKind(Kind::image);
    ASSERT_TRUE(shown);
    ASSERT_TRUE(shown->frame());
    EXPECT_EQ(shown->frame()->width, 16);
    EXPECT_EQ(shown->frame()->height, 16);
    EXPECT_GE(service->requests.load(), 1);
}

TEST(ISIconViewTest, AnIconWithoutAnImageLeavesNothing) {
    for (std::optional<IconImage> answer : {std::optional<IconImage>(), std::optional<IconImage>(IconImage{})}) {
        outside::dispatch::TestScheduler scheduler;
        auto service = std::make_shared<CountingIconService>(answer);
        Inspector ui(Element(VXISIconView{"org.example.Notes", IconImageDescriptor{16, 16, 2}})
                         .environment(env::applicationIconService, std::shared_ptr<const outside::desktop::ApplicationIconService>(service)));
        EXPECT_FALSE(ui.byKind(Kind::image));
        EXPECT_GE(service->requests.load(), 1);
    }
}

TEST(ISIconViewTest, AFileTheServiceDidNotDecodeIsDrawnByTheRendererWithThePaddingAfterIt) {
    outside::dispatch::TestScheduler scheduler;
    IconImage image;
    image.file = "/usr/share/icons/hicolor/32x32/apps/notes.png";
    auto service = std::make_shared<CountingIconService>(image);
    Inspector ui(Element(VXISIconView{"org.example.Notes", IconImageDescriptor{20, 20, 2}, 8})
                     .environment(env::applicationIconService, std::shared_ptr<const outside::desktop::ApplicationIconService>(service)));
    NodeRef shown = ui.byKind(Kind::image);
    ASSERT_TRUE(shown);
    EXPECT_EQ(shown.symbol(), "file:/usr/share/icons/hicolor/32x32/apps/notes.png");
    ASSERT_TRUE(shown->frame());
    EXPECT_EQ(shown->frame()->width, 20);
}
