#include "Keystile/Authorization/HZAuthorizationZanticIDButton.h"

#include "Outside/Base/Bundle.h"
#include "Outside/UI/Observe.h"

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

void HZAuthorizationZanticIDButton::setHighlighted(bool highlighted) {
    if (highlighted == highlighted_) return;
    highlighted_ = highlighted;
    setNeedsDisplay();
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
    return Button(label, [weak] {
               if (auto b = weak.lock()) b->accessibilityPerformPress();
           })
        .frame(frame)
        .opacity(button->highlightWhite())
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
