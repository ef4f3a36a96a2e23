/*
 * Checks the folder tile provider and its tab group subclass from the request to the pixels of the
 * finished tile. A test prepares a request, the recording delegate keeps the subrequests this
 * causes, and the test answers them with plain coloured icons. The drawing waits for the test
 * scheduler's clock, so a test has to advance it before it looks for the tile. Layout numbers are
 * checked on their own first, and the pixel tests then rely on the same slot positions. The tab
 * group tests run against a real store in a temporary directory, so that changes reach the
 * provider through the manager.
 */
#include <gtest/gtest.h>

#include <cmath>
#include <cstdlib>
#include <map>
#include <tuple>

#include "Outside/Dispatch/TestScheduler.h"
#include "Outside/Imaging/Image.h"
#include "Outside/Folioset/TabCollection/FoliosetTabCollection.h"
#include "Outside/Folioset/TabCollection/QNTabGroupManager.h"
#include "Outside/Testing/TemporaryDirectory.h"
#include "Outside/Marrowin/Support/KRTFeatureAvailability.h"
#include "Panemoor/SiteMetadata/Favicons/KRTBookmarkFolderTouchIconProvider.h"
#include "Panemoor/SiteMetadata/Favicons/KRTTabGroupTouchIconProvider.h"
#include "Panemoor/SiteMetadata/KRTTouchIconRequest.h"
#include "Panemoor/WebViewHelpers/Interface/ImageVellowayExtras.h"

namespace {

using outside::imaging::Bitmap;
using outside::imaging::Image;
using outside::imaging::ImagePtr;
using outside::imaging::Size;

class FolderTileRequest : public KRTSiteMetadataRequest, public KRTIconRequest {
public:
    // The folder's name travels in the extra info, where uniqueIdentifier reads it back without
    // checking that it is there; this constructor is what guarantees it.
    FolderTileRequest(const std::string& folder, std::optional<KRTColor> background)
        : KRTSiteMetadataRequest(std::nullopt, outside::Value::Dictionary{{"folder", outside::Value(folder)}}), background_(background) {}
    std::string className() const override { return "FolderTileRequest"; }
    Size sizeForDrawing() const override { return {64, 64}; }
    std::optional<KRTColor> backgroundColor() const override { return background_; }
    std::string uniqueIdentifier() const override { return *extraInfo()->at("folder").asString(); }

private:
    std::optional<KRTColor> background_;
};

// One flat colour per icon lets a single pixel from the middle of a slot tell which icon was drawn
// there. At 16 x 16 it has the size of a slot in the 3 x 3 layout of a 64 point tile.
ImagePtr folderTileSolid(std::uint8_t r, std::uint8_t g, std::uint8_t b) { return Image::withBitmap(Bitmap::filled(16, 16, r, g, b)); }

// Stands in for a bookmark store: tests edit `folders`, the default icon and the configuration
// directly, and the provider reads them when it next handles a request. An edit by itself
// announces nothing, so a test must also call contentOfFolderDidUpdateWithUUID or prepare the
// request again.
class FolderTileProvider : public KRTBookmarkFolderTouchIconProvider {
public:
    bool canHandleRequest(const KRTSiteMetadataRequestPtr& request) override {
        return dynamic_cast<const FolderTileRequest*>(request.get()) != nullptr;
    }
    std::optional<std::string> folderUUIDForRequest(const KRTSiteMetadataRequestPtr& request) override {
        // The cast to a reference throws std::bad_cast for a request of another class, so a
        // request that slipped past canHandleRequest fails the test instead of passing as a folder
        // without a UUID.
        return dynamic_cast<const FolderTileRequest&>(*request).uniqueIdentifier();
    }
    ImagePtr defaultFolderIconForRequest(const KRTSiteMetadataRequestPtr&) override { return defaultIcon; }
    std::vector<KRTSiteMetadataRequestPtr> subrequestsForRequest(const KRTSiteMetadataRequestPtr& request, std::size_t maximum) override {
        std::vector<KRTSiteMetadataRequestPtr> subrequests;
        // operator[] adds an empty list for a name it does not know, so a folder that a test never
        // filled counts as an empty one. The empty tab group test depends on this.
        for (const std::string& site : folders[*folderUUIDForRequest(request)]) {
            if (subrequests.size() == maximum) break;
            subrequests.push_back(KRTTouchIconRequest::requestWithTitle(site, outside::URL::parse("https://" + site + "/"), {16, 16}, {16, 16}));
        }
        return subrequests;
    }
    KRTBookmarkFolderTouchIconConfigurationPtr configurationForRequest(const KRTSiteMetadataRequestPtr&) override { return configuration; }
    // Fixed by a field, so the slot positions in the pixel tests do not depend on the direction
    // the application reports.
    bool appUsesLeftToRightLayout() override { return leftToRight; }

    std::map<std::string, std::vector<std::string>> folders;
    ImagePtr defaultIcon = folderTileSolid(0, 0, 255);
    KRTBookmarkFolderTouchIconConfigurationPtr configuration = KRTBookmarkFolderTouchIconConfiguration::initFor3x3Layout();
    bool leftToRight = true;
};

struct FolderTileAnswer {
    std::shared_ptr<const KRTTouchIconResponse> response;
    KRTSiteMetadataResponseType type;
    bool newData;
};

// Records what the provider reports and keeps the subrequests' handlers so a test can answer them.
class FolderTileDelegate : public KRTSiteMetadataProviderDelegate {
public:
    struct Subrequest {
        KRTSiteMetadataRequestPtr request;
        outside::dispatch::QueuePtr queue;
        KRTSiteMetadataResponseHandler handler;
        KRTSiteMetadataRequestToken token;
    };

