/*
 * Lays out the fan of icons and loads its artwork. The body picks the caller's images, the cached
 * artwork or placeholders, and sizes and places them from the space the geometry reader reports. A
 * task then asks the provider for artwork at the current display scale and stores it in the view's
 * state, from which the body draws it. The last display scale is shared by all these views, so a
 * new one can start from artwork already cached.
 */
#include "Panemoor/WebViewHelpers/Interface/KRTExtensionsOnboardingIconView.h"

#include <algorithm>

using namespace outside::ui;

namespace {

// Main queue only, like the views that read it.
double onboardingIconLastDisplayScale = 2;

// The overlap of neighbouring icons, as the layout has always computed it (1 - 0.7 in double
// precision, a hair above 0.3).
const double onboardingIconOverlap = 1 - 0.7;

using OnboardingIconBitmaps = std::optional<std::vector<BitmapImage>>;

// The artwork's bitmaps for the view layer, each copied once into pixels the views share.
OnboardingIconBitmaps onboardingIconBitmapsOf(const KRTExtensionsOnboardingIconProvider::Artwork& artwork) {
    // None and an empty list differ for the body: none brings up the placeholders, while an empty
    // list is taken as artwork and leaves the fan without icons.
    if (!artwork) return std::nullopt;
    std::vector<BitmapImage> out;
    for (const auto& image : *artwork) {
        const outside::imaging::Bitmap* decoded = image ? image->decodedBitmap() : nullptr;
        // An image without usable pixels is skipped, so the list can be shorter than the artwork
        // and later icons move up a position.
        if (!decoded || !decoded->valid() || decoded->width == 0 || decoded->height == 0) continue;
        out.push_back(BitmapImage{decoded->width, decoded->height, 1, std::make_shared<const std::vector<std::uint8_t>>(decoded->rgba)});
    }
    return out;
}

}  // namespace

double KRTExtensionsOnboardingIconView::lastUsedDisplayScale() { return onboardingIconLastDisplayScale; }

// With six icons and a width of 450 the divisor is 6 - 0.3 * 5 = 4.5, so m is 100 and grows to
// 115. The height limit leaves room for the row's padding of 0.2 icon widths above and below: a
// height of 140 allows 100.
double KRTExtensionsOnboardingIconView::iconWidth(double width, double height, int count) {
    const double n = count;
    double m = width / (n - onboardingIconOverlap * (n - 1));
    m *= 1 + onboardingIconOverlap / 2;
    return std::min(height / 1.4, m);
}

double KRTExtensionsOnboardingIconView::alignmentOffset(HorizontalAlignment a, double w) {
    switch (a) {
        case HorizontalAlignment::leading: return -onboardingIconOverlap * w;
        case HorizontalAlignment::trailing: return (1 - scaleByPosition[iconCount - 1]) * w;
        case HorizontalAlignment::center: break;
    }
    return 0;
}

Element IconShadowModifier::apply(Element content) const {
    // The shadow scales with the icon: at a width of 100 its radius is 16 and it lies 8 lower.
    if (isCustomImage) return content.shadow(Color::custom(0x00000014), 0.16 * iconWidth, 0, 0.08 * iconWidth);  // black at 8 %
    return content.shadow(Color::custom(0x00000054), 2);  // black at 33 %
}

