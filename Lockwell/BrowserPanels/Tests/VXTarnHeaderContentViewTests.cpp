// The credential sheets' header: which rows it has, the icon's and the badge's sizes.
#include <gtest/gtest.h>

#include "Keystile/PasswordManagerSupport/HZAccountSharingGroupContent.h"
#include "Keystile/RequestPanes/HZViewServiceInterfaceUtilities.h"
#include "Lockwell/BrowserPanels/VXTarnHeaderContentView.h"
#include "Outside/Dispatch/TestScheduler.h"
#include "Outside/Imaging/Image.h"
#include "Outside/UI/Inspector.h"

using namespace outside::ui;
using IconType = HZAuthorizationUIContext::IconType;

namespace {

// A node that was not found and a node without a padding modifier both give zero insets, so
// callers can compare sides without checking first. A zero result therefore does not prove that a
// padding modifier exists.
EdgeInsets paddingOf(const NodeRef& node) {
    const Modifier* padding = node ? node->modifier(ModKind::padding) : nullptr;
    return padding ? padding->as<EdgeInsets>() : EdgeInsets{};
}

VXTarnBadge checkmark() { return VXTarnBadge::colorfulSymbol("checkmark.circle.fill", Color{Color::Kind::white, 0}, Color::green()); }

// A 4 by 4 PNG of one colour, as a site's icon arrives.
std::vector<std::uint8_t> websiteIconBytes() {
    // The encoder's result may be empty, so it is tested before it is dereferenced; a failed
    // encoding gives an empty byte vector.
    auto png = outside::imaging::encodePNG(outside::imaging::Bitmap::filled(4, 4, 20, 120, 220));
    return png ? *png : std::vector<std::uint8_t>{};
}

}  // namespace

// Builds one header per case and looks its rows up by identifier, so presence is judged on the
// built tree and not on the values passed in.
TEST(TarnHeaderContentViewTest, EachRowIsThereOnlyWithItsPartAndTheTitlePadsOnlyAboveAMessage) {
    struct Case {
        const char* name;
        VXTarnHeaderContentView header;
        bool icon, badge, title, message;
        // Expected padding under the title: 8 when a message follows, 0 otherwise. The first case
        // has no title, so its 0 is not compared.
        double titleBottom;
    };
    const Case cases[] = {
        {"nothing: an empty padded column", {}, false, false, false, false, 0},
        {"a badge without an icon is not drawn", {std::nullopt, checkmark(), "Sign In", std::nullopt}, false, false, true, false, 0},
        {"title alone", {std::nullopt, std::nullopt, "Sign In", std::nullopt}, false, false, true, false, 0},
        {"title and message", {HZTarnIcon::lockSymbol(), checkmark(), "Sign In", "Use a saved password."}, true, true, true, true, 8},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        Inspector ui(c.header);
        NodeRef column = ui.byId("TarnHeader");
        // A fatal check, since the lines below dereference the column. It leaves the whole test
        // function, so a failure here also skips the remaining cases.
        ASSERT_TRUE(column);
        // The column's padding is the same in all four cases, including the one with no rows.
        EXPECT_EQ(paddingOf(column), (EdgeInsets{0, 20, 0, 20}));
        EXPECT_EQ(ui.byId("TarnHeaderIcon").exists(), c.icon);
        EXPECT_EQ(ui.byId("TarnHeaderBadge").exists(), c.badge);
        NodeRef title = ui.byId("TarnHeaderTitle");
        // Presence is settled here. The block below is then entered just for cases that have a
        // title, so the first case passes without touching a missing node.
        ASSERT_EQ(title.exists(), c.title);
        if (title) {
            EXPECT_EQ(paddingOf(title).bottom, c.titleBottom);
            ASSERT_TRUE(title->font());
            EXPECT_EQ(title->font()->style, Font::Style::title2);
            EXPECT_EQ(title->font()->weight, Font::Weight::bold);
            // The title is also marked as a heading for assistive technology, which its bold font
            // alone would not convey.
            EXPECT_EQ(title.style("accessibilityTraits"), AnyTag(std::string("isHeader")));
        }
        EXPECT_EQ(ui.byId("TarnHeaderMessage").exists(), c.message);
    }
}