    void siteMetadataProviderDidReceiveResponseOfTypeDidReceiveNewDataForRequest(KRTSiteMetadataProvider&, KRTSiteMetadataResponsePtr response,
                                                                                 KRTSiteMetadataResponseType type, bool newData,
                                                                                 const KRTSiteMetadataRequestPtr&) override {
        // The cast leaves `response` null when the provider sends another kind of response. The
        // entry is still added, so the count of answers stays right and a test that needs the icon
        // has to check the pointer.
        answers.push_back({std::dynamic_pointer_cast<const KRTTouchIconResponse>(response), type, newData});
    }
    // Records nothing: a provider that answered several requests through this call would show up
    // in the tests as a missing answer.
    void siteMetadataProviderDidReceiveResponseOfTypeDidReceiveNewDataForRequests(KRTSiteMetadataProvider&, KRTSiteMetadataResponsePtr,
                                                                                  KRTSiteMetadataResponseType, bool,
                                                                                  const std::vector<KRTSiteMetadataRequestPtr>&) override {}
    void siteMetadataProviderDidReceiveResponseForRequestBeginWebViewOperationUsingBlock(KRTSiteMetadataProvider&, KRTSiteMetadataResponsePtr,
                                                                                        const KRTSiteMetadataRequestPtr&, OperationBlock) override {}
    void siteMetadataProviderDidReceiveResponseForRequestBeginOperationWithOptionsUsingBlock(KRTSiteMetadataProvider&, KRTSiteMetadataResponsePtr,
                                                                                            const KRTSiteMetadataRequestPtr&,
                                                                                            KRTSiteMetadataOperationOptions, OperationBlock) override {}
    KRTSiteMetadataRequestToken siteMetadataProviderRegisterSubrequestForRequestsQueueResponseHandler(
        KRTSiteMetadataProvider&, const KRTSiteMetadataRequestPtr& subrequest, const std::vector<KRTSiteMetadataRequestPtr>&,
        outside::dispatch::QueuePtr queue, KRTSiteMetadataResponseHandler handler) override {
        // Tokens are opaque to providers: any distinct non-null pointer will do.
        auto holder = std::make_shared<int>(int(subrequests.size()));
        // The aliasing constructor makes a pointer that owns the int but has the token's type;
        // nothing reads through it. The copy kept in `subrequests` holds the int's address in use,
        // so tokens handed out while it is kept differ from it.
        KRTSiteMetadataRequestToken token(holder, reinterpret_cast<_KRTSiteMetadataToken*>(holder.get()));
        // The token is copied, not moved, because the same one is returned to the provider and
        // later compared with what the provider cancels.
        subrequests.push_back({subrequest, std::move(queue), std::move(handler), token});
        return token;
    }
    KRTSiteMetadataRequestToken siteMetadataProviderRegisterOneTimeSubrequestForRequestsQueueResponseHandler(
        KRTSiteMetadataProvider&, const KRTSiteMetadataRequestPtr&, const std::vector<KRTSiteMetadataRequestPtr>&, outside::dispatch::QueuePtr,
        KRTSiteMetadataResponseHandler) override {
        return nullptr;
    }
    KRTSiteMetadataRequestToken siteMetadataProviderRegisterOneTimeRequestPriorityResponseHandler(KRTSiteMetadataProvider&,
                                                                                                 const KRTSiteMetadataRequestPtr&,
                                                                                                 KRTSiteMetadataRequestPriority,
                                                                                                 KRTSiteMetadataResponseHandler) override {
        return nullptr;
    }
    void siteMetadataProviderCancelRequestsWithTokens(KRTSiteMetadataProvider&, const std::vector<KRTSiteMetadataRequestToken>& tokens) override {
        // Appended in the order the provider passes them, over several calls, so tests can compare
        // by index and count the cancellations of a whole run.
        cancelled.insert(cancelled.end(), tokens.begin(), tokens.end());
    }
    void siteMetadataProviderDidFinishCachingDataWithToken(KRTSiteMetadataProvider&, const KRTSiteMetadataRequestToken&) override {}
    void siteMetadataProviderCacheDataForRequest(KRTSiteMetadataProvider&, const std::any&, const KRTSiteMetadataRequestPtr&) override {}
    void siteMetadataProviderGetWebViewOfSizeWithConfigurationCompletionHandler(KRTSiteMetadataProvider&, Size,
                                                                                outside::webengine::WebViewConfiguration,
                                                                                std::function<void(WebViewPtr)>) override {}
    void siteMetadataProviderDidFinishUsingWebView(KRTSiteMetadataProvider&, const WebViewPtr&) override {}
    void siteMetadataProviderRemoveAllQueuedOperationsForRequestsCompletionHandler(KRTSiteMetadataProvider&,
                                                                                   const std::vector<KRTSiteMetadataRequestPtr>&,
                                                                                   std::function<void(bool)>) override {}

