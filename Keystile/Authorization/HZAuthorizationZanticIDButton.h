// The vendor-account sign-in button: sign in, continue or sign up, in one of three styles,
// between 130×30 and 375×64 points, with rounded corners (6 by default). It draws the vendor's
// artwork from the sign-in service (Outside/VendorAccounts/ButtonArtwork.h) with the service's
// type and style codes, at scale 2 and its corner radius. Pressing highlights it while the
// pointer stays inside: a multiply-colour filter ("highlightFilter") goes from white 1.0 to
// 0.6 (and back) in an animation of 0.15 s that keeps its final value; a release inside sends
// the action. `HZAuthorizationZanticIDButtonView` shows it, with its accessibility label: it
// lays the button out in the room it is given and hands it the pointer's press, its moves out
// of and back into the button, and its release (the toolkit reports where the pointer is only
// as inside or outside the button, so the view passes the centre or a point outside).
//
// Main queue only.
#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "Outside/Base/KeyedArchive.h"
#include "Outside/Dispatch/Observable.h"
#include "Outside/UI/UI.h"

// The button layer's only filter, made on first use: a multiply colour, white 1.0 and alpha 1.0.
struct HZAuthorizationZanticIDButtonHighlightFilter {
    std::string name = "highlightFilter";
    double inputWhite = 1.0, inputAlpha = 1.0;
    bool operator==(const HZAuthorizationZanticIDButtonHighlightFilter&) const = default;
};

// An animation added to the button's layer (on top of those running).
struct HZAuthorizationZanticIDButtonLayerAnimation {
    std::string keyPath;
    double fromWhite = 1.0, toWhite = 1.0, alpha = 1.0;
    double duration = 0;
    bool fillModeForwards = false;  // the final value stays once it has run
    bool additive = false;
    bool operator==(const HZAuthorizationZanticIDButtonLayerAnimation&) const = default;
};

class HZAuthorizationZanticIDButton : public outside::SecureCoding, public std::enable_shared_from_this<HZAuthorizationZanticIDButton> {
public:
    static constexpr std::string_view kClassName = "HZAuthorizationZanticIDButton";
    enum Type : std::int64_t { signIn = 0, continueButton = 1, signUp = 2 };
    static constexpr double minimumWidth = 130, maximumWidth = 375, minimumHeight = 30, maximumHeight = 64;

    static std::shared_ptr<HZAuthorizationZanticIDButton> buttonWithType(std::int64_t type, std::int64_t style);
    // Type 0 (sign in) and style 2, as a button made from a frame is.
    static std::shared_ptr<HZAuthorizationZanticIDButton> initWithFrame();
    static double defaultCornerRadius() { return 6.0; }

    std::int64_t type() const { return type_; }
    std::int64_t style() const { return style_; }
    double cornerRadius() const { return cornerRadius_; }
    void setCornerRadius(double radius);
    static constexpr double intrinsicWidth = 130, intrinsicHeight = 30;

    // The codes the vendor's artwork is asked for.
    std::int64_t frameworkTypeCode() const { return type_ == 1 ? 2 : type_ == 2 ? 1 : 0; }
    std::int64_t frameworkStyleCode() const { return style_ == 0 ? 0 : style_ == 1 ? 1 : 2; }
    // The localised accessibility label (and the title drawn in place of the artwork).
    std::string accessibilityLabel() const;

    using HighlightFilter = HZAuthorizationZanticIDButtonHighlightFilter;
    using LayerAnimation = HZAuthorizationZanticIDButtonLayerAnimation;
    static constexpr double highlightAnimationDuration = 0.15;
    const HighlightFilter& highlightFilter();
    const std::vector<LayerAnimation>& animations() const { return animations_; }

    bool isHighlighted() const { return highlighted_; }
    // Nothing when the value does not change; otherwise animates the filter's colour to white
    // 0.6 (highlighted) or 1.0.
    void setHighlighted(bool highlighted);
    // The filter's white level as it ends up: 0.6 while highlighted, 1.0 otherwise.
    double highlightWhite() const { return filter_ ? filter_->inputWhite : 1.0; }
    // The vendor's artwork for the button's size, type, style and corner radius, at scale 2.
    outside::ui::BitmapImage artwork() const;
    // Pointer events in the button's own coordinates; a release inside sends the action.
    void mouseDown(double x, double y);
    void mouseDragged(double x, double y);
    void mouseUp(double x, double y);
    // Between a press inside and the release.
    bool isTracking() const { return tracking_; }
    // Sends the action, as an accessibility press does.
    bool accessibilityPerformPress();
    // Takes the bounds the button is shown with (its drawing and hit area), then asks to be
    // redisplayed when they changed.
    void layout(double shownWidth, double shownHeight);

    std::function<void()> action;
    // The bounds: 130×30 until the button is laid out.
    double width = intrinsicWidth, height = intrinsicHeight;
    // Counts redisplay requests; a shown button observes it.
    outside::Observable<std::uint64_t> displayRevision{0};

    std::string_view archiveClassName() const override { return kClassName; }
    // Type and style travel; the corner radius does not (a restored button has 0).
    void encodeWithCoder(outside::KeyedArchiver& coder) const override;
    HZAuthorizationZanticIDButton(std::int64_t type, std::int64_t style, double cornerRadius)
        : type_(type), style_(style), cornerRadius_(cornerRadius) {}

private:
    bool inside(double x, double y) const { return x >= 0 && y >= 0 && x <= width && y <= height; }
    void setNeedsDisplay() { displayRevision.set(displayRevision.get() + 1); }

    std::int64_t type_;
    std::int64_t style_;
    std::optional<HighlightFilter> filter_;
    double cornerRadius_;
    bool highlighted_ = false;
    bool tracking_ = false;
    std::vector<LayerAnimation> animations_;
};

struct HZAuthorizationZanticIDButtonView {
    std::shared_ptr<HZAuthorizationZanticIDButton> button;
    bool operator==(const HZAuthorizationZanticIDButtonView&) const = default;
    outside::ui::Element body(outside::ui::Context& cx) const;
};
