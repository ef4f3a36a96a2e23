#include "Keystile/Authorization/HZAuthorizationZanticIDButton.h"

#include <algorithm>
#include <cmath>

#include "Outside/Base/Bundle.h"
#include "Outside/UI/Observe.h"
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
    const char* key = type_ == signUp           ? "Sign up with Zantic"
                      : type_ == continueButton ? "Continue with Zantic"
                                                : "Sign in with Zantic (button accessibility)";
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
    const double from = highlightFilter().inputWhite, to = highlighted ? 0.6 : 1.0;
    animations_.push_back({"filters.highlightFilter.inputColor", from, to, 1.0, highlightAnimationDuration, true, true});
    filter_->inputWhite = to;
    setNeedsDisplay();
}

outside::ui::BitmapImage HZAuthorizationZanticIDButton::artwork() const {
    auto art = outside::vendoraccounts::buttonArtwork(frameworkTypeCode(), frameworkStyleCode(), 0, width, height, 2.0, cornerRadius_);
    outside::ui::BitmapImage image;
    if (art.rgba.empty()) return image;
    // The filter multiplies every colour by its white level; alpha stays.
    const double white = highlightWhite();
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
    if (inside(x, y)) setHighlighted(true);
}

void HZAuthorizationZanticIDButton::mouseDragged(double x, double y) { setHighlighted(inside(x, y)); }

void HZAuthorizationZanticIDButton::mouseUp(double x, double y) {
    if (!inside(x, y)) return;
    setHighlighted(false);
    if (action) action();
}

bool HZAuthorizationZanticIDButton::accessibilityPerformPress() {
    if (action) action();
    return true;
}

void HZAuthorizationZanticIDButton::encodeWithCoder(outside::KeyedArchiver& coder) const {
    coder.encodeInt64("_type", type_);
    coder.encodeInt64("_style", style_);
}

Element HZAuthorizationZanticIDButtonView::body(Context& cx) const {
    if (!button) return EmptyView();
    observe(cx, button->displayRevision);
    std::weak_ptr<HZAuthorizationZanticIDButton> weak = button;
    const std::string label = button->accessibilityLabel();
    Frame frame;
    frame.minWidth = HZAuthorizationZanticIDButton::minimumWidth;
    frame.maxWidth = HZAuthorizationZanticIDButton::maximumWidth;
    frame.minHeight = HZAuthorizationZanticIDButton::minimumHeight;
    frame.maxHeight = HZAuthorizationZanticIDButton::maximumHeight;
    Element art = Image(button->artwork()).style("resizable", true).frame(frame);
    return Button(std::move(art), [weak] {
               if (auto b = weak.lock()) b->accessibilityPerformPress();
           })
        .frame(frame)
        .animation(AnyTag(std::string("linear:0.15")))  // highlightAnimationDuration
        .accessibilityLabel(label)
        .accessibilityIdentifier("HZAuthorizationZanticIDButton");
}

namespace {

const bool authorizationZanticIDButtonRegistered = [] {
    outside::KeyedArchive::registerClass(std::string(HZAuthorizationZanticIDButton::kClassName),
                                         [](outside::KeyedUnarchiver& c) -> std::shared_ptr<outside::SecureCoding> {
                                             return std::make_shared<HZAuthorizationZanticIDButton>(c.decodeInt64("_type"),
                                                                                                    c.decodeInt64("_style"), 0.0);
                                         });
    return true;
}();

}  // namespace