    std::vector<FolderTileAnswer> answers;
    std::vector<Subrequest> subrequests;
    std::vector<KRTSiteMetadataRequestToken> cancelled;
};

class BookmarkFolderTouchIconProviderTest : public ::testing::Test {
protected:
    void SetUp() override {
        provider = std::make_shared<FolderTileProvider>();
        delegate = std::make_shared<FolderTileDelegate>();
        provider->setProviderDelegate(delegate);
    }
    // Runs the work that is ready but leaves the clock where it is, so a drawing that is being
    // held back has not happened when this returns. The request is handed back for tests that
    // prepare it a second time or ask for its cached response.
    KRTSiteMetadataRequestPtr prepare(const std::string& folder, std::optional<KRTColor> background = std::nullopt) {
        auto request = std::make_shared<FolderTileRequest>(folder, background);
        provider->prepareResponseForRequest(request, true);
        scheduler.runUntilIdle();
        return request;
    }
    // Answers subrequest `index` on the queue the provider asked for, as the manager would.
    void answer(std::size_t index, ImagePtr icon, bool generated = false, std::optional<KRTColor> color = std::nullopt) {
        auto& subrequest = delegate->subrequests.at(index);
        auto response = KRTTouchIconResponse::responseWithURL(std::nullopt, std::move(icon), generated, color);
        // The block takes copies of the handler and the response. The handler stays in the list,
        // so a test can answer the same subrequest twice, and the block does not refer to the
        // list, which may grow and move its elements while the provider works.
        subrequest.queue->async([handler = subrequest.handler, response] { handler(response); });
        scheduler.runUntilIdle();
    }
    // The newest answer's icon drawn at one pixel per point.
    Bitmap lastTile() {
        // Needs at least one answer, and reads the newest whatever its type: a test that has not
        // yet advanced the clock would get the default icon here.
        const auto& answer = delegate->answers.back();
        EXPECT_TRUE(answer.response && answer.response->isGenerated());
        std::optional<Bitmap> pixels = answer.response->icon()->render(64, 64);
        EXPECT_TRUE(pixels);
        // Pixels are compared as plain colours, so the colour is divided by its alpha first. A
        // function that returns a value cannot use the ASSERT macros, so a failed rendering is
        // reported by the EXPECT above and an empty bitmap returned.
        return pixels ? outside::imaging::unpremultiplied(*pixels) : Bitmap{};
    }