// The size rule is a static function, so the table calls it without building a view. One built
// header then shows that the rule's result reaches the drawn symbol.
TEST(TarnHeaderContentViewTest, SymbolIconsGrowWithABadgeOrForLockAndBiometryWhileBadgesShow) {
    struct Case {
        const char* name;
        HZTarnIcon icon;
        // Two independent reasons to grow. A badge takes key.fill from 50 to 60 with the setting
        // off, while the setting alone takes the lock and biometry symbols to 60 and leaves
        // security.key at 50.
        bool hasBadge, showsIconBadges;
        double size;
    };
    const Case cases[] = {
        {"symbol alone", HZTarnIcon::symbol("key.fill"), false, false, 50},
        {"symbol with a badge", HZTarnIcon::symbol("key.fill"), true, false, 60},
        {"lock, badges off", HZTarnIcon::lockSymbol(), false, false, 50},
        {"lock, badges on", HZTarnIcon::lockSymbol(), false, true, 60},
        {"biometry, badges on", HZTarnIcon::biometrics(IconType::Biometrics::mienscan), false, true, 60},
        {"another symbol, badges on", HZTarnIcon::internalSymbol("security.key"), false, true, 50},
    };
    for (const auto& c : cases) EXPECT_EQ(VXTarnHeaderContentView::symbolPointSize(c.icon, c.hasBadge, c.showsIconBadges), c.size) << c.name;

    // This header has a badge, so 60 is expected whatever the icon badge setting is.
    Inspector ui(VXTarnHeaderContentView{HZTarnIcon::symbol("key.fill"), checkmark(), "Title", std::nullopt});
    NodeRef icon = ui.byId("TarnHeaderIcon");
    ASSERT_TRUE(icon->font());
    EXPECT_EQ(icon->font()->size, 60);
    EXPECT_EQ(icon->foreground(), Color::accent());
}

// Runs the same checks on a badge over a symbol and over a website picture, then looks at the
// website picture's own clip and outline without a badge.
TEST(TarnHeaderContentViewTest, TheBadgeIsSmallerOnAWebsiteIconAndOverhangsTheCornerWithAShadow) {
    // Declared first so that it outlives the inspectors below, since locals are destroyed in
    // reverse order.
    outside::dispatch::TestScheduler scheduler;
    using Utilities = HZViewServiceInterfaceUtilities;
    struct Case {
        const char* name;
        HZTarnIcon icon;
        // Expected badge height, used further down as both width and height when the guides are
        // evaluated.
        double side;
    };
    // The expected sides come from the shared utilities, so a changed size there needs no edit
    // here. What is pinned is which of the two sizes goes with which kind of icon.
    const Case cases[] = {
        {"symbol icon", HZTarnIcon::symbol("key.fill"), Utilities::headerBadgeIconSize().height},
        {"website icon", HZTarnIcon::websiteIcon(websiteIconBytes()), Utilities::headerSmallBadgeIconSize().height},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        Inspector ui(VXTarnHeaderContentView{c.icon, checkmark(), std::nullopt, std::nullopt});
        NodeRef badge = ui.byId("TarnHeaderBadge");
        ASSERT_TRUE(badge) << ui.dump();
        EXPECT_EQ(badge.symbol(), "checkmark.circle.fill");
        const Modifier* frame = badge->modifier(ModKind::frame);
        ASSERT_TRUE(frame);
        EXPECT_EQ(frame->as<Frame>().height, std::optional<double>(c.side));
        EXPECT_TRUE(badge.style("offset").empty()) << "placed by its guides, which a right-to-left layout mirrors";
        const auto* trailing = badge.style("horizontalStandardGuide").get<StandardAlignmentGuide>();
        const auto* bottom = badge.style("verticalStandardGuide").get<StandardAlignmentGuide>();
        ASSERT_TRUE(trailing && bottom);
        EXPECT_EQ(trailing->horizontal, HorizontalAlignment::trailing);
        EXPECT_EQ(bottom->vertical, VerticalAlignment::bottom);
        // The guides lie inside the badge, and what is beyond them overhangs the icon. A badge
        // with a side of 30 would have them at 20 and 23, leaving 10 points past the trailing edge
        // and 7 below the bottom.
        EXPECT_EQ(trailing->at({c.side, c.side}), c.side - 10);
        EXPECT_EQ(bottom->at({c.side, c.side}), c.side - 7);
        EXPECT_EQ(badge.style("shadow"), AnyTag(Shadow{Color::custom(0x00000033), 6, 0, 2}));
        NodeRef image = ui.byKind(Kind::zstack);
        ASSERT_TRUE(image);
        // The header here has neither title nor message, so this space below the picture does not
        // depend on a row following it.
        EXPECT_EQ(paddingOf(image).bottom, 16);
    }
    // A website icon is clipped to the rounded icon shape and outlined.
    Inspector website(VXTarnHeaderContentView{HZTarnIcon::websiteIcon(websiteIconBytes()), std::nullopt, std::nullopt, std::nullopt});
    NodeRef icon = website.byId("TarnHeaderIcon");
    ASSERT_TRUE(icon) << website.dump();
    EXPECT_EQ(icon.style("cornerRadius"), AnyTag(Utilities::headerIconCornerRadius()));
    NodeRef border = website.byId("TarnHeaderIconBorder");
    ASSERT_TRUE(border);
    // The outline must use the clip's radius on all four corners; with another value the line
    // would part from the picture's edge at the corners.
    const double r = Utilities::headerIconCornerRadius();
    EXPECT_EQ(border.style("cornerRadii"), AnyTag(CornerRadii{r, r, r, r})) << "the clip's shape";
    EXPECT_EQ(border.style("continuousCorners"), AnyTag(true)) << "with the clip's continuous corners";
    EXPECT_EQ(border.style("strokeBorder"), AnyTag(Utilities::iconBorderColor()));
    EXPECT_EQ(border.style("strokeWidth"), AnyTag(Utilities::iconBorderWidth()));
    EXPECT_EQ(border.style("strokeCentred"), AnyTag(true)) << "the line centred on the image's edge";
}

