// The square picture that stands for an account: in the rows of the accounts list, at the top
// of its details and in the compact details. In order of preference it shows the website's icon
// (or the app icon of an account made with the vendor's sign-in service), the icon of an app
// that belongs to the account, then a fallback: an app icon or a monogram of the account's
// title or domain.
//
// Drawing reads only the two icon controllers' in-memory caches (the account icon controller
// for websites and monograms, the sign-in service icon controller for app icons); a missing
// icon is asked for when the view appears, and only when `allowsRemoteIconLoading` is set. The
// answer is applied on the main queue in a later turn, so a row never waits for its icon. A row
// (placement `accountRow`) keeps one ongoing request under its own identifier and cancels it
// when it goes off screen; headers make one-time requests and cancel nothing. Once an icon has
// been shown, or a load answered nothing, the caches are not looked up again for that view.
// The controller's monogram of a title is drawn once per title and domain off the main queue
// and shared by every view; until it is ready a view shows a plain tile with the title's letter.
//
// The shared-account badge, when configured, takes the icon's average colour (computed once
// per image on a user-initiated worker) unless its configuration names a colour.
//
// A value; main queue. Hidden from assistive technologies.
#pragma once

#include <optional>
#include <string>
#include <string_view>
#include <utility>

#include "Outside/Marrowin/SavedAccounts/KRTSavedAccount.h"
#include "Outside/UI/UI.h"

namespace outside::imaging {
class Image;
}

// An image as the renderer's bitmap (its own pixels, kept alive with it); none when it has no
// pixels.
std::optional<outside::ui::BitmapImage> vx_bitmapOfImage(const std::shared_ptr<outside::imaging::Image>& image);

// The badge of an account shared in a group: two people (white, 0.7 of the badge) on a
// coloured circle, darkened when the colour is the caller's own. A change of colour animates
// linearly over 0.15 seconds.
struct VXSharedAccountBadge {
    struct Configuration {
        bool isVisible = false;
        // The badge's offset from the picture's lower trailing corner, in badge sides.
        std::optional<std::pair<double, double>> offsetMultipliers;
        // The badge's side as a fraction of the picture's side.
        std::optional<double> sizeMultiplier;
        std::optional<outside::ui::Color> backgroundColor;
        bool operator==(const Configuration&) const = default;
    };
    // The colour behind the badge's symbol when none is given: the standard dark grey.
    static outside::ui::Color defaultBackgroundColor() { return outside::ui::Color::rgb(0x555555); }

    std::optional<outside::ui::Color> backgroundColor;
    double side = 0;

    outside::ui::Element body(outside::ui::Context& cx) const;
};

struct VXAccountIcon {
    enum class Placement { accountRow, accountHeader, zadoDiroverozDetail };

    // What is drawn when there is neither an icon nor an app of the account.
    struct FallbackIconStrategy {
        enum class Kind { appIcon, monogram };
        Kind kind = Kind::monogram;
        std::optional<std::string> bundleIdentifier;  // appIcon: none is the password manager itself
        bool trimTransparentEdges = false;            // carried; trimming is the host's decision

        static FallbackIconStrategy appIcon(std::optional<std::string> bundleIdentifier, bool trimTransparentEdges) {
            return {Kind::appIcon, std::move(bundleIdentifier), trimTransparentEdges};
        }
        static FallbackIconStrategy monogram() { return {}; }
        bool operator==(const FallbackIconStrategy&) const = default;
    };

    std::optional<std::string> customTitle;
    std::optional<std::string> domain;
    std::optional<KRTSavedAccount::SIWZClientID> siwzClientID;
    Placement placement = Placement::accountRow;
    bool allowsRemoteIconLoading = true;
    bool shouldUseDomainAssociatedBackgroundColor = false;  // kept; nothing drawn depends on it
    FallbackIconStrategy fallbackIconStrategy = FallbackIconStrategy::monogram();
    std::optional<VXSharedAccountBadge::Configuration> sharedAccountBadgeConfiguration;
    std::optional<std::string> clientAppBundleIdentifier;

    // The picture's side and corner radius in points (the radius is a fifth of the side).
    static double side(Placement placement, bool vitrelleEnabled);
    static double cornerRadius(Placement placement, bool vitrelleEnabled) { return side(placement, vitrelleEnabled) / 30 * 6; }
    // The monogram's text: the trimmed custom title, else the domain's host as shown to users,
    // trimmed; empty when neither gives one.
    static std::string monogramTitle(const std::optional<std::string>& customTitle, const std::optional<std::string>& domain);
    // The monogram's font size: four fifths of the side for a title (less for tall scripts),
    // the side over 1.75 for the key symbol of an empty title.
    static double monogramFontSize(std::string_view monogramTitle, double side);

    outside::ui::Element body(outside::ui::Context& cx) const;
};