    // Declared first, so it exists before the provider is made and is destroyed after it; the
    // provider's queues run on this scheduler.
    outside::dispatch::TestScheduler scheduler;
    std::shared_ptr<FolderTileProvider> provider;
    std::shared_ptr<FolderTileDelegate> delegate;
};

// The 3 x 3 layout follows the favourites design switch at the moment it is made.
TEST(BookmarkFolderTouchIconLayoutTest, TheThreeByThreeLayoutFollowsTheFavouritesDesign) {
    // Both rows leave the same outer margins when the grid fills the width: 1 - 3 * 0.24 - 2 *
    // 0.04 = 0.2 and 1 - 3 * 0.25 - 2 * 0.025 = 0.2, which is 0.1 on either side. Larger
    // thumbnails therefore take their room from the gaps between them.
    for (const auto& [enabled, scale, inner] : {std::tuple{false, 0.24, 0.04}, std::tuple{true, 0.25, 0.025}}) {
        KRTFeatureAvailability::set2024FavoritesEnabled(enabled);
        const auto configuration = KRTBookmarkFolderTouchIconConfiguration::initFor3x3Layout();
        EXPECT_DOUBLE_EQ(configuration->thumbnailIconScaleFactor, scale) << enabled;
        EXPECT_NEAR(configuration->thumbnailIconInnerMarginScaleFactor, inner, 1e-9) << enabled;
    }
    // The switch is global to the process and outlives the test. The tests below expect the 3 x 3
    // numbers of the switched-off design, such as the inner margin of 0.04.
    KRTFeatureAvailability::set2024FavoritesEnabled(false);
}

TEST(BookmarkFolderTouchIconLayoutTest, ConfigurationsDeriveMarginsAndShadow) {
    struct Case {
        KRTBookmarkFolderTouchIconConfigurationPtr configuration;
        std::size_t icons;
        // The share of the tile's width between two thumbnails, which is what the outer margins
        // and thumbnails leave over. With outer margins of 0.05 and a gap of 0.2, two thumbnails
        // have 1 - 0.1 - 0.2 = 0.7, or 0.35 each; at that size a gap of 0.1 leaves outer margins
        // of 0.1.
        double inner;
    } cases[] = {
        {KRTBookmarkFolderTouchIconConfiguration::initFor3x3Layout(), 9, 0.04},
        {KRTBookmarkFolderTouchIconConfiguration::initFor2x2Layout(), 4, 0.1},
        {KRTBookmarkFolderTouchIconConfiguration::initFor2x2LayoutWithOuterMarginScaleFactor(0.05), 4, 0.2},
        {KRTBookmarkFolderTouchIconConfiguration::initForTabGroup(), 4, 0.1},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(c.configuration->maximumNumberOfThumbnailIcons, c.icons);
        // Compared with a tolerance because the margin comes out of a subtraction and division,
        // where rounding can change the last digits.
        EXPECT_NEAR(c.configuration->thumbnailIconInnerMarginScaleFactor, c.inner, 1e-9);
        // The shadow grows with the thumbnail: at a thumbnail scale of 0.24 the offset is -0.24
        // and the blur radius 0.48.
        EXPECT_DOUBLE_EQ(c.configuration->shadowOffset.height, -c.configuration->thumbnailIconScaleFactor);
        EXPECT_DOUBLE_EQ(c.configuration->shadowBlurRadius, 2 * c.configuration->thumbnailIconScaleFactor);
    }
    auto tabGroup = KRTBookmarkFolderTouchIconConfiguration::initForTabGroup();
    EXPECT_TRUE(tabGroup->fillIconWithBackgroundColor);
    EXPECT_EQ(tabGroup->backgroundColorForEmptySlots, KRTColor::sRGB(0.949, 0.949, 0.969));
    // An optional without a colour means that empty slots are left undrawn, so the plain 2 x 2
    // layout and the tab group layout differ here although both have four slots.
    EXPECT_FALSE(KRTBookmarkFolderTouchIconConfiguration::initFor2x2Layout()->backgroundColorForEmptySlots);
}

TEST(BookmarkFolderTouchIconLayoutTest, MarginsSnapToPixelsAndFillTheTile) {
    struct Case {
        KRTBookmarkFolderTouchIconConfigurationPtr configuration;
        // Margins and thumbnails add up to the tile: for 3 x 3 at 64 points, 2 * 5 + 3 * 16 + 2 *
        // 3 = 64 across and 2 * 6 + 3 * 16 + 2 * 2 = 64 down. The 16 points left beside the
        // thumbnails split differently in the two directions, so x and y have values of their own.
        // For 2 x 2 it is 2 * 7 + 2 * 22 + 6 = 64.
        double tile, scale, side, outerX, innerX, outerY, innerY;
    } cases[] = {
        {KRTBookmarkFolderTouchIconConfiguration::initFor3x3Layout(), 64, 1, 16, 5, 3, 6, 2},
        {KRTBookmarkFolderTouchIconConfiguration::initFor2x2Layout(), 64, 1, 22, 7, 6, 7, 6},
        // Half a point over at two pixels per point is left as it is: the grid spans 60.5.
        {KRTBookmarkFolderTouchIconConfiguration::initFor3x3Layout(), 60, 2, 14.5, 6, 2.5, 6, 2.5},
    };
    for (const Case& c : cases) {
        auto layout = KRTBookmarkFolderTouchIconComputeLayout(*c.configuration, {c.tile, c.tile}, c.scale, true);
        EXPECT_DOUBLE_EQ(layout.thumbnailSide, c.side);
        EXPECT_DOUBLE_EQ(layout.outerX, c.outerX);
        EXPECT_DOUBLE_EQ(layout.innerX, c.innerX);
        EXPECT_DOUBLE_EQ(layout.outerY, c.outerY);
        EXPECT_DOUBLE_EQ(layout.innerY, c.innerY);
        ASSERT_EQ(layout.slotRects.size(), c.configuration->maximumNumberOfThumbnailIcons);
        EXPECT_DOUBLE_EQ(layout.slotRects[0].x, c.outerX);
        // The last slot closes the grid: in the first case it starts at 6 + 2 * (2 + 16) = 42 and
        // ends at 58, which leaves the outer margin of 6 below it.
        EXPECT_DOUBLE_EQ(layout.slotRects.back().y, c.outerY + double(c.configuration->maximumNumberOfThumbnailRows - 1) * (c.innerY + c.side));
    }
    // Right to left: the first bookmark sits in the trailing column of the first row.
    auto rtl = KRTBookmarkFolderTouchIconComputeLayout(*KRTBookmarkFolderTouchIconConfiguration::initFor3x3Layout(), {64, 64}, 1, false);
    // Mirrored in x alone: the first slot starts at 64 - 16 - 5 = 43 and the third at 5, while the
    // rows still run from top to bottom.
    EXPECT_DOUBLE_EQ(rtl.slotRects[0].x, 64 - 16 - 5);
    EXPECT_DOUBLE_EQ(rtl.slotRects[2].x, 5);
    EXPECT_DOUBLE_EQ(rtl.slotRects[0].y, 6);
}

// A provider that keeps the base class's reading of the layout direction.
class FolderTileProviderOfTheApplication : public FolderTileProvider {
public:
    // Undoes the fixed answer of FolderTileProvider, which would otherwise hide the reading under
    // test.
    bool appUsesLeftToRightLayout() override { return KRTBookmarkFolderTouchIconProvider::appUsesLeftToRightLayout(); }
};

// The direction is read once per process, so it is read in a fresh one: under a right-to-left
// system locale the application, which sets no direction of its own, lays out left to right.
// The internal queue's label names the provider's own class, a subclass too.
TEST(BookmarkFolderTouchIconQueueTest, TheInternalQueueIsLabelledWithTheProvidersClass) {
    const auto folders = std::make_shared<KRTBookmarkFolderTouchIconProvider>();
    const auto tabGroups = std::make_shared<KRTTabGroupTouchIconProvider>();
    // Compared by its beginning, and below by its ending, so that what follows "0x" may differ
    // from one provider to the next.
    EXPECT_TRUE(folders->internalQueue()->label().starts_with(
        "com.zantic.Lumora.KRTBookmarkFolderTouchIconProvider.KRTBookmarkFolderTouchIconProvider.0x"));
    // The subclass hands its name to the base constructor as an argument, since a virtual call
    // made there would not yet reach the subclass. A new subclass has to do the same to get its
    // own name into the label.
    EXPECT_TRUE(tabGroups->internalQueue()->label().starts_with(
        "com.zantic.Lumora.KRTBookmarkFolderTouchIconProvider.KRTTabGroupTouchIconProvider.0x"));
    EXPECT_TRUE(tabGroups->internalQueue()->label().ends_with("._internalQueue"));
}

TEST(BookmarkFolderTouchIconLayoutDirectionTest, FollowsTheApplicationNotTheSystemLocale) {
    // This style starts the test program again for the child instead of going on from a fork. A
    // direction that an earlier test had already read would be carried into a forked child, and
    // the locale set there would come too late.
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    // The locale is set before the provider exists, and in the child process, so other tests keep
    // theirs. The child exits with 1 for left to right and 2 for right to left; neither is 0, so
    // an ordinary successful exit cannot pass for an answer.
    EXPECT_EXIT(
        {
            ::setenv("LC_ALL", "ar_EG.UTF-8", 1);
            ::setenv("LANG", "ar_EG.UTF-8", 1);
            outside::dispatch::TestScheduler scheduler;
            FolderTileProviderOfTheApplication provider;
            std::exit(provider.appUsesLeftToRightLayout() ? 1 : 2);
        },
        ::testing::ExitedWithCode(1), "");
}

TEST_F(BookmarkFolderTouchIconProviderTest, FolderIsDrawnOnceEveryAnswerArrivedAndCached) {
    provider->folders["work"] = {"a.test", "b.test"};
    auto request = prepare("work");
    ASSERT_EQ(delegate->answers.size(), 1u);
    EXPECT_EQ(delegate->answers[0].type, KRTSiteMetadataResponseType::Delayed);
    EXPECT_FALSE(delegate->answers[0].newData);
    EXPECT_EQ(delegate->answers[0].response->icon(), provider->defaultIcon);
    ASSERT_EQ(delegate->subrequests.size(), 2u);
    // The answers must come back on the provider's own queue; answer() sends them to whichever
    // queue is recorded here.
    EXPECT_EQ(delegate->subrequests[0].queue, provider->internalQueue());

    answer(0, folderTileSolid(255, 0, 0));
    scheduler.advance(std::chrono::milliseconds(20));
    EXPECT_EQ(delegate->answers.size(), 1u);  // still waiting for the second bookmark
    answer(1, folderTileSolid(0, 160, 0));
    scheduler.advance(std::chrono::milliseconds(20));
    ASSERT_EQ(delegate->answers.size(), 2u);
    EXPECT_EQ(delegate->answers[1].type, KRTSiteMetadataResponseType::Immediate);
    EXPECT_TRUE(delegate->answers[1].newData);
    EXPECT_EQ(delegate->answers[1].response->extractedBackgroundColor(), KRTBookmarkFolderTouchIconProvider::backgroundColor());

    Bitmap tile = lastTile();
    // The middle of the first slot: margins of 5 across and 6 down, plus half of the 16 point
    // side. The second slot starts one thumbnail and one gap of 3 further right, so its middle is
    // at x = 32.
    const std::uint8_t* first = tile.pixel(5 + 8, 6 + 8);
    const std::uint8_t* second = tile.pixel(5 + 16 + 3 + 8, 6 + 8);
    EXPECT_EQ((std::vector<int>{first[0], first[1], first[2], first[3]}), (std::vector<int>{255, 0, 0, 255}));
    EXPECT_EQ((std::vector<int>{second[0], second[1], second[2]}), (std::vector<int>{0, 160, 0}));
    // Columns repeat every 16 + 3 = 19 points and rows every 16 + 2 = 18, so these are the middles
    // of the third column at x = 51 and the third row at y = 50. Alpha 0 there shows that neither
    // a background nor an empty slot was drawn.
    EXPECT_EQ(tile.pixel(5 + 2 * 19 + 8, 6 + 8)[3], 0);      // seven slots left undrawn
    EXPECT_EQ(tile.pixel(5 + 8, 6 + 2 * 18 + 8)[3], 0);
    EXPECT_EQ(lumora_transparencyAnalysisResult(*delegate->answers[1].response->icon()), KRTTransparencyAnalysisResultMostlyOpaque);

    EXPECT_EQ(provider->allFolderUUIDs(), std::vector<std::string>{"work"});
    EXPECT_EQ(provider->cachedImageForFolderUUID("work"), delegate->answers[1].response->icon());
    // Starts as false, so the true expected below must have been written by the provider.
    bool updates = false;
    auto immediate = std::dynamic_pointer_cast<const KRTTouchIconResponse>(provider->responseForRequest(request, updates));
    ASSERT_TRUE(immediate);
    EXPECT_EQ(immediate->icon(), delegate->answers[1].response->icon());
    EXPECT_TRUE(updates);

    // The same answers again reuse the cached tile instead of drawing another.
    answer(1, folderTileSolid(0, 160, 0));
    scheduler.advance(std::chrono::milliseconds(20));
    // An answer still goes out, but with the very image of the one before. The icon was built anew
    // with the same colour, so the reuse cannot depend on receiving the same icon object.
    ASSERT_EQ(delegate->answers.size(), 3u);
    EXPECT_EQ(delegate->answers[2].response->icon(), delegate->answers[1].response->icon());
}

// A folder that has become empty asks for nothing new, and the icons of its former bookmarks
// are cancelled with the manager.
TEST_F(BookmarkFolderTouchIconProviderTest, AnEmptiedFolderCancelsTheIconsOfItsFormerBookmarks) {
    provider->folders["two"] = {"a.test", "b.test"};
    prepare("two");
    ASSERT_EQ(delegate->subrequests.size(), 2u);
    provider->folders["two"].clear();
    // Clearing the list alone goes unnoticed; this call makes the provider look at the folder
    // again and compare it with the icons it waits for.
    provider->contentOfFolderDidUpdateWithUUID("two");
    scheduler.runUntilIdle();
    // Still the two from the first preparation: an empty folder has nothing to ask for, but the
    // old tokens must be given back, or their answers would keep arriving for bookmarks that are
    // gone.
    EXPECT_EQ(delegate->subrequests.size(), 2u);
    ASSERT_EQ(delegate->cancelled.size(), 2u);
    EXPECT_EQ(delegate->cancelled[0], delegate->subrequests[0].token);
    EXPECT_EQ(delegate->cancelled[1], delegate->subrequests[1].token);
}

TEST_F(BookmarkFolderTouchIconProviderTest, AnswersWithinTheWindowMakeOneDrawingAndUnchangedSubrequestsSendNothing) {
    provider->folders["four"] = {"a.test", "b.test", "c.test", "d.test"};
    auto request = prepare("four");
    ASSERT_EQ(delegate->subrequests.size(), 4u);
    // Four different reds, 0, 40, 80 and 120, arrive one after another with the clock standing
    // still, so they share one waiting period although the queue is emptied after each.
    for (std::size_t i = 0; i < 4; ++i) answer(i, folderTileSolid(std::uint8_t(40 * i), 0, 0));
    scheduler.advance(std::chrono::milliseconds(10));
    EXPECT_EQ(delegate->answers.size(), 2u);  // the delayed default, then one tile

    provider->prepareResponseForRequest(request, true);
    scheduler.runUntilIdle();
    // Preparing the same request with the same bookmarks neither asks again nor sends the tile
    // again, so repeated calls cost no subrequests.
    EXPECT_EQ(delegate->answers.size(), 2u);
    EXPECT_EQ(delegate->subrequests.size(), 4u);

    // A changed folder replaces the state and cancels the old subrequests.
    provider->folders["four"].pop_back();
    provider->contentOfFolderDidUpdateWithUUID("four");
    scheduler.runUntilIdle();
    // Four from the first preparation and three new ones. The three remaining bookmarks are asked
    // for again even though their icons had arrived, because the whole state is replaced.
    EXPECT_EQ(delegate->subrequests.size(), 7u);
    ASSERT_EQ(delegate->cancelled.size(), 4u);
    EXPECT_EQ(delegate->cancelled[0], delegate->subrequests[0].token);
    EXPECT_EQ(delegate->answers.size(), 2u);  // re-preparing for a content change sends no delayed default

    provider->requestsWithFolderUUIDsDidBecomeInvalid({"four"});
    scheduler.runUntilIdle();
    EXPECT_TRUE(provider->allFolderUUIDs().empty());
    // The four cancelled by the change plus the three that replaced them: dropping a folder also
    // cancels its current subrequests.
    EXPECT_EQ(delegate->cancelled.size(), 7u);
    // Index 4 is the first subrequest of the second round. The delegate still holds its handler,
    // so the answer does reach the provider, which must not bring the dropped folder back or send
    // a tile.
    answer(4, folderTileSolid(1, 2, 3));  // a late answer for a request no longer watched
    scheduler.advance(std::chrono::milliseconds(20));
    EXPECT_EQ(delegate->answers.size(), 2u);
}

TEST_F(BookmarkFolderTouchIconProviderTest, EmptyTabGroupGetsTheDefaultThenATileOfEmptySlots) {
    // Has to be set before the request is prepared, because that is when the provider asks for it.
    provider->configuration = KRTBookmarkFolderTouchIconConfiguration::initForTabGroup();
    prepare("group", KRTColor::sRGB(0.2, 0.4, 0.8));
    ASSERT_EQ(delegate->answers.size(), 2u);
    // Immediate, unlike in a folder with bookmarks, since no icon is awaited. The tile follows as
    // the second answer without the clock being advanced, so it is not held back either.
    EXPECT_EQ(delegate->answers[0].type, KRTSiteMetadataResponseType::Immediate);
    EXPECT_EQ(delegate->answers[0].response->icon(), provider->defaultIcon);
    Bitmap tile = lastTile();
    const std::uint8_t* corner = tile.pixel(1, 1);
    // The request's background in bytes: 0.2 * 255 = 51, 0.4 * 255 = 102 and 0.8 * 255 = 204. The
    // pixel at (1, 1) lies in the outer margin, which is 7 points wide, so no slot covers it.
    EXPECT_EQ((std::vector<int>{corner[0], corner[1], corner[2]}), (std::vector<int>{51, 102, 204}));
    // The middles of the first and the last slot: 7 + 11 = 18, and 7 + 22 + 6 + 11 = 46. The
    // colour for empty slots, 0.949 and 0.969, gives 242 and 247 in bytes.
    for (auto [x, y] : {std::pair{18, 18}, std::pair{46, 46}}) {
        const std::uint8_t* slot = tile.pixel(x, y);
        EXPECT_EQ((std::vector<int>{slot[0], slot[1], slot[2]}), (std::vector<int>{242, 242, 247}));
    }
    EXPECT_TRUE(delegate->subrequests.empty());
}

TEST_F(BookmarkFolderTouchIconProviderTest, ThumbnailLikeTheBackgroundGetsAnOutline) {
    // A light gray thumbnail on a background of about its luminance (the colour's luminance is of
    // its linear components) is outlined in near white; a black one on that background is not.
    struct Case {
        std::uint8_t gray;
        bool outlined;
    } cases[] = {{188, true}, {0, false}};
    for (const Case& c : cases) {
        // A name for each gray keeps the second case from meeting the first one's folder state and
        // cached tile.
        const std::string folder = "gray" + std::to_string(c.gray);
        provider->folders[folder] = {"a.test"};
        // Makes index 0 in answer() mean this case's subrequest. The answers are not cleared, as
        // lastTile() takes the newest.
        delegate->subrequests.clear();
        prepare(folder, KRTColor::sRGB(224 / 255.0, 224 / 255.0, 224 / 255.0));
        answer(0, folderTileSolid(c.gray, c.gray, c.gray));
        scheduler.advance(std::chrono::milliseconds(10));
        Bitmap tile = lastTile();
        // `edge` is the top row of the first slot and `centre` its middle, in the same column. One
        // channel is enough, as the colours are grays.
        const int edge = tile.pixel(5 + 8, 6)[0], centre = tile.pixel(5 + 8, 6 + 8)[0];
        EXPECT_EQ(centre, c.gray);
        // Holds both ways: for 188 the edge must be above 198, and for black it must not exceed
        // 10. The distance of 10 keeps small rounding differences from counting as an outline.
        EXPECT_EQ(edge > centre + 10, c.outlined) << int(c.gray) << ": edge " << edge;
    }
}

// A group no store knows.
QNTabGroup unknownGroup(const std::string& uuid) {
    QNTabGroup group;
    group.uuid = uuid;
    return group;
}

// Tab groups in a store of their own, through the tab group manager the browser uses.
class TabGroupTouchIconProviderTest : public ::testing::Test {
protected:
    void SetUp() override {
        QNCollectionConfiguration configuration = QNCollectionConfiguration::lumoraTabCollectionConfiguration();
        // Has to come before the collection is opened from the configuration. Each test gets an
        // empty database in its own directory, so groups from one test do not turn up in another.
        configuration.setDatabasePathOverride(dir / "Tabs.db");
        collection = FoliosetTabCollection::initWithConfiguration(configuration);
        ASSERT_TRUE(collection);
        tabs = std::make_shared<QNTabGroupManager>(collection);
        provider->setProviderDelegate(delegate);
        // The manager is given a bare pointer and the provider is destroyed before it, so the
        // observer has to be taken off again in TearDown.
        tabs->addTabGroupObserver(provider.get());
    }
    void TearDown() override {
        // `tabs` is null when a test has let the manager go, and when SetUp stopped at its ASSERT,
        // after which TearDown still runs.
        if (tabs) tabs->removeTabGroupObserver(provider.get());
    }
    void addTab(const QNBookmarkItemRef& group, const std::string& url) {
        // Writes straight into the store and not through the manager, so a test can see whether
        // the manager notices a change it did not make itself. The title is built from the
        // address, which lets a result show which tab it came from.
        const QNBookmarkDBAccess& access = collection->accessor();
        auto tab = access.createBookmark(0, group->localID, -1, collection->database());
        ASSERT_TRUE(tab);
        access.setValue(outside::Value(url), "URL", tab);
        access.setValue(outside::Value("Title of " + url), "Title", tab);
    }
    // A tab group of the default profile (or of `profile`) holding tabs with these addresses.
    QNTabGroup group(const std::vector<std::string>& urls, std::int64_t profile = BookmarksRootID) {
        auto folder = collection->createTabGroup("Group", profile);
        EXPECT_TRUE(folder);
        for (const std::string& url : urls) addTab(folder, url);
        folders.push_back(folder);
        // Read back after the tabs were written, because the result is a value and would not gain
        // tabs added later. A group that is not found comes back as an empty QNTabGroup.
        return tabs->tabGroupWithUUID(*collection->accessor().copyUUIDWithItem(folder)).value_or(QNTabGroup{});
    }
    std::vector<std::string> subrequestHosts(const QNTabGroup& tabGroup, std::size_t maximum) {
        std::vector<std::string> hosts;
        for (const auto& subrequest : provider->subrequestsForRequest(std::make_shared<KRTTabGroupIconRequest>(tabGroup, tabs), maximum)) {
            // Throws for a subrequest of another class, so the test also fails when the provider
            // asks for something other than touch icons.
            const auto& touch = dynamic_cast<const KRTTouchIconRequest&>(*subrequest);
            EXPECT_EQ(touch.minimumIconSize(), (Size{32, 32}));
            EXPECT_EQ(touch.maximumIconSize(), (Size{64, 64}));
            hosts.push_back(touch.host() + "|" + touch.monogramTitle().value_or(""));
        }
        return hosts;
    }

