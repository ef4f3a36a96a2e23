/*
 * Keeps the state of a sign-in button and shows it through a view. A change of radius, highlight
 * or size raises displayRevision, which the view's body observes, and artwork() then draws from
 * the current state. Pointer input runs from the view's closures into mouseDown, mouseDragged and
 * mouseUp; a press inside starts tracking and a release ends it. The type and style can also be
 * archived and restored through the class registered at the end.
 */
#include "Keystile/Authorization/HZAuthorizationZanticIDButton.h"

#include <algorithm>
#include <cmath>

#include "Outside/Base/Bundle.h"
#include "Outside/UI/Observe.h"
#include "Outside/UI/Pressing.h"
#include "Outside/VendorAccounts/ButtonArtwork.h"

using namespace outside::ui;

std::shared_ptr<HZAuthorizationZanticIDButton> HZAuthorizationZanticIDButton::buttonWithType(std::int64_t type, std::int64_t style) {
    return std::make_shared<HZAuthorizationZanticIDButton>(type, style, defaultCornerRadius());
}

std::shared_ptr<HZAuthorizationZanticIDButton> HZAuthorizationZanticIDButton::initWithFrame() { return buttonWithType(signIn, 2); }

void HZAuthorizationZanticIDButton::setCornerRadius(double radius) {
    if (radius == cornerRadius_) return;
    cornerRadius_ = radius;
    setNeedsDisplay();
}

std::string HZAuthorizationZanticIDButton::accessibilityLabel() const {
    // The type is stored unchecked and may come from an archive, so any number other than 1 or 2
    // is labelled as sign in, the same fallback as in frameworkTypeCode().
    const char* key = type_ == signUp           ? "Sign up with Zantic"
                      : type_ == continueButton ? "Continue with Zantic"
                                                : "Sign in with Zantic (button accessibility)";
    // Looked up once per process; if the bundle is not found then, each later call returns the key
    // itself.
    static const auto bundle = outside::Bundle::named("Keystile");
    return bundle ? bundle->localizedString(key) : std::string(key);
}

const HZAuthorizationZanticIDButton::HighlightFilter& HZAuthorizationZanticIDButton::highlightFilter() {
    if (!filter_) filter_.emplace();
    return *filter_;
}

void HZAuthorizationZanticIDButton::setHighlighted(bool highlighted) {
    if (highlighted == highlighted_) return;
    highlighted_ = highlighted;
    // highlightFilter() makes the filter if there is none, which is why filter_ can be used
    // directly below. A first press runs from 1.0 to 0.6, and its release from 0.6 to 1.0.
    const double from = highlightFilter().inputWhite, to = highlighted ? 0.6 : 1.0;
    animations_.push_back({"filters.highlightFilter.inputColor", from, to, 1.0, highlightAnimationDuration, true, true});
    // Set at once, without waiting for the animation, so artwork() already uses the final level.
    filter_->inputWhite = to;
    setNeedsDisplay();
}

outside::ui::BitmapImage HZAuthorizationZanticIDButton::artwork() const {
    // The service numbers the types differently: continue is 1 here and 2 there, sign up 2 here
    // and 1 there.
    auto art = outside::vendoraccounts::buttonArtwork(frameworkTypeCode(), frameworkStyleCode(), 0, width, height, 2.0, cornerRadius_);
    outside::ui::BitmapImage image;
    if (art.rgba.empty()) return image;
    // The filter multiplies every colour by its white level; alpha stays.
    const double white = highlightWhite();
    // Each pixel has four bytes and the inner loop stops before the fourth, alpha. At level 0.6 a
    // byte of 200 becomes 120; at 1.0 nothing would change, so the pass is skipped.
    if (white != 1.0)
        for (std::size_t i = 0; i < art.rgba.size(); i += 4)
            for (std::size_t c = 0; c < 3; ++c)
                art.rgba[i + c] = static_cast<std::uint8_t>(std::lround(std::clamp(art.rgba[i + c] * white, 0.0, 255.0)));
    image.pixelWidth = art.pixelWidth;
    image.pixelHeight = art.pixelHeight;
    image.scale = art.scale;
    image.rgba = std::make_shared<const std::vector<std::uint8_t>>(std::move(art.rgba));
    return image;
}

void HZAuthorizationZanticIDButton::mouseDown(double x, double y) {
    // The edges count as inside: at 130 by 30, both (0, 0) and (130, 30) are hits.
    if (!inside(x, y)) return;
    tracking_ = true;
    setHighlighted(true);
}

void HZAuthorizationZanticIDButton::mouseDragged(double x, double y) { setHighlighted(inside(x, y)); }

