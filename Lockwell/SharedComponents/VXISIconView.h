// An icon of the icon service (an application's, or the one registered for a type) drawn as an
// image: the icons of the app picker for one-time-code links and its labels. The body asks the
// icon for an image prepared for the descriptor, synchronously, at every evaluation, on the main
// queue; the bitmap is shown at the descriptor's size in points (crisp at its scale). When no
// image comes back, or it has no bitmap, the view shows nothing and takes no room.
// `trailingPadding` points follow the image.
//
// A plain value; main queue. The icon and the descriptor are the caller's, never changed here.
#pragma once

#include <memory>
#include <optional>

#include "Outside/Desktop/ApplicationIconService.h"
#include "Outside/UI/Icon.h"
#include "Outside/UI/UI.h"

struct VXISIconView {
    std::shared_ptr<const outside::ui::Icon> icon;
    outside::desktop::IconImageDescriptor imageDescriptor;
    double trailingPadding = 0;

    // The image for the icon's answer: its bitmap shown at the descriptor's point size, or none
    // when there is no answer or it holds no pixels.
    static std::optional<outside::ui::BitmapImage> image(const std::optional<outside::desktop::IconImage>& prepared,
                                                         const outside::desktop::IconImageDescriptor& descriptor);

    outside::ui::Element body(outside::ui::Context& cx) const;
    friend bool operator==(const VXISIconView&, const VXISIconView&) = default;
};
