// The application icon view renders the icon through the icon service as its body is
// evaluated, and shows nothing when no image comes back.
#include <gtest/gtest.h>

#include <atomic>
#include <fstream>

#include "Lockwell/SharedComponents/VXISIconView.h"
#include "Lockwell/SharedComponents/VXVorerodidIcon.h"
#include "Outside/UI/Icon.h"
#include "Outside/Dispatch/TestScheduler.h"
#include "Outside/Imaging/Image.h"
#include "Outside/Testing/TemporaryDirectory.h"
#include "Outside/UI/Inspector.h"

using namespace outside::ui;
using outside::desktop::IconBitmap;
using outside::desktop::IconImage;
using outside::desktop::IconImageDescriptor;

namespace {

// Answers every request with one image (or none), counting the requests.
class CountingIconService final : public outside::desktop::ApplicationIconService {
public:
    // An empty optional stands for a service that found nothing. An IconImage with neither bitmap
    // nor file stands for an answer that holds nothing to draw.
    explicit CountingIconService(std::optional<IconImage> answer) : answer_(std::move(answer)) {}
    // Mutable because prepareImage is const and still has to count.
    mutable std::atomic<int> requests{0};
    // Both arguments are ignored, so the answer is the same for any identifier or size. A size
    // seen in a test therefore comes from the view's own descriptor or from the image, not from
    // this service.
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
    // 32 pixels a side is what the descriptor below asks for: 16 points at scale 2.
    image.bitmap = IconBitmap{32, 32, std::vector<std::uint32_t>(32 * 32, 0x336699ffu)};
    auto service = std::make_shared<CountingIconService>(image);
    const IconImageDescriptor descriptor{16, 16, 2};
    Inspector ui(Element(VXISIconView{outside::ui::Icon::application("org.example.Notes", service), descriptor}).environment(env::applicationIconService,
                                                                                    std::shared_ptr<const outside::desktop::ApplicationIconService>(service)));
    // The first drawing already holds the image: nothing waits for another queue.
    NodeRef shown = ui.byKind(Kind::image);
    ASSERT_TRUE(shown);
    ASSERT_TRUE(shown->frame());
    // Points, not pixels: the 32 pixel bitmap has to appear 16 wide.
    EXPECT_EQ(shown->frame()->width, 16);
    EXPECT_EQ(shown->frame()->height, 16);
    // A lower bound, since the body may be evaluated more than once and each evaluation may ask
    // again.
    EXPECT_GE(service->requests.load(), 1);
}

TEST(ISIconViewTest, AnIconWithoutAnImageLeavesNothing) {
    // The two empty answers differ in type but must look alike: no answer at all, and an answer
    // without bitmap or file.
    for (std::optional<IconImage> answer : {std::optional<IconImage>(), std::optional<IconImage>(IconImage{})}) {
        outside::dispatch::TestScheduler scheduler;
        auto service = std::make_shared<CountingIconService>(answer);
        Inspector ui(HStack({VXISIconView{outside::ui::Icon::application("org.example.Notes", service), IconImageDescriptor{16, 16, 2}},
                             Text(std::string("Notes"))}));
        EXPECT_FALSE(ui.byKind(Kind::image));
        EXPECT_TRUE(ui.byText("Notes").exists()) << "the title stands alone";
        EXPECT_GE(service->requests.load(), 1);
    }
}

TEST(ISIconViewTest, AFileTheServiceFoundIsDecodedAndShownAtThePointSizeWithThePaddingAfterIt) {
    outside::dispatch::TestScheduler scheduler;
    outside::testing::TemporaryDirectory directory;
    const auto file = directory.path() / "notes.png";
    {
        // The PNG is encoded here, so the test needs no image file of its own. The stream below is
        // a temporary that ends with its statement, which flushes and closes the file before the
        // view reads it.
        auto png = outside::imaging::encodePNG(outside::imaging::Bitmap::filled(32, 32, 0x33, 0x66, 0x99));
        ASSERT_TRUE(png);
        std::ofstream(file, std::ofstream::binary).write(reinterpret_cast<const char*>(png->data()), std::streamsize(png->size()));
    }
    IconImage image;
    // Only the path is set and the bitmap stays empty, so the view has to decode the file itself.
    image.file = file;
    auto service = std::make_shared<CountingIconService>(image);
    // The trailing 8 is the padding after the icon. The frame checked below stays at 16, so the
    // padding is not counted in the image's width.
    Inspector ui(Element(VXISIconView{outside::ui::Icon::application("org.example.Notes", service), IconImageDescriptor{16, 16, 2}, 8}));
    NodeRef shown = ui.byKind(Kind::image);
    ASSERT_TRUE(shown);
    ASSERT_TRUE(shown->frame());
    EXPECT_EQ(shown->frame()->width, 16) << "a 32 by 32 pixel bitmap at scale 2 shows at 16 by 16 points";
    EXPECT_EQ(shown->frame()->height, 16);
    // rfind with position 0 can match only at the start, so it returns 0 just when the symbol
    // begins with "file:". Any other symbol gives npos and passes.
    EXPECT_TRUE(shown.symbol().rfind("file:", 0) != 0) << "the decoded bitmap is shown, not a file for the renderer";

    // A file that does not decode leaves nothing.
    std::ofstream(file, std::ofstream::binary | std::ofstream::trunc) << "not an image";
    // Service, path and descriptor are as before and only the bytes in the file have changed, so
    // the missing image is due to the failed decoding.
    Inspector broken(Element(VXISIconView{outside::ui::Icon::application("org.example.Notes", service), IconImageDescriptor{16, 16, 2}}));
    EXPECT_FALSE(broken.byKind(Kind::image));
}

TEST(ISIconViewTest, ATypesIconIsTheThemeIconRegisteredForIt) {
    outside::dispatch::TestScheduler scheduler;
    const IconImageDescriptor descriptor{20, 20, 2};
    // Asked without a view first, to check the pixel size: 20 points at scale 2 give 40 pixels a
    // side.
    auto prepared = outside::ui::Icon::type(outside::ui::kPasswordSettingsIconType)->prepareImage(descriptor);
    ASSERT_TRUE(prepared) << "the password settings type has the theme's password icon";
    ASSERT_TRUE(prepared->bitmap);
    EXPECT_EQ(prepared->bitmap->width, 40);
    EXPECT_EQ(prepared->bitmap->height, 40);
    Inspector ui(Element(VXISIconView{outside::ui::Icon::type(outside::ui::kPasswordSettingsIconType), descriptor}));
    EXPECT_TRUE(ui.byKind(Kind::image));

    EXPECT_FALSE(outside::ui::Icon::type("org.example.no-such-type")->prepareImage(descriptor)) << "a type without an icon has none";
}
