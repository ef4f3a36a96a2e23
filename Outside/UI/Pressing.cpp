/*
 * Stores a press handler on a control as a style value and looks it up again through the node to
 * call it.
 */
#include "Outside/UI/Pressing.h"

#include <memory>

#include "Outside/UI/Inspector.h"

namespace outside::ui {

namespace {

// The handler as a style value: styles are compared, so it carries an identity.
struct PressingHandler {
    std::shared_ptr<const std::function<void(bool)>> action;
    // std::function has no equality between two handlers, so the pointer is compared; separate
    // onPressingChanged calls never give equal values.
    friend bool operator==(const PressingHandler& a, const PressingHandler& b) { return a.action == b.action; }
};

constexpr const char* kStyle = "pressingChanged";

}  // namespace

Element onPressingChanged(Element control, std::function<void(bool isPressed)> action) {
    return control.style(kStyle, PressingHandler{std::make_shared<const std::function<void(bool)>>(std::move(action))});
}

bool setPressing(const NodeRef& node, bool isPressed) {
    if (!node.exists()) return false;
    // Only a press is refused here, so a control disabled while held still hears its release.
    if (isPressed && (node.isHidden() || !node.isEnabled())) return false;
    const AnyTag style = node.style(kStyle);
    const PressingHandler* handler = style.get<PressingHandler>();
    if (!handler || !handler->action || !*handler->action) return false;
    (*handler->action)(isPressed);
    return true;
}

}  // namespace outside::ui