void HZAuthorizationZanticIDButton::mouseUp(double x, double y) {
    tracking_ = false;
    // The highlight is left as it is here; the view reports an outside release only once the
    // highlight is gone.
    if (!inside(x, y)) return;
    // Cleared before the action runs, so the action finds the button at rest.
    setHighlighted(false);
    if (action) action();
}

void HZAuthorizationZanticIDButton::layout(double shownWidth, double shownHeight) {
    // The view calls this while drawing, and a redisplay request leads to another drawing.
    // Ignoring an unchanged size ends that cycle: 200 by 40 reported twice raises the revision
    // once.
    if (shownWidth <= 0 || shownHeight <= 0 || (shownWidth == width && shownHeight == height)) return;
    width = shownWidth;
    height = shownHeight;
    setNeedsDisplay();
}

bool HZAuthorizationZanticIDButton::accessibilityPerformPress() {
    // Leaves highlight and tracking alone, and reports success even when no action is set.
    if (action) action();
    return true;
}

void HZAuthorizationZanticIDButton::encodeWithCoder(outside::KeyedArchiver& coder) const {
    // The two keys must match those read by the factory registered below.
    coder.encodeInt64("_type", type_);
    coder.encodeInt64("_style", style_);
}

Element HZAuthorizationZanticIDButtonView::body(Context& cx) const {
    if (!button) return EmptyView();
    // The button changes in place behind the same pointer, so the body has to follow its revision
    // counter to be drawn again.
    observe(cx, button->displayRevision);
    // The closures hold the button weakly and lock it on each use, so they do not keep it alive.
    std::weak_ptr<HZAuthorizationZanticIDButton> weak = button;
    const std::string label = button->accessibilityLabel();
    Frame frame;
    frame.minWidth = HZAuthorizationZanticIDButton::minimumWidth;
    frame.maxWidth = HZAuthorizationZanticIDButton::maximumWidth;
    frame.minHeight = HZAuthorizationZanticIDButton::minimumHeight;
    frame.maxHeight = HZAuthorizationZanticIDButton::maximumHeight;
    // Drawn for the bounds it is shown with; before the renderer reports a size (0 by 0) it
    // keeps the bounds it has.
    Element art = GeometryReader([weak](GeometryProxy shown) -> Element {
        auto b = weak.lock();
        if (!b) return EmptyView();
        b->layout(shown.width, shown.height);
        return Image(b->artwork()).style("resizable", true);
    });
    // A point inside the bounds, and one outside them.
    const auto centre = [](HZAuthorizationZanticIDButton& b) { return std::pair{b.width / 2, b.height / 2}; };
    // Outside at any size, since inside() refuses negative coordinates.
    const auto outside = [](HZAuthorizationZanticIDButton&) { return std::pair{-1.0, -1.0}; };
    // A click is a release inside: the highlight goes and the action is sent.
    Element control = Button(std::move(art), [weak, centre] {
        if (auto b = weak.lock()) {
            const auto [x, y] = centre(*b);
            b->mouseUp(x, y);
        }
    });
    // A press highlights; a release that is no click ends outside the button.
    control = onPressingChanged(std::move(control), [weak, centre, outside](bool pressed) {
        auto b = weak.lock();
        if (!b) return;
        if (pressed) {
            const auto [x, y] = centre(*b);
            b->mouseDown(x, y);
        } else if (b->isHighlighted() == false) {
            // Reached only when the highlight is already off. If it is still on, the click closure
            // handles the release; sending the centre from here as well would run the action
            // twice.
            const auto [x, y] = outside(*b);
            b->mouseUp(x, y);
        }
    });
    return control
        // While pressed, the pointer leaving the button takes the highlight away and coming back
        // brings it back.
        .onHover([weak, centre, outside](bool inside) {
            auto b = weak.lock();
            // mouseDragged does not test for tracking itself, so without this check mere hovering
            // would highlight the button.
            if (!b || !b->isTracking()) return;
            const auto [x, y] = inside ? centre(*b) : outside(*b);
            b->mouseDragged(x, y);
        })
        .frame(frame)
        .animation(AnyTag(std::string("linear:0.15")))  // highlightAnimationDuration
        .accessibilityLabel(label)
        .accessibilityIdentifier("HZAuthorizationZanticIDButton");
}

namespace {

// The constant exists for its initialiser, which registers the class during static initialisation.
// The factory passes radius 0.0 because the archive holds none.
const bool authorizationZanticIDButtonRegistered = [] {
    outside::KeyedArchive::registerClass(std::string(HZAuthorizationZanticIDButton::kClassName),
                                         [](outside::KeyedUnarchiver& c) -> std::shared_ptr<outside::SecureCoding> {
                                             return std::make_shared<HZAuthorizationZanticIDButton>(c.decodeInt64("_type"),
                                                                                                    c.decodeInt64("_style"), 0.0);
                                         });
    return true;
}();

}  // namespace