Element KRTExtensionsOnboardingIconView::body(Context& cx) const {
    auto provider = KRTExtensionsOnboardingIconProvider::shared();
    auto appIcons = cx.lazyState<OnboardingIconBitmaps>(
        "appIcons", [&] { return onboardingIconBitmapsOf(provider->cachedProcessedArtwork(onboardingIconLastDisplayScale)); });
    auto hasIcons = cx.lazyState<bool>("hasIcons", [&] { return provider->hasCachedArtworkFiles(); });
    const double displayScale = cx.environment(env::displayScale);
    const bool custom = customImages.has_value();
    const bool downloaded = !custom && appIcons->has_value();

    std::vector<Element> images;
    if (custom) {
        images = *customImages;
    } else if (downloaded) {
        // Copied on purpose: the scale is set on the copy and the stored state stays as it is. The
        // pixels are shared, so the copy is cheap.
        for (BitmapImage b : **appIcons) {
            b.scale = displayScale > 0 ? displayScale : 1;
            // Decorative: drawn smoothly at the display's scale, passed over by assistive technology.
            images.push_back(Image(std::move(b)).style("accessibilityHidden", true));
        }
    } else {
        images.assign(iconCount, Image("app.fill"));
    }
    // The scale and stacking tables have six entries and are indexed by position below, so a
    // longer list would read past their end.
    if (images.size() > std::size_t(iconCount)) images.resize(iconCount);
    const bool shown = custom || appIcons->has_value();
    const HorizontalAlignment alignment = this->alignment;
    const bool animated = hasIcons.get();

    Element fan = GeometryReader([=](GeometryProxy size) {
        const double w = iconWidth(size.width, size.height);
        std::vector<Element> icons;
        std::vector<AnyTag> positions;
        for (std::size_t i = 0; i < images.size(); ++i) {
            const double scale = scaleByPosition[i];
            // The left three icons shrink towards their right edge and the right three towards
            // their left, so the fan stays closed in the middle and the gaps open outwards.
            const UnitPoint anchor = int(i) < iconCount / 2 ? UnitPoint::trailing() : UnitPoint::leading();
            Element icon = images[i]
                               .style("resizable", std::string("stretch"))
                               .style("aspectRatio", std::string("fit"))
                               .frame(w, w)
                               .scaleEffect(scale, anchor)
                               .scaleEffect(downloaded ? downloadedArtworkScale : 1.0)
                               .zIndex(zIndexSequence[i])
                               .offset(0, 0.4 * w * (i % 2 == 0 ? 0.5 : -0.5));
            // The shadow gets the width after the position's scale, so smaller icons cast smaller
            // shadows.
            icon = IconShadowModifier{custom, w * scale}.apply(icon).opacity(shown ? 1 : 0).animation(AnyTag(animated));
            icons.push_back(std::move(icon));
            // The position serves as the item's identity, so the artwork takes the place of the
            // placeholder at the same position.
            positions.emplace_back(int(i));
        }
        Frame rowFrame;
        rowFrame.width = size.width;
        Element row = HStack({ForEachAny(std::move(positions), std::move(icons))}, -onboardingIconOverlap * w, VerticalAlignment::center)
                          .frame(rowFrame.aligned({alignment, VerticalAlignment::center}))
                          .offset(alignmentOffset(alignment, w), 0)
                          .padding(EdgeInsets{0.2 * w, 0, 0.2 * w, 0});
        Frame whole;
        whole.width = size.width;
        whole.height = size.height;
        return VStack({Spacer(), row, Spacer()}).frame(whole.aligned({alignment, VerticalAlignment::center}));
    });

    const bool customAbsent = !custom;
    return fan.task(
        [appIcons, hasIcons, displayScale, customAbsent](TaskHandle task) {
            if (!customAbsent) return;
            // Recorded before the artwork arrives, and only by views that load it; a fan with the
            // caller's images leaves it alone.
            onboardingIconLastDisplayScale = displayScale;
            KRTExtensionsOnboardingIconProvider::shared()->getProcessedArtwork(
                displayScale, [appIcons, hasIcons, task](KRTExtensionsOnboardingIconProvider::Artwork artwork) {
                    // The answer may come after the task was cancelled, and must not then
                    // overwrite the state.
                    if (task.isCancelled() || !artwork) return;  // none changes nothing
                    appIcons.set(onboardingIconBitmapsOf(artwork));
                    hasIcons.set(true);
                });
        },
        AnyTag(displayScale));
}
