// The extensions onboarding icon fan and the store lockup wrapper, through the inspector.
#include <gtest/gtest.h>

#include "Outside/Dispatch/TestScheduler.h"
#include "Outside/UI/ElementData.h"
#include "Outside/UI/Inspector.h"
#include "Panemoor/WebViewHelpers/Interface/KRTExtensionsOnboardingIconView.h"
#include "Panemoor/WebViewHelpers/Interface/KRTWareyardLockupView.h"

using namespace outside;
using namespace outside::ui;

namespace {

// Stands in for the shared artwork provider. It notes the scale of a request and keeps the
// completion instead of calling it, so a test decides when artwork arrives and what it is.
class OnboardingFakeProvider final : public KRTExtensionsOnboardingIconProvider {
public:
    OnboardingFakeProvider() : KRTExtensionsOnboardingIconProvider(Environment{}) {}
    Artwork cached;
    bool hasFiles = false;
    std::vector<double> requestedScales;
    // Holds the latest completion. Calling it does not clear it, which lets one test deliver a
    // failure first and artwork afterwards.
    std::function<void(Artwork)> pending;
    // Answers the same artwork whatever the scale; a test sets it before building the view.
    Artwork cachedProcessedArtwork(double) override { return cached; }
    bool hasCachedArtworkFiles() override { return hasFiles; }
    void getProcessedArtwork(double scale, std::function<void(Artwork)> completion) override {
        requestedScales.push_back(scale);
        pending = std::move(completion);
    }
};

imaging::ImagePtr onboardingArtwork(std::uint8_t shade) {
    imaging::Bitmap b;
    b.width = b.height = 4;
    // Four bytes for each of the 16 pixels, all set to the shade, so the alpha equals the shade
    // too.
    b.rgba.assign(4 * 4 * 4, shade);
    return imaging::Image::withBitmap(std::move(b));
}

// Every value of a style hint set on the node itself, innermost first.
std::vector<AnyTag> onboardingHints(const NodeRef& n, std::string_view name) {
    std::vector<AnyTag> out;
    const auto& mods = n->modifiers();
    // Walks the modifiers backwards to get the innermost first. Tests index the result, so this
    // order decides which of two scale effects they read.
    for (auto it = mods.rbegin(); it != mods.rend(); ++it)
        if (it->kind == ModKind::style && name == it->as<StyleHint>().name) out.push_back(it->as<StyleHint>().value);
    return out;
}

class OnboardingIconViewTest : public ::testing::Test {
protected:
    // Installed before the test body runs, because a view built there finds its provider through
    // the shared instance. TearDown clears it so that the fake does not stay in use for other
    // tests.
    void SetUp() override { KRTExtensionsOnboardingIconProvider::setShared(provider); }
    void TearDown() override { KRTExtensionsOnboardingIconProvider::setShared(nullptr); }

    // Lays the view out in a space of width by height.
    static void give(Inspector& ui, double width, double height) {
        // The view learns its size through this callback, so a test calls it by hand to play the
        // part of layout.
        const AnyTag hint = ui.byKind(Kind::zstack).style("geometryReader");
        // A failed assertion leaves this helper but not the test that called it.
        ASSERT_NE(hint.get<GeometryReport>(), nullptr);
        (*hint.get<GeometryReport>())(GeometryProxy{width, height});
        // Brings the tree up to date with the reported size; the rows and icons are read after
        // this.
        ui.update();
    }
    static std::vector<NodeRef> icons(Inspector& ui) { return ui.root().allByKind(Kind::image); }

