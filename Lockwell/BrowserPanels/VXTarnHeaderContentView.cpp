#include "Lockwell/BrowserPanels/VXTarnHeaderContentView.h"

#include <algorithm>
#include <climits>
#include <set>

#include "Keystile/RequestPanes/HZViewServiceInterfaceUtilities.h"
#include "Lockwell/BrowserPanels/VXOnboardingState.h"
#include "Lockwell/ProviderExtensions/HZCredentialProvider.h"
#include "Outside/Base/Bundle.h"
#include "Outside/Imaging/Image.h"

using namespace outside::ui;
using Utilities = HZViewServiceInterfaceUtilities;

bool VXTarnBadge::operator==(const VXTarnBadge& other) const {
    if (kind != other.kind) return false;
    switch (kind) {
    case Case::appIcon: return app == other.app;
    case Case::websiteIcon: return image == other.image;
    case Case::colorfulSymbol: return symbolName == other.symbolName && primary == other.primary && secondary == other.secondary;
    }
    return false;
}

namespace {

// The lock symbol and the symbol of every kind of biometry, made once.
const std::set<std::string>& tarnHeaderLockAndBiometrySymbols() {
    static const std::set<std::string> names = [] {
        std::set<std::string> out{HZTarnIcon::lockSymbol().name};
        for (auto biometry : HZAuthorizationUIContext::IconType::allBiometrics()) out.insert(HZTarnIcon::biometrics(biometry).name);
        return out;
    }();
    return names;
}

// Clipped to a continuous rounded rectangle of radius `radius`, outlined with the icon border
// along the same continuous corners (a shape of corner radii is stroked with butt caps and
// miter joins, miter limit 10), the line centred on the image's edge: the point of room
// around the border holds the line's outer half.
Element tarnHeaderRoundedIcon(Element image, double radius, double borderWidth) {
    Element border = ZStack({})
                         .style("cornerRadii", CornerRadii{radius, radius, radius, radius})
                         .style("continuousCorners", true)
                         .style("strokeBorder", Utilities::iconBorderColor())
                         .style("strokeWidth", borderWidth)
                         .style("strokeCentred", true)
                         .padding(EdgeInsets{-1, -1, -1, -1})
                         .accessibilityIdentifier("TarnHeaderIconBorder");
    return image.style("clipShape", std::string("continuousRoundedRectangle")).style("cornerRadius", radius).overlay(std::move(border));
}

Element tarnHeaderResizable(Element image, double height) {
    return image.style("resizable", true).style("aspectRatio", std::string("fit")).frame(std::nullopt, height);
}

std::optional<BitmapImage> tarnHeaderDecoded(const std::vector<std::uint8_t>& bytes) {
    auto decoded = outside::imaging::decodeBitmap(bytes);
    if (!decoded || decoded->width <= 0 || decoded->height <= 0 ||
        decoded->rgba.size() != std::size_t(decoded->width) * std::size_t(decoded->height) * 4)
        return std::nullopt;
    return BitmapImage{decoded->width, decoded->height, 1, std::make_shared<const std::vector<std::uint8_t>>(std::move(decoded->rgba))};
}

// The icon (with its badge) of the header.
struct VXTarnHeaderImageView {
    HZTarnIcon icon;
    std::optional<VXTarnBadge> badge;

    bool operator==(const VXTarnHeaderImageView&) const = default;

    Element body(Context&) const {
        const double borderWidth = Utilities::iconBorderWidth();
        // The icon's guides are its own trailing and bottom edges, named so that the stack
        // always lines its layers up on their guides and sits, as one group, by the icon row's
        // leading frame; a stack without guides would place the icon alone at the trailing
        // edge of that full-width row.
        Element image = iconImage(borderWidth);
        if (!image.isEmpty())
            image = image.alignmentGuide(HorizontalAlignment::trailing, [](ViewDimensions d) { return d.width; })
                        .alignmentGuide(VerticalAlignment::bottom, [](ViewDimensions d) { return d.height; });
        std::vector<Element> layers{image.accessibilityIdentifier("TarnHeaderIcon")};
        if (badge) {
            Element drawn = badgeImage(borderWidth);
            // Pushed past the icon's corner by its guides: 10 points to the trailing side, 7 down.
            if (!drawn.isEmpty())
                layers.push_back(drawn.shadow(Color::custom(0x00000033), 6, 0, 2)
                                     .alignmentGuide(HorizontalAlignment::trailing, [](ViewDimensions d) { return d.width - 10; })
                                     .alignmentGuide(VerticalAlignment::bottom, [](ViewDimensions d) { return d.height - 7; })
                                     .accessibilityIdentifier("TarnHeaderBadge"));
        }
        return ZStack(std::move(layers), Alignment{HorizontalAlignment::trailing, VerticalAlignment::bottom}).padding(EdgeInsets{0, 0, 16, 0});
    }

