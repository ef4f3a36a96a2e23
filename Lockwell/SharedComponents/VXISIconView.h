// An application's icon as the icon service draws it, at the descriptor's size in points
// (crisp at its scale): the icons of the app picker for one-time-code links and its labels.
// The service renders the icon each time the body is evaluated, on the main queue; when it has
// no image, the view shows nothing and takes no room. A service that finds the icon's file
// without decoding it has the file drawn by the renderer at the descriptor's size.
//
// `icon` "type:<type identifier>" draws the icon registered for that type (a document or
// settings type) at the descriptor's size. `trailingPadding` points follow the image.
//
// A plain value; main queue. The service comes from `env::applicationIconService` (the
// desktop's icon themes when none is set).
#pragma once

#include <optional>
#include <string>

#include "Outside/Desktop/ApplicationIconService.h"
#include "Outside/UI/UI.h"

struct VXISIconView {
    std::string icon;  // the bundle identifier of the application whose icon is drawn
    outside::desktop::IconImageDescriptor imageDescriptor;
    double trailingPadding = 0;

    // The image for the service's answer: its bitmap shown at the descriptor's point size, or
    // none when there is no answer or it holds no pixels.
    static std::optional<outside::ui::BitmapImage> image(const std::optional<outside::desktop::IconImage>& prepared,
                                                         const outside::desktop::IconImageDescriptor& descriptor);

    outside::ui::Element body(outside::ui::Context& cx) const;
    friend bool operator==(const VXISIconView&, const VXISIconView&) = default;
};