    // Declared before the collection and the manager, so the directory is removed after both have
    // been destroyed.
    outside::testing::TemporaryDirectory dir;
    outside::dispatch::TestScheduler scheduler;
    std::shared_ptr<FoliosetTabCollection> collection;
    std::shared_ptr<QNTabGroupManager> tabs;
    std::vector<QNBookmarkItemRef> folders;
    std::shared_ptr<KRTTabGroupTouchIconProvider> provider = std::make_shared<KRTTabGroupTouchIconProvider>();
    std::shared_ptr<FolderTileDelegate> delegate = std::make_shared<FolderTileDelegate>();
};

TEST_F(TabGroupTouchIconProviderTest, SubrequestsAreTheFirstTabsWithAHost) {
    // The first two tabs have no host, so the limit must count from the third: with a maximum of 2
    // the result is a.test and b.test, not an empty list.
    const QNTabGroup blankFirst = group({"about:blank", "", "https://a.test/x", "http://b.test/", "https://c.test/"});
    const QNTabGroup many = group({"https://1.test/", "https://2.test/", "https://3.test/", "https://4.test/", "https://5.test/"});
    auto work = collection->createProfile("Work");
    ASSERT_TRUE(work);
    const QNTabGroup inProfile = group({"https://q3.test/"}, work->localID);
    struct Case {
        QNTabGroup group;
        std::size_t maximum;
        std::vector<std::string> hosts;
    } cases[] = {
        {blankFirst, 4, {"a.test|Title of https://a.test/x", "b.test|Title of http://b.test/", "c.test|Title of https://c.test/"}},
        {blankFirst, 2, {"a.test|Title of https://a.test/x", "b.test|Title of http://b.test/"}},
        {many, 4, {"1.test|Title of https://1.test/", "2.test|Title of https://2.test/", "3.test|Title of https://3.test/", "4.test|Title of https://4.test/"}},
        {inProfile, 4, {"q3.test|Title of https://q3.test/"}},
        {unknownGroup("gone"), 4, {}},
    };
    for (const Case& c : cases) EXPECT_EQ(subrequestHosts(c.group, c.maximum), c.hosts) << c.group.uuid << " " << c.maximum;
}

TEST_F(TabGroupTouchIconProviderTest, RequestsOfOneGroupAreOneWhateverTheirTabProvider) {
    const QNTabGroup g = group({"https://a.test/"});
    // A manager without a collection knows no groups, so the two requests differ in what they can
    // look up and still have to be equal.
    auto other = std::make_shared<QNTabGroupManager>(nullptr);
    auto a = std::make_shared<KRTTabGroupIconRequest>(g, tabs);
    auto b = std::make_shared<KRTTabGroupIconRequest>(g, other);
    EXPECT_TRUE(KRTSiteMetadataRequestEqual{}(a, b));
    EXPECT_EQ(a->hash(), b->hash());
    EXPECT_FALSE(KRTSiteMetadataRequestEqual{}(a, std::make_shared<KRTTabGroupIconRequest>(unknownGroup("H"), tabs)));
    EXPECT_EQ(a->uniqueIdentifier(), g.uuid);
    EXPECT_EQ(a->tabProvider(), tabs);
    EXPECT_EQ(a->sizeForDrawing(), (Size{64, 64}));
    EXPECT_FALSE(a->backgroundColor());

    EXPECT_EQ(a->tabs().size(), 1u);
    EXPECT_TRUE(b->tabs().empty()) << "a manager that does not know the group";
    // Done here because TearDown skips the removal once `tabs` is null.
    tabs->removeTabGroupObserver(provider.get());
    // Drops the last owner: the request holds a weak reference, so it cannot keep the manager
    // alive, and its list of tabs becomes empty.
    tabs.reset();  // the tab provider is gone
    EXPECT_TRUE(a->tabs().empty());

    EXPECT_TRUE(provider->canHandleRequest(a));
    EXPECT_FALSE(provider->canHandleRequest(KRTTouchIconRequest::requestWithTitle("x", outside::URL::parse("https://a.test/"), {16, 16}, {16, 16})));
    EXPECT_TRUE(provider->canProvideUpdatesForRequest(a));
    // A default QNTabGroup has no UUID, and without one there is nothing to follow.
    EXPECT_FALSE(provider->canProvideUpdatesForRequest(std::make_shared<KRTTabGroupIconRequest>(QNTabGroup{}, other)));
    EXPECT_EQ(provider->configurationForRequest(a), provider->configurationForRequest(b));
    EXPECT_EQ(provider->configurationForRequest(a)->maximumNumberOfThumbnailIcons, 4u);
}

TEST_F(TabGroupTouchIconProviderTest, TileIsWhiteFollowsTheTabsAndGoesWithTheGroup) {
    const QNTabGroup g = group({"https://a.test/", "https://b.test/"});
    auto request = std::make_shared<KRTTabGroupIconRequest>(g, tabs);
    provider->prepareResponseForRequest(request, true);
    scheduler.runUntilIdle();
    ASSERT_EQ(delegate->subrequests.size(), 2u);
    for (std::size_t i = 0; i < 2; ++i) {
        auto response = KRTTouchIconResponse::responseWithURL(std::nullopt, folderTileSolid(200, 0, 0), false, std::nullopt);
        delegate->subrequests[i].queue->async([handler = delegate->subrequests[i].handler, response] { handler(response); });
    }
    // One advance runs both waiting handlers and then the drawing, so both icons end up in a
    // single tile.
    scheduler.advance(std::chrono::milliseconds(20));
    // Tab groups have no default icon, so nothing is answered before the tile.
    ASSERT_EQ(delegate->answers.size(), 1u);
    EXPECT_EQ(delegate->answers[0].response->extractedBackgroundColor(), KRTColor::sRGB(1, 1, 1, 1));
    ASSERT_TRUE(provider->iconForTabGroup(g));
    std::optional<Bitmap> tile = provider->iconForTabGroup(g)->render(64, 64);
    ASSERT_TRUE(tile);
    // A point in the outer margin, where the tile's own white shows. It must be opaque, so the
    // colour can be compared without dividing by the alpha.
    const std::uint8_t* corner = tile->pixel(1, 1);
    EXPECT_EQ((std::vector<int>{corner[0], corner[1], corner[2], corner[3]}), (std::vector<int>{255, 255, 255, 255}));

    // A tab written into the group in the store: the manager tells the provider, which asks
    // again for the icons of the group's tabs.
    const std::size_t before = delegate->subrequests.size();
    addTab(folders.at(0), "https://c.test/");
    scheduler.runUntilIdle();
    ASSERT_GT(delegate->subrequests.size(), before);
    // The new tab stands last in the group, so its request is the last one made. The check above
    // asks for more subrequests, not for an exact number, as the old tabs are asked for again too.
    EXPECT_EQ(dynamic_cast<const KRTTouchIconRequest&>(*delegate->subrequests.back().request).host(), "c.test");
    EXPECT_FALSE(delegate->cancelled.empty());

    // A tab of another group changes nothing here.
    const std::size_t asked = delegate->subrequests.size();
    // Same store and same manager, but a group for which no request was prepared, so the provider
    // gets the notice and has nothing to do.
    group({"https://elsewhere.test/"});
    scheduler.runUntilIdle();
    EXPECT_EQ(delegate->subrequests.size(), asked);

    ASSERT_TRUE(tabs->removeTabGroupWithUUID(g.uuid));
    scheduler.runUntilIdle();
    EXPECT_TRUE(provider->allFolderUUIDs().empty());
    EXPECT_FALSE(provider->iconForTabGroup(g));
    // By now each subrequest made has been cancelled once: the earlier ones when the tabs changed,
    // the latest when the group was removed.
    EXPECT_EQ(delegate->cancelled.size(), asked);
}

}  // namespace