    dispatch::TestScheduler scheduler;
    std::shared_ptr<OnboardingFakeProvider> provider = std::make_shared<OnboardingFakeProvider>();
};

// With icon width w, the spacing is -0.3w, so neighbours overlap, and the padding above and below
// is 0.2w. In a height of 100 the row takes 1.4w, giving w = 71.43 and 71.43 + 2 * 14.29 = 100. In
// a height of 200 that would allow 142.86, but the width of 300 limits w to 76.67.
TEST_F(OnboardingIconViewTest, TheIconWidthSpacingPaddingAndAlignmentOffsetFollowTheSpace) {
    struct Case {
        double width, height;
        HorizontalAlignment alignment;
        double iconWidth, spacing, padding, offset;
    } cases[] = {
        {300, 100, HorizontalAlignment::center, 71.43, -21.43, 14.29, 0},
        {300, 100, HorizontalAlignment::trailing, 71.43, -21.43, 14.29, 21.43},
        {300, 100, HorizontalAlignment::leading, 71.43, -21.43, 14.29, -21.43},
        {300, 200, HorizontalAlignment::center, 76.67, -23.0, 15.33, 0},
    };
    for (const auto& c : cases) {
        // Packs width, height and alignment into one number that tells the cases apart in a
        // failure message; 300 by 100 starts with 300100.
        SCOPED_TRACE(c.width * 1000 + c.height + int(c.alignment) * 0.1);
        EXPECT_NEAR(KRTExtensionsOnboardingIconView::iconWidth(c.width, c.height), c.iconWidth, 0.01);
        Inspector ui(KRTExtensionsOnboardingIconView(std::nullopt, c.alignment));
        give(ui, c.width, c.height);
        NodeRef row = ui.byKind(Kind::hstack);
        ASSERT_TRUE(row.exists());
        EXPECT_NEAR(*row->element->spacing, c.spacing, 0.01);
        const EdgeInsets& padding = row->modifier(ModKind::padding)->as<EdgeInsets>();
        EXPECT_NEAR(padding.top, c.padding, 0.01);
        EXPECT_NEAR(padding.bottom, c.padding, 0.01);
        EXPECT_EQ(padding.leading, 0);
        // The row shifts by 0.3w towards the aligned side, right for trailing and left for
        // leading, and stays put when centred.
        EXPECT_NEAR(row.style("offset").get<ViewOffset>()->x, c.offset, 0.01);
        EXPECT_EQ(row->frame()->width, c.width);
        EXPECT_EQ(row->frame()->alignment.horizontal, c.alignment);
        // The icons share one frame width. Their different sizes come from a separate scale
        // effect, which the next test checks.
        for (const NodeRef& icon : icons(ui)) EXPECT_NEAR(*icon->frame()->width, c.iconWidth, 0.01);
    }
}

TEST_F(OnboardingIconViewTest, IconsLeanTowardsTheMiddleAlternateUpAndDownAndStackInOrder) {
    Inspector ui(KRTExtensionsOnboardingIconView{});
    give(ui, 300, 100);
    const auto all = icons(ui);
    ASSERT_EQ(all.size(), 6u);
    const double w = KRTExtensionsOnboardingIconView::iconWidth(300, 100);
    // Scales mirror around the middle of the fan, but this stacking order does not: positions 2
    // and 4 share the value 4 with a 3 between them.
    const double zOrder[] = {1, 2, 4, 3, 4, 1};
    const double scales[] = {0.7, 0.85, 1.0, 1.0, 0.85, 0.7};
    for (std::size_t i = 0; i < all.size(); ++i) {
        SCOPED_TRACE(i);
        EXPECT_EQ(all[i].symbol(), "app.fill") << "placeholders until artwork is there";
        const auto scaleHints = onboardingHints(all[i], "scaleEffect");
        // Two scale effects are set on an icon: the inner one depends on its position, the outer
        // one on whether downloaded artwork has arrived.
        ASSERT_EQ(scaleHints.size(), 2u);
        const ScaleEffect& byPosition = *scaleHints[0].get<ScaleEffect>();
        EXPECT_EQ(byPosition.x, scales[i]);
        // The left three shrink towards their right edge and the right three towards their left
        // edge, so the smaller outer icons stay close to their inner neighbours and no gap opens.
        EXPECT_EQ(byPosition.anchor, i < 3 ? UnitPoint::trailing() : UnitPoint::leading());
        EXPECT_EQ(scaleHints[1].get<ScaleEffect>()->x, 1.0) << "nothing downloaded";
        EXPECT_EQ(*all[i].style("zIndex").get<double>(), zOrder[i]);
        // Even positions move down and odd ones up by 0.2w, here 14.29, which is the padding the
        // row keeps above and below.
        EXPECT_NEAR(all[i].style("offset").get<ViewOffset>()->y, i % 2 == 0 ? 0.2 * w : -0.2 * w, 1e-9);
        EXPECT_EQ(all[i]->modifier(ModKind::opacity)->as<double>(), 0) << "invisible but in place";
        const Shadow& shadow = *all[i].style("shadow").get<Shadow>();
        EXPECT_EQ(shadow, (Shadow{Color::custom(0x00000054), 2, 0, 0})) << "the tight shadow of store artwork";
    }
}

TEST_F(OnboardingIconViewTest, DownloadedArtworkFadesInAndGrowsAndNoneChangesNothing) {
    // The scale comes from the environment, and 3 has to arrive unchanged in the request, in the
    // remembered last scale and in the drawn bitmaps.
    Inspector ui(KRTExtensionsOnboardingIconView{}, EnvironmentValues().with(env::displayScale, 3.0));
    give(ui, 300, 100);
    // The request is made by scheduled work, so it has to run before the fake has a completion to
    // call. Comparing the whole list also shows that a single request was made.
    scheduler.runUntilIdle();
    ASSERT_EQ(provider->requestedScales, std::vector<double>{3.0});
    EXPECT_EQ(KRTExtensionsOnboardingIconView::lastUsedDisplayScale(), 3.0);
    // An empty result stands for a failed load; the view must stay as it was and still accept
    // artwork from the later call.
    provider->pending(std::nullopt);
    ui.update();
    EXPECT_EQ(icons(ui)[0].symbol(), "app.fill") << "a failed load keeps the placeholders";
    EXPECT_EQ(icons(ui)[0]->modifier(ModKind::opacity)->as<double>(), 0);

    // Seven pieces of artwork: the fan shows six.
    KRTExtensionsOnboardingIconProvider::Artwork seven(std::vector<imaging::ImagePtr>(7, onboardingArtwork(200)));
    provider->pending(seven);
    ui.update();
    const auto all = icons(ui);
    ASSERT_EQ(all.size(), 6u);
    for (const NodeRef& icon : all) {
        const BitmapImage* bitmap = icon.style("bitmap").get<BitmapImage>();
        ASSERT_NE(bitmap, nullptr);
        EXPECT_EQ(bitmap->scale, 3.0) << "drawn at the display's scale";
        EXPECT_EQ(icon->modifier(ModKind::opacity)->as<double>(), 1);
        // The outer scale grows from 1 to 1.225 once artwork is there, on top of the scale by
        // position.
        EXPECT_EQ(onboardingHints(icon, "scaleEffect")[1].get<ScaleEffect>()->x, 1.225);
        EXPECT_EQ(*icon.style("animation").get<bool>(), true) << "animated by the artwork's arrival";
    }
}

TEST_F(OnboardingIconViewTest, CachedArtworkShowsAtOnceWithoutAFade) {
    // Must be in place before the view is built. The artwork then shows without running the
    // scheduler or calling a completion.
    provider->cached = std::vector<imaging::ImagePtr>(6, onboardingArtwork(90));
    provider->hasFiles = true;
    Inspector ui(KRTExtensionsOnboardingIconView{});
    give(ui, 300, 100);
    const auto all = icons(ui);
    ASSERT_EQ(all.size(), 6u);
    EXPECT_NE(all[0].style("bitmap").get<BitmapImage>(), nullptr);
    EXPECT_EQ(all[0]->modifier(ModKind::opacity)->as<double>(), 1);
    EXPECT_EQ(*all[0].style("animation").get<bool>(), true) << "already there: nothing left to fade";
}

TEST_F(OnboardingIconViewTest, CustomImagesAreShownAsGivenAndNothingIsDownloaded) {
    struct Case {
        // Zero is a case of its own: an empty list of custom images shows no icons, while passing
        // no list at all gives the six placeholders.
        std::size_t count;
    } cases[] = {{3}, {0}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.count);
        Inspector ui(KRTExtensionsOnboardingIconView(std::vector<Element>(c.count, Image("puzzlepiece")), HorizontalAlignment::center));
        give(ui, 300, 200);
        // Gives scheduled work its chance to run; without this, the empty request list below would
        // prove nothing.
        scheduler.runUntilIdle();
        EXPECT_TRUE(provider->requestedScales.empty());
        const auto all = icons(ui);
        ASSERT_EQ(all.size(), c.count);
        const double w = KRTExtensionsOnboardingIconView::iconWidth(300, 200);
        for (std::size_t i = 0; i < all.size(); ++i) {
            EXPECT_EQ(all[i].symbol(), "puzzlepiece");
            EXPECT_EQ(all[i]->modifier(ModKind::opacity)->as<double>(), 1);
            EXPECT_EQ(onboardingHints(all[i], "scaleEffect")[1].get<ScaleEffect>()->x, 1.0);
            // Custom images take their scales from the start of the same positions, so three
            // images use the first three entries.
            const double scale = KRTExtensionsOnboardingIconView::scaleByPosition[i];
            // This shadow grows with the icon, unlike the fixed one of store artwork. With w =
            // 76.67 and a scale of 1, the radius is 12.27 and the shift down is 6.13.
            EXPECT_EQ(*all[i].style("shadow").get<Shadow>(), (Shadow{Color::custom(0x00000014), 0.16 * w * scale, 0, 0.08 * w * scale}));
        }
    }
}

// Instances show identical text, so two of them differ in nothing but being separate objects.
class OnboardingFakeLockup final : public KRTWareyardStoreLockupView {
public:
    Element content() const override { return Text("Lockup").accessibilityIdentifier("StoreLockup"); }
};

TEST(WareyardLockupView, ShowsTheStoresViewAndIsTheSameItemForTheSameLockup) {
    auto lockup = std::make_shared<OnboardingFakeLockup>();
    // The first two views wrap one object and count as the same item. The third wraps another
    // object with the same content and gets another id, so identity follows the object and not
    // what it shows.
    KRTWareyardLockupView a(lockup), b(lockup), other(std::make_shared<OnboardingFakeLockup>());
    EXPECT_EQ(a.id(), b.id());
    EXPECT_TRUE(a == b);
    EXPECT_NE(a.id(), other.id());
    Inspector ui(a);
    EXPECT_EQ(ui.byId("StoreLockup").text(), "Lockup");
}

}  // namespace
