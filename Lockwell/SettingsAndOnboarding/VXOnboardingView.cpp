#include "Lockwell/SettingsAndOnboarding/VXOnboardingView.h"

#include "Outside/Desktop/ApplicationIconService.h"
#include "Outside/Marrowin/Support/KRTApplicationIdentifiers.h"
#include "Outside/Marrowin/Support/KRTLookUpLocalizedString.h"

using namespace outside::ui;

// The page's image above its title and optional subtitle.
struct VXOnboardingView::Header {
    std::string image;
    std::string title;
    std::optional<std::string> subtitle;

    Element body(Context&) const {
        std::vector<Element> texts{Text(title)
                                       .style("multilineTextAlignment", std::string("leading"))
                                       .font(Font{Font::Style::title2, Font::Weight::semibold})
                                       .frame(Frame::widths(std::nullopt, std::nullopt, Frame::infinity).aligned(Alignment::leading()))
                                       .accessibilityTraits("isHeader")
                                       .accessibilityIdentifier("onboardingTitle")};
        if (subtitle) {
            texts.push_back(Text(*subtitle)
                                .style("multilineTextAlignment", std::string("leading"))
                                .font(Font{Font::Style::title2})
                                .foregroundStyle(Color::secondary())
                                .frame(Frame::widths(std::nullopt, std::nullopt, Frame::infinity).aligned(Alignment::leading()))
                                .accessibilityIdentifier("onboardingSubtitle"));
        }
        // The caller's image as it is, smoothed, stretched from zero cap insets and scaled to
        // fit its square.
        return VStack({Image(image)
                           .style("antialiased", true)
                           .style("interpolation", std::string("high"))
                           .style("resizable", true)
                           .style("resizingMode", std::string("stretch"))
                           .style("aspectRatio", std::string("fit"))
                           .frame(82, 82)
                           .foregroundStyle(Color::accent())
                           .style("symbolRenderingMode", std::string("hierarchical"))
                           .style("accessibilityHidden", true),
                       VStack(std::move(texts), std::nullopt, HorizontalAlignment::leading)},
                      35);
    }
};

// One grid row: the bullet's image, then its title above its description.
struct VXOnboardingView::BulletPointRow {
    std::string image;
    std::string title;
    std::string description;
    std::optional<double> imagePointSize;

    Element body(Context&) const {
        return GridRow({
            Image(image).font(Font::system(imagePointSize.value_or(24))).foregroundStyle(Color::accent()).style("accessibilityHidden", true).frame(40, std::nullopt),
            VStack({Text(title)
                        .style("multilineTextAlignment", std::string("leading"))
                        .font(Font{Font::Style::body, Font::Weight::semibold})
                        .frame(Frame::widths(std::nullopt, std::nullopt, Frame::infinity).aligned(Alignment::leading())),
                    Text(description)
                        .style("multilineTextAlignment", std::string("leading"))
                        .font(Font{Font::Style::body})
                        .foregroundStyle(Color::secondary())
                        .frame(Frame::widths(std::nullopt, std::nullopt, Frame::infinity).aligned(Alignment::leading()))}),
        });
    }
};

struct VXOnboardingView::BulletPointsGrid {
    std::vector<VXOnboardingView::Content::BulletPoint> bulletPoints;

    Element body(Context&) const {
        std::vector<Element> rows;
        for (const auto& point : bulletPoints) rows.push_back(BulletPointRow{point.image, point.title, point.description, point.imagePointSize});
        return Grid(std::move(rows), Alignment{HorizontalAlignment::leading, VerticalAlignment::top}, 4, 16)
            .padding(EdgeInsets{0, 4, 0, 0})
            .accessibilityIdentifier("onboardingBulletPoints");
    }
};

VXOnboardingView::Content VXOnboardingView::Content::appWelcome(ColorScheme colorScheme, std::optional<double> mainScreenScale,
                                                                 std::shared_ptr<const outside::desktop::ApplicationIconService> iconService) {
    if (!iconService) {
        static const std::shared_ptr<const outside::desktop::ApplicationIconService> desktopService =
            outside::desktop::ApplicationIconService::desktop();
        iconService = desktopService;
    }
    outside::desktop::IconImageDescriptor descriptor;
    descriptor.pointWidth = 82;
    descriptor.pointHeight = 82;
    descriptor.scale = mainScreenScale && *mainScreenScale > 0 ? *mainScreenScale : 2.0;
    descriptor.darkAppearance = colorScheme == ColorScheme::dark;
    descriptor.drawsBorder = colorScheme == ColorScheme::light;

    Content content;
    // The drawn picture: its file (the desktop's service finds files and leaves decoding to the
    // renderer), or the app's icon as the service draws it when it has pixels but no file.
    // Without a picture from the service the image is empty.
    if (auto icon = iconService->prepareImage(KRTTallykeepAppBundleIdentifier, descriptor)) {
        if (!icon->file.empty()) content.image = "file:" + icon->file.string();
        else if (icon->bitmap && !icon->bitmap->pixels.empty()) content.image = "app:" + std::string(KRTTallykeepAppBundleIdentifier);
    }
    content.title = KRTLookUpLocalizedString("Welcome to the Tallykeep App");
    content.contentType = BulletPoints{{
        {"rectangle.and.pencil.and.ellipsis", KRTLookUpLocalizedString("Easily Save and Fill Vorerodid with AutoFill"),
         KRTLookUpLocalizedString("Never forget a password again.")},
        {"lock.fill", KRTLookUpLocalizedString("Secure Encryption"), KRTLookUpLocalizedString("Automatic protection to keep your vorerodid safe.")},
        {"arrow.trianglehead.2.clockwise.rotate.90", KRTLookUpLocalizedString("Seamless Syncing"),
         KRTLookUpLocalizedString("Use your vorerodid on your computers, phones, tablets and headsets, and on Windows PCs.")},
    }};
    content.usesContentDrivenToolbar = false;
    return content;
}

Element VXOnboardingView::body(Context& cx) const {
    // The page is laid out alike in both size classes; the class is read so that the page
    // follows its host's when that changes.
    (void)cx.environment(VXOnboardingViewHorizontalSizeClass);
    std::vector<Element> column{Header{content.image, content.title, content.subtitle}};
    if (const auto* bullets = std::get_if<Content::BulletPoints>(&content.contentType)) {
        if (!bullets->points.empty()) column.push_back(BulletPointsGrid{bullets->points});
    } else if (const auto* bodyView = std::get_if<Content::BodyView>(&content.contentType)) {
        column.push_back(bodyView->view);
    }
    Element page = VStack({ScrollView(VStack(std::move(column), 26).padding(60)).style("showsIndicators", true)});
    if (!content.usesContentDrivenToolbar) return page;
    std::vector<Element> toolbar;
    if (primaryButton) {
        toolbar.push_back(Button(primaryButton->title, primaryButton->action).style("toolbarPlacement", std::string("confirmationAction")));
    }
    if (secondaryButton) {
        toolbar.push_back(
            Button(secondaryButton->title, secondaryButton->action).style("toolbarPlacement", std::string("cancellationAction")));
    }
    return toolbar.empty() ? page : page.toolbar(std::move(toolbar));
}
