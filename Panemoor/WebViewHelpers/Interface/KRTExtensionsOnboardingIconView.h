// The fan of six overlapping app icons of the extensions onboarding: icons that grow towards the
// middle, sit alternately lower and higher, overlap by about a third and cast a shadow. The
// icons are the caller's images, or the store extensions' artwork that the onboarding icon
// provider (KRTExtensionsOnboardingIconProvider::shared()) downloads and caches; until that artwork is there the fan holds invisible
// placeholders of the same size, and the artwork fades in and grows to its size when it comes.
//
// The fan is laid out for six positions; of a longer list the first six are shown.
// A view value; main queue.
#pragma once

#include <array>
#include <functional>
#include <memory>
#include <optional>
#include <vector>

#include "Outside/Imaging/Image.h"
#include "Outside/UI/UI.h"
#include "Panemoor/GeneratedExtensionUI/KRTExtensionsOnboardingIconProvider.h"

struct KRTExtensionsOnboardingIconView {
    static constexpr int iconCount = 6;
    // Stacking order by position: the fifth icon lies above the fourth.
    static constexpr std::array<double, 6> zIndexSequence = {1, 2, 4, 3, 4, 1};
    static constexpr std::array<double, 6> scaleByPosition = {0.7, 0.85, 1.0, 1.0, 0.85, 0.7};
    // How much downloaded artwork grows once it is there.
    static constexpr double downloadedArtworkScale = 1.225;

    // The caller's icons (images); when present nothing is downloaded.
    std::optional<std::vector<outside::ui::Element>> customImages;
    outside::ui::HorizontalAlignment alignment = outside::ui::HorizontalAlignment::center;

    KRTExtensionsOnboardingIconView() = default;
    KRTExtensionsOnboardingIconView(std::optional<std::vector<outside::ui::Element>> images, outside::ui::HorizontalAlignment a)
        : customImages(std::move(images)), alignment(a) {}

    // The icon width for a space of `width` by `height`: the width at which `count` icons
    // overlapping by 30 % fill the width, grown by half that overlap, but no taller than
    // height / 1.4.
    static double iconWidth(double width, double height, int count = iconCount);
    // How far the row moves sideways for an alignment and icon width.
    static double alignmentOffset(outside::ui::HorizontalAlignment alignment, double iconWidth);
    // The display scale the last load used (2 until one ran); new views show the cached
    // artwork of that scale first.
    static double lastUsedDisplayScale();

    outside::ui::Element body(outside::ui::Context& cx) const;
};

// The icon's shadow: soft and offset downwards for a caller's image, a tight dark edge for
// downloaded artwork.
struct IconShadowModifier {
    bool isCustomImage = false;
    double iconWidth = 0;
    outside::ui::Element apply(outside::ui::Element content) const;
};