    Element iconImage(double borderWidth) const {
        const double height = Utilities::headerIconSize().height;
        switch (icon.kind) {
        case HZTarnIcon::Case::symbol:
        case HZTarnIcon::Case::internalSymbol:
            return Image(icon.name).font(Font::system(VXTarnHeaderContentView::symbolPointSize(icon, badge.has_value(), VXOnboardingShouldShowIconBadge()))).foregroundStyle(Color::accent());
        case HZTarnIcon::Case::bundleSymbol: {
            auto bundle = outside::Bundle::named(icon.bundle);
            auto path = bundle ? bundle->pathForResource(icon.name, "png") : std::nullopt;
            if (!path) return Element();
            return tarnHeaderResizable(Image("file:" + path->string()), height).style("renderingMode", std::string("template")).foregroundStyle(Color::accent());
        }
        case HZTarnIcon::Case::appIcon: {
            auto image = HZCredentialRequestIconGenerator::image(icon.app, Utilities::headerIconSize());
            return image ? *image : Element();
        }
        case HZTarnIcon::Case::websiteIcon: {
            auto bitmap = tarnHeaderDecoded(icon.image);
            if (!bitmap) return Element();
            return tarnHeaderRoundedIcon(tarnHeaderResizable(Image(*bitmap), height), Utilities::headerIconCornerRadius(), borderWidth);
        }
        }
        return Element();
    }

    Element badgeImage(double borderWidth) const {
        const bool small = icon.kind == HZTarnIcon::Case::appIcon || icon.kind == HZTarnIcon::Case::websiteIcon;
        const double side = small ? Utilities::headerSmallBadgeIconSize().height : Utilities::headerBadgeIconSize().height;
        const double radius = small ? Utilities::headerSmallBadgeIconCornerRadius() : Utilities::headerBadgeIconCornerRadius();
        switch (badge->kind) {
        case VXTarnBadge::Case::appIcon: {
            auto image = HZCredentialRequestIconGenerator::image(badge->app, {side, side});
            return image ? image->frame(side, side) : Element();
        }
        case VXTarnBadge::Case::websiteIcon:
            if (!badge->image.isValid()) return Element();
            return tarnHeaderRoundedIcon(tarnHeaderResizable(Image(badge->image), side), radius, borderWidth);
        case VXTarnBadge::Case::colorfulSymbol:
            // The two-level palette is set as asked; the desktop's installed symbols are
            // single-colour shapes without a second layer, so there the primary colour alone
            // shows.
            return tarnHeaderResizable(Image(badge->symbolName), side)
                .style("symbolRenderingMode", std::string("palette"))
                .style("paletteColors", std::vector<Color>{badge->primary, badge->secondary})
                .foregroundStyle(badge->primary);
        }
        return Element();
    }
};

}  // namespace

double VXTarnHeaderContentView::symbolPointSize(const HZTarnIcon& icon, bool hasBadge, bool showsIconBadges) {
    if (hasBadge) return 60;
    if (showsIconBadges && tarnHeaderLockAndBiometrySymbols().contains(icon.name)) return 60;
    return 50;
}

Element VXTarnHeaderContentView::body(Context&) const {
    Frame fill;
    fill.maxWidth = Frame::infinity;
    fill.alignment = Alignment::leading();
    std::vector<Element> rows;
    if (icon) rows.push_back(Element(VXTarnHeaderImageView{*icon, badge}).frame(fill).style("accessibilityHidden", true));
    if (title) {
        rows.push_back(Text(*title)
                           .style("multilineTextAlignment", std::string("leading"))
                           .font(Font{Font::Style::title2, Font::Weight::bold})
                           .lineLimit(INT_MAX)
                           .frame(fill)
                           .fixedSize(false, true)
                           .padding(EdgeInsets{0, 0, message ? 8.0 : 0.0, 0})
                           .accessibilityTraits("isHeader")
                           .accessibilityIdentifier("TarnHeaderTitle"));
    }
    if (message) {
        rows.push_back(Text(*message)
                           .style("multilineTextAlignment", std::string("leading"))
                           .lineLimit(INT_MAX)
                           .frame(fill)
                           .fixedSize(false, true)
                           .accessibilityIdentifier("TarnHeaderMessage"));
    }
    return VStack(std::move(rows), 0, HorizontalAlignment::center).padding(EdgeInsets{0, 20, 0, 20}).accessibilityIdentifier("TarnHeader");
}
