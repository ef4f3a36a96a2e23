// The account icon over a real account icon controller whose site metadata manager asks a
// touch icon source the test answers.
#include <gtest/gtest.h>

#include "Lockwell/Model/VXDependency.h"
#include "Lockwell/Model/VXItemStoreManager.h"
#include "Keystile/PasswordManagerSupport/HZPasswordManagerIconController.h"
#include "Lockwell/SharedComponents/Tests/Helpers/ScriptedTouchIconClasses.h"
#include "Lockwell/SharedComponents/VXAccountIcon.h"
#include "Lockwell/SharedComponents/VXImageBadgeModifier.h"
#include "Lockwell/SharedComponents/VXSignInWithZanticIconController.h"
#include "Outside/Base/FileSystem.h"
#include "Outside/Dispatch/TestScheduler.h"
#include "Outside/Marrowin/Support/KRTFeatureAvailability.h"
#include "Outside/Testing/TemporaryDirectory.h"
#include "Outside/UI/Inspector.h"
#include "Outside/UI/ColorScheme.h"
#include "Lockwell/Tests/Support/ImageBadgeHole.h"
#include "Outside/VendorAccounts/MediaController.h"
#include "Panemoor/SiteMetadata/KRTSiteMetadataManager.h"
#include "Panemoor/SiteMetadata/KRTTouchIconRequest.h"

using namespace outside::ui;
using outside::imaging::Image;
using outside::imaging::ImagePtr;

namespace {

// Holds every touch icon request until the test answers the one for a host.
class HeldTouchIcons : public KRTSiteMetadataProvider {
public:
    bool canHandleRequest(const KRTSiteMetadataRequestPtr& r) override { return dynamic_cast<const KRTTouchIconRequest*>(r.get()); }
    KRTSiteMetadataResponsePtr responseForRequest(const KRTSiteMetadataRequestPtr& r, bool& willProvideUpdates) override {
        held.push_back(std::dynamic_pointer_cast<const KRTTouchIconRequest>(r));
        willProvideUpdates = true;
        return nullptr;
    }
    void prepareResponseForRequest(const KRTSiteMetadataRequestPtr&, bool) override {}
    void stopWatchingUpdatesForRequest(const KRTSiteMetadataRequestPtr&) override { ++stopped; }
    bool answer(const std::string& host, const ImagePtr& icon) {
        for (auto it = held.rbegin(); it != held.rend(); ++it)
            if ((*it)->host() == host) {
                providerDelegate()->siteMetadataProviderDidReceiveResponseOfTypeDidReceiveNewDataForRequest(
                    *this, KRTTouchIconResponse::responseWithURL((*it)->url(), icon, false, std::nullopt),
                    KRTSiteMetadataResponseType::Immediate, true, *it);
                return true;
            }
        return false;
    }
    std::vector<std::shared_ptr<const KRTTouchIconRequest>> held;
    int stopped = 0;
};

ImagePtr solid(std::uint8_t r, std::uint8_t g, std::uint8_t b) { return Image::withBitmap(outside::imaging::Bitmap::filled(8, 8, r, g, b)); }

class AccountIconTest : public ::testing::Test {
protected:
    // The controller in a home of its own, once its first privacy proxy state and its (empty)
    // history are known, so a row's fetch is one request.
    void SetUp() override {
        outside::xdg::setHomeOverrideForTesting(home.path());
        // The controller's touch icon cache is the source the test answers.
        scriptedtouchicons::answerSharedCacheWith(touchIcons);
        controller = _HZPasswordManagerIconController::initWithAllowNetworkFetchingBlock([] { return true; });
        ASSERT_NE(controller, nullptr);
        scheduler.runUntilIdle();
    }
    void TearDown() override {
        controller.reset();
        scheduler.runUntilIdle();
        scriptedtouchicons::answerSharedCacheAsUsual();
        outside::xdg::setHomeOverrideForTesting(std::nullopt);
    }
    std::unique_ptr<VXDependencyStoreProxy::Scope> bind(std::shared_ptr<_HZPasswordManagerIconController> controller) {
        VXDependencyStoreProxy proxy;
        proxy.overriding(VXDependencyKeyPaths::itemStoreManager, std::shared_ptr<VXItemStoreManager>())
            .overriding(VXDependencyKeyPaths::accountIconController, std::move(controller))
            .overriding(VXDependencyKeyPaths::signInWithZanticIconController, appIcons);
        return std::make_unique<VXDependencyStoreProxy::Scope>(std::move(proxy));
    }
    static VXAccountIcon rowIcon(std::optional<std::string> title, std::optional<std::string> domain) {
        VXAccountIcon icon;
        icon.customTitle = std::move(title);
        icon.domain = std::move(domain);
        return icon;
    }
    void pump(Inspector& ui) {
        scheduler.runUntilIdle();
        ui.update();
    }

