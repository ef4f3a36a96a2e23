// The page layout every onboarding and introduction screen of the password manager shares:
// a large header image, a title and an optional subtitle, then bullet points, a view of the
// caller's, or nothing, in a scrolling column; the page's buttons go in the window toolbar
// only when the content says the page drives its toolbar. Texts arrive localised and are
// shown unchanged. Stateless value; main queue only.
#pragma once

#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <variant>
#include <vector>

#include "Outside/UI/ColorScheme.h"
#include "Outside/UI/UI.h"

namespace outside::desktop {
class ApplicationIconService;
}
struct VXGroupMember;
struct VXSharingGroup;

// The horizontal size class of an onboarding page, as its host hands it down; none where the
// host does not say. The page reads it when it is drawn.
inline const outside::ui::EnvironmentKey<std::optional<outside::ui::UserInterfaceSizeClass>> VXOnboardingViewHorizontalSizeClass{
    "onboardingViewHorizontalSizeClass", std::nullopt};

struct VXOnboardingView {
    struct ButtonModel {
        std::string title;
        std::function<void()> action;
        // Kept for callers that track it; the page's button is enabled either way.
        bool isDisabled = false;
    };

    struct Content {
        struct BulletPoint {
            std::string image;  // a symbol name
            std::string title;
            std::string description;
            // The symbol's point size when its content gives one; the page's own otherwise.
            std::optional<double> imagePointSize = std::nullopt;
            friend bool operator==(const BulletPoint&, const BulletPoint&) = default;
        };
        struct BulletPoints {
            std::vector<BulletPoint> points;
        };
        struct BodyView {
            outside::ui::Element view;
        };
        struct Empty {};
        using ContentType = std::variant<BulletPoints, BodyView, Empty>;

        std::string image;  // a symbol name
        std::string title;
        std::optional<std::string> subtitle;
        ContentType contentType = Empty{};
        bool usesContentDrivenToolbar = false;

        // The welcome page of the app's onboarding: the app's icon drawn for `colorScheme` at
        // 82 points and the main screen's scale (2 without one, or when it reports none above
        // 0), the welcome title and three bullet points. The icon comes from `iconService`
        // (the desktop's when null); when it gives no picture, the header image is empty.
        static Content appWelcome(outside::ui::ColorScheme colorScheme, std::optional<double> mainScreenScale = std::nullopt,
                                     std::shared_ptr<const outside::desktop::ApplicationIconService> iconService = nullptr);
        // The introduction to automatic password changes, in the security recommendations.
        static Content automaticPasswordChange();
        // The introduction to exporting credentials to another manager.
        static Content credentialExchangeExport();
        // A pending group invitation: the header for a known or an unknown sender, then the
        // listed members with the footer that says what the user's permission lets them do.
        static Content groupInvitation(const VXSharingGroup& group, const std::vector<VXGroupMember>& members, bool fromKnownSender);
        // The introduction that opens the new-group flow: its header and three bullet points.
        static Content newGroup();
        // The page after members were invited: the header naming them, and their pictures when
        // there are two or more (a member image stack at 100 points: at most five shown, the
        // current user left out).
        static Content notifyGroupMembers(const std::vector<VXGroupMember>& invitedMembers);
    };

    Content content;
    std::optional<ButtonModel> primaryButton;
    std::optional<ButtonModel> secondaryButton;

    outside::ui::Element body(outside::ui::Context& cx) const;

private:
    // The views the page is made of: the image with the title and subtitle, the grid of
    // bullet points, and one bullet point's row.
    struct Header;
    struct BulletPointsGrid;
    struct BulletPointRow;
};

template <>
struct std::hash<VXOnboardingView::Content::BulletPoint> {
    std::size_t operator()(const VXOnboardingView::Content::BulletPoint& p) const noexcept {
        return std::hash<std::string>{}(p.title) ^ (std::hash<std::string>{}(p.description) << 1);
    }
};