// The images the credential sheets name in the library's bundle ship there: the header of an
// alternative security key request shows the bundle's security key image, and the sharing
// invitation's bubble has its icon.
TEST(TarnHeaderContentViewTest, TheBundleImagesTheSheetsNameShipWithTheLibrary) {
    auto shipped = outside::Bundle::named("Keystile");
    ASSERT_TRUE(shipped) << shipped.error().localizedDescription();
    auto securityKey = shipped->pathForResource("SecurityKeysIcon", "png");
    ASSERT_TRUE(securityKey) << "the library ships no security key image";
    auto bytes = shipped->dataForResource("SecurityKeysIcon", "png");
    ASSERT_TRUE(bytes);
    // Decoding the bytes goes further than finding the path: a file that is present but is not a
    // readable picture fails here.
    auto bitmap = outside::imaging::decodeBitmap(*bytes);
    ASSERT_TRUE(bitmap);
    EXPECT_GT(bitmap->width, 0);

    Inspector ui(VXTarnHeaderContentView{HZTarnIcon::bundleSymbol("SecurityKeysIcon", "Keystile"), std::nullopt, "Title", std::nullopt});
    NodeRef icon = ui.byId("TarnHeaderIcon");
    ASSERT_TRUE(icon) << ui.dump();
    // Searches beneath the icon node, so an image elsewhere in the header could not satisfy the
    // check.
    auto image = icon.byKind(Kind::image);
    ASSERT_TRUE(image) << ui.dump();
    // Comparing with the path resolved above shows that the header drew this very file from the
    // named bundle, and not a system symbol of the same name.
    EXPECT_EQ(image.symbol(), "file:" + securityKey->string());

    auto invitation = _HZAccountSharingGroupInvitationContent::linkglanceBubbleIcon();
    ASSERT_TRUE(invitation) << "the library ships no sharing invitation icon";
    // The check above shows that an icon came back; this one reads the PNG itself and shows that
    // it decodes.
    EXPECT_TRUE(outside::imaging::decodeBitmap(*shipped->dataForResource("TallykeepSharingInvite", "png")));
}