    outside::dispatch::TestScheduler scheduler;
    std::shared_ptr<HeldTouchIcons> touchIcons = std::make_shared<HeldTouchIcons>();
    outside::testing::TemporaryDirectory home;
    std::shared_ptr<_HZPasswordManagerIconController> controller;
    std::shared_ptr<outside::MemoryCache<std::string, ImagePtr>> appIconCache =
        std::make_shared<outside::MemoryCache<std::string, ImagePtr>>();
    std::shared_ptr<VXSignInWithZanticIconController> appIcons = std::make_shared<VXSignInWithZanticIconController>(nullptr, appIconCache);
};

TEST(AccountIconGeometry, SidesRadiiAndMonogramSizesFollowThePlacementAndTheTitle) {
    const struct {
        VXAccountIcon::Placement placement;
        bool vitrelle;
        double side;
    } sizes[] = {{VXAccountIcon::Placement::accountRow, false, 30},
                 {VXAccountIcon::Placement::accountHeader, false, 56},
                 {VXAccountIcon::Placement::accountHeader, true, 60},
                 {VXAccountIcon::Placement::zadoDiroverozDetail, false, 48}};
    for (const auto& c : sizes) {
        EXPECT_EQ(VXAccountIcon::side(c.placement, c.vitrelle), c.side);
        EXPECT_DOUBLE_EQ(VXAccountIcon::cornerRadius(c.placement, c.vitrelle), c.side / 5);
    }
    EXPECT_DOUBLE_EQ(VXAccountIcon::monogramFontSize("Shop", 30), 24);
    EXPECT_DOUBLE_EQ(VXAccountIcon::monogramFontSize("", 48), 48 / 1.75);
    EXPECT_DOUBLE_EQ(VXAccountIcon::monogramFontSize("ไทย", 56), 56 * 0.8 / 1.4) << "a tall script";

    const struct {
        std::optional<std::string> title, domain;
        std::string monogram;
    } titles[] = {{"  Shop ", "shop.example", "Shop"},
                  {"   ", "mail.example", "mail.example"},
                  {std::nullopt, "xn--bcher-kva.example", "bücher.example"},
                  {std::nullopt, "no host here", ""},
                  {std::nullopt, std::nullopt, ""}};
    for (const auto& c : titles) EXPECT_EQ(VXAccountIcon::monogramTitle(c.title, c.domain), c.monogram);
}

TEST_F(AccountIconTest, ARowShowsTheMonogramUntilTheSitesIconArrivesOffTheMainQueue) {
    auto scope = bind(controller);
    Inspector ui(Element(rowIcon("Shop", "shop.example")));
    EXPECT_TRUE(ui.byId("AccountIconMonogramImage")) << "the controller's monogram at once while nothing is cached";
    EXPECT_FALSE(ui.byId("AccountIconMonogram"));
    pump(ui);
    EXPECT_TRUE(ui.byId("AccountIconMonogramImage"));
    EXPECT_FALSE(ui.byId("AccountIconImage"));
    ASSERT_EQ(touchIcons->held.size(), 1u) << "one request when the row appears";

    ASSERT_TRUE(touchIcons->answer("shop.example", solid(200, 10, 10)));
    EXPECT_FALSE(ui.byId("AccountIconImage")) << "nothing waits for the icon";
    pump(ui);
    EXPECT_TRUE(ui.byId("AccountIconImage")) << "the site's icon once it arrived";

    // Another view of the same site finds it in the controller's cache and asks nothing new.
    Inspector second(Element(rowIcon("Shop", "shop.example")));
    EXPECT_TRUE(second.byId("AccountIconImage"));

    // Every title's monogram shows at once, a later view's of the same title too.
    Inspector mail(Element(rowIcon("Mail", "mail.example")));
    EXPECT_TRUE(mail.byId("AccountIconMonogramImage"));
    EXPECT_TRUE(Inspector(Element(rowIcon("Mail", "mail.example"))).byId("AccountIconMonogramImage"));
}

TEST_F(AccountIconTest, WithoutAControllerOrRemoteLoadingTheFallbackStaysAndNothingIsAsked) {
    {
        auto scope = bind(nullptr);
        Inspector ui(Element(rowIcon("  ", std::nullopt)));
        EXPECT_EQ(ui.byId("AccountIconMonogram").byKind(Kind::image).symbol(), "key.fill");
        // The first character in capitals, in whatever script it is written.
        for (const auto& [title, mark] : {std::pair{"shop", "S"}, {"élan", "É"}, {"ωmega", "Ω"}, {"жук", "Ж"}, {"ไทย", "ไ"}}) {
            Inspector titled(Element(rowIcon(title, std::nullopt)));
            const auto text = titled.byId("AccountIconMonogram").byText(mark);
            ASSERT_TRUE(text) << title;
            // In the system font's light weight and rounded design.
            const auto font = text->font();
            ASSERT_TRUE(font) << title;
            EXPECT_EQ(font->weight, Font::Weight::light) << title;
            EXPECT_TRUE(font->rounded) << title;
        }
    }
    auto scope = bind(controller);
    auto icon = rowIcon("Shop", "shop.example");
    icon.allowsRemoteIconLoading = false;
    Inspector ui{Element(icon)};
    scheduler.runUntilIdle();
    EXPECT_TRUE(touchIcons->held.empty());
    EXPECT_FALSE(ui.byId("AccountIconImage"));
}

TEST_F(AccountIconTest, ARowCancelsItsRequestWhenItGoesAndAHeaderDoesNot) {
    for (auto placement : {VXAccountIcon::Placement::accountRow, VXAccountIcon::Placement::accountHeader}) {
        touchIcons->held.clear();
        touchIcons->stopped = 0;
        auto scope = bind(controller);
        auto icon = rowIcon("Mail", "mail.example");
        icon.placement = placement;
        Inspector ui{Element(icon)};
        scheduler.runUntilIdle();
        ASSERT_EQ(touchIcons->held.size(), 1u);
        ui.graph().setRoot(EmptyView());
        ui.update();
        scheduler.runUntilIdle();
        EXPECT_EQ(touchIcons->stopped, placement == VXAccountIcon::Placement::accountRow ? 1 : 0);
    }
}

TEST_F(AccountIconTest, TheSharedBadgeTakesTheIconsAverageColourUnlessItNamesOne) {
    auto scope = bind(controller);
    auto icon = rowIcon("Shop", "shop.example");
    icon.sharedAccountBadgeConfiguration = VXSharedAccountBadge::Configuration{true, std::nullopt, std::nullopt, std::nullopt};
    Inspector ui{Element(icon)};
    auto badgeFill = [&ui] {
        const Color* c = ui.byId("SharedAccountBadge").style("circleFill").get<Color>();
        return c ? *c : Color{};
    };
    EXPECT_EQ(badgeFill(), VXSharedAccountBadge::defaultBackgroundColor());
    scheduler.runUntilIdle();
    ASSERT_TRUE(touchIcons->answer("shop.example", solid(200, 100, 50)));
    pump(ui);
    EXPECT_EQ(badgeFill(), Color::custom(0xc86432ff));

    icon.sharedAccountBadgeConfiguration->backgroundColor = Color::red();
    Inspector named{Element(icon)};
    scheduler.runUntilIdle();
    named.update();
    const Color* named_fill = named.byId("SharedAccountBadge").style("circleFill").get<Color>();
    ASSERT_TRUE(named_fill);
    EXPECT_EQ(*named_fill, Color::red());
    // The fill's change animates by the colour itself, not by anything else that redraws it.
    const Color* followed = named.byId("SharedAccountBadge").style("animationValue").get<Color>();
    ASSERT_TRUE(followed);
    EXPECT_EQ(*followed, Color::red());
}

TEST_F(AccountIconTest, ASharedAccountsBadgeStandsInARingCutOutOfTheIcon) {
    auto scope = bind(controller);
    const double edge = VXAccountIcon::side(VXAccountIcon::Placement::accountRow, KRTFeatureAvailability::isVitrelleEnabled());
    struct Case {
        std::optional<std::pair<double, double>> offsets;
        std::optional<double> size;
        double dx, dy, multiplier;  // what the badge is placed by
    };
    for (const Case& c : {Case{std::nullopt, std::nullopt, 0.3, 0.3, 0.6}, Case{std::pair{-0.1, 0.2}, 0.55, -0.1, 0.2, 0.55}}) {
        SCOPED_TRACE(c.multiplier);
        auto icon = rowIcon("Shop", "shop.example");
        icon.sharedAccountBadgeConfiguration = VXSharedAccountBadge::Configuration{true, c.offsets, c.size, std::nullopt};
        Inspector ui{Element(icon)};
        NodeRef masked = ui.byId("ImageBadgeMaskedView");
        ASSERT_TRUE(masked.exists());
        EXPECT_TRUE(masked.byId("AccountIconMonogramImage").exists()) << "the ring is cut out of the icon (the controller's monogram)";
        EXPECT_FALSE(masked.byId("SharedAccountBadge").exists()) << "and the badge lies whole over it";
        EXPECT_TRUE(ui.byId("ImageBadge").byId("SharedAccountBadge").exists());
        const ImageBadgeHole hole = imageBadgeHole(ui, "", edge, edge);
        const VXImageBadgeSquare expected =
            VXImageBadgeModifier{true, {c.dx, c.dy}, c.multiplier, 1.12, VXImageBadgeMaskShape::circle(), Element()}.holeFrame(edge, edge);
        ASSERT_TRUE(hole.exists);
        EXPECT_TRUE(hole.circle);
        EXPECT_NEAR(hole.x, expected.x, 1e-9);
        EXPECT_NEAR(hole.y, expected.y, 1e-9);
        EXPECT_NEAR(hole.width, expected.side, 1e-9);
    }
    auto plain = rowIcon("Shop", "shop.example");
    plain.sharedAccountBadgeConfiguration = VXSharedAccountBadge::Configuration{false, std::nullopt, std::nullopt, std::nullopt};
    Inspector unshared{Element(plain)};
    EXPECT_FALSE(unshared.byId("ImageBadgeMaskedView").exists()) << "nothing is cut out of an icon without the badge";
}

TEST_F(AccountIconTest, AnAccountOfTheSignInServiceShowsItsCachedAppIconAndAsksForNoWebsite) {
    auto scope = bind(controller);
    appIconCache->setObject(solid(5, 5, 5), "client.app");
    auto icon = rowIcon("Chat", std::nullopt);
    icon.siwzClientID = KRTSavedAccount::SIWZClientID{"client.app"};
    Inspector ui{Element(icon)};
    EXPECT_TRUE(ui.byId("AccountIconImage"));
    scheduler.runUntilIdle();
    EXPECT_TRUE(touchIcons->held.empty());
}

// Records the size each app icon is asked at and never answers.
class SizeRecordingMedia final : public outside::vendoraccounts::MediaController {
public:
    void appIconForBundleID(std::string, outside::vendoraccounts::AppIconSize size, IconCompletion) override { asked.push_back(size); }
    std::vector<outside::vendoraccounts::AppIconSize> asked;
};

TEST_F(AccountIconTest, AnUncachedAppIconIsAskedForInPixelsOfTheMainScreen) {
    const auto previous = outside::vendoraccounts::MediaController::shared();
    auto media = std::make_shared<SizeRecordingMedia>();
    outside::vendoraccounts::MediaController::setShared(media);
    appIcons = std::make_shared<VXSignInWithZanticIconController>(std::make_shared<const VXSignInWithZanticController>(), appIconCache);
    auto scope = bind(controller);
    const struct {
        std::optional<double> scale;
        double pixels;
    } cases[] = {{3.0, 90}, {1.0, 30}, {std::nullopt, 60}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.pixels);
        media->asked.clear();
        auto icon = rowIcon("Chat", std::nullopt);
        icon.siwzClientID = KRTSavedAccount::SIWZClientID{"client.uncached"};
        Inspector ui{Element(icon), EnvironmentValues{}.with(env::mainScreenBackingScaleFactor, c.scale)};
        scheduler.runUntilIdle();
        ASSERT_EQ(media->asked.size(), 1u);
        EXPECT_EQ(media->asked[0], (outside::vendoraccounts::AppIconSize{c.pixels, c.pixels}));
    }
    outside::vendoraccounts::MediaController::setShared(previous);
}

}  // namespace
